// The session's target services over the in-memory probe backend: the
// records each operation returns, which probe a source id names, the options
// each operation takes, and the release of the probe after every operation.
#include "acquisition/probe/simulated_backend.h"
#include "services/target_services.h"
#include "shared/program/errors.h"
#include "support/elf_image.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace kelvara::services {
namespace {

using namespace acquisition::drivers;
namespace probe = acquisition::probe;

using probe::SimulatedBackend;
using probe::SimulatedProbeState;

// Two probes set up alike, so an operation that reaches the wrong one shows up in the counters and
// not as a setup error. Neither has an id word, so a test that needs identification to succeed
// must write one first.
struct TwoProbeRig {
    std::shared_ptr<SimulatedBackend> backend = std::make_shared<SimulatedBackend>();
    std::shared_ptr<SimulatedProbeState> p1 = backend->add_probe({"P1", "Sim probe one", "Kelvara", "SimProbe"});
    std::shared_ptr<SimulatedProbeState> p2 = backend->add_probe({"P2", "Sim probe two", "Kelvara", "SimProbe"});
    services::TargetServices services;
    testing::TempDir dir;
    std::string elf = dir.file("fw.elf").string();

    TwoProbeRig() {
        for (auto* p : {p1.get(), p2.get()}) {
            p->known_targets.insert("stm32f4x");
            p->flash = {{0x08000000, 0x08100000}};
            p->sectors = {{0x08000000, 0x4000}};
        }
        testing::write_elf(elf, {{1, 0x08000000, 0x08000000, std::vector<std::uint8_t>(64, 0x5A)}});
        // Handing over the backend makes the services work on the simulated probes. The rig keeps
        // its own shared pointer to it, so tests can look at the probe state behind the service
        // calls.
        ProbeTargetServiceOptions o;
        o.backend = backend;
        services = make_probe_target_services(o);
    }
};

TEST(ProbeTargetServices, DiscoveryListsTheProbesAsProbeInfo) {
    TwoProbeRig rig;
    const std::vector<ProbeInfo> found = rig.services.discover_probes();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].source_id(), "swd:P1");
    EXPECT_EQ(found[1].source_id(), "swd:P2");
}

TEST(ProbeTargetServices, SourceIdNamesTheProbeAndEachOperationReleasesIt) {
    TwoProbeRig rig;
    // Reset takes the bare probe id, whereas the other operations take a source id with the swd:
    // prefix.
    rig.services.reset_probe_target(std::string("P2"));
    EXPECT_EQ(rig.p2->resets, 1);
    EXPECT_EQ(rig.p1->resets, 0);
    // The reset above has already used this probe, so later releases are counted from here.
    const int released = rig.p2->releases;

    // The low twelve bits of the id word are the device id, 0x413; the upper half is no part of
    // dev_id.
    rig.p2->set_word(0xE0042000, 0x10000413);
    rig.p2->set_word(0x1FFF7A22, 512);
    const auto info = rig.services.read_target_info("swd:P2");
    EXPECT_EQ(info.device.dev_id, std::optional<std::uint32_t>(0x413));
    EXPECT_EQ(info.device.name, "STM32F405/F407/F415/F417");
    EXPECT_EQ(info.device.flash_size_kb, std::optional<std::uint32_t>(512));

    // "swd:" alone takes the first probe.
    EXPECT_NO_THROW(rig.services.read_target_info("swd:"));
    // The first probe had not been touched before, so one release shows that the bare prefix went
    // to it. It has no id word either, which means that reading target information does not throw
    // for an unidentified part.
    EXPECT_EQ(rig.p1->releases, 1);
    // Exactly one more release, from the read that named P2; the read with the bare prefix left
    // this probe alone.
    EXPECT_EQ(rig.p2->releases, released + 1);
}

TEST(ProbeTargetServices, FlashAndCompareReachTheProbe) {
    TwoProbeRig rig;
    FlashRequest flash;
    flash.target_type = "stm32f4x";
    flash.erase_mode = "chip";
    flash.reset_after = false;
    std::vector<double> fractions;
    flash.progress = [&](double f, const std::string&) { fractions.push_back(f); };
    const auto programmed = rig.services.flash_target("swd:P1", rig.elf, flash);
    // The backend notes each programming call as path and erase mode joined by a bar, so this
    // shows that the requested chip mode reached it and that it was called once.
    EXPECT_EQ(rig.p1->programmed, std::vector<std::string>{rig.elf + "|chip"});
    EXPECT_EQ(programmed.verified_bytes, 64u);
    EXPECT_FALSE(programmed.reset);
    // Progress still ends at 1.0 when the final reset is left out.
    EXPECT_EQ(fractions.back(), 1.0);
    // No device named: worked out from the id word, which this part lacks.
    try {
        rig.services.flash_target("swd:P1", rig.elf, {});
        ADD_FAILURE() << "no failure";
    } catch (const FlashError& e) {
        EXPECT_EQ(e.problem, "The target did not identify itself");
    }
    // The failed attempt stopped at identification, before any write, so the target still holds
    // the image from the first run.
    const auto compared = rig.services.compare_target("swd:P1", rig.elf, {}, {});
    EXPECT_TRUE(compared.matches()) << compared.as_text();
    EXPECT_EQ(rig.services.available_targets(), std::vector<std::string>{"stm32f4x"});
    EXPECT_EQ(rig.p1->releases, rig.p1->sessions_opened);
}

// Covers sources that must be turned away before a session is opened. The prefix has to stand at
// the start, which emulator:swd tests, and in lower case, which SWD:P1 tests.
TEST(ProbeTargetServices, RefusesSourcesThatAreNoProbe) {
    TwoProbeRig rig;
    struct Case {
        std::string name;
        std::function<void()> call;
        std::string text;
    };
    const std::vector<Case> cases{
        {"emulator", [&] { rig.services.read_target_info("emulator:sine"); }, "emulator:sine is not a debug probe"},
        {"empty", [&] { rig.services.flash_target("", rig.elf, {}); },
         "Programming the target needs a debug probe|No source is not one."},
        {"compare on an emulator", [&] { rig.services.compare_target("emulator:swd", rig.elf, {}, {}); },
         "Comparing the target needs a debug probe|emulator:swd is not one."},
        {"upper-case prefix", [&] { rig.services.flash_target("SWD:P1", rig.elf, {}); },
         "Programming the target needs a debug probe|SWD:P1 is not one."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Programming and comparison report a FlashError, checked as problem and detail joined
            // by a bar; reading target information reports a ValueError with plain text. Any other
            // exception type escapes and fails the test.
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const FlashError& e) {
            EXPECT_EQ(e.problem + "|" + e.detail, c.text);
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    EXPECT_TRUE(rig.p1->programmed.empty());
    EXPECT_EQ(rig.p1->sessions_opened, 0);
}

}  // namespace
}  // namespace kelvara::services
