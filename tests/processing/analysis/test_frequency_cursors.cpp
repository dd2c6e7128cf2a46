// The FFT instrument's cursors: modes, snapping to peaks and the gestures.
#include <gtest/gtest.h>

#include <limits>

#include "processing/analysis/spectral/frequency_cursors.h"

namespace kelvara::analysis {
namespace {

using Positions = std::map<CursorId, double>;

// Peaks strongest first, as find_peaks lists them.
const std::vector<SpectrumPeak> kPeaks{{150.0, 2.0, 15}, {50.0, 1.0, 5}};

// Checks the rules that frequency cursors add to plain placement: one or two slots depending on
// the mode, landing on spectrum peaks when snapping is on, and choosing which cursor a gesture
// moves. Positions pass through peak resolution before they are stored, so a request can land
// elsewhere than it was made. The fixture counts notifications, and tests zero the counter after
// their setup so that only the action under test is measured.
struct FrequencyCursorsTest : ::testing::Test {
    int notified = 0;
    FrequencyCursorManager cursors{[this](FrequencyCursorManager&) { ++notified; }};
};

TEST_F(FrequencyCursorsTest, SingleModeReaimsItsOneCursor) {
    // With one slot, placing never runs out of room: each click moves A, and three different
    // positions give three notifications.
    for (double f : {100.0, 200.0, 300.0}) EXPECT_EQ(cursors.place(f), CursorId::A);
    EXPECT_EQ(cursors.positions(), (Positions{{CursorId::A, 300.0}}));
    EXPECT_EQ(notified, 3);
    EXPECT_TRUE(cursors.is_complete());
    EXPECT_EQ(cursors.next_slot(), std::nullopt);
}

TEST_F(FrequencyCursorsTest, DualModeFillsAPairThenStartsAFreshOne) {
    cursors.set_mode(FrequencyCursorMode::Dual);
    // Drops any notification from the mode switch, so the counts below cover placements only.
    notified = 0;
    EXPECT_EQ(cursors.place(100.0), CursorId::A);
    EXPECT_EQ(cursors.place(200.0), CursorId::B);
    // With the pair full, a third click discards both and starts again at A. Refusing it, as the
    // plain cursor manager does, would leave the user stuck.
    EXPECT_EQ(cursors.place(300.0), CursorId::A);
    EXPECT_EQ(cursors.positions(), (Positions{{CursorId::A, 300.0}}));
    EXPECT_EQ(notified, 3);  // the restart is one notification

    // Moves and repeated positions.
    EXPECT_EQ(cursors.move(CursorId::B, 10.0), std::nullopt);
    cursors.set(CursorId::A, 300.0);
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(cursors.move(CursorId::A, 310.0), 310.0);
    EXPECT_EQ(notified, 4);
}

TEST_F(FrequencyCursorsTest, SnappingLandsOnTheNearestPeak) {
    cursors.set_snap(PeakSnap::Peaks);
    struct Case {
        double click;
        double landed;
    };
    // The peaks lie at 50 and 150, with their midpoint at 100. A click at 99 goes to 50; at
    // exactly 100 the tie goes to 150, listed first as the stronger. Distance is not limited, so
    // far-off and negative clicks land on a peak too.
    for (const Case& c : {Case{99.0, 50.0}, Case{100.0, 150.0}, Case{1e6, 150.0}, Case{-3.0, 50.0}}) {
        EXPECT_EQ(cursors.resolve(c.click, kPeaks), c.landed) << c.click;
    }
    EXPECT_EQ(cursors.resolve(99.0, {}), 99.0);  // no peaks: lands where it was made
    // Returns where the cursor landed, not the 99.0 asked for.
    EXPECT_EQ(cursors.set(CursorId::A, 99.0, kPeaks), 50.0);
    EXPECT_EQ(nearest_peak_index(std::numeric_limits<double>::quiet_NaN(), kPeaks), std::nullopt);
    EXPECT_EQ(nearest_peak_index(std::nullopt, kPeaks), std::nullopt);
    EXPECT_EQ(nearest_peak(140.0, kPeaks)->bin, 15u);
}

TEST_F(FrequencyCursorsTest, SwitchingSnapOnMovesPlacedCursorsWithOneNotification) {
    cursors.set_mode(FrequencyCursorMode::Dual);
    cursors.set(CursorId::A, 40.0);
    cursors.set(CursorId::B, 160.0);
    notified = 0;
    // Both cursors move, 40 to 50 and 160 to 150, and the mode changes as well, yet listeners hear
    // of it once. Repeating the call changes nothing and stays silent.
    cursors.set_snap(PeakSnap::Peaks, kPeaks);
    EXPECT_EQ(cursors.positions(), (Positions{{CursorId::A, 50.0}, {CursorId::B, 150.0}}));
    EXPECT_EQ(notified, 1);
    cursors.set_snap(PeakSnap::Peaks, kPeaks);
    EXPECT_EQ(notified, 1);
    cursors.set_snap(PeakSnap::Off);
    EXPECT_EQ(notified, 2);
    cursors.set(CursorId::A, 40.0);
    notified = 0;
    // Without peaks the cursor stays at 40, but the snap mode itself changed, and that alone is
    // worth one notification.
    cursors.set_snap(PeakSnap::Peaks, {});
    EXPECT_EQ(cursors.positions().at(CursorId::A), 40.0);
    EXPECT_EQ(notified, 1);
}

TEST_F(FrequencyCursorsTest, ClickingAPeakRefinesTheNearerEnd) {
    cursors.set_mode(FrequencyCursorMode::Dual);
    EXPECT_EQ(cursors.move_to(100.0), CursorId::A);  // free slots are filled first
    EXPECT_EQ(cursors.move_to(300.0), CursorId::B);
    // 250 is 150 away from A and 50 from B, so B moves and A keeps its place.
    EXPECT_EQ(cursors.move_to(250.0), CursorId::B);
    EXPECT_EQ(cursors.positions(), (Positions{{CursorId::A, 100.0}, {CursorId::B, 250.0}}));
    cursors.set(CursorId::B, 300.0);
    EXPECT_EQ(cursors.move_to(200.0), CursorId::A);  // equal distance: A, placed first
    EXPECT_EQ(cursors.positions().at(CursorId::A), 200.0);
}

TEST_F(FrequencyCursorsTest, SwitchingToSingleDropsB) {
    cursors.set_mode(FrequencyCursorMode::Dual);
    cursors.place(100.0);
    cursors.place(200.0);
    notified = 0;
    // Removing B and changing the mode count as one notification. A survives, which already makes
    // the single mode complete.
    cursors.set_mode(FrequencyCursorMode::Single);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(cursors.positions(), (Positions{{CursorId::A, 100.0}}));
    EXPECT_TRUE(cursors.is_complete());
    EXPECT_FALSE(cursors.cursors().has(CursorId::B));
    cursors.set_mode(FrequencyCursorMode::Single);
    EXPECT_EQ(notified, 1);
    cursors.set_mode(FrequencyCursorMode::Dual);  // B does not come back
    EXPECT_EQ(cursors.next_slot(), CursorId::B);
    EXPECT_FALSE(cursors.is_complete());
    cursors.clear();
    EXPECT_TRUE(cursors.is_empty());
}

TEST(FrequencyCursorEnums, ReadBackTolerantly) {
    EXPECT_EQ(frequency_cursor_mode_from_value("dual"), FrequencyCursorMode::Dual);
    // An unknown stored value falls back to the default mode instead of failing.
    EXPECT_EQ(frequency_cursor_mode_from_value("triple"), FrequencyCursorMode::Single);
    EXPECT_EQ(peak_snap_from_value("peaks"), PeakSnap::Peaks);
    EXPECT_EQ(peak_snap_from_value(""), PeakSnap::Off);
    EXPECT_EQ(label(PeakSnap::Peaks), "Snap to peaks");
    EXPECT_EQ(cursor_slots(FrequencyCursorMode::Dual).size(), 2u);
}

}  // namespace
}  // namespace kelvara::analysis
