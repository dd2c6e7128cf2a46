/*
 * Checks how a Cortex-M core is identified, either from a part number or from a named value that
 * may carry one. The same table of part numbers gives the core name and architecture, and
 * decode_cpuid splits a raw CPUID word into fields and names the core from its part number.
 * Unknown numbers are reported without failing.
 */
#include "shared/target/cortex_m.h"

#include <gtest/gtest.h>

#include <set>

using namespace kelvara::cortex_m;

namespace {

TEST(CortexM, CoreNamesFromNumbersAndNamedValues) {
    // For a named value the number is looked up first, then its own name is used, then Unknown
    // with the number in hex. With neither name nor number the result is empty.
    const struct {
        CoreType type;
        const char* name;
    } cases[] = {
        {std::uint32_t{0xC24}, "Cortex-M4"},
        {std::uint32_t{0xC60}, "Cortex-M0+"},
        {std::uint32_t{0xC2E}, "Cortex-M55"},
        {std::uint32_t{0xD22}, "Cortex-M55"},
        {std::uint32_t{0xD23}, "Cortex-M85"},
        {std::uint32_t{0xC99}, "Unknown(0xC99)"},
        {std::uint32_t{0}, "Unknown(0x0)"},
        {std::uint32_t{0xFFFFFFFF}, "Unknown(0xFFFFFFFF)"},
        // A named value takes the table's name when its number is known there.
        {NamedCoreType{"Armv7em", 0xC27}, "Cortex-M7"},
        {NamedCoreType{"Armv7em", 0xC99}, "Armv7em"},
        {NamedCoreType{"Riscv", std::nullopt}, "Riscv"},
        {NamedCoreType{"", 0xC99}, "Unknown(0xC99)"},
        {NamedCoreType{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(core_name(c.type), c.name) << c.name;
    EXPECT_EQ(core_architecture(std::uint32_t{0xC23}), "ARMv7-M");
    EXPECT_EQ(core_architecture(NamedCoreType{"x", 0xC24}), "ARMv7E-M");
    EXPECT_EQ(core_architecture(std::uint32_t{0xC99}), "");
}

TEST(CortexM, TheTableNamesElevenPartNumbersOnce) {
    std::set<std::uint32_t> numbers;
    for (const auto& e : core_type_table()) {
        EXPECT_TRUE(numbers.insert(e.part_number).second) << std::hex << e.part_number;
        EXPECT_FALSE(e.architecture.empty()) << e.name;
    }
    EXPECT_EQ(numbers.size(), 11u);
    EXPECT_EQ(CPUID_ADDRESS, 0xE000ED00u);
}

TEST(CortexM, DecodesTheCpuidWord) {
    // Reading the hex digits from the left, 41 is the implementer, 0 the variant, F is skipped
    // here, C24 is the part number and 1 the revision. Variant and revision form the r0p1 text.
    const auto m4 = decode_cpuid(0x410FC241);
    EXPECT_EQ(m4.implementer, 0x41u);
    EXPECT_EQ(m4.implementer_name, "ARM");
    EXPECT_EQ(m4.part_number, 0xC24u);
    EXPECT_EQ(m4.core_name, "Cortex-M4");
    EXPECT_EQ(m4.variant, 0u);
    EXPECT_EQ(m4.revision, 1u);
    EXPECT_EQ(m4.revision_name(), "r0p1");
    EXPECT_TRUE(m4.is_valid());

    const auto m3 = decode_cpuid(0x412FC231);
    EXPECT_EQ(m3.core_name, "Cortex-M3");
    EXPECT_EQ(m3.revision_name(), "r2p1");

    const auto odd = decode_cpuid(0x4E1FC993);
    EXPECT_EQ(odd.implementer_name, "0x4E");
    EXPECT_EQ(odd.part_number, 0xC99u);
    EXPECT_EQ(odd.core_name, "") << "unknown part numbers keep their revision and implementer";
    EXPECT_EQ(odd.revision_name(), "r1p3");

    // All zeros and all ones are rejected as a CPUID word, though both still decode without an
    // error.
    EXPECT_FALSE(decode_cpuid(0).is_valid());
    EXPECT_FALSE(decode_cpuid(0xFFFFFFFF).is_valid());
}

}  // namespace
