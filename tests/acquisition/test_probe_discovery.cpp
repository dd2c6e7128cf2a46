// Probe discovery with its busy check, link repair and the standalone target
// reset, against the in-memory probe backend.
#include "acquisition/drivers/swd_probe.h"
#include "acquisition/probe/simulated_backend.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace kelvara::acquisition::drivers {
namespace {

using kelvara::testing::LogCapture;
using log::Level;
using probe::SimulatedBackend;

// Each test builds a simulated backend, adds probes to it and passes it to discover_probes,
// reset_probe_link or reset_probe_target. The pointer that add_probe returns is the probe's live
// state, so a test can set fault counts on it after adding the probe and read its reset and
// release counts afterwards. Outcomes are checked twice where the code logs: by the returned value
// or exception, and by the messages captured under this logger name. A LogCapture therefore has to
// exist before the call it observes.
const std::string LOGGER = "acquisition.drivers.swd_probe";

TEST(ProbeInfo, LabelFallsBackFromDescriptionToProductToGenericName) {
    struct Case {
        ProbeInfo info;
        std::string label;
    };
    // The vendor never shows in a label: the first case has one and still reads "ST-LINK/V2 (A1)".
    // The id is added in every case, which keeps two probes with the same description apart.
    const std::vector<Case> cases{
        {{"A1", "ST-LINK/V2", "STMicro", "STM32 STLink", true}, "ST-LINK/V2 (A1)"},
        {{"A2", "", "", "DAPLink CMSIS-DAP", true}, "DAPLink CMSIS-DAP (A2)"},
        {{"A3", "", "", "", true}, "SWD probe (A3)"},
        {{"A4", "", "", "", false}, "SWD probe (A4) \u2014 busy"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.info.label(), c.label);
    EXPECT_EQ(cases[0].info.source_id(), "swd:A1");
}

TEST(ProbeDiscovery, ListsProbesAndMarksTheOnesWhoseLinkIsHeld) {
    auto backend = std::make_shared<SimulatedBackend>();
    backend->add_probe({"FREE", "Probe one", "V", "P"});
    auto held = backend->add_probe({"HELD", "Probe two", "", ""});
    // A probe whose link refuses to open stays in the list with its last field false, so a user
    // can still see that it is plugged in.
    held->fail_link_opens = -1;
    auto linkless = backend->add_probe({"NOLINK", "", "", "J-Link"});
    // With no link to try, nothing can prove the probe busy, so it is expected as accessible.
    linkless->has_link = false;
    LogCapture logs;
    const auto found = discover_probes(backend);
    const std::vector<ProbeInfo> expected{{"FREE", "Probe one", "V", "P", true},
                                          {"HELD", "Probe two", "", "", false},
                                          {"NOLINK", "", "", "J-Link", true}};
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(logs.contains(LOGGER, Level::Warning,
                              "Probe HELD present but not accessible (busy?): LIBUSB_ERROR_BUSY"));
    EXPECT_TRUE(logs.contains(LOGGER, Level::Info, "Discovered 3 SWD probe(s) (1 busy)"));
}

TEST(ProbeDiscovery, AFailedEnumerationGivesAnEmptyList) {
    auto backend = std::make_shared<SimulatedBackend>();
    backend->add_probe({"X", "", "", ""});
    // Only the first enumeration fails. The first discovery must turn that into an empty list and
    // a warning rather than an exception, and the second one must find the probe again.
    backend->fail_enumeration(1, "libusb: LIBUSB_ERROR_NO_MEM");
    LogCapture logs;
    EXPECT_TRUE(discover_probes(backend).empty());
    EXPECT_TRUE(logs.contains(LOGGER, Level::Warning, "Probe discovery failed: libusb: LIBUSB_ERROR_NO_MEM"));
    EXPECT_EQ(discover_probes(backend).size(), 1u);
    EXPECT_TRUE(logs.contains(LOGGER, Level::Info, "Discovered 1 SWD probe(s)"));
}

TEST(ProbeLinkRepair, RetriesFiveTimesWithShortWaits) {
    struct Case {
        std::string name;
        int failures;
        std::optional<std::string> unique_id;
        bool enumeration_fails;
        bool result;
        int waits;
    };
    // There are at most five attempts with a wait between two of them, so four failures cost four
    // waits and succeed, while five failures also cost four waits because none follows the last
    // attempt. A probe that is no longer listed counts as success, and a failed enumeration ends
    // at once without a retry.
    const std::vector<Case> cases{
        {"first attempt", 0, "P1", false, true, 0},
        {"fifth attempt", 4, "P1", false, true, 4},
        {"five failures", 5, "P1", false, false, 4},
        {"probe gone", 5, "GONE", false, true, 0},
        {"any probe", 1, std::nullopt, false, true, 1},
        {"enumeration fails", 0, "P1", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<SimulatedBackend>();
        auto p = backend->add_probe({"P1", "", "", ""});
        p->fail_link_opens = c.failures;
        if (c.enumeration_fails) backend->fail_enumeration(1);
        std::vector<double> waits;
        LogCapture logs;
        // The callback records each wait instead of sleeping, which keeps the test fast and lets
        // it check the number and length of the waits.
        EXPECT_EQ(reset_probe_link(c.unique_id, backend, [&](double s) { waits.push_back(s); }), c.result);
        EXPECT_EQ(waits, std::vector<double>(static_cast<std::size_t>(c.waits), 0.1));
        if (c.name == "five failures") {
            EXPECT_TRUE(logs.contains(LOGGER, Level::Warning, "Probe P1 could not be reset: LIBUSB_ERROR_BUSY"));
        }
        // A probe that is gone gives true without any link having been reset, so no success
        // message is expected there.
        if (c.result && c.name != "probe gone") {
            EXPECT_TRUE(logs.contains(LOGGER, Level::Info, "Probe P1 link reset"));
        }
    }
}

TEST(ProbeTargetReset, OpensResetsAndReleasesOrFailsAtOnce) {
    auto backend = std::make_shared<SimulatedBackend>();
    auto p = backend->add_probe({"P1", "", "", ""});
    reset_probe_target(std::string("P1"), std::nullopt, backend);
    EXPECT_EQ(p->resets, 1);
    EXPECT_EQ(p->releases, 1);

    // The reset fails after the probe was opened, so the release count must still rise from 1 to
    // 2.
    p->fail_resets = 1;
    p->fault_text = "no answer after reset";
    EXPECT_THROW(reset_probe_target(std::string("P1"), std::nullopt, backend), TargetResetError);
    EXPECT_EQ(p->releases, 2);

    // An absent probe has to be reported at once. The time limit would catch a version that waits
    // for the probe to appear.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(reset_probe_target(std::string("ABSENT"), std::nullopt, backend), ProbeNotFoundError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace kelvara::acquisition::drivers
