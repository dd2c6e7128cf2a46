// The probe driver on real hardware: runs only where a debug probe with a
// powered Cortex-M target is plugged in, and is skipped with the reason
// otherwise. KELVARA_HW_WATCH_ADDRESS (hex or decimal) names the word it
// streams; by default the first word of on-chip SRAM, 0x20000000.
#include "acquisition/drivers/swd_probe.h"
#include "acquisition/probe/openocd_backend.h"
#include "shared/target/cortex_m.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <iostream>

namespace kelvara::acquisition::drivers {
namespace {

std::uint32_t watched_address() {
    const char* text = std::getenv("KELVARA_HW_WATCH_ADDRESS");
    if (text == nullptr || *text == '\0') return 0x20000000u;
    char* end = nullptr;
    const auto v = std::strtoull(text, &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFCull || v % 4 != 0) {
        throw std::invalid_argument(fmt::format("KELVARA_HW_WATCH_ADDRESS '{}' is not an aligned address", text));
    }
    return static_cast<std::uint32_t>(v);
}

TEST(SwdHardware, ReadsTheCpuidAndStreamsOneVariableFromARealProbe) {
    // A backend of its own: only USB probes, never a probe another test registered.
    auto backend = std::make_shared<probe::OpenOcdBackend>();
    const auto probes = discover_probes(backend);
    if (probes.empty()) {
        GTEST_SKIP() << "no debug probe found on USB (CMSIS-DAP, ST-LINK or J-Link with a powered target); "
                        "this test needs real hardware";
    }
    const auto usable = std::find_if(probes.begin(), probes.end(), [](const ProbeInfo& p) { return p.accessible; });
    if (usable == probes.end()) GTEST_SKIP() << probes.front().label() << ": in use by another program";
    std::cout << "Using " << usable->label() << "\n";

    const auto address = watched_address();
    SWDProbeDriver::Options o;
    o.backend = backend;
    o.unique_id = usable->unique_id;
    o.blocking = false;
    SWDProbeDriver driver(std::move(o));
    ipc::CmdConfigure c;
    c.sample_rate = 100;
    c.cores = {ipc::CoreConfig{0, {address}}};
    driver.configure(c);
    driver.open();
    ASSERT_NE(driver.session(), nullptr);

    const auto cpuid = cortex_m::decode_cpuid(driver.session()->read_word32(0, cortex_m::CPUID_ADDRESS));
    std::cout << fmt::format("CPUID 0x{:08X}: {} {} ({})\n", cpuid.word, cpuid.core_name, cpuid.revision_name(),
                             cpuid.implementer_name);
    EXPECT_TRUE(cpuid.is_valid()) << "an unpowered or silent target";
    EXPECT_EQ(cpuid.implementer_name, "ARM");
    EXPECT_FALSE(cpuid.core_name.empty()) << fmt::format("part number 0x{:03X}", cpuid.part_number);
    EXPECT_EQ(cortex_m::core_name(driver.session()->core_type(0)), cpuid.core_name);

    StopEvent stop;
    int cycles = 0;
    for (int i = 0; i < 50; ++i) {
        const auto r = driver.read_chunk(stop);
        if (!r.contains(0)) continue;
        ASSERT_EQ(r.at(0).words.size(), 1u);
        if (i % 10 == 0) std::cout << fmt::format("0x{:08X} = 0x{:08X}\n", address, r.at(0).words[0]);
        ++cycles;
    }
    EXPECT_EQ(cycles, 50) << "every cycle read the watched word";
    driver.close();
    EXPECT_FALSE(driver.is_open());
}

}  // namespace
}  // namespace kelvara::acquisition::drivers
