// The X-axis and hover-cursor groups over three linked instruments, driven
// the way the window drives them: every push lands on a fake instrument that
// echoes its new range back at once, as a real plot does.
#include "ui/dashboard/time_sync.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvara::ui {
namespace {

class SyncTableTest : public ::testing::Test {
protected:
    // Shows a range and reports it back into the group, like a plot's
    // x_range_changed arriving during the push.
    void show(const std::string& id, const SyncedRange& r) {
        shown[id] = r;
        ++pushes[id];
        axis.on_range_changed(id, r, push);
    }
    SyncedRange range(double lo, double hi) const { return {lo, hi, std::nullopt}; }

    TimeAxisSyncGroup axis;
    TimeCursorSyncGroup cursor{axis};
    std::map<std::string, SyncedRange> shown;
    std::map<std::string, int> pushes;
    TimeAxisSyncGroup::RangePush push = [this](const std::string& id, const SyncedRange& r) { show(id, r); };
};

TEST_F(SyncTableTest, LinkPanEchoAndUnlinkWithThreePlots) {
    axis.link("A", range(0, 10), push);
    EXPECT_TRUE(pushes.empty());  // the first member stays where it is
    axis.link("B", range(5, 6), push);
    axis.link("C", range(50, 60), push);
    EXPECT_EQ(shown["B"], range(0, 10));
    EXPECT_EQ(shown["C"], range(0, 10));
    axis.link("A", range(3, 4), push);  // already a member: nothing
    EXPECT_EQ(pushes["A"], 0);

    pushes.clear();
    axis.on_range_changed("A", range(2, 12), push);  // A pans
    EXPECT_EQ(pushes, (std::map<std::string, int>{{"B", 1}, {"C", 1}}));  // echoes absorbed
    axis.on_range_changed("A", range(2, 12), push);  // the next tick re-asserts it
    EXPECT_EQ(pushes["B"], 1);

    axis.unlink("B");
    axis.on_range_changed("A", range(4, 14), push);
    EXPECT_EQ(shown["B"], range(2, 12));  // left where it was
    EXPECT_EQ(shown["C"], range(4, 14));
    axis.on_range_changed("B", range(0, 1), push);  // no longer a member
    EXPECT_EQ(shown["C"], range(4, 14));
    axis.unlink("ghost");

    axis.unlink("A");
    axis.unlink("C");
    EXPECT_FALSE(axis.range());
    axis.link("B", range(7, 8), push);  // the next one keeps its own range
    EXPECT_EQ(axis.range(), range(7, 8));
}

TEST_F(SyncTableTest, RestoredMembersWaitForTheFirstReport) {
    axis.restore_member("A");
    axis.restore_member("B");
    EXPECT_FALSE(axis.range());
    EXPECT_TRUE(pushes.empty());
    axis.on_range_changed("B", range(1, 2), push);
    EXPECT_EQ(shown["A"], range(1, 2));
    EXPECT_EQ(pushes.count("B"), 0u);
}

TEST_F(SyncTableTest, SameNumbersFromAnotherOriginAreANewRange) {
    axis.link("A", {0, 10, 1000.0}, push);
    axis.link("B", {0, 10, 1000.0}, push);
    pushes.clear();
    axis.on_range_changed("B", {0, 10, 1004.0}, push);
    EXPECT_EQ(pushes["A"], 1);
}

TEST_F(SyncTableTest, AFailingPushEndsTheFanOutAndTheGroupStaysUsable) {
    axis.link("A", range(0, 1), push);
    axis.link("B", range(0, 1), push);
    const TimeAxisSyncGroup::RangePush failing = [](const std::string&, const SyncedRange&) {
        throw std::runtime_error("widget gone");
    };
    EXPECT_THROW(axis.on_range_changed("A", range(3, 4), failing), std::runtime_error);
    axis.on_range_changed("A", range(5, 6), push);
    EXPECT_EQ(shown["B"], range(5, 6));
}

TEST_F(SyncTableTest, HoverTimesReachTheOtherMembersOnly) {
    axis.link("A", range(0, 1), push);
    axis.link("B", range(0, 1), push);
    axis.link("C", range(0, 1), push);
    std::vector<std::pair<std::string, std::optional<double>>> got;
    TimeCursorSyncGroup::CursorPush to = [&](const std::string& id, std::optional<double> t, std::optional<double>) {
        got.emplace_back(id, t);
        cursor.on_cursor_changed(id, t, std::nullopt, to);  // an echo, absorbed
    };
    cursor.on_cursor_changed("A", 3.2, std::nullopt, to);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::optional<double>>>{{"B", 3.2}, {"C", 3.2}}));
    got.clear();
    cursor.on_cursor_changed("A", std::nullopt, std::nullopt, to);  // the pointer left
    EXPECT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].second);
    got.clear();
    cursor.on_cursor_changed("D", 1.0, std::nullopt, to);  // unlinked: its own
    EXPECT_TRUE(got.empty());
}

TEST(TranslateTime, MovesBetweenOriginsOnlyWhenBothAreKnown) {
    struct Case {
        double t;
        std::optional<double> from, to;
        double want;
    };
    const Case cases[] = {
        {2.0, 1000.0, 1000.0, 2.0}, {2.0, 1000.0, 995.0, 7.0}, {2.0, 1000.0, std::nullopt, 2.0},
        {2.0, std::nullopt, 995.0, 2.0}, {-1.0, 1.7e9 + 0.25, 1.7e9, -0.75},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(translate_time(c.t, c.from, c.to), c.want);
}

}  // namespace
}  // namespace kelvara::ui
