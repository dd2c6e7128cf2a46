// A device pack end to end on the emulated board: programming a device no
// pack is installed for fails with the patterns its pack is found by; the
// pack (our own flash algorithm for a RAM region that stands in for flash)
// then comes from a loopback fake of a pack server, and the same programming
// run, retried, loads the algorithm through OpenOCD, erases, programs and
// verifies the fixture firmware's image there. gdb, attached to the emulator
// on its own, reads the region back.
#include "core/packs/cmsis_packs.h"
#include "services/target_flash.h"
#include "services/target_services.h"
#include "shared/target/elf_segments.h"
#include "support/command_output.h"
#include "support/fake_pack_server.h"
#include "support/live_target.h"
#include "support/pack_mirror.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "ui/main_window/target/pack_http_fetcher.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace kelvara::ui {
namespace {

namespace fs = std::filesystem;
namespace probe = acquisition::probe;
using testing::LiveTarget;

const fs::path GDB = "/usr/bin/gdb-multiarch";
constexpr std::uint32_t REGION = 0x21100000;
constexpr std::uint32_t SECTOR = 0x1000;

// Puts the pack configuration back as the application sets it.
struct PackConfigGuard {
    PackManagerConfig saved = pack_config();
    ~PackConfigGuard() { configure_packs(saved); }
};

TEST(PackFlashLive, InstalledPackProgramsTheFirmwareIntoTheRegionAndGdbReadsItBack) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    if (!fs::exists(GDB)) GTEST_SKIP() << GDB.string() << " is not installed";
    const fs::path firmware = testing::binary_dir() / "fixtures" / "firmware";
    const fs::path algorithm = firmware / "test_flash_algo.elf";
    const fs::path image = firmware / "fw_ramflash.elf";
    for (const auto& f : {algorithm, image}) {
        if (!fs::exists(f)) GTEST_SKIP() << "fixture firmware not built: " << f.string();
    }

    testing::TempDir dir("kelvara-pack-flash");
    testing::FakePackServer server(dir.path() / "server");
    testing::write_pack_mirror(
        dir.path() / "server",
        {{"Kelvara", "TestBoard_DFP", "1.0.0", {"KELVARA_RAMFLASH"},
          {{"Flash/RamFlash.FLM", testing::file_contents(algorithm)}},
          "      <algorithm name=\"Flash\\RamFlash.FLM\" start=\"0x21100000\" size=\"0x10000\" "
          "RAMstart=\"0x21010000\" RAMsize=\"0x2000\" default=\"1\"/>\n",
          "      <memory name=\"IRAM1\" access=\"rwx\" start=\"0x21000000\" size=\"0x10000\"/>\n"}},
        server.url());
    PackConfigGuard guard;
    configure_packs({server.url() + "index.pidx", fs::path(), dir.path() / "cache", http_pack_fetcher(5000)});

    LiveTarget target(LiveTarget::default_firmware(), false, true);
    auto backend = std::make_shared<probe::OpenOcdBackend>();
    backend->set_scan_usb(false);
    probe::ProbeDescriptor d;
    d.unique_id = "SIMDP1";
    backend->add_configured_probe(d, target.openocd_config());
    backend->set_algorithm_source(services::pack_algorithm_source());

    services::FlashRequest request;
    request.target_type = "kelvara_ramflash";
    request.reset_after = false;
    std::vector<std::string> stages;
    request.progress = [&stages](double, const std::string& stage) {
        if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    };

    // Nothing installed: the failure names the part and how its pack is found.
    std::vector<std::string> patterns;
    try {
        services::flash_target("swd:SIMDP1", image.string(), request, backend);
        ADD_FAILURE() << "programmed without a device pack";
    } catch (const FlashError& e) {
        EXPECT_EQ(e.problem, "No flash algorithm is installed for kelvara_ramflash") << e.detail;
        patterns = e.pack_patterns;
    }
    ASSERT_EQ(patterns, std::vector<std::string>{"KELVARA_RAMFLASH*"});

    const auto installed = install_for_patterns(patterns);
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].label(), "Kelvara.TestBoard_DFP 1.0.0");
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"index.pidx", "Kelvara.TestBoard_DFP.pdsc",
                                                           "Kelvara.TestBoard_DFP.1.0.0.pack"}));

    stages.clear();
    const auto start = std::chrono::steady_clock::now();
    flash::FlashResult result;
    try {
        result = services::flash_target("swd:SIMDP1", image.string(), request, backend);
    } catch (const FlashError& e) {
        FAIL() << e.problem << "\n" << e.detail;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.target_type, "kelvara_ramflash");
    EXPECT_TRUE(result.verified);
    EXPECT_GT(result.programmed_bytes, 0u);
    EXPECT_EQ(result.verified_bytes, result.programmed_bytes);
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_EQ(stages.back(), "Done");

    // The region read by gdb through the emulator's own stub (the simulator
    // has detached with OpenOCD gone): the image's load segments in place
    // and the rest of the erased sector at 0xFF.
    const fs::path dump = dir.path() / "region.bin";
    const std::string command = fmt::format(
        "timeout 60 {} -batch -nx {} -ex 'set pagination off' -ex 'target remote 127.0.0.1:{}' "
        "-ex 'dump binary memory {} 0x{:x} 0x{:x}' -ex detach 2>&1",
        GDB.string(), image.string(), target.gdb_port(), dump.string(), REGION, REGION + SECTOR);
    std::string gdb_output;
    for (int attempt = 0; attempt < 3 && !fs::exists(dump); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        gdb_output = testing::command_output(command);
    }
    ASSERT_TRUE(fs::exists(dump)) << gdb_output;
    const std::string region = testing::file_contents(dump);
    ASSERT_EQ(region.size(), SECTOR) << gdb_output;
    std::vector<bool> covered(SECTOR, false);
    std::size_t compared = 0;
    for (const auto& segment : read_load_segments(image.string())) {
        ASSERT_GE(segment.physical_address, REGION);
        ASSERT_LE(segment.physical_address + segment.data.size(), REGION + SECTOR);
        const std::size_t offset = segment.physical_address - REGION;
        for (std::size_t i = 0; i < segment.data.size(); ++i) {
            ASSERT_EQ(static_cast<std::uint8_t>(region[offset + i]), segment.data[i])
                << fmt::format("at 0x{:08x}", REGION + offset + i);
            covered[offset + i] = true;
            ++compared;
        }
    }
    EXPECT_EQ(compared, result.programmed_bytes);
    for (std::size_t i = 0; i < SECTOR; ++i) {
        if (covered[i]) continue;
        ASSERT_EQ(static_cast<std::uint8_t>(region[i]), 0xFF) << fmt::format("at 0x{:08x}", REGION + i);
    }
}

}  // namespace
}  // namespace kelvara::ui
