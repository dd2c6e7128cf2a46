#pragma once
// Walks a CoreSight ROM table through plain memory reads: each entry that is
// present leads to a component whose identification registers give its
// class, designer and part number; nested ROM tables are followed. The walk
// reads target data, so it is bounded: a table is visited once, nesting is
// limited and a table holds at most 960 entries.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::acquisition::probe {

// Where a Cortex-M core's own ROM table sits when the access port names none.
inline constexpr std::uint32_t PPB_ROM_TABLE = 0xE00FF000;

struct RomComponent {
    std::uint32_t address = 0;          // the component's 4 KB block
    std::uint32_t component_class = 0;  // 0x1 ROM table, 0x9 CoreSight, 0xE generic
    std::uint32_t designer = 0;         // JEP106 code, 0x23B for ARM
    std::uint32_t part_number = 0;
    std::string name;     // short kind ("SCS", "DWT"), empty when unknown
    std::string product;  // the part's name ("Cortex-M4 SCS")

    // "name product", trimmed; an unknown part is named by designer and part number.
    std::string label() const;
};

// Reads count 32-bit words from an aligned address; throws on failure.
using BlockReader = std::function<std::vector<std::uint32_t>(std::uint32_t address, std::uint32_t count)>;

// The ROM table address a MEM-AP BASE register value names, or absent when
// it names none (bit 0 clear, or the legacy "no table" value 0xFFFFFFFF).
std::optional<std::uint32_t> rom_table_address(std::uint32_t base_register);

// Calls found for every component below the table, in walk order (nested
// tables are walked, not reported). A failing read ends the walk by throwing;
// what was found before it has already been reported.
void walk_rom_table(std::uint32_t table_address, const BlockReader& read,
                    const std::function<void(const RomComponent&)>& found);

// Names of known ARM debug components by part number.
void name_component(RomComponent& component);

}  // namespace kelvara::acquisition::probe
