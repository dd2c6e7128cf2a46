// Target information and flash comparison against a running Cortex-M target:
// QEMU runs the live firmware, a simulated debug port serves its memory and
// the identification words of an STM32F103, and a real OpenOCD reads them.
#include "acquisition/drivers/swd_probe.h"
#include "acquisition/probe/core_control.h"
#include "acquisition/probe/openocd_backend.h"
#include "services/target_flash.h"
#include "shared/target/elf_segments.h"
#include "support/live_target.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace kelvara::services {
namespace {

using kelvara::testing::LiveTarget;
namespace probe = acquisition::probe;

class LiveTargetFlash : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
        target_ = std::make_unique<LiveTarget>();
        backend_ = std::make_shared<probe::OpenOcdBackend>();
        backend_->set_scan_usb(false);
        probe::ProbeDescriptor d;
        d.unique_id = "SIMDP1";
        d.description = "Simulated JTAG debug port";
        backend_->add_configured_probe(d, target_->openocd_config());
    }

    std::unique_ptr<LiveTarget> target_;
    std::shared_ptr<probe::OpenOcdBackend> backend_;
};

TEST_F(LiveTargetFlash, IdentifiesThePartThroughOpenOcd) {
    const auto info = read_target_info("swd:SIMDP1", std::nullopt, backend_);
    EXPECT_EQ(info.device.name, "STM32F10x high-density");
    EXPECT_EQ(info.device.rev_id, 0x1003u);
    EXPECT_EQ(info.device.flash_size_kb, 512u);
    EXPECT_EQ(info.device.unique_id, "003300423232510A33383838");
    ASSERT_NE(info.core(), nullptr);
    EXPECT_EQ(target::describe_core(*info.core()), "Cortex-M3 r2p1");
    EXPECT_NE(info.as_text().find("  Device:               STM32F10x high-density"), std::string::npos);
}

TEST_F(LiveTargetFlash, ComparesTheLoadSegmentsWithTheRunningTarget) {
    const std::string elf = target_->firmware().string();
    const auto same = compare_target("swd:SIMDP1", elf, {}, {}, {}, backend_);
    EXPECT_TRUE(same.matches()) << same.as_text();
    EXPECT_GE(same.regions.size(), 1u);
    EXPECT_EQ(same.target_type, "cortex_m");

    // The same image with one byte changed in its last region (the stored
    // copy of the initialised data) no longer matches the target there.
    const auto segments = read_load_segments(elf);
    const auto& last = segments.back();
    std::vector<char> bytes;
    {
        std::ifstream in(elf, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Find the segment's bytes in the file and flip the last one.
    const auto at = std::search(bytes.begin(), bytes.end(), last.data.begin(), last.data.end(),
                                [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    ASSERT_NE(at, bytes.end());
    const auto offset = static_cast<std::size_t>(at - bytes.begin()) + last.data.size() - 1;
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);
    kelvara::testing::TempDir dir;
    const auto patched = dir.file("patched.elf");
    std::ofstream(patched, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    const auto differs = compare_target("swd:SIMDP1", patched.string(), {}, {}, {}, backend_);
    EXPECT_FALSE(differs.matches());
    EXPECT_EQ(differs.differing_bytes(), 1u);
    EXPECT_EQ(differs.first_difference(), static_cast<std::uint32_t>(last.physical_address + last.data.size() - 1));
    EXPECT_EQ(differs.summary(), "The target does not hold patched.elf.");
}

// A comparison looks and changes nothing: a core found halted (programmed
// without a reset, or held by a debugger; here halted through a session of
// its own) is left halted, and the comparison says the image is in the flash
// but not running. Once the core runs again, the target runs the image.
TEST(LiveTargetComparison, AHaltedCoreStaysHaltedAndIsNotSaidToRunTheImage) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    LiveTarget target;
    auto backend = std::make_shared<probe::OpenOcdBackend>();
    backend->set_scan_usb(false);
    probe::ProbeDescriptor d;
    d.unique_id = "SIMDP1";
    backend->add_configured_probe(d, target.openocd_config());
    // The firmware's tick counter moves while its core runs.
    const auto running = [&] {
        const auto before = target.ram_word(kelvara::testing::LIVE_COUNTER);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return target.ram_word(kelvara::testing::LIVE_COUNTER) != before;
    };
    ASSERT_TRUE(running());
    {
        auto session = backend->open_session({std::string("SIMDP1"), "cortex_m"});
        ASSERT_TRUE(session);
        auto* control = dynamic_cast<probe::CoreControl*>(session.get());
        ASSERT_NE(control, nullptr);
        control->halt(0);
        session->keep_run_state();
        session->release();
    }
    ASSERT_FALSE(running());

    const std::string elf = target.firmware().string();
    const auto comparison = compare_target("swd:SIMDP1", elf, {}, {}, {}, backend);
    EXPECT_TRUE(comparison.matches()) << comparison.as_text();
    EXPECT_TRUE(comparison.core_halted);
    EXPECT_EQ(comparison.summary(), "The target's flash holds " + target.firmware().filename().string() +
                                        ", but its core is halted \u2014 it is not running.");
    EXPECT_FALSE(running()) << "the comparison started the halted core";

    acquisition::drivers::reset_probe_target(std::string("SIMDP1"), std::nullopt, backend);
    ASSERT_TRUE(running());
    const auto again = compare_target("swd:SIMDP1", elf, {}, {}, {}, backend);
    EXPECT_FALSE(again.core_halted);
    EXPECT_EQ(again.summary(), "The target is running " + target.firmware().filename().string() + ".");
}

}  // namespace
}  // namespace kelvara::services
