// The session's target services over the in-memory probe backend: the
// records each operation returns, which probe a source id names, the options
// each operation takes, and the release of the probe after every operation.
#include "acquisition/probe/simulated_backend.h"
#include "services/target_services.h"
#include "shared/errors.h"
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

struct Rig {
    std::shared_ptr<SimulatedBackend> backend = std::make_shared<SimulatedBackend>();
    std::shared_ptr<SimulatedProbeState> p1 = backend->add_probe({"P1", "Sim probe one", "Kelvara", "SimProbe"});
    std::shared_ptr<SimulatedProbeState> p2 = backend->add_probe({"P2", "Sim probe two", "Kelvara", "SimProbe"});
    services::TargetServices services;
    testing::TempDir dir;
    std::string elf = dir.file("fw.elf").string();

    Rig() {
        for (auto* p : {p1.get(), p2.get()}) {
            p->known_targets.insert("stm32f4x");
            p->flash = {{0x08000000, 0x08100000}};
            p->sectors = {{0x08000000, 0x4000}};
        }
        testing::write_elf(elf, {{1, 0x08000000, 0x08000000, std::vector<std::uint8_t>(64, 0x5A)}});
        ProbeTargetServiceOptions o;
        o.backend = backend;
        o.device_table = {{0x413, DeviceAddresses{0x1FFF7A10, 0x1FFF7A22}}};
        services = make_probe_target_services(o);
    }
};

TEST(ProbeTargetServices, DiscoveryListsTheProbesAsProbeInfo) {
    Rig rig;
    const std::vector<ProbeInfo> found = rig.services.discover_probes();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].source_id(), "swd:P1");
    EXPECT_EQ(found[1].source_id(), "swd:P2");
}

TEST(ProbeTargetServices, SourceIdNamesTheProbeAndEachOperationReleasesIt) {
    Rig rig;
    rig.services.reset_probe_target(std::string("P2"));
    EXPECT_EQ(rig.p2->resets, 1);
    EXPECT_EQ(rig.p1->resets, 0);
    const int released = rig.p2->releases;

    rig.p2->set_word(0xE0042000, 0x10000413);
    rig.p2->set_word(0x1FFF7A22, 512);
    const TargetFacts facts = rig.services.read_target_info("swd:P2");
    ASSERT_TRUE(facts.device.has_value());
    EXPECT_EQ(facts.device->dev_id, std::optional<std::uint32_t>(0x413));
    EXPECT_EQ(facts.device->flash_size_kb, std::optional<std::uint32_t>(512));

    // "swd:" alone takes the first probe.
    EXPECT_NO_THROW(rig.services.read_target_info("swd:"));
    EXPECT_EQ(rig.p1->releases, 1);
    EXPECT_EQ(rig.p2->releases, released + 1);
}

TEST(ProbeTargetServices, FlashAndCompareTakeTheirOptions) {
    Rig rig;
    ProbeFlashOptions flash;
    flash.target_override = "stm32f4x";
    flash.erase_mode = "chip";
    flash.reset_after = false;
    std::vector<double> fractions;
    flash.progress = [&](double f) { fractions.push_back(f); };
    flash.verify = [](const MemoryReader& read, const std::vector<probe::FlashRange>&) { return read(0x08000000, 8).size(); };
    const ProgramFacts programmed = rig.services.flash_target("swd:P1", rig.elf, flash);
    EXPECT_EQ(rig.p1->programmed, std::vector<std::string>{rig.elf + "|chip"});
    EXPECT_EQ(programmed.verified_bytes, std::optional<std::size_t>(8));
    EXPECT_FALSE(programmed.reset);
    EXPECT_FALSE(fractions.empty());

    // Only a target named: no verification, a reset afterwards.
    ProbeFlashOptions named;
    named.target_override = "stm32f4x";
    const ProgramFacts plain = rig.services.flash_target("swd:P1", rig.elf, named);
    EXPECT_FALSE(plain.verified_bytes.has_value());
    EXPECT_TRUE(plain.reset);
    // No options at all: the probe's default (generic) target, which cannot program.
    EXPECT_THROW(rig.services.flash_target("swd:P1", rig.elf, {}), TargetFlashError);

    ProbeCompareOptions compare;
    compare.target_override = "stm32f4x";
    std::size_t ranges_seen = 0;
    compare.inspect = [&](const MemoryReader&, const std::vector<probe::FlashRange>& ranges) {
        ranges_seen = ranges.size();
    };
    const InspectFacts inspected = rig.services.compare_target("swd:P1", "/tmp/fw.elf", compare);
    EXPECT_EQ(ranges_seen, 1u);
    EXPECT_EQ(inspected.flash_ranges.size(), 1u);
    EXPECT_EQ(rig.p1->releases, 4);
}

// Options of another kind cannot reach an operation: that is a compile-time
// fact of the typed services, not a run-time refusal.
using FlashCall = decltype(TargetServices::flash_target);
using CompareCall = decltype(TargetServices::compare_target);
static_assert(std::is_invocable_v<FlashCall, std::string, std::string, ProbeFlashOptions>);
static_assert(!std::is_invocable_v<FlashCall, std::string, std::string, ProbeCompareOptions>);
static_assert(!std::is_invocable_v<FlashCall, std::string, std::string, int>);
static_assert(std::is_invocable_v<CompareCall, std::string, std::string, ProbeCompareOptions>);
static_assert(!std::is_invocable_v<CompareCall, std::string, std::string, ProbeFlashOptions>);

TEST(ProbeTargetServices, RefusesSourcesThatAreNoProbe) {
    Rig rig;
    struct Case {
        std::string name;
        std::function<void()> call;
        std::string text;
    };
    const std::vector<Case> cases{
        {"emulator", [&] { rig.services.read_target_info("emulator:sine"); }, "emulator:sine is not a debug probe"},
        {"empty", [&] { rig.services.flash_target("", "/tmp/fw.elf", {}); }, "no source is not a debug probe"},
        {"compare on an emulator", [&] { rig.services.compare_target("emulator:swd", "/tmp/fw.elf", {}); },
         "emulator:swd is not a debug probe"},
        {"upper-case prefix", [&] { rig.services.flash_target("SWD:P1", "/tmp/fw.elf", {}); },
         "SWD:P1 is not a debug probe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    EXPECT_TRUE(rig.p1->programmed.empty());
    EXPECT_EQ(rig.p1->sessions_opened, 0);
}

}  // namespace
}  // namespace kelvara::services
