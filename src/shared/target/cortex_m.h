#pragma once
// Facts common to every Cortex-M core: the CPUID register, its layout, and
// the names of core part numbers and implementer codes. Both processes name
// cores from these tables (the acquisition process in its connection log,
// the user-interface process in its target report), so they never disagree.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kelvara::cortex_m {

// The CPUID register, at the same address on every Cortex-M core.
inline constexpr std::uint32_t CPUID_ADDRESS = 0xE000ED00;

struct CoreTypeEntry {
    std::uint32_t part_number;
    std::string_view name;
    std::string_view architecture;
};

// Core part numbers (bits 4-15 of CPUID). Cortex-M55 stands under two numbers.
std::span<const CoreTypeEntry> core_type_table();

struct ImplementerEntry {
    std::uint32_t code;
    std::string_view name;
};

// Implementer codes (bits 24-31 of CPUID).
std::span<const ImplementerEntry> implementer_table();

// The table's entry of a part number, or null.
const CoreTypeEntry* find_core_type(std::uint32_t part_number);

// A core type as a debug-probe backend reports it: a part number, or a named
// value (with its number when it has one).
struct NamedCoreType {
    std::string name;
    std::optional<std::uint32_t> number;

    bool operator==(const NamedCoreType&) const = default;
};
using CoreType = std::variant<std::uint32_t, NamedCoreType>;

// The display name of a core type: a number in the table gives its name,
// another number "Unknown(0x<hex>)"; a named value whose number is in the
// table gives the table's name, otherwise its own name. Never fails.
std::string core_name(const CoreType& core_type);

// The architecture name of a core type ("ARMv7-M"), empty when unknown.
std::string core_architecture(const CoreType& core_type);

// The CPUID register split into its fields.
struct CpuId {
    std::uint32_t word = 0;
    std::uint32_t implementer = 0;
    std::string implementer_name;  // "0x4E" style for codes not in the table
    std::uint32_t part_number = 0;
    std::string core_name;  // empty for a part number not in the table
    std::uint32_t variant = 0;
    std::uint32_t revision = 0;

    // "r<variant>p<revision>", as in r0p1.
    std::string revision_name() const;
    // False for the words an unpowered or silent target gives (0, all ones).
    bool is_valid() const { return word != 0 && word != 0xFFFFFFFFu; }
    bool operator==(const CpuId&) const = default;
};

CpuId decode_cpuid(std::uint32_t word);

}  // namespace kelvara::cortex_m
