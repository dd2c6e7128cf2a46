/*
 * Follows a firmware image from ELF file to target: planning regions from load segments, showing
 * programming progress, checking what was written and reporting the result. Small ELF files are
 * built in a temporary directory and read with read_flash_plan, while verify_plan gets hand-made
 * plans and a lambda that answers its reads. Programming progress moves from 0.1 towards 0.65 and
 * verification goes on from there to 1.0, so the two ranges do not overlap. Failures arrive as
 * FlashError with a problem, a detail and a hint, which the tests match by text.
 */
#include "core/flash/flash_plan.h"

#include "support/elf_image.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kelvara::flash {
namespace {

using testing::ElfSegment;
using testing::TempDir;
using testing::write_elf;

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t first = 0) {
    std::vector<std::uint8_t> out(n);
    // Values count up from first and wrap at 256, so a byte shows its offset modulo 256. The
    // overlap and read-back tests rely on this to work out which value belongs at an address.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

TEST(FlashPlan, LoadSegmentsWithContentAtTheirLoadAddressesSorted) {
    TempDir dir;
    const auto path = dir.file("fw.elf");
    write_elf(path, {
                        // initialised data: runs from RAM, stored after the code in flash
                        {1, 0x20000000, 0x08000400, bytes(16, 0xA0)},
                        // .bss: memory only, nothing to write
                        {1, 0x20000010, 0x20000010, {}, 0x100},
                        {4, 0, 0, bytes(8)},  // a note, not loadable
                        {1, 0x08000000, 0x08000000, bytes(1024)},
                    });
    const FlashPlan plan = read_flash_plan(path.string());
    // The two regions touch, at 0x080003FF and 0x08000400, yet stay separate. They come out in
    // address order although the segment at the lower address was written last.
    ASSERT_EQ(plan.regions.size(), 2u);
    EXPECT_EQ(plan.regions[0].address, 0x08000000u);
    EXPECT_EQ(plan.regions[1].address, 0x08000400u) << "planned at its load address, not its RAM address";
    EXPECT_EQ(plan.regions[1].data, bytes(16, 0xA0));
    EXPECT_EQ(plan.total_bytes(), 1040u);
    EXPECT_EQ(plan.describe(), (std::vector<std::string>{"0x08000000 \u2013 0x080003FF   1.0 KB",
                                                         "0x08000400 \u2013 0x0800040F   16 B"}));
}

// Program headers from a hostile or damaged file may place the same file
// bytes many times over. Each loaded address is planned once: repeats and
// overlapping segments that agree become one region, overlapping segments
// that disagree are refused naming the file, and headers that reuse the
// file's bytes are refused before their bytes are copied.
TEST(FlashPlan, OverlappingOrRepeatedSegmentsArePlannedOnceOrRefused) {
    constexpr std::uint32_t FLASH = 0x08000000;
    const auto repeated = [&](std::size_t count, std::uint32_t step) {
        // The first segment alone brings content. The ones added below have none of their own and
        // reuse its bytes in the file.
        std::vector<ElfSegment> segments{{1, FLASH, FLASH, bytes(0x10000)}};
        for (std::size_t i = 1; i < count; ++i) {
            // With a step of 0x10000, the last of 2,000 segments starts at 0x08000000 + 1999 *
            // 0x10000 = 0x0FCF0000, so the addresses stay distinct and do not wrap. A step of 0
            // repeats one address.
            const auto at = FLASH + static_cast<std::uint32_t>(i) * step;
            segments.push_back({1, at, at, {}, 0, 0});
        }
        return segments;
    };
    struct Case {
        const char* name;
        std::vector<ElfSegment> segments;
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> regions;  // empty: refused
        std::string detail;                                                         // of the refusal
    };
    // At FLASH + 0x80 the lower segment holds 0x80. One starting there with 0x80 agrees, and both
    // join into 128 + 256 = 384 bytes; one starting with 0x00 is refused. 2,000 headers at
    // separate addresses carry 2000 * 65536 = 131072000 bytes, but the file has 52 for the ELF
    // header, 2000 * 32 for the program headers and 65536 of content, 129588 in total. At one
    // address the same number of headers are repeats and give one region.
    const std::vector<Case> cases{
        {"a segment and its verbatim copy",
         {{1, FLASH, FLASH, bytes(4096)}, {1, FLASH, FLASH, {}, 0, 0}},
         {{FLASH, bytes(4096)}},
         ""},
        {"the same bytes stored twice for one address",
         {{1, FLASH, FLASH, bytes(256)}, {1, FLASH, FLASH, bytes(256)}},
         {{FLASH, bytes(256)}},
         ""},
        {"overlapping segments that agree",
         {{1, FLASH + 0x80, FLASH + 0x80, bytes(256, 0x80)}, {1, FLASH, FLASH, bytes(256)}},
         {{FLASH, bytes(384)}},
         ""},
        {"overlapping segments that differ",
         {{1, FLASH, FLASH, bytes(256)}, {1, FLASH + 0x80, FLASH + 0x80, bytes(256)}},
         {},
         "ElfFormatError: fw.elf: load segment 1 overlaps another at 0x08000080 with different bytes"},
        {"2,000 headers over one 64 KB run at one address", repeated(2000, 0), {{FLASH, bytes(0x10000)}}, ""},
        {"2,000 headers over one 64 KB run at 2,000 addresses",
         repeated(2000, 0x10000),
         {},
         "ElfFormatError: fw.elf: its load segments carry 131072000 bytes, more than the file's 129588 (program "
         "headers that reuse the file's bytes)"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.file("fw.elf");
        write_elf(path, c.segments);
        try {
            const FlashPlan plan = read_flash_plan(path.string());
            // A case meant to be refused lists no regions, so a plan that has some fails here. As
            // an ASSERT it also ends the test, which protects the indexing below.
            ASSERT_EQ(plan.regions.size(), c.regions.size());
            for (std::size_t i = 0; i < c.regions.size(); ++i) {
                EXPECT_EQ(plan.regions[i].address, c.regions[i].first);
                EXPECT_EQ(plan.regions[i].data, c.regions[i].second);
            }
        } catch (const FlashError& e) {
            EXPECT_TRUE(c.regions.empty()) << e.detail;
            EXPECT_EQ(e.problem, "The firmware image could not be read");
            EXPECT_EQ(e.detail, c.detail);
        }
    }
}

TEST(FlashPlan, FailuresAreFlashErrorsWithTheirTexts) {
    TempDir dir;
    const auto empty_elf = dir.file("bss_only.elf");
    // The segment takes 64 bytes of memory but has no file content, so the file can be read yet
    // leaves nothing to program.
    write_elf(empty_elf, {{1, 0x20000000, 0x20000000, {}, 64}});
    const auto garbage = dir.write("garbage.elf", "this is not an ELF file at all");
    const auto truncated = dir.file("truncated.elf");
    {
        auto image = testing::elf_image({{1, 0x08000000, 0x08000000, bytes(256)}});
        // The cut removes the end of the content while the program header still claims 256 bytes,
        // so the segment runs past the end of the file.
        image.resize(image.size() - 100);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before it is read.
        std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                         static_cast<std::streamsize>(image.size()));
    }
    struct Case {
        std::string path, problem, detail_start, hint_start;
    };
    const std::vector<Case> cases{
        {"", "The firmware image is not on disk", "no ELF loaded", "Load the ELF again"},
        {dir.file("missing.elf").string(), "The firmware image is not on disk", dir.file("missing.elf").string(),
         "Load the ELF again"},
        {garbage.string(), "The firmware image could not be read", "ElfFormatError: not an ELF",
         "The file may be truncated"},
        {truncated.string(), "The firmware image could not be read", "ElfFormatError: segment 0 runs past",
         "The file may be truncated"},
        {empty_elf.string(), "The firmware image has nothing to program",
         "bss_only.elf carries no loadable segment with file content.", "This is usually a debug-info-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            read_flash_plan(c.path);
            ADD_FAILURE() << "no failure";
        } catch (const FlashError& e) {
            EXPECT_EQ(e.problem, c.problem);
            EXPECT_TRUE(e.detail.starts_with(c.detail_start)) << e.detail;
            EXPECT_TRUE(e.hint.starts_with(c.hint_start)) << e.hint;
        }
    }
}

TEST(SweepProgress, EachSweepTakesHalfOfWhatIsLeftAndNeverGoesBack) {
    std::vector<double> seen;
    SweepProgress sweep([&](double f, const std::string& stage) {
        EXPECT_EQ(stage, "Programming");
        seen.push_back(f);
    });
    for (int s = 0; s < 3; ++s) {
        // Nothing but the fall from 1.0 back to 0.0 marks the start of a new sweep.
        for (const double f : {0.0, 0.5, 1.0}) sweep(f);
    }
    // A sweep covers half the way from its start to 0.65. The first adds (0.65 - 0.1) / 2 = 0.275
    // and ends at 0.375, the second adds 0.1375 and ends at 0.5125, the third adds 0.06875 and
    // ends at 0.58125. The repeated values are the end of one sweep and the start of the next.
    const std::vector<double> expected{0.1, 0.2375, 0.375, 0.375, 0.44375, 0.5125, 0.5125, 0.546875, 0.58125};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-12) << i;
    // A new SweepProgress starts over at 0.1, so 7.0 counts as 1.0 and lands on the end of a first
    // sweep. It appends to the same list, hence the check of the last element.
    SweepProgress clamped([&](double f, const std::string&) { seen.push_back(f); });
    clamped(7.0);
    EXPECT_NEAR(seen.back(), 0.375, 1e-12) << "a fraction above 1 is clamped";
}

FlashPlan plan_of(std::vector<FlashRegion> regions) { return FlashPlan{"fw.elf", std::move(regions)}; }

TEST(FlashVerify, ReadsBackInChunksAndNamesTheFirstDifferingByte) {
    const auto image = bytes(10000);
    const auto plan = plan_of({{0x08000000, image}});
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
    std::vector<double> progress;
    const auto checked = verify_plan(
        plan,
        [&](std::uint32_t a, std::uint32_t n) {
            reads.emplace_back(a, n);
            return std::vector<std::uint8_t>(image.begin() + (a - 0x08000000), image.begin() + (a - 0x08000000) + n);
        },
        {{0x08000000, 0x08100000}}, [&](double f, const std::string&) { progress.push_back(f); });
    EXPECT_EQ(checked, 10000u);
    // 10000 = 4096 + 4096 + 1808: the last read is cut to what remains of the region.
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                         {0x08000000, 4096}, {0x08001000, 4096}, {0x08002000, 1808}}));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    struct Case {
        std::vector<std::uint8_t> read;
        std::string detail_start;
    };
    auto wrong = std::vector<std::uint8_t>(image.begin(), image.begin() + 4096);
    wrong[5] ^= 0x10;
    // Flipping 0x10 turns the 0x05 at offset 5 into 0x15. The second answer holds 100 of the 4096
    // bytes asked for, so the byte at offset 100 = 0x64 is missing, and a short read counts as a
    // difference there.
    const std::vector<Case> cases{
        {wrong, "Read-back differs at 0x08000005: expected 0x05, read 0x15."},
        {std::vector<std::uint8_t>(image.begin(), image.begin() + 100),
         "Read-back differs at 0x08000064: expected 0x64, read nothing."},
    };
    for (const auto& c : cases) {
        try {
            // An empty range list sets no limit, so the region is still read. Both answers differ
            // within the first chunk, so it does not matter that the reader ignores the address.
            verify_plan(plan, [&](std::uint32_t, std::uint32_t) { return c.read; }, {});
            ADD_FAILURE() << "no mismatch";
        } catch (const FlashError& e) {
            EXPECT_EQ(e.problem, "The target does not hold what was written");
            EXPECT_EQ(e.detail, c.detail_start +
                                    "\n\nThe firmware on the target is not the image that was programmed, and may "
                                    "be partly written.");
            EXPECT_TRUE(e.hint.starts_with("Try again with \u201cErase the whole chip\u201d enabled."));
        }
    }
}

TEST(FlashVerify, ARegionOutsideTheFlashIsSkippedAndTheBarStopsShort) {
    const auto plan = plan_of({{0x08000000, bytes(100)}, {0x20000000, bytes(100)}});
    std::vector<double> progress;
    // For the second region the reader would return no bytes, which would count as a difference,
    // so finishing without an error shows that the region was not read.
    const auto checked = verify_plan(
        plan, [&](std::uint32_t a, std::uint32_t n) { return a == 0x08000000 ? bytes(n) : bytes(0); },
        {{0x08000000, 0x08010000}}, [&](double f, const std::string&) { progress.push_back(f); });
    EXPECT_EQ(checked, 100u);
    ASSERT_FALSE(progress.empty());
    // The skipped region still counts in the total: 100 of 200 bytes put the bar at 0.65 + 0.175 =
    // 0.825.
    EXPECT_NEAR(progress.back(), 0.65 + 0.35 * 0.5, 1e-12);
}

TEST(FlashResult, ReportTexts) {
    FlashResult r;
    r.path = "/tmp/build/fw.elf";
    r.target_type = "stm32f405rg";
    r.programmed_bytes = 2048;
    r.region_count = 2;
    r.verified = true;
    r.verified_bytes = 2048;
    r.program_s = 1.24;
    r.verify_s = 0.31;
    r.reset = true;
    r.detected = "STM32F405/F407/F415/F417, 1024 kB flash";
    EXPECT_EQ(r.as_text(),
              "fw.elf is on the target.\n\n"
              "Image:        2.0 KB in 2 region(s)\n"
              "Programming:  1.2 s   (sectors whose contents already matched are skipped)\n"
              "Verified:     2.0 KB read back and compared, 0.3 s\n"
              "Device:       stm32f405rg  (matched from the device id: STM32F405/F407/F415/F417, 1024 kB flash)\n"
              "Target:       reset \u2014 the new firmware is running");
    EXPECT_EQ(r.headline(), "The firmware is on the target, read back and verified.");
    // The same result is changed and reported again. verify_s keeps its 0.31 but is not shown once
    // verified is false, chip_erase replaces the note about skipped sectors, and an empty detected
    // drops the part in brackets after the device.
    r.verified = false;
    r.verified_bytes = 0;
    r.reset = false;
    r.chip_erase = "chip";
    r.detected.clear();
    EXPECT_EQ(r.as_text(),
              "fw.elf is on the target.\n\n"
              "Image:        2.0 KB in 2 region(s)\n"
              "Programming:  1.2 s   (whole chip erased)\n"
              "Verified:     not checked \u2014 the bytes were sent, not read back\n"
              "Device:       stm32f405rg\n"
              "Target:       not reset \u2014 the core is wherever programming left it, and\n"
              "              only a reset or a power cycle starts the new firmware");
    EXPECT_EQ(r.headline(),
              "The firmware was written to the target. It was not read back \u2014 verification was turned off.");
}

}  // namespace
}  // namespace kelvara::flash
