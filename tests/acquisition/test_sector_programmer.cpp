// Sector-by-sector programming against the in-memory probe: only sectors
// whose contents differ are erased and written, the sweeps report real
// progress, faults keep their kinds, and the probe is released on every path.
#include "acquisition/drivers/probe_target_ops.h"
#include "acquisition/probe/openocd_session.h"
#include "acquisition/probe/sector_programmer.h"
#include "acquisition/probe/simulated_backend.h"
#include "support/elf_image.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace kelvara::acquisition::drivers {
namespace {

using probe::FlashSector;
using probe::ProbeError;
using probe::ProbeErrorKind;

// Programs small ELF images through program_probe_target into a simulated probe with four
// 0x1000-byte sectors, then judges the outcome from that probe's counters and flash bytes.
// SectorFlashRig owns the backend, the probe state and the image files. A test arms faults or
// zeroes counters on the shared state, calls program, and reads the same state back. The planning
// and parsing tests skip the rig and call plan_sectors and parse_flash_info directly.
constexpr std::uint32_t BASE = 0x08000000;
constexpr std::uint32_t SECTOR = 0x1000;

// Byte i is (seed + 5 * i) mod 256, so seed 1 gives 1, 6, 11. It depends on seed and index alone,
// which lets a short pattern predict a byte of a longer one, and two different seeds differ at
// every index.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 5);
    return out;
}

struct SectorFlashRig {
    std::shared_ptr<probe::SimulatedBackend> backend = std::make_shared<probe::SimulatedBackend>();
    // Declared after backend because its initialiser calls it; members are initialised in
    // declaration order.
    std::shared_ptr<probe::SimulatedProbeState> probe = backend->add_probe({"P1", "Sim", "Kelvara", "SimProbe"});
    testing::TempDir dir;
    SectorFlashRig() {
        probe->known_targets.insert("simchip");
        // The end address is exclusive: 0x08000000 up to but not including 0x08004000, the same
        // span the four sectors cover.
        probe->flash = {{BASE, BASE + 4 * SECTOR}};
        for (std::uint32_t s = 0; s < 4; ++s) probe->sectors.push_back({BASE + s * SECTOR, SECTOR});
    }
    // Code over sectors 0 and 1, initialised data stored in sector 3.
    std::string image(std::uint8_t seed = 1) {
        const auto path = dir.file("fw" + std::to_string(seed) + ".elf").string();
        // The code is 0x1000 + 200 bytes, so it fills sector 0 and the first 200 bytes of sector
        // 1. The data has the address 0x20000000 at run time but is stored at 0x08003010, and the
        // storage address decides which sector is programmed. Sector 2 gets nothing.
        testing::write_elf(path, {{1, BASE, BASE, pattern(SECTOR + 200, seed)},
                                  {1, 0x20000000, BASE + 3 * SECTOR + 16, pattern(64, 7)}});
        return path;
    }
    ProgramFacts program(const std::string& elf, const std::optional<std::string>& erase = std::nullopt,
                         const ProgressCallback& progress = {}, const VerifyCallback& verify = {}) {
        // "P1" and "simchip" must match what the rig's constructor registered. Passing the backend
        // keeps the call on the simulated probe.
        return program_probe_target(std::string("P1"), std::string("simchip"), elf, erase, true, progress, verify,
                                    backend);
    }
};

TEST(SectorProgrammer, WritesOnlySectorsThatDiffer) {
    SectorFlashRig rig;
    const auto first = rig.image(1);
    std::vector<double> fractions;
    rig.program(first, std::nullopt, [&](double f) { fractions.push_back(f); });
    EXPECT_EQ(rig.probe->erases, 3) << "sectors 0, 1 and 3 are touched";
    EXPECT_EQ(rig.probe->byte_at(BASE + 5), pattern(10, 1)[5]);
    EXPECT_EQ(rig.probe->byte_at(BASE + 3 * SECTOR + 16 + 63), pattern(64, 7)[63]);
    EXPECT_EQ(rig.probe->byte_at(BASE + 2 * SECTOR), 0xFF) << "an untouched sector stays erased";
    // A fraction of 0.0 marks the start of a sweep, so three sweeps are expected. The loop below
    // allows a drop only at such a restart.
    EXPECT_EQ(std::count(fractions.begin(), fractions.end(), 0.0), 3);
    for (std::size_t i = 1; i < fractions.size(); ++i) {
        if (fractions[i] != 0.0) {
            EXPECT_GE(fractions[i], fractions[i - 1]) << "a sweep only moves forward";
        }
    }

    // The counter adds up over runs, so it is zeroed before a run is measured. The run with
    // changed data needs no second reset, because this one must leave it at 0.
    rig.probe->erases = 0;
    rig.program(first);
    EXPECT_EQ(rig.probe->erases, 0) << "nothing changed, nothing erased";

    // The same code with the data changed: only sector 3 is rewritten.
    const auto changed = rig.dir.file("changed.elf").string();
    // The code segment is byte for byte the one already in flash; only the data seed moves from 7
    // to 9, so sectors 0 and 1 compare equal.
    testing::write_elf(changed, {{1, BASE, BASE, pattern(SECTOR + 200, 1)},
                                 {1, 0x20000000, BASE + 3 * SECTOR + 16, pattern(64, 9)}});
    rig.program(changed);
    EXPECT_EQ(rig.probe->erases, 1);
    EXPECT_EQ(rig.probe->byte_at(BASE + 3 * SECTOR + 16), pattern(1, 9)[0]);

    rig.probe->erases = 0;
    rig.program(changed, std::string("chip"));
    // All four sectors count, even sector 2, which holds no image data, and although the flash
    // already matched the image.
    EXPECT_EQ(rig.probe->erases, 4) << "a chip erase skips nothing";
    // The last code byte must be back after the chip erase. Skipping sectors for having matched
    // before the erase would leave 0xFF here.
    EXPECT_EQ(rig.probe->byte_at(BASE + SECTOR + 199), pattern(SECTOR + 200, 1)[SECTOR + 199]);
    EXPECT_EQ(rig.probe->releases, rig.probe->sessions_opened);
}

TEST(SectorProgrammer, FaultsKeepTheirKindsAndTheProbeIsAlwaysReleased) {
    struct Case {
        std::string name;
        std::function<void(probe::SimulatedProbeState&)> arm;
        bool verify_throws;
        // The complete what() text, including the prefix that names the kind of fault.
        std::string text;
    };
    // An erase or write count of 1 fails the first such operation, which is why those texts name
    // the lowest sector, 0x08000000.
    const std::vector<Case> cases{
        {"erase", [](auto& p) { p.fail_erases = 1; }, false, "FlashEraseError: sector at 0x08000000 did not erase"},
        {"write", [](auto& p) { p.fail_sector_writes = 1; }, false,
         "FlashProgramFailure: write at 0x08000000 was refused"},
        // Opening reads the CPUID once for its log (a failure there is only
        // logged): the second read is the first read-back.
        {"read-back times out",
         [](auto& p) {
             p.fail_reads = 2;
             // The kind selects the prefix: Timeout gives "TransferTimeout", while the next case
             // keeps the simulated probe's default kind and text and gives "TransferFault:
             // transfer fault".
             p.fault_kind = ProbeErrorKind::Timeout;
             p.fault_text = "no reply in time";
         },
         false, "TransferTimeout: no reply in time"},
        {"transfer fault", [](auto& p) { p.fail_reads = 2; }, false, "TransferFault: transfer fault"},
        {"verify throws", [](auto&) {}, true, "verify failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SectorFlashRig rig;
        c.arm(*rig.probe);
        const VerifyCallback verify = [&](const MemoryReader&, const std::vector<probe::FlashRange>&) -> std::size_t {
            // A plain runtime_error rather than a ProbeError: its message is expected to reach the
            // caller with no prefix added.
            if (c.verify_throws) throw std::runtime_error("verify failed");
            return 0;
        };
        try {
            rig.program(rig.image(), std::nullopt, {}, verify);
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        // One opened session shows that the fault struck after opening, so the single release
        // below belongs to the failure path.
        EXPECT_EQ(rig.probe->sessions_opened, 1);
        EXPECT_EQ(rig.probe->releases, 1) << "released after the failure";
    }
}

TEST(SectorProgrammer, AnImageOutsideTheFlashHasNoSections) {
    const std::vector<FlashSector> sectors{{BASE, SECTOR}};
    const std::vector<LoadSegment> outside{{0x20000000, 0x20000000, pattern(16, 1)}};
    try {
        probe::plan_sectors(outside, sectors);
        ADD_FAILURE() << "no failure";
    } catch (const ProbeError& e) {
        EXPECT_EQ(e.kind(), ProbeErrorKind::Program);
        EXPECT_NE(std::string(e.what()).find("no sections"), std::string::npos);
    }
    // Eight bytes from 0x08000FFC put four in each sector. The segment at 0x20000000 raises no
    // error here, because other bytes of the image do land in flash.
    const std::vector<LoadSegment> both{{BASE + SECTOR - 4, 0, pattern(8, 1)}, {0x20000000, 0, pattern(4, 2)}};
    const auto plan = probe::plan_sectors(both, {{BASE, SECTOR}, {BASE + SECTOR, SECTOR}});
    ASSERT_EQ(plan.size(), 2u) << "a segment across a sector boundary is split, one outside is left out";
    EXPECT_EQ(plan[0].runs.front().first, BASE + SECTOR - 4);
    EXPECT_EQ(plan[0].runs.front().second.size(), 4u);
    EXPECT_EQ(plan[1].runs.front().first, BASE + SECTOR);
}

// Two runs that meet inside a flash page would each write that page, so plan_sectors must join
// segments when one ends exactly where the other starts.
TEST(SectorProgrammer, TouchingSegmentsBecomeOneRunSoNoPageIsWrittenTwice) {
    struct Case {
        const char* name;
        std::vector<LoadSegment> image;
        std::vector<std::pair<std::uint32_t, std::size_t>> runs;  // (address, size) in sector 0
    };
    // The first case joins 0xC34 + 0x68 = 0xC9C bytes. The second must sort by address before
    // joining 0x10 + 8 = 0x18. In the third, the four bytes from 0x10 to 0x13 belong to no
    // segment, so two runs remain.
    const std::vector<Case> cases{
        {"data stored right after the code", {{BASE, 0, pattern(0xC34, 1)}, {BASE + 0xC34, 0, pattern(0x68, 2)}},
         {{BASE, 0xC9C}}},
        {"listed the other way round", {{BASE + 0x10, 0, pattern(8, 2)}, {BASE, 0, pattern(0x10, 1)}}, {{BASE, 0x18}}},
        {"a gap keeps them apart", {{BASE, 0, pattern(0x10, 1)}, {BASE + 0x14, 0, pattern(4, 2)}},
         {{BASE, 0x10}, {BASE + 0x14, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = probe::plan_sectors(c.image, {{BASE, SECTOR}});
        ASSERT_EQ(plan.size(), 1u);
        std::vector<std::pair<std::uint32_t, std::size_t>> runs;
        for (const auto& [address, bytes] : plan[0].runs) runs.emplace_back(address, bytes.size());
        EXPECT_EQ(runs, c.runs);
        // The bytes stay the image's, in address order.
        for (const auto& [address, bytes] : plan[0].runs) {
            for (const auto& seg : c.image) {
                for (std::size_t i = 0; i < seg.data.size(); ++i) {
                    // Bytes outside this run are passed over, so this loop proves content only;
                    // coverage is proved by the comparison of runs above.
                    const auto at = seg.physical_address + i;
                    if (at >= address && at < address + bytes.size()) {
                        ASSERT_EQ(bytes[at - address], seg.data[i]);
                    }
                }
            }
        }
    }
}

TEST(SectorProgrammer, OpenOcdSectorListIsParsed) {
    const std::string reply =
        "#0 : stm32f2x at 0x08000000, size 0x00100000, buswidth 0, chipwidth 0\n"
        "\t#  0: 0x00000000 (0x4000 16kB) not protected\n"
        "\t#  1: 0x00004000 (0x4000 16kB) not protected\n"
        "\t#  4: 0x00010000 (0x10000 64kB) protected\n"
        "STM32F4xx - Rev: Z\n";
    // Sector offsets are relative to the bank address in the "#0" line: 0x08000000 + 0x00010000 =
    // 0x08010000. The bank line and the trailing text yield no sector, a protected sector is still
    // listed, and the jump from number 1 to 4 does no harm.
    EXPECT_EQ(probe::parse_flash_info(reply), (std::vector<FlashSector>{
                                                  {0x08000000, 0x4000}, {0x08004000, 0x4000}, {0x08010000, 0x10000}}));
    // Malformed input, including a sector line cut off in the middle, gives an empty list instead
    // of an exception.
    EXPECT_TRUE(probe::parse_flash_info("garbage\n#: (0x").empty());
}

}  // namespace
}  // namespace kelvara::acquisition::drivers
