// Programming and inspection through an idle probe, against the in-memory
// probe backend: the release after every outcome, the texts that mark a
// missing device target, and the facts of a description with its notes.
#include "acquisition/drivers/probe_target_ops.h"
#include "acquisition/probe/openocd_session.h"
#include "acquisition/probe/simulated_backend.h"
#include "shared/program/error_chain.h"
#include "support/elf_image.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvara::acquisition::drivers {
namespace {

using probe::SimulatedBackend;
using probe::SimulatedProbeState;

// The tests run program_probe_target, read_probe_target_facts and inspect_probe_target through one
// simulated probe, which the rig prepares with a known device, a flash map and a small ELF image.
// Each call opens the probe for itself and has to give it back, so the release count is checked
// after successes and failures alike. Resets, halts, programmed images and memory are read from
// the shared probe state, and fault counts set there before a call choose the step that fails. The
// failure tests also check how a probe error is worded and kept as the cause of the driver's
// error. The last test covers the parser for OpenOCD's flash list on its own.
struct Rig {
    std::shared_ptr<SimulatedBackend> backend = std::make_shared<SimulatedBackend>();
    // The order of the members matters: the probe is made from the backend above it, and the image
    // path below from the temporary directory.
    std::shared_ptr<SimulatedProbeState> probe = backend->add_probe({"P1", "Sim probe", "Kelvara", "SimProbe"});
    testing::TempDir dir;
    // A small image: 100 bytes at the start of the flash.
    std::string elf = dir.file("fw.elf").string();
    Rig() {
        // Only this name opens as a device of its own. Another name, or none, ends up as the
        // generic 'cortex_m', which the failure cases rely on.
        probe->known_targets.insert("stm32f4x");
        probe->flash = {{0x08000000, 0x08100000}};
        // Four sectors of 0x4000 bytes start at 0x08000000, 0x08004000, 0x08008000 and 0x0800C000,
        // so the 100-byte image lies wholly in the first.
        for (std::uint32_t s = 0; s < 4; ++s) probe->sectors.push_back({0x08000000 + s * 0x4000, 0x4000});
        std::vector<std::uint8_t> code(100);
        // The cast keeps the low eight bits, so the last byte is 99 * 3 = 297, stored as 41.
        for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 3);
        testing::write_elf(elf, {{1, 0x08000000, 0x08000000, code}});
    }
};

std::string flash_error(const std::function<void()>& f) {
    try {
        f();
    } catch (const TargetFlashError& e) {
        return e.what();
    }
    // This text matches no expected error, so a call that wrongly succeeds shows up as a readable
    // mismatch. Exceptions of other types pass through to the test.
    return "no TargetFlashError";
}

TEST(ProgramProbeTarget, ProgramsVerifiesResetsAndAlwaysReleases) {
    Rig rig;
    std::vector<double> fractions;
    std::vector<std::string> order;
    const auto facts = program_probe_target(
        std::string("P1"), std::string("STM32F4X"), rig.elf, std::nullopt, true,
        [&](double f) { fractions.push_back(f); },
        [&](const MemoryReader& read, const std::vector<probe::FlashRange>& ranges) {
            order.push_back("verify");
            EXPECT_EQ(ranges.size(), 1u);
            EXPECT_EQ(rig.probe->resets, 1);  // the reset-and-halt before programming only
            EXPECT_TRUE(rig.probe->halted[0]);
            // The number the verify callback returns becomes verified_bytes, here 3. The odd start
            // address also shows that reads need not be aligned to words.
            return read(0x08000001, 3).size();
        },
        rig.backend);
    EXPECT_EQ(facts.target_type, "STM32F4X");  // device names compare without case
    EXPECT_EQ(facts.verified_bytes, std::optional<std::size_t>(3));
    EXPECT_TRUE(facts.verify_s.has_value());
    EXPECT_TRUE(facts.reset);
    EXPECT_EQ(rig.probe->programmed, std::vector<std::string>{rig.elf + "|"});
    // Offset 0x63 is 99, the last byte of the image, so this fails if the end of the image was not
    // written.
    EXPECT_EQ(rig.probe->byte_at(0x08000063), static_cast<std::uint8_t>(99 * 3));
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
    // Progress starts again at 0.0 for each sweep, so a caller sees three runs rather than one
    // steady rise to 1.0.
    EXPECT_EQ(std::count(fractions.begin(), fractions.end(), 0.0), 3) << "analysis, erase and programming sweeps";
    // The verify callback saw one reset, so the second came after it: the target is started only
    // once its contents have been checked.
    EXPECT_EQ(rig.probe->resets, 2);
    EXPECT_EQ(rig.probe->releases, 1);
}

TEST(ProgramProbeTarget, FailuresPropagateAfterTheRelease) {
    struct Case {
        std::string name;
        std::optional<std::string> target;
        bool verify_throws;
        int program_faults;
        std::string error;
        int resets;
    };
    // The resets column shows how far each run got. The first two cases are refused before the
    // target is touched, so they expect 0; the other two fail after the reset-and-halt that
    // precedes programming, so they expect 1.
    const std::vector<Case> cases{
        {"unknown device", "nrf52_not_installed", false, 0,
         "the debug session opened as 'cortex_m' rather than 'nrf52_not_installed' \u2014 the device is not installed, "
         "and a generic core has no flash algorithm",
         0},
        {"generic target", std::nullopt, false, 0,
         "no flash memory map for target 'cortex_m' \u2014 this session cannot program anything", 0},
        {"programmer fails", "stm32f4x", false, 1, "TransferFault: flash write failed", 1},
        {"verify fails", "stm32f4x", true, 0, "verify: mismatch at 0x08000010", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.probe->fail_programs = c.program_faults;
        // The text is set for every case but appears only in the one with a programming fault,
        // because the others have a fault count of 0.
        rig.probe->fault_text = "flash write failed";
        const auto verify = [&](const MemoryReader&, const std::vector<probe::FlashRange>&) -> std::size_t {
            // The callback's own TargetFlashError has to reach the caller with its text unchanged.
            if (c.verify_throws) throw TargetFlashError("verify: mismatch at 0x08000010");
            return 0;
        };
        EXPECT_EQ(flash_error([&] {
                      program_probe_target(std::string("P1"), c.target, rig.elf, std::nullopt, true, {}, verify,
                                           rig.backend);
                  }),
                  c.error);
        EXPECT_EQ(rig.probe->resets, c.resets) << "no reset after a failure";
        EXPECT_EQ(rig.probe->releases, 1);
    }
    Rig rig;
    // The missing probe is what gets reported, although the image path is not one the rig wrote
    // either.
    EXPECT_THROW(program_probe_target(std::string("GONE"), std::nullopt, "/x.elf", std::nullopt, true, {}, {}, rig.backend),
                 ProbeNotFoundError);
}

TEST(ProbeFailures, DriverErrorsKeepTheProbeErrorAsTheirCause) {
    struct Case {
        std::string name;
        int program_faults;
        int reset_faults;
        std::function<void(Rig&)> act;
        std::string kind;
        std::string text;
    };
    // Progress and verify are passed as empty functions, which the call has to accept and skip.
    const auto program = [](Rig& rig) {
        program_probe_target(std::string("P1"), std::string("stm32f4x"), rig.elf, std::nullopt, true, {}, {},
                             rig.backend);
    };
    // The driver has to be opened before its target can be reset. It is local to the lambda, so it
    // is destroyed before the checks run, also when the reset throws.
    const auto reset = [](Rig& rig) {
        SWDProbeDriver::Options o;
        o.backend = rig.backend;
        o.blocking = false;
        SWDProbeDriver driver(std::move(o));
        driver.open();
        driver.reset_target(0);
    };
    // Programming errors put "TransferFault: " before the probe's text, while a failed reset
    // carries the bare text. The same reset fault gives a different error type when it strikes
    // during the halt before programming.
    const std::vector<Case> cases{
        {"programming", 1, 0, program, "kelvara::acquisition::drivers::TargetFlashError",
         "TransferFault: transfer fault"},
        {"halting for programming", 0, 1, program, "kelvara::acquisition::drivers::TargetFlashError",
         "the target could not be reset and halted for programming: TransferFault: transfer fault"},
        {"resetting", 0, 1, reset, "kelvara::acquisition::drivers::TargetResetError", "transfer fault"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.probe->fail_programs = c.program_faults;
        rig.probe->fail_resets = c.reset_faults;
        try {
            c.act(rig);
            ADD_FAILURE() << "no failure";
        } catch (const DriverError& e) {
            const auto chain = error_chain(e);
            // The chain runs from the outermost error to its cause. Two entries mean that the
            // ProbeError was nested once and neither lost nor wrapped again.
            ASSERT_EQ(chain.size(), 2u);
            EXPECT_EQ(chain[0].kind, c.kind);
            EXPECT_EQ(chain[0].text, c.text);
            EXPECT_EQ(chain[1].kind, "kelvara::acquisition::probe::ProbeError");
            EXPECT_EQ(chain[1].text, "transfer fault");
        }
    }
}

TEST(DescribeTarget, CollectsFactsAndTurnsEveryFailedReadIntoANote) {
    Rig rig;
    auto& p = *rig.probe;
    p.set_word(0xE000ED00, 0x410FC241);
    p.set_word(0xE000ED90, 0x00000800);
    // The breakpoint count expected below is the hex digit 6 in 0x260, bits 4 to 7 of the word.
    p.set_word(0xE0002000, 0x00000260);
    // The watchpoint count expected below is the top hex digit of this word, 4.
    p.set_word(0xE0001000, 0x40000000);
    // Candidates: an unmapped word, a valid unknown id, then a known one.
    p.set_word(0x40015800, 0xFFFFFFFF);
    // The low twelve bits give 0x999, which the device table lacks, so the search has to go on to
    // the next candidate.
    p.set_word(0xE0042000, 0x10000999);
    // This word splits into device id 0x413 from the low twelve bits and revision 0x2003 from the
    // upper sixteen.
    p.set_word(0x5C001000, 0x20036413);
    // The two bytes form a little-endian number: 0x00 and 0x04 give 0x0400, or 1024 KB of flash.
    p.memory[0x1FFF7A22] = 0x00;
    p.memory[0x1FFF7A23] = 0x04;
    // The unique id is the three words in address order, each written as eight hex digits, so the
    // leading zeros of 0x00390041 have to survive.
    p.set_word(0x1FFF7A10, 0x00390041);
    p.set_word(0x1FFF7A14, 0x3137510D);
    p.set_word(0x1FFF7A18, 0x32353834);
    // The list holds a duplicate, a padded name and a blank one. The result keeps the first of
    // each name, trimmed, and drops the blank.
    p.components = {"SCS Cortex-M4 SCS", " DWT ", "FPB", "SCS Cortex-M4 SCS", "  "};
    // Counting from zero, entry 5 is the one added on the next line. The names read before the
    // failure are kept, and the failure itself becomes a note.
    p.rom_table_fails_at = 5;
    p.components.push_back("never reached");
    // The table turns a device id into the addresses of its unique id and flash size, in that
    // order.
    const DeviceTable only_413{{0x413, DeviceAddresses{0x1FFF7A10, 0x1FFF7A22}}};
    const auto facts =
        read_probe_target_facts(std::string("P1"), std::nullopt, only_413, {0x40015800, 0xE0042000, 0x5C001000}, rig.backend);
    ASSERT_TRUE(facts.probe);
    EXPECT_EQ(facts.probe->unique_id, "P1");
    EXPECT_EQ(facts.probe->product_name, "SimProbe");
    EXPECT_EQ(facts.probe->wire_protocol, "swd");
    EXPECT_FALSE(facts.probe->voltage);
    EXPECT_EQ(facts.target_type, "cortex_m");
    ASSERT_EQ(facts.cores.size(), 1u);
    const auto& core = facts.cores[0];
    EXPECT_EQ(core.cpuid, std::optional<std::uint32_t>(0x410FC241));
    // Nothing was stored for this register. The simulated memory answers 0, and a zero that was
    // read is a value, not a missing one.
    EXPECT_EQ(core.mvfr0, std::optional<std::uint32_t>(0));
    EXPECT_EQ(core.mpu_type, std::optional<std::uint32_t>(0x800));
    EXPECT_EQ(core.state, "RUNNING");
    EXPECT_EQ(core.breakpoints, std::optional<int>(6));
    EXPECT_EQ(core.watchpoints, std::optional<int>(4));
    EXPECT_EQ(facts.components, (std::vector<std::string>{"SCS Cortex-M4 SCS", "DWT", "FPB"}));
    ASSERT_TRUE(facts.device);
    EXPECT_EQ(facts.device->idcode, std::optional<std::uint32_t>(0x20036413));
    EXPECT_EQ(facts.device->dev_id, std::optional<std::uint32_t>(0x413));
    EXPECT_EQ(facts.device->rev_id, std::optional<std::uint32_t>(0x2003));
    EXPECT_EQ(facts.device->flash_size_kb, std::optional<std::uint32_t>(1024));
    EXPECT_EQ(facts.device->unique_id, "003900413137510D32353834");
    EXPECT_EQ(facts.notes, (std::vector<std::string>{"target voltage: not reported by this probe",
                                                     "ROM table: TransferFault: ROM table entry unreadable"}));
    EXPECT_EQ(rig.probe->releases, 1);

    // With no known id the first valid word stands; reads that fail become notes.
    rig.probe->fail_reads = 2;  // the first failure lands in the connect-time information block
    // The first candidate still reads as all ones and is passed over, so 0x10000999 stands. With
    // an empty table there is no address to read a unique id from, and it stays empty.
    const auto unknown = read_probe_target_facts(std::string("P1"), std::nullopt, {}, {0x40015800, 0xE0042000}, rig.backend);
    ASSERT_TRUE(unknown.device);
    EXPECT_EQ(unknown.device->idcode, std::optional<std::uint32_t>(0x10000999));
    EXPECT_EQ(unknown.device->unique_id, "");
    EXPECT_FALSE(unknown.cores[0].cpuid);
    // The voltage note comes first, so the failed CPUID read is at index 1. That read took the
    // second of the two faults.
    EXPECT_EQ(unknown.notes[1], "0xE000ED00: TransferFault: transfer fault");
}

TEST(InspectProbeTarget, ReadsWhileRunningAndReleasesEvenWhenTheCallbackFails) {
    Rig rig;
    // Stored in little-endian order, the word gives the bytes AA BB CC DD, so two bytes from the
    // address one higher are BB and CC.
    rig.probe->set_word(0x20000010, 0xDDCCBBAA);
    std::vector<std::uint8_t> seen;
    const auto facts = inspect_probe_target(
        std::string("P1"), std::string("stm32f4x"),
        [&](const MemoryReader& read, const std::vector<probe::FlashRange>& ranges) {
            EXPECT_EQ(ranges.size(), 1u);
            seen = read(0x20000011, 2);
        },
        rig.backend);
    EXPECT_EQ(facts.target_type, "stm32f4x");
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0xBB, 0xCC}));
    EXPECT_FALSE(rig.probe->halted[0]);
    // A generic target without a flash map is fine for inspection, unlike for programming, and an
    // empty callback is accepted.
    const auto generic = inspect_probe_target(std::string("P1"), std::nullopt, {}, rig.backend);
    EXPECT_TRUE(generic.flash_ranges.empty());
    // The callback's exception has to arrive as the ValueError it was, not wrapped in a driver
    // error.
    EXPECT_THROW(inspect_probe_target(
                     std::string("P1"), std::nullopt,
                     [](const MemoryReader&, const std::vector<probe::FlashRange>&) { throw ValueError("bad image"); },
                     rig.backend),
                 ValueError);
    // The rig is shared by all three calls, so the count covers the one whose callback threw as
    // well.
    EXPECT_EQ(rig.probe->releases, 3);
}

TEST(OpenOcdReplies, FlashListGivesEndExclusiveRanges) {
    EXPECT_EQ(probe::parse_flash_list("").size(), 0u);
    // Numbers may be decimal or hex: 134217728 is 0x08000000. The end is base plus size, so
    // 0x1FFF7800 with 0x200 bytes ends at 0x1FFF7A00, the first address outside the bank.
    const auto ranges = probe::parse_flash_list(
        "{name stm32f2x base 134217728 size 1048576 bus_width 0 chip_width 0} "
        "{name stm32f2x base 0x1fff7800 size 0x200 bus_width 0 chip_width 0}");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].start, 0x08000000u);
    EXPECT_EQ(ranges[0].end, 0x08100000u);
    EXPECT_EQ(ranges[1].start, 0x1FFF7800u);
    EXPECT_EQ(ranges[1].end, 0x1FFF7A00u);
}

}  // namespace
}  // namespace kelvara::acquisition::drivers
