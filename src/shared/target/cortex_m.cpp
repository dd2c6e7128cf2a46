/*
 * Names Cortex-M cores and splits the CPUID word into its fields, using two constant tables. Core
 * types reported by a probe and part numbers taken from CPUID both end in find_core_type, so they
 * get the same names. Nothing here changes after start-up, and unknown codes give a fallback text
 * or an empty one instead of an error.
 */
#include "shared/target/cortex_m.h"

#include <fmt/format.h>

#include <array>

namespace kelvara::cortex_m {
namespace {

constexpr std::array<CoreTypeEntry, 11> CORE_TYPE_NAMES{{
    {0xC20, "Cortex-M0", "ARMv6-M"},
    {0xC60, "Cortex-M0+", "ARMv6-M"},
    {0xC21, "Cortex-M1", "ARMv6-M"},
    {0xC23, "Cortex-M3", "ARMv7-M"},
    {0xC24, "Cortex-M4", "ARMv7E-M"},
    {0xC27, "Cortex-M7", "ARMv7E-M"},
    {0xC2E, "Cortex-M55", "ARMv8.1-M"},
    {0xD20, "Cortex-M23", "ARMv8-M Baseline"},
    {0xD21, "Cortex-M33", "ARMv8-M Mainline"},
    {0xD22, "Cortex-M55", "ARMv8.1-M"},
    {0xD23, "Cortex-M85", "ARMv8.1-M"},
}};

constexpr std::array<ImplementerEntry, 6> IMPLEMENTERS{{
    {0x41, "ARM"},
    {0x44, "DEC"},
    {0x4D, "Motorola/Freescale"},
    {0x51, "Qualcomm"},
    {0x56, "Marvell"},
    {0x69, "Intel"},
}};

// Absent only for a named value that carries no number.
std::optional<std::uint32_t> number_of(const CoreType& core_type) {
    if (const auto* n = std::get_if<std::uint32_t>(&core_type)) return *n;
    return std::get<NamedCoreType>(core_type).number;
}

}  // namespace

std::span<const CoreTypeEntry> core_type_table() { return CORE_TYPE_NAMES; }

std::span<const ImplementerEntry> implementer_table() { return IMPLEMENTERS; }

const CoreTypeEntry* find_core_type(std::uint32_t part_number) {
    for (const auto& e : CORE_TYPE_NAMES) {
        if (e.part_number == part_number) return &e;
    }
    return nullptr;
}

std::string core_name(const CoreType& core_type) {
    const auto number = number_of(core_type);
    if (number) {
        if (const auto* e = find_core_type(*number)) return std::string(e->name);
    }
    if (const auto* named = std::get_if<NamedCoreType>(&core_type)) {
        // Without a number the name is returned even when empty, which keeps the dereference below
        // valid. An empty name with an unlisted number goes on to the "Unknown" text.
        if (!named->name.empty() || !number) return named->name;
    }
    return fmt::format("Unknown(0x{:X})", *number);
}

std::string core_architecture(const CoreType& core_type) {
    const auto number = number_of(core_type);
    const auto* e = number ? find_core_type(*number) : nullptr;
    return e ? std::string(e->architecture) : std::string();
}

std::string CpuId::revision_name() const { return fmt::format("r{}p{}", variant, revision); }

// 0x410FC241 gives implementer 0x41, variant 0, part number 0xC24 and revision 1, a Cortex-M4
// r0p1. Bits 16 to 19 are kept only in word.
CpuId decode_cpuid(std::uint32_t word) {
    CpuId id;
    id.word = word;
    id.implementer = word >> 24;
    id.variant = (word >> 20) & 0xF;
    id.part_number = (word >> 4) & 0xFFF;
    id.revision = word & 0xF;
    id.implementer_name = fmt::format("0x{:02X}", id.implementer);
    for (const auto& e : IMPLEMENTERS) {
        if (e.code == id.implementer) id.implementer_name = std::string(e.name);
    }
    if (const auto* e = find_core_type(id.part_number)) id.core_name = std::string(e->name);
    return id;
}

}  // namespace kelvara::cortex_m
