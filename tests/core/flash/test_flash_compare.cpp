/*
 * Compares planned regions with bytes read back from a simulated target, and checks the verdicts,
 * summaries and reports that come out. A FakeFlash is filled with store and given its failing
 * addresses, then run hands its reader to compare_plan and wraps the resulting regions and stop
 * flag in a FlashComparison with a fixed session name and duration. The reader works on the
 * FakeFlash itself, so bytes and faults must be in place before a run, and read_at afterwards
 * shows which chunks were asked for. The progress test calls compare_plan directly.
 */
#include "core/flash/flash_compare.h"

#include "shared/program/errors.h"
#include "shared/program/kind_named.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvara::flash {
namespace {

// Deriving from KindNamed supplies the kind that reports put before the message, as in
// "TransferFault: no answer from the target".
class FaultyRead : public Error, public KindNamed {
public:
    using Error::Error;
    std::string kind_name() const override { return "TransferFault"; }
};

// A target memory with bytes by address (absent: 0xFF) and addresses whose
// chunk read fails.
struct FakeFlash {
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::vector<std::uint32_t> failing;
    std::vector<std::uint32_t> read_at;

    void store(const FlashRegion& r) {
        for (std::size_t i = 0; i < r.size(); ++i) bytes[static_cast<std::uint32_t>(r.address + i)] = r.data[i];
    }
    ByteReader reader() {
        // The lambda holds a pointer to this FakeFlash, which must outlive it. The address is
        // recorded before the fault check, so failed reads appear in read_at too.
        return [this](std::uint32_t a, std::uint32_t n) {
            read_at.push_back(a);
            for (const auto f : failing) {
                // The range is half-open: a fault at 0x08011000 fails the 4096-byte read that
                // starts there, but not the one at 0x08010000, which ends just below it.
                if (f >= a && f < a + n) throw FaultyRead("no answer from the target");
            }
            std::vector<std::uint8_t> out(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                const auto it = bytes.find(a + i);
                out[i] = it == bytes.end() ? 0xFF : it->second;
            }
            return out;
        };
    }
};

FlashRegion region(std::uint32_t address, std::size_t size, std::uint8_t seed) {
    FlashRegion r{address, std::vector<std::uint8_t>(size)};
    // Steps of 7 make neighbouring bytes differ, and the value wraps at 256. With seed 3, offset
    // 16 holds 3 + 112 = 115 = 0x73, the image byte expected in the test that counts differences.
    for (std::size_t i = 0; i < size; ++i) r.data[i] = static_cast<std::uint8_t>(seed + i * 7);
    return r;
}

FlashComparison run(const FlashPlan& plan, FakeFlash& flash, const std::vector<AddressRange>& ranges = {},
                    const StopQuery& stop = {}) {
    auto walk = compare_plan(plan, flash.reader(), ranges, stop);
    return FlashComparison{plan.path, "cortex_m", std::move(walk.regions), 0.42, walk.stopped};
}

TEST(FlashCompare, ErasedChipAndAllFFImage) {
    const FlashPlan plan{"/x/fw.elf", {region(0x08000000, 5000, 1), region(0x08004000, 100, 2)}};
    FakeFlash erased;
    const auto c = run(plan, erased);
    for (const auto& r : c.regions) EXPECT_TRUE(r.verdict().starts_with("erased \u2014 ")) << r.verdict();
    EXPECT_EQ(c.regions[0].verdict(), "erased \u2014 4.9 KB of 0xFF, this region was never programmed");
    EXPECT_EQ(c.summary(), "The target's flash is erased \u2014 nothing is programmed on it.");
    EXPECT_FALSE(c.matches());

    // An image of 0xFF bytes equals erased flash. Identical takes precedence over erased here, so
    // the target counts as holding the image.
    const FlashPlan blank_image{"/x/fw.elf", {{0x08000000, std::vector<std::uint8_t>(300, 0xFF)}}};
    const auto same = run(blank_image, erased);
    EXPECT_EQ(same.regions[0].verdict(), "identical");
    EXPECT_TRUE(same.matches());
    EXPECT_EQ(same.summary(), "The target is running fw.elf.");
}

// A core that does not run the image its flash holds is not said to: one
// found halted (programmed without a reset, or held by a debugger), and one
// running on from wherever programming left it (not reset since). The
// report says which.
TEST(FlashCompare, AnImageTheCoreDoesNotRunIsNotSaidToRun) {
    const auto r = region(0x08000000, 300, 5);
    FakeFlash flash;
    flash.store(r);
    auto c = run(FlashPlan{"/x/fw.elf", {r}}, flash);
    c.not_started = true;
    EXPECT_TRUE(c.matches());
    EXPECT_EQ(c.summary(),
              "The target's flash holds fw.elf, but the target was not reset after programming \u2014 it is not "
              "running yet.");
    EXPECT_NE(c.as_text().find("\nTarget:       not reset since it was programmed\n"), std::string::npos)
        << c.as_text();
    c.not_started = false;
    c.core_halted = true;
    EXPECT_EQ(c.summary(), "The target's flash holds fw.elf, but its core is halted \u2014 it is not running.");
    // 300 bytes are 0x12C, and the range names the last byte, 0x0800012B, not the address after
    // it.
    EXPECT_EQ(c.as_text(),
              "The target's flash holds fw.elf, but its core is halted \u2014 it is not running.\n\n"
              "Image:        fw.elf\n"
              "              300 B in 1 region(s)\n"
              "Compared:     300 B read back in 0.4 s\n"
              "Session:      cortex_m\n"
              "Core:         halted \u2014 no firmware was running, and it was left halted\n\n"
              "0x08000000 \u2013 0x0800012B   300 B   identical");
    // With both flags set, the halted core takes precedence in the summary.
    c.not_started = true;
    EXPECT_EQ(c.summary(), "The target's flash holds fw.elf, but its core is halted \u2014 it is not running.");
    // A target that does not hold the image says so, whatever the core does.
    flash.bytes[0x08000010] ^= 0x01;
    auto differs = run(FlashPlan{"/x/fw.elf", {r}}, flash);
    differs.core_halted = differs.not_started = true;
    EXPECT_EQ(differs.summary(), "The target does not hold fw.elf.");
}

TEST(FlashCompare, CountsEveryDifferenceAndNamesTheFirst) {
    const auto r = region(0x08000000, 16384, 3);
    FakeFlash flash;
    flash.store(r);
    // The changed bytes lie in the first chunk, at the start of the third and at the end of the
    // fourth, so counting must go on after the first difference and across chunk borders. Flipping
    // bit 0 turns 0x73 into 0x72.
    for (const std::uint32_t a : {0x08000010u, 0x08002000u, 0x08003FFFu}) flash.bytes[a] ^= 0x01;
    const auto c = run(FlashPlan{"fw.elf", {r}}, flash);
    EXPECT_EQ(c.regions[0].differing, 3u);
    EXPECT_EQ(c.regions[0].verdict(), "differs \u2014 3 B of 16.0 KB, first at 0x08000010 (image 0x73, target 0x72)");
    EXPECT_EQ(c.summary(), "The target does not hold fw.elf.");
    EXPECT_EQ(c.first_difference(), 0x08000010u);
    EXPECT_EQ(c.as_text(),
              "The target does not hold fw.elf.\n\n"
              "Image:        fw.elf\n"
              "              16.0 KB in 1 region(s)\n"
              "Compared:     16.0 KB read back in 0.4 s\n"
              "Differing:    3 B, first at 0x08000010\n"
              "Session:      cortex_m\n\n"
              "0x08000000 \u2013 0x08003FFF   16.0 KB   differs \u2014 3 B of 16.0 KB, first at 0x08000010 (image "
              "0x73, target 0x72)");
}

TEST(FlashCompare, ReadFaultsEndTheirRegionOnly) {
    const FlashPlan plan{"fw.elf", {region(0x08000000, 8192, 1), region(0x08010000, 12288, 2),
                                    region(0x08020000, 4096, 3)}};
    FakeFlash flash;
    for (const auto& r : plan.regions) flash.store(r);
    flash.failing = {0x08011000};  // the second chunk of the second region
    // The second region is three chunks of 4096 bytes. The first agrees and the second fails,
    // which ends that region with 4.0 KB of 12.0 KB compared, while the third region is still
    // read.
    const auto c = run(plan, flash);
    EXPECT_EQ(c.regions[0].verdict(), "identical");
    EXPECT_EQ(c.regions[1].verdict(), "identical as far as it could be read \u2014 4.0 KB of 12.0 KB");
    EXPECT_EQ(c.regions[1].read_error, "TransferFault: no answer from the target");
    EXPECT_EQ(c.regions[2].verdict(), "identical");
    EXPECT_FALSE(c.matches());

    // With no byte of the region compared, its verdict gives the read error itself.
    flash.failing = {0x08010000};  // the first chunk
    const auto first = run(plan, flash);
    EXPECT_EQ(first.regions[1].verdict(), "not compared \u2014 TransferFault: no answer from the target");

    flash.failing = {0x08000000, 0x08010000, 0x08020000};
    const auto none = run(plan, flash);
    EXPECT_EQ(none.summary(), "Nothing could be read back from the target.");
    EXPECT_FALSE(none.matches());
}

TEST(FlashCompare, RegionsOutsideTheDeviceFlashAreSkipped) {
    const FlashPlan plan{"fw.elf", {region(0x08000000, 100, 1), region(0x20000000, 100, 2)}};
    FakeFlash flash;
    flash.store(plan.regions[0]);
    const auto c = run(plan, flash, {{0x08000000, 0x08100000}});
    EXPECT_EQ(c.regions[1].verdict(), "not compared \u2014 outside the device's flash");
    // Unlike a read fault, a region skipped for lying outside the given ranges does not prevent a
    // match, but the summary then stops short of saying that the target is running the firmware.
    EXPECT_TRUE(c.matches());
    EXPECT_EQ(c.summary(), "Everything that could be compared matches fw.elf.");
}

TEST(FlashCompare, AStopEndsTheWalkBetweenChunks) {
    const FlashPlan plan{"fw.elf", {region(0x08000000, 12288, 1), region(0x08010000, 100, 2)}};
    FakeFlash flash;
    for (const auto& r : plan.regions) flash.store(r);
    int asked = 0;
    // The query says no the first time and yes after that, so the chunk at 0x08000000 is read and
    // the walk ends before the one at 0x08001000.
    const auto c = run(plan, flash, {}, [&] { return ++asked > 1; });
    EXPECT_TRUE(c.cancelled);
    EXPECT_EQ(flash.read_at, std::vector<std::uint32_t>{0x08000000}) << "one chunk read, then no more";
    EXPECT_EQ(c.regions[0].compared, 4096u);
    EXPECT_EQ(c.regions[1].verdict(), "not compared \u2014 the comparison was stopped");
    EXPECT_FALSE(c.matches());
    EXPECT_EQ(c.summary(), "The comparison was stopped before it finished.");
}

TEST(FlashCompare, ProgressMovesForwardOnlyAndSkipsDoNotAdvanceIt) {
    const FlashPlan plan{"fw.elf", {region(0x08000000, 6000, 1), region(0x20000000, 2000, 2)}};
    FakeFlash flash;
    std::vector<double> seen;
    compare_plan(plan, flash.reader(), {{0x08000000, 0x08100000}}, {},
                 [&](double f, const std::string& stage) {
                     EXPECT_EQ(stage, "Reading");
                     seen.push_back(f);
                 });
    ASSERT_EQ(seen.size(), 2u);
    // The skipped 2000 bytes still count in the total of 8000, so the bar moves to 0.1 + 0.4608 =
    // 0.5608, then to 0.775, and stays there.
    EXPECT_NEAR(seen[0], 0.1 + 0.9 * 4096 / 8000, 1e-12);
    EXPECT_NEAR(seen[1], 0.1 + 0.9 * 6000 / 8000, 1e-12);
}

}  // namespace
}  // namespace kelvara::flash
