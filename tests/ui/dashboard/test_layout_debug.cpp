// Layout snapshots of a dashboard area, their summary and difference, and
// the integrity warnings of a placement.
#include "dock_test_support.h"
#include "support/log_capture.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/layout_debug.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QLabel>
#include <QTest>

namespace kelvara::ui {
namespace {

using namespace test_support;

// Builds one snapshot entry from just the parts a test cares about. Without a group the instrument
// forms a group of its own, and sorting lets members be named in any order and still compare
// equal. The shared default rectangle keeps geometry out of a difference unless a test sets it.
LayoutInstrument entry(const QString& id, QStringList group = {}, QRect geometry = {0, 0, 100, 100}) {
    if (group.isEmpty()) group = {id};
    group.sort();
    return {id, {}, id, true, false, geometry, group};
}

// A snapshot from entries; groups gathered from their lists.
DashboardLayoutSnapshot snap(std::vector<LayoutInstrument> instruments) {
    // Entries are put in id order, so the tests can rely on positions whatever order they list
    // them in.
    DashboardLayoutSnapshot s;
    std::sort(instruments.begin(), instruments.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    // Each member carries its group's full list, so a group of three offers the same list three
    // times; the set keeps it once. Lists of one are not tab groups and are passed over.
    std::set<QStringList> groups;
    for (const auto& i : instruments) {
        if (i.tab_group.size() > 1) groups.insert(i.tab_group);
    }
    // The first member in sorted order stands in as the active tab.
    for (const QStringList& g : groups) s.tab_groups.push_back({g, g.front()});
    // The move comes after the groups are gathered, and the count is read from the new home, since
    // the parameter's content can no longer be relied on.
    s.instruments = std::move(instruments);
    s.instrument_count = int(s.instruments.size());
    s.tab_group_count = int(s.tab_groups.size());
    return s;
}

TEST(LayoutDebug, SummaryAndShortIds) {
    // Ids are cut to their first eight characters; one of exactly eight stays whole.
    EXPECT_EQ(short_id("0123456789abcdef0123456789abcdef0123"), "01234567");
    EXPECT_EQ(short_id("01234567"), "01234567");
    EXPECT_EQ(summarize(snap({entry("a"), entry("b"), entry("c")})), "3 instruments, 0 tab-groups: a b c");
    // Groups come first in brackets, then the single instruments. The shortening applies inside
    // the brackets too, so "abcdefghijk" reads "abcdefgh".
    EXPECT_EQ(summarize(snap({entry("lone"), entry("abcdefghijk", {"abcdefghijk", "b"}), entry("b", {"abcdefghijk", "b"})})),
              "3 instruments, 1 tab-groups: [abcdefgh|b] lone");
    EXPECT_EQ(summarize(DashboardLayoutSnapshot{}), "0 instruments, 0 tab-groups: ");
}

// Every edge of "a" shifts by at most 3 and its sides change by 3, which counts as unmoved, while
// "b" shifts by 4 and is reported. "c" keeps its rectangle but gains a tab mate, so only its group
// is named. Ids present on one side only belong to added or removed, not to changed.
TEST(LayoutDebug, DiffFlagsGroupsAndMovesBeyondTolerance) {
    const auto before = snap({entry("a", {}, {0, 0, 100, 100}), entry("b", {}, {100, 0, 100, 100}),
                              entry("c", {}, {0, 100, 100, 100}), entry("gone")});
    const auto after = snap({entry("a", {}, {3, 3, 103, 97}), entry("b", {}, {104, 0, 100, 100}),
                             entry("c", {"c", "new"}, {0, 100, 100, 100}), entry("new", {"c", "new"})});
    const LayoutDiff diff = diff_layouts(before, after);
    EXPECT_EQ(diff.added, QStringList{"new"});
    EXPECT_EQ(diff.removed, QStringList{"gone"});
    ASSERT_EQ(diff.changed.size(), 2u);
    EXPECT_EQ(diff.changed[0], std::make_pair(QString("b"), QStringList{"geometry"}));
    EXPECT_EQ(diff.changed[1], std::make_pair(QString("c"), QStringList{"tab_group"}));
}

TEST(LayoutDebug, IntegrityWarnings) {
    const QStringList abc{"a", "b", "c"};
    // The common starting point of all cases: a, b and c tabbed together, d alone. Each case
    // differs only in the layout after the drop, the dragged id and the warnings expected.
    const auto group_of_three = snap({entry("a", abc), entry("b", abc), entry("c", abc), entry("d")});
    struct Case {
        const char* name;
        DashboardLayoutSnapshot after;
        QString dragged;
        QStringList warnings;
    } cases[] = {
        {"dragging one out of three keeps the other two together",
         snap({entry("a"), entry("b", {"b", "c"}), entry("c", {"b", "c"}), entry("d")}), "a", {}},
        {"the two survivors split apart",
         snap({entry("a"), entry("b"), entry("c"), entry("d")}), "a",
         {"UNEXPECTED: tab-group ['a', 'b', 'c'] was torn apart by the drop \u2014 ['c'] no longer tabbed with b"}},
        {"a bystander lost and one appeared",
         snap({entry("a", abc), entry("b", abc), entry("c", abc), entry("e")}), "a",
         {"instrument(s) disappeared during drop: ['d']", "instrument(s) appeared during drop: ['e']"}},
        {"a member lost counts once, not as torn",
         snap({entry("a", {"a", "b"}), entry("b", {"a", "b"}), entry("d")}), "d",
         {"instrument(s) disappeared during drop: ['c']", "instrument count changed 4 -> 3"}},
    };
    // The lists are compared whole, so the order of the messages counts. In the third case d is
    // swapped for e, the count stays at 4, and no count warning is expected. In the fourth c is
    // gone but a and b are still together, so the group is not called torn.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validate_layout(group_of_three, c.after, c.dragged), c.warnings);
    }
    // A group of the dragged one and one other never warns.
    const auto pair = snap({entry("x", {"x", "y"}), entry("y", {"x", "y"})});
    // Once x has left, y is the only survivor, and a single dock cannot be split from anyone.
    EXPECT_TRUE(validate_layout(pair, snap({entry("x"), entry("y")}), "x").isEmpty());
    // The second y is added after snap() has run, so instrument_count still says 2 while the list
    // holds three entries. Just the duplicate is to be reported.
    auto doubled = snap({entry("x"), entry("y")});
    doubled.instruments.push_back(entry("y"));
    EXPECT_EQ(validate_layout(snap({entry("x"), entry("y")}), doubled, "x"),
              QStringList{"duplicate instrument ids after drop: ['y']"});
}

TEST(LayoutDebug, PlacementTextWithoutAnchor) {
    const auto before = snap({entry("a"), entry("b")});
    const auto after = snap({entry("a", {}, {0, 0, 50, 100}), entry("b")});
    // An empty anchor prints as a dash and the dragged id is shortened. Only the width of "a"
    // differs, from 100 to 50, so both summaries read the same and the last line alone shows the
    // change.
    EXPECT_EQ(placement_text(before, after, "0123456789", "", "fill"),
              "place_instrument dragged=01234567 anchor=- zone=fill\n"
              "  before: 2 instruments, 0 tab-groups: a b\n"
              "  after:  2 instruments, 0 tab-groups: a b\n"
              "  changed: {'a': ['geometry']} added=[] removed=[]");
}

TEST(LayoutDebug, SnapshotOfARealArea) {
    QMainWindow host;
    auto* area = new DashboardArea;
    area->set_dashboard_id("d1");
    host.setCentralWidget(area);
    host.resize(900, 600);
    host.show();
    // Real docks get their final geometry only once the window is shown, so the snapshot has to
    // wait for this and for settle().
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    area->add_instrument("p", "Plot p", "plot", new QLabel("p"), false);
    // The flag is true for q alone, which ends up tabbed with p and raised; r keeps a cell of its
    // own.
    area->add_instrument("q", "Plot q", "plot", new QLabel("q"), true);
    area->add_instrument("r", "Plot r", "plot", new QLabel("r"), false);
    settle();
    const DashboardLayoutSnapshot s = serialize_dashboard_layout(*area, std::nullopt, "n", {{"p", "plot"}});
    EXPECT_EQ(s.dashboard_id, "d1");
    EXPECT_EQ(s.name, "n");
    EXPECT_GT(s.timestamp, 1.6e9);
    EXPECT_EQ(s.instrument_count, 3);
    ASSERT_EQ(s.tab_group_count, 1);
    EXPECT_EQ(s.tab_groups[0].members, (QStringList{"p", "q"}));
    EXPECT_EQ(s.tab_groups[0].active, "q");  // the raised tab
    ASSERT_EQ(s.instruments.size(), 3u);
    EXPECT_EQ(s.instruments[0].kind, "plot");
    EXPECT_EQ(s.instruments[2].tab_group, QStringList{"r"});
    EXPECT_EQ(s.instruments[2].geometry, area->dock("r")->geometry());
    // The stored state is the base64 text of save_state(). The two match because nothing touches
    // the layout between the snapshot and this line.
    EXPECT_EQ(QByteArray::fromBase64(s.state_b64.toLatin1()), area->save_state());
    EXPECT_EQ(summarize(s), "3 instruments, 1 tab-groups: [p|q] r");

    // Capturing starts only here, so the count below covers this one call. An unchanged layout
    // gives no warning but is still logged once.
    testing::LogCapture logs;
    EXPECT_TRUE(log_placement(*area, s, s, "p", "q", "tab").isEmpty());
    EXPECT_EQ(logs.messages("ui.dashboard.layout", log::Level::Debug).size(), 1u);
}

}  // namespace
}  // namespace kelvara::ui
