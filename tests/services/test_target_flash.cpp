// Programming, comparison and identification over the in-memory probe: the
// stages and bands of a run, the device worked out from its id word, every
// failure as a FlashError with the problem its kind calls for, and the probe
// released after each connection.
#include "acquisition/probe/simulated_backend.h"
#include "services/target_flash.h"
#include "support/elf_image.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace kelvara::services {
namespace {

namespace probe = acquisition::probe;

// Start of the simulated flash; the firmware's load addresses and the expected difference address
// are all offsets from here.
constexpr std::uint32_t BASE = 0x08000000;

// Byte i is seed + 3·i, cut to eight bits, so pattern(100, 2)[99] is 2 + 297 = 299, stored as 43.
// Neighbouring bytes always differ and the sequence repeats after 256 bytes, so data written at a
// slightly wrong offset does not compare equal.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 3);
    return out;
}

// One simulated STM32F405 with a two-segment firmware image, rebuilt for each test or case so that
// armed faults and session counters never carry over. Members initialise in declaration order: the
// backend must precede the probe state taken from it, and the directory must precede the path
// inside it. Requests hold a pointer to the rig, so it has to outlive them and stay where it is.
struct Stm32FlashRig {
    std::shared_ptr<probe::SimulatedBackend> backend = std::make_shared<probe::SimulatedBackend>();
    std::shared_ptr<probe::SimulatedProbeState> p = backend->add_probe({"P1", "Sim", "Kelvara", "SimProbe"});
    testing::TempDir dir;
    std::string elf = dir.file("fw.elf").string();
    std::vector<std::pair<double, std::string>> progress;

    Stm32FlashRig() {
        // All three names are eleven characters long, so length cannot decide between them. The oe
        // part sorts first by name, so a pick of rg shows that the flash size was weighed before
        // the alphabet.
        p->known_targets.insert({"stm32f405rg", "stm32f405oe", "stm32f407vg"});
        p->flash = {{BASE, BASE + 0x100000}};
        // Eight sectors of 16 KB cover the first 128 KB, which is enough for the image: 6000 bytes
        // of code fit in sector 0, and the data at offset 0x8000 begins sector 2 (0x8000 / 0x4000
        // = 2).
        for (std::uint32_t s = 0; s < 8; ++s) p->sectors.push_back({BASE + s * 0x4000, 0x4000});
        // Code, and initialised data whose copy is stored in flash after it.
        testing::write_elf(elf, {{1, BASE, BASE, pattern(6000, 1)}, {1, 0x20000000, BASE + 0x8000, pattern(100, 2)}});
        // An STM32F405 that says who it is.
        p->set_word(0xE0042000, 0x10036413);
        // The size is a little-endian halfword, low byte first: 0x00 then 0x04 reads as 0x0400 =
        // 1024.
        p->memory[0x1FFF7A22] = 0x00;
        p->memory[0x1FFF7A23] = 0x04;  // 1024 KB
        // Three words of the unique id. TargetInformation expects them joined in address order,
        // eight hex digits each, with the leading zeros of this first word kept.
        p->set_word(0x1FFF7A10, 0x00330042);
        p->set_word(0x1FFF7A14, 0x3232510A);
        p->set_word(0x1FFF7A18, 0x33383838);
    }
    // An empty target leaves the device to be worked out from its id word. The progress callback
    // appends to the rig's list, so two runs on one rig would record one after the other.
    FlashRequest request(std::string target = {}) {
        FlashRequest r;
        r.target_type = std::move(target);
        r.progress = [this](double f, const std::string& stage) { progress.emplace_back(f, stage); };
        return r;
    }
    // Folds consecutive reports of one stage into a single entry. A stage that came back after
    // another would be listed a second time, so comparing the result checks the order as well as
    // the names.
    std::vector<std::string> stages() const {
        std::vector<std::string> out;
        for (const auto& [f, s] : progress) {
            if (out.empty() || out.back() != s) out.push_back(s);
        }
        return out;
    }
    // Runs a programming attempt that is expected to fail and hands back a copy of the error for
    // the caller to inspect. Any other exception type passes through and fails the test.
    FlashError flash_error(const FlashRequest& r, const std::string& source = "swd:P1") {
        try {
            flash_target(source, elf, r, backend);
        } catch (const FlashError& e) {
            return e;
        }
        // ADD_FAILURE records the failure and carries on, which a function with a return value
        // needs, since FAIL would try to return nothing. The placeholder error then fails the
        // caller's own checks too.
        ADD_FAILURE() << "no FlashError";
        return FlashError("none");
    }
};

TEST(FlashTarget, AChosenDeviceIsProgrammedVerifiedAndReset) {
    Stm32FlashRig rig;
    const auto result = flash_target("swd:P1", rig.elf, rig.request("stm32f405rg"), rig.backend);
    EXPECT_EQ(result.target_type, "stm32f405rg");
    // A device named in the request is taken as it is: nothing is detected, and the run needs a
    // single session.
    EXPECT_EQ(result.detected, "");
    // 6000 bytes of code plus 100 bytes of initialised data.
    EXPECT_EQ(result.programmed_bytes, 6100u);
    EXPECT_EQ(result.region_count, 2u);
    EXPECT_EQ(result.verified_bytes, 6100u);
    EXPECT_TRUE(result.verified);
    EXPECT_TRUE(result.reset);
    EXPECT_EQ(result.chip_erase, "auto");
    // The data segment runs at 0x20000000 but is stored at BASE + 0x8000. Checking its last byte
    // there shows that the load address was used and that the segment was written to its end.
    EXPECT_EQ(rig.p->byte_at(BASE + 0x8000 + 99), pattern(100, 2)[99]) << "data stored at its load address";
    EXPECT_EQ(rig.stages(), (std::vector<std::string>{"Reading the firmware image", "Connecting to the probe",
                                                      "Programming", "Verifying", "Done"}));
    for (std::size_t i = 1; i < rig.progress.size(); ++i) {
        EXPECT_GE(rig.progress[i].first, rig.progress[i - 1].first) << "the bar never moves back";
    }
    // The bands share the boundary 0.65 but neither includes it, so a report of exactly 0.65 under
    // either stage fails. The other stages are held only to the rule that the fraction never
    // falls.
    for (const auto& [f, stage] : rig.progress) {
        if (stage == "Programming") {
            EXPECT_TRUE(f >= 0.1 && f < 0.65) << f;
        } else if (stage == "Verifying") {
            EXPECT_TRUE(f > 0.65 && f <= 1.0) << f;
        }
    }
    EXPECT_EQ(rig.p->sessions_opened, 1);
    EXPECT_EQ(rig.p->releases, 1);
    EXPECT_TRUE(result.as_text().starts_with("fw.elf is on the target."));
}

TEST(FlashTarget, AutoDetectNamesThePartFromItsIdWord) {
    Stm32FlashRig rig;
    auto r = rig.request();
    r.verify = false;
    r.reset_after = false;
    const auto result = flash_target("swd:P1", rig.elf, r, rig.backend);
    // The low twelve bits of the id word 0x10036413 give 0x413, the F405/F407/F415/F417 family,
    // which all three known names belong to. The 1024 KB size rules out stm32f405oe, and of the
    // two names left, equally long, stm32f405rg sorts before stm32f407vg.
    EXPECT_EQ(result.target_type, "stm32f405rg") << "1024 KB and the shortest name, then by name";
    EXPECT_EQ(result.detected, "STM32F405/F407/F415/F417, 1024 kB flash");
    EXPECT_FALSE(result.verified);
    EXPECT_EQ(result.verified_bytes, 0u);
    EXPECT_FALSE(result.reset);
    // Identification takes the second place, straight after the image is read and ahead of the
    // connection for programming. Using at() makes a run with too few stages throw instead of
    // reading past the end.
    EXPECT_EQ(rig.stages().at(1), "Identifying the target");
    EXPECT_EQ(rig.p->sessions_opened, 2) << "once to identify, once to program";
    EXPECT_EQ(rig.p->releases, 2);
}

// Each case alters the simulated part before an automatic run and expects it to end in the
// identifying session. The patterns name the device packs that would help, so they stay empty
// where no family was recognised.
TEST(FlashTarget, IdentificationFailures) {
    struct Case {
        std::string name;
        std::function<void(probe::SimulatedProbeState&)> arm;
        std::string problem;
        std::vector<std::string> patterns;
    };
    const std::vector<Case> cases{
        {"no id word", [](auto& p) { p.set_word(0xE0042000, 0); }, "The target did not identify itself", {}},
        {"unknown id", [](auto& p) { p.set_word(0xE0042000, 0x10036999); },
         "This device id is not one Kelvara has a name for", {}},
        {"no device target", [](auto& p) { p.known_targets = {"cortex_m", "nrf52"}; },
         "No flash algorithm is installed for STM32F405/F407/F415/F417",
         {"STM32F405*", "STM32F407*", "STM32F415*", "STM32F417*"}},
        {"id from the second address", [](auto& p) {
             // All ones at the first address counts as no answer, so the second address is tried.
             // There 0x10006411 ends in 0x411, the STM32F2xx family; each x of the family name
             // turns into a ? wildcard in the pack pattern. No known target fits it, which gives
             // the error.
             p.set_word(0xE0042000, 0xFFFFFFFF);
             p.set_word(0x40015800, 0x10006411);
         },
         "No flash algorithm is installed for STM32F2xx", {"STM32F2??*"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stm32FlashRig rig;
        c.arm(*rig.p);
        const auto e = rig.flash_error(rig.request());
        EXPECT_EQ(e.problem, c.problem);
        EXPECT_EQ(e.pack_patterns, c.patterns);
        EXPECT_EQ(rig.p->releases, rig.p->sessions_opened);
        EXPECT_EQ(rig.p->sessions_opened, 1) << "nothing is programmed";
    }
}

// Each case arms one fault on a fresh rig, then checks the problem text, a piece of the detail,
// that a hint is given, and that sessions and releases balance. The device is named in all of
// them, so no failure comes from identification.
TEST(FlashTarget, EveryFailureIsAFlashErrorWithItsProblem) {
    struct Case {
        std::string name;
        std::function<void(Stm32FlashRig&)> arm;
        std::string target;
        std::string problem;
        std::string detail_part;
    };
    const std::vector<Case> cases{
        {"erase refused", [](Stm32FlashRig& r) { r.p->fail_erases = 1; }, "stm32f405rg",
         "The flash could not be erased", "FlashEraseError"},
        {"write refused", [](Stm32FlashRig& r) { r.p->fail_sector_writes = 1; }, "stm32f405rg",
         "The flash rejected the data", "FlashProgramFailure"},
        // (opening reads the CPUID for its log first)
        {"read-back times out",
         [](Stm32FlashRig& r) {
             // Two failures are needed because the first is used up by the read made on opening,
             // which does not stop the run; the second reaches the read-back.
             r.p->fail_reads = 2;
             r.p->fault_kind = probe::ProbeErrorKind::Timeout;
         },
         "stm32f405rg", "The target stopped answering the debug link", "TransferTimeout"},
        {"transfer fault on a usb probe",
         [](Stm32FlashRig& r) {
             // The fault text mentions usb, yet the expected problem is the debug link and not a
             // missing probe, so the wording must not override the kind of error.
             r.p->fail_resets = 1;
             r.p->fault_text = "usb bulk transfer stalled";
         },
         "stm32f405rg", "The target stopped answering the debug link", "TransferFault: usb bulk"},
        {"device not installed", [](Stm32FlashRig& r) { r.p->known_targets = {"cortex_m"}; }, "stm32f405rg",
         "No flash algorithm is installed for stm32f405rg", "the debug session opened as 'cortex_m'"},
        {"probe unplugged", [](Stm32FlashRig& r) { r.backend->remove_probe("P1"); }, "stm32f405rg",
         "The debug probe is not connected", "no debug probe"},
        {"unmatched text",
         [](Stm32FlashRig& r) {
             // Neither the kind nor the text fits a specific problem here, so the general message
             // with the target name is expected, while the detail still carries the kind and the
             // text.
             r.p->fail_programs = 1;
             r.p->fault_kind = probe::ProbeErrorKind::Unsupported;
             r.p->fault_text = "odd";
         },
         "stm32f405rg", "Programming the target (stm32f405rg) failed", "Unsupported: odd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stm32FlashRig rig;
        c.arm(rig);
        const auto e = rig.flash_error(rig.request(c.target));
        EXPECT_EQ(e.problem, c.problem);
        EXPECT_NE(e.detail.find(c.detail_part), std::string::npos) << e.detail;
        EXPECT_FALSE(e.hint.empty());
        // Comparing the two counters, not a fixed number, suits cases that stop at different
        // points, including before a session opens.
        EXPECT_EQ(rig.p->releases, rig.p->sessions_opened) << "the probe is released";
    }
}

TEST(FlashTarget, ASourceThatIsNoProbeFailsBeforeAnyProgress) {
    // An empty source is worded as "No source" in the detail, so the sentence still has a subject.
    for (const auto& [source, detail] : std::vector<std::pair<std::string, std::string>>{
             {"emulator:sine", "emulator:sine is not one."}, {"", "No source is not one."}}) {
        Stm32FlashRig rig;
        const auto e = rig.flash_error(rig.request("stm32f405rg"), source);
        EXPECT_EQ(e.problem, "Programming the target needs a debug probe");
        EXPECT_EQ(e.detail, detail);
        EXPECT_TRUE(rig.progress.empty());
        EXPECT_EQ(rig.p->sessions_opened, 0);
    }
}

TEST(CompareTarget, RegionVerdictsAgainstTheRunningTarget) {
    Stm32FlashRig rig;
    flash_target("swd:P1", rig.elf, rig.request("stm32f405rg"), rig.backend);
    // The empty arguments stand for no target type, no progress callback and no cancel check; a
    // comparison has to work without any of them.
    auto same = compare_target("swd:P1", rig.elf, {}, {}, {}, rig.backend);
    EXPECT_TRUE(same.matches()) << same.as_text();
    EXPECT_EQ(same.target_type, "cortex_m") << "a generic session reads without a device target";
    EXPECT_EQ(same.summary(), "The target is running fw.elf.");

    // Flipping all bits guarantees a changed byte. Offset 4321 is 0x10E1 and lies inside the
    // 6000-byte code region, so the first region differs at 0x080010E1 while the second stays
    // identical. The size is shown as 6000 / 1024, rounded to 5.9 KB.
    rig.p->memory[BASE + 4321] ^= 0xFF;
    std::vector<double> seen;
    auto changed = compare_target(
        "swd:P1", rig.elf, {}, [&](double f, const std::string&) { seen.push_back(f); }, {}, rig.backend);
    EXPECT_FALSE(changed.matches());
    EXPECT_EQ(changed.first_difference(), BASE + 4321);
    EXPECT_TRUE(changed.regions[0].verdict().starts_with("differs \u2014 1 B of 5.9 KB, first at 0x080010E1"))
        << changed.regions[0].verdict();
    EXPECT_EQ(changed.regions[1].verdict(), "identical");
    EXPECT_EQ(seen.back(), 1.0);

    // The cancel check answers no the first time and yes from the second, so the comparison is
    // stopped after it has begun. The flipped byte is still in memory, yet the summary must report
    // the stop and not a verdict.
    int asked = 0;
    const auto stopped = compare_target("swd:P1", rig.elf, {}, {}, [&] { return ++asked > 1; }, rig.backend);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.summary(), "The comparison was stopped before it finished.");
    EXPECT_EQ(rig.p->releases, rig.p->sessions_opened);

    rig.backend->remove_probe("P1");
    try {
        compare_target("swd:P1", rig.elf, {}, {}, {}, rig.backend);
        ADD_FAILURE() << "no failure";
    } catch (const FlashError& e) {
        EXPECT_EQ(e.problem, "The debug probe is not connected");
    }
}

TEST(TargetInformation, ReadsTheDeviceTableAndAvailableTargets) {
    Stm32FlashRig rig;
    const auto info = read_target_info("swd:P1", std::nullopt, rig.backend);
    EXPECT_EQ(info.device.name, "STM32F405/F407/F415/F417");
    EXPECT_EQ(info.device.flash_size_kb, 1024u);
    EXPECT_EQ(info.device.unique_id, "003300423232510A33383838");
    // Pack names are lowered to lower case before merging: three probe names and two pack names
    // share stm32f405rg, which leaves four, sorted.
    EXPECT_EQ(available_targets(rig.backend, [] { return std::vector<std::string>{"STM32F405RGTx", "stm32f405rg"}; }),
              (std::vector<std::string>{"stm32f405oe", "stm32f405rg", "stm32f405rgtx", "stm32f407vg"}));
    // A pack lookup that throws must not cost the user the probe layer's own three names.
    EXPECT_EQ(available_targets(rig.backend, []() -> std::vector<std::string> { throw std::runtime_error("x"); }).size(),
              3u);
}

// The probe layer's targets that are not Cortex-M parts come after the
// Cortex-M ones and after every pack device (packs carry Cortex-M parts);
// a name in both places is listed once, among the first.
TEST(TargetInformation, AvailableTargetsOfferTheCortexMPartsFirst) {
    // Decides by name prefix which targets are Cortex-M, so the ordering can be tested with a list
    // that mixes both sorts.
    struct MixedBackend : probe::SimulatedBackend {
        bool is_cortex_m_target(const std::string& name) override { return name.starts_with("stm32f"); }
    };
    const auto backend = std::make_shared<MixedBackend>();
    backend->add_probe({"P1", "Sim", "Kelvara", "SimProbe"})
        ->known_targets.insert({"stm32f4x", "imx6", "altera_fpgasoc", "stm32f1x", "esp32"});
    // Two lists, each sorted on its own, then joined: in a single sort altera_fpgasoc would lead.
    // The probe layer does not class esp32 as Cortex-M here, but its presence among the pack names
    // moves it into the first list.
    EXPECT_EQ(available_targets(backend, [] { return std::vector<std::string>{"NRF52832_XXAA", "esp32"}; }),
              (std::vector<std::string>{"esp32", "nrf52832_xxaa", "stm32f1x", "stm32f4x", "altera_fpgasoc", "imx6"}));
}

}  // namespace
}  // namespace kelvara::services
