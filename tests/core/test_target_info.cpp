/*
 * Checks how raw register words and strings read from a target become the details shown to a user.
 * The tests fill a TargetFacts by hand, so no probe is needed, and from_facts decodes it into an
 * info object whose cores and device are then compared or formatted. A value that was not read
 * stays absent and is kept apart from a real zero. The last test follows one set of facts through
 * to the full text report, including the match between the core and the loaded firmware.
 */
#include "core/target/target_info.h"

#include <gtest/gtest.h>

namespace kelvara::target {
namespace {

TEST(TargetInfo, CoresAreDecodedFromTheirWords) {
    TargetFacts facts;
    // The CPUID 0x410FC241 splits into implementer 0x41, variant 0, part 0xC24 and revision 1,
    // hence ARM and Cortex-M4 r0p1. The FPU word differs from core 1's only in bits 8 to 11, 2
    // against 0, which adds double precision. The region count is in bits 8 to 15 of the next
    // word: 0x800 gives 8.
    facts.cores.push_back(CoreFacts{0, 0x410FC241, 0x10110221, 0x00000800, "ARMv7E-M", "HALTED", 6, 4});
    facts.cores.push_back(CoreFacts{1, 0xFFFFFFFF, 0x10110021, 0, "ARMv7-M", "", std::nullopt, std::nullopt});
    facts.cores.push_back(CoreFacts{2, 0, 0, std::nullopt, "", "", std::nullopt, std::nullopt});
    facts.cores.push_back(CoreFacts{3, 0x4E0FC991, std::nullopt, std::nullopt, "", "", std::nullopt, std::nullopt});
    const auto info = from_facts(facts, "swd:X", 0.0);
    ASSERT_EQ(info.cores.size(), 4u);
    const auto& m4 = info.cores[0];
    ASSERT_TRUE(m4.cpuid);
    EXPECT_EQ(m4.cpuid->implementer_name, "ARM");
    EXPECT_EQ(m4.cpuid->part_number, 0xC24u);
    EXPECT_EQ(describe_core(m4), "Cortex-M4 r0p1");
    EXPECT_EQ(m4.fpu, "single- and double-precision");
    EXPECT_EQ(m4.mpu_regions, 8);
    EXPECT_FALSE(info.cores[1].cpuid) << "an all-ones CPUID is dropped";
    // Without a usable CPUID the name falls back on the architecture text, and on "Unknown core"
    // when that is empty too, as for core 2.
    EXPECT_EQ(info.cores[1].name(), "ARMv7-M");
    EXPECT_EQ(info.cores[1].fpu, "single-precision");
    EXPECT_EQ(info.cores[1].mpu_regions, 0);
    EXPECT_EQ(info.cores[2].name(), "Unknown core");
    EXPECT_EQ(info.cores[2].fpu, "none");
    EXPECT_EQ(info.cores[3].cpuid->implementer_name, "0x4E");
    EXPECT_EQ(info.cores[3].cpuid->core_name, "");
    EXPECT_EQ(describe_fpu(std::nullopt), "");
    EXPECT_EQ(cortex_m::core_name(std::uint32_t{0xC99}), "Unknown(0xC99)");
}

TEST(TargetInfo, DeviceFromTheIdTable) {
    struct Case {
        DeviceFacts facts;
        std::string name;
        std::optional<std::uint32_t> flash;
        std::string idcode_text;
    };
    // The low 12 bits of the ID code are the device and the top 16 the revision: 0x10036413 gives
    // 0x413 and 0x1003. A flash size of 0xFFFF is dropped as no real size. An ID that is not in
    // the table leaves the name empty but is still shown in full.
    const std::vector<Case> cases{
        {{0x10036413, 0x413, 0x1003, 1024, "0123456789ABCDEF01234567"}, "STM32F405/F407/F415/F417", 1024,
         "0x10036413 (dev 0x413, rev 0x1003)"},
        {{0x10006410, 0x410, 0x1000, 0xFFFF, ""}, "STM32F10x medium-density", std::nullopt,
         "0x10006410 (dev 0x410, rev 0x1000)"},
        {{0x20000999, 0x999, 0x2000, std::nullopt, ""}, "", std::nullopt, "0x20000999 (dev 0x999, rev 0x2000)"},
        {{0x12345678, std::nullopt, std::nullopt, std::nullopt, ""}, "", std::nullopt, "0x12345678"},
        {{}, "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        TargetFacts facts;
        facts.device = c.facts;
        const auto d = from_facts(facts, "swd:X", 0.0).device;
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.known(), !c.name.empty());
        EXPECT_EQ(d.flash_size_kb, c.flash);
        EXPECT_EQ(format_idcode(d), c.idcode_text);
    }
    EXPECT_EQ(format_unique_id("0123456789ABCDEF01234567"), "01234567 89ABCDEF 01234567");
    // The count is exact, so it has to change with each device added to or removed from the table.
    EXPECT_EQ(stm32_devices().size(), 51u);
    const auto table = device_address_table();
    EXPECT_EQ(table.at(0x413).uid, 0x1FFF7A10u);
    EXPECT_EQ(table.at(0x413).flash_size, 0x1FFF7A22u);
    EXPECT_EQ(table.at(0x457).flash_size, 0x1FF8007Cu);
    EXPECT_EQ(idcode_addresses(), (std::vector<std::uint32_t>{0xE0042000, 0x40015800}));
}

// A mismatch needs two known Cortex-M cores that differ. A missing core, a core without CPUID, an
// empty name or a name outside that family gives none, and letter case is ignored.
TEST(TargetInfo, CoreMismatchAgainstTheElf) {
    CoreDetails m4;
    m4.cpuid = cortex_m::decode_cpuid(0x410FC241);
    CoreDetails no_cpuid;
    struct Case {
        std::string elf;
        const CoreDetails* core;
        bool mismatch;
    };
    const std::vector<Case> cases{
        {"cortex-m7", &m4, true}, {"cortex-m4", &m4, false}, {"Cortex-M4", &m4, false},
        {"arm926ej-s", &m4, false}, {"cortex-m7", &no_cpuid, false}, {"cortex-m7", nullptr, false},
        {"", &m4, false},
    };
    for (const auto& c : cases) EXPECT_EQ(core_mismatch(c.elf, c.core), c.mismatch) << c.elf;
}

TEST(TargetInfo, TheTextReport) {
    TargetFacts facts;
    facts.probe = ProbeFacts{"0669FF", "", "ST-LINK/V2-1", "V2J37M26", "", "swd", 3.3};
    facts.target_type = "cortex_m";
    facts.cores.push_back(CoreFacts{0, 0x410FC241, 0x10110021, 0, "ARMv7E-M", "RUNNING", 6, 4});
    facts.cores.push_back(CoreFacts{1, std::nullopt, std::nullopt, std::nullopt, "", "", std::nullopt, std::nullopt});
    facts.device = DeviceFacts{0x10036413, 0x413, 0x1003, 1024, "0123456789ABCDEF01234567"};
    facts.components = {"SCS", "DWT", "FPB"};
    facts.notes = {"0xE000EF40: TransferFault: no answer"};
    auto info = from_facts(facts, "swd:0669FF", 0.0);
    info.read_at.reset();
    // Core 1 has no facts beyond its index, so its section holds only the name line, and the
    // probe's empty strings print no line. A region count of zero, which was read, is printed as
    // none.
    EXPECT_EQ(info.as_text("cortex-m7"),
              "Target Information\n\nProbe\n"
              "  Probe:                ST-LINK/V2-1\n"
              "  Serial:               0669FF\n"
              "  Firmware:             V2J37M26\n"
              "  Protocol:             swd\n"
              "  Target voltage:       3.30 V\n"
              "  Connected as:         cortex_m\n"
              "\nDevice\n"
              "  Device:               STM32F405/F407/F415/F417\n"
              "  ID code:              0x10036413 (dev 0x413, rev 0x1003)\n"
              "  Flash size:           1024 KB\n"
              "  Unique device ID:     01234567 89ABCDEF 01234567\n"
              "\nCore 0\n"
              "  Core:                 Cortex-M4 r0p1\n"
              "  CPUID:                0x410FC241\n"
              "  Implementer:          ARM\n"
              "  Architecture:         ARMv7E-M\n"
              "  State:                running\n"
              "  FPU:                  single-precision\n"
              "  MPU regions:          none\n"
              "  Breakpoints:          6\n"
              "  Watchpoints:          4\n"
              "\nCore 1\n"
              "  Core:                 Unknown core\n"
              "\nDebug components\n"
              "  SCS, DWT, FPB\n"
              "\nLoaded firmware\n"
              "  Built for:            cortex-m7\n"
              "  Matches target:       no\n"
              "\nNot read\n"
              "  0xE000EF40: TransferFault: no answer");
    EXPECT_EQ(format_voltage(std::nullopt), "not reported");
}

}  // namespace
}  // namespace kelvara::target
