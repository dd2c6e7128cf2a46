// The sector writer over OpenOCD's own flash commands, against a running
// target with a host-side (faux) flash bank: the sector list, an erase and
// a write go through the real command paths. (The faux bank keeps its bytes
// on the host, where no read through the target sees them.)
#include "acquisition/probe/openocd_backend.h"
#include "acquisition/probe/openocd_session.h"
#include "acquisition/probe/sector_programmer.h"
#include "support/live_target.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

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

}  // namespace
}  // namespace kelvara::acquisition::probe
