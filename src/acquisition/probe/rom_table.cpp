/*
 * Follows the entries of a CoreSight ROM table depth first and hands the components it identifies
 * to a callback. walk reads the entries in chunks, turns a present one into an address and lets
 * identify read and decode the ID registers there; the class that comes back decides between
 * recursing into a nested table and calling found. One visited set is shared by the whole
 * recursion. Target memory is reached through the caller's BlockReader, so an exception thrown
 * there ends the walk at every depth.
 */
#include "acquisition/probe/rom_table.h"

#include "acquisition/probe/probe_backend.h"

#include <fmt/format.h>

#include <set>

namespace kelvara::acquisition::probe {
namespace {

constexpr std::uint32_t ARM_DESIGNER = 0x23B;
constexpr std::uint32_t CLASS_ROM_TABLE = 0x1;
constexpr std::uint32_t MAX_ENTRIES = 960;  // entries end at offset 0xF00
constexpr int MAX_DEPTH = 4;
// Must divide MAX_ENTRIES: 960 / 16 gives 60 full reads, the last ending exactly at 0xF00. A read
// may run past the zero entry that ends the table, by up to 15 words.
constexpr std::uint32_t ENTRY_CHUNK = 16;

struct KnownPart {
    std::uint32_t part_number;
    const char* name;
    const char* product;
};

constexpr KnownPart ARM_PARTS[] = {
    {0x000, "SCS", "Cortex-M3 SCS"},   {0x001, "ITM", "Cortex-M3 ITM"},   {0x002, "DWT", "Cortex-M3 DWT"},
    {0x003, "FPB", "Cortex-M3 FPB"},   {0x008, "SCS", "Cortex-M0 SCS"},   {0x00A, "DWT", "Cortex-M0 DWT"},
    {0x00B, "FPB", "Cortex-M0 BPU"},   {0x00C, "SCS", "Cortex-M4 SCS"},   {0x00E, "FPB", "Cortex-M7 FPB"},
    {0x471, "ROM", "Cortex-M0 ROM"},   {0x4C0, "ROM", "Cortex-M0+ ROM"},  {0x4C3, "ROM", "Cortex-M3 ROM"},
    {0x4C4, "ROM", "Cortex-M4 ROM"},   {0x4C7, "ROM", "Cortex-M7 PPB ROM"}, {0x923, "TPIU", "Cortex-M3 TPIU"},
    {0x924, "ETM", "Cortex-M3 ETM"},   {0x925, "ETM", "Cortex-M4 ETM"},   {0x975, "ETM", "Cortex-M7 ETM"},
    {0x9A1, "TPIU", "Cortex-M4 TPIU"}, {0x9A9, "TPIU", "Cortex-M7 TPIU"},
};

// The identification block of a component: PIDR4-7 at 0xFD0, PIDR0-3 at
// 0xFE0 and CIDR0-3 at 0xFF0.
RomComponent identify(std::uint32_t address, const BlockReader& read) {
    const auto w = read(address + 0xFD0, 12);
    if (w.size() != 12) throw ProbeError(ProbeErrorKind::Transfer, "short read of a component's identification");
    const std::uint32_t cidr0 = w[8] & 0xFF, cidr1 = w[9] & 0xFF, cidr2 = w[10] & 0xFF, cidr3 = w[11] & 0xFF;
    // The high nibble of CIDR1 is the class and differs between components, so just its low nibble
    // is compared: 0x10 passes as class 1, 0x90 as class 9.
    if (cidr0 != 0x0D || (cidr1 & 0x0F) != 0 || cidr2 != 0x05 || cidr3 != 0xB1) {
        throw ProbeError(ProbeErrorKind::Transfer,
                         fmt::format("no component at 0x{:08X} (component id 0x{:02X}{:02X}{:02X}{:02X})", address,
                                     cidr3, cidr2, cidr1, cidr0));
    }
    const std::uint32_t pidr0 = w[4] & 0xFF, pidr1 = w[5] & 0xFF, pidr2 = w[6] & 0xFF, pidr4 = w[0] & 0xFF;
    RomComponent c;
    c.address = address;
    c.component_class = cidr1 >> 4;
    c.part_number = pidr0 | ((pidr1 & 0xF) << 8);
    // JEP106: the continuation count above the 7-bit identity (ARM: 0x23B).
    c.designer = ((pidr4 & 0xF) << 7) | ((pidr2 & 0x7) << 4) | (pidr1 >> 4);
    name_component(c);
    return c;
}

void walk(std::uint32_t table, const BlockReader& read, const std::function<void(const RomComponent&)>& found,
          std::set<std::uint32_t>& visited, int depth) {
    // The table is entered in visited before its first read, so one that points back to itself or
    // to a parent returns here instead of looping.
    if (depth > MAX_DEPTH || !visited.insert(table).second) return;
    for (std::uint32_t i = 0; i < MAX_ENTRIES; i += ENTRY_CHUNK) {
        const auto entries = read(table + 4 * i, ENTRY_CHUNK);
        for (const auto entry : entries) {
            if (entry == 0) return;              // end of table
            if ((entry & 1) == 0) continue;      // not present
            // Offsets are relative to the table and may be negative; unsigned wraparound handles
            // that: 0xE00FF000 + 0xFFF0F000 gives 0xE000E000.
            const std::uint32_t address = (table + (entry & 0xFFFFF000u)) & 0xFFFFF000u;
            const auto component = identify(address, read);
            if (component.component_class == CLASS_ROM_TABLE) {
                walk(address, read, found, visited, depth + 1);
            } else {
                found(component);
            }
        }
    }
}

}  // namespace

std::string RomComponent::label() const {
    if (name.empty() && product.empty()) {
        return fmt::format("component 0x{:03X} of designer 0x{:03X}", part_number, designer);
    }
    if (name.empty()) return product;
    if (product.empty()) return name;
    return name + " " + product;
}

std::optional<std::uint32_t> rom_table_address(std::uint32_t base_register) {
    // 0xFFFFFFFF has bit 0 set, so it needs its own test.
    if (base_register == 0xFFFFFFFFu || (base_register & 1) == 0) return std::nullopt;
    return base_register & 0xFFFFF000u;
}

void walk_rom_table(std::uint32_t table_address, const BlockReader& read,
                    const std::function<void(const RomComponent&)>& found) {
    std::set<std::uint32_t> visited;
    walk(table_address & 0xFFFFF000u, read, found, visited, 0);
}

void name_component(RomComponent& component) {
    // Part numbers are unique only within one designer. Without a match both names stay as they
    // were, and label falls back to the numbers if they are empty.
    if (component.designer != ARM_DESIGNER) return;
    for (const auto& p : ARM_PARTS) {
        if (p.part_number == component.part_number) {
            component.name = p.name;
            component.product = p.product;
            return;
        }
    }
}

}  // namespace kelvara::acquisition::probe
