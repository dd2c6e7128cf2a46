// The sector writer over OpenOCD's own flash commands, against a running
// target with a host-side (faux) flash bank: the sector list, an erase and
// a write go through the real command paths. (The faux bank keeps its bytes
// on the host, where no read through the target sees them.)
#include "acquisition/probe/algorithm_runner.h"
#include "acquisition/probe/openocd_backend.h"
#include "acquisition/probe/openocd_session.h"
#include "acquisition/probe/sector_programmer.h"
#include "support/live_target.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace kelvara::acquisition::probe {
namespace {

using kelvara::testing::LiveTarget;

TEST(LiveOpenOcdFlash, SectorWriterErasesAndWritesThroughOpenOcdsFlashDriver) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    LiveTarget target;
    auto backend = std::make_shared<OpenOcdBackend>();
    backend->set_scan_usb(false);
    auto config = target.openocd_config();
    config.generic_target.push_back("flash bank sim.flash faux 0x08000000 0x20000 0 0 sim.cpu");
    ProbeDescriptor d;
    d.unique_id = "SIMDP1";
    backend->add_configured_probe(d, config);
    auto session = backend->open_session({std::string("SIMDP1"), "cortex_m"});
    ASSERT_TRUE(session);
    auto* openocd = dynamic_cast<OpenOcdSession*>(session.get());
    ASSERT_NE(openocd, nullptr);

    auto writer = session->sector_writer();
    ASSERT_TRUE(writer);
    const auto sectors = writer->sectors();
    ASSERT_FALSE(sectors.empty());
    EXPECT_EQ(sectors.front().address, 0x08000000u);
    EXPECT_EQ(sectors.back().end(), 0x08020000u);

    writer->erase(sectors.front());

    const std::vector<std::uint8_t> data{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_NO_THROW(writer->write(0x08000010, data));

    // OpenOCD writes nothing outside its banks and says so only in its
    // count: the writer makes that a programming failure.
    try {
        writer->write(0x09000000, data);
        ADD_FAILURE() << "no failure";
    } catch (const ProbeError& e) {
        EXPECT_EQ(e.kind(), ProbeErrorKind::Program) << e.what();
    }
    session->release();
}

// A device target OpenOCD has no configuration for, whose flash algorithm
// the source supplies, opens as the generic core with the algorithm's flash
// and programs through the algorithm runner, which loads the algorithm into
// target RAM and runs its functions on the core to the breakpoint. A
// function that never returns is halted at its time-out, and the core runs
// the next function as before.
TEST(LiveOpenOcdFlash, APackDevicesAlgorithmRunsOnTheCoreAndARunawayFunctionTimesOut) {
    if (const auto reason = LiveTarget::unavailable_reason()) GTEST_SKIP() << *reason;
    LiveTarget target(LiveTarget::default_firmware(), false, true);
    auto backend = std::make_shared<OpenOcdBackend>();
    backend->set_scan_usb(false);
    ProbeDescriptor d;
    d.unique_id = "SIMDP1";
    backend->add_configured_probe(d, target.openocd_config());
    FlashAlgorithm algorithm;
    algorithm.name = "RamFlash.FLM";
    algorithm.load_address = 0x21010000;
    // 0: bkpt; 2: b .; 4: movs r0, #0; bx lr; 8: adds r0, r0, r1; bx lr
    algorithm.image = {0x00, 0xBE, 0xFE, 0xE7, 0x00, 0x20, 0x70, 0x47, 0x40, 0x18, 0x70, 0x47};
    algorithm.breakpoint = 0x21010000;
    algorithm.static_base = 0x21010010;
    algorithm.stack_top = 0x21012000;
    algorithm.page_buffer = 0x21010100;
    algorithm.page_size = 256;
    algorithm.init = algorithm.uninit = algorithm.program_page = 0x21010004;
    algorithm.erase_sector = 0x21010002;
    algorithm.flash_start = 0x21100000;
    algorithm.sectors = {{0x21100000, 0x1000}, {0x21101000, 0x1000}};
    algorithm.erase_timeout_ms = 300;
    std::vector<std::string> asked;
    backend->set_algorithm_source([&](const std::string& type, const std::string&) -> std::optional<FlashAlgorithm> {
        asked.push_back(type);
        if (type == "kelvara_ramflash") return algorithm;
        return std::nullopt;
    });
    EXPECT_THROW(backend->open_session({std::string("SIMDP1"), "no_such_part"}), ProbeError);
    auto session = backend->open_session({std::string("SIMDP1"), "kelvara_ramflash"});
    ASSERT_TRUE(session);
    EXPECT_EQ(asked, (std::vector<std::string>{"no_such_part", "kelvara_ramflash"}));
    EXPECT_EQ(session->target_type(), "kelvara_ramflash");
    const auto ranges = session->flash_ranges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].start, 0x21100000u);
    EXPECT_EQ(ranges[0].end, 0x21102000u);
    auto writer = session->sector_writer();
    auto* runner = dynamic_cast<AlgorithmRunner*>(writer.get());
    ASSERT_NE(runner, nullptr);

    // Init returns 0; EraseSector spins until the runner halts it.
    const auto start = std::chrono::steady_clock::now();
    try {
        writer->erase({0x21100000, 0x1000});
        ADD_FAILURE() << "no time-out";
    } catch (const ProbeError& e) {
        EXPECT_EQ(e.kind(), ProbeErrorKind::Timeout) << e.what();
        EXPECT_NE(std::string(e.what()).find("EraseSector did not reach its breakpoint within 300 ms"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(session->is_halted(0)) << "the runaway core is halted again";
    EXPECT_EQ(target.ram_word(0x21010000), 0xE7FEBE00u) << "the algorithm was loaded";

    // The arguments reach the function and its result comes back in r0.
    EXPECT_EQ(runner->call("Add", 0x21010008, {40, 2, 0, 0}, std::chrono::milliseconds(1000)), 42u);
    EXPECT_EQ(runner->call("Add", 0x21010008, {0xFFFFFFFF, 3, 0, 0}, std::chrono::milliseconds(1000)), 2u);
    writer.reset();  // UnInit
    session->release();
}

}  // namespace
}  // namespace kelvara::acquisition::probe
