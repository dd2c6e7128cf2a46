// Placing an instrument beside another inside one dashboard area, checked by
// the docks' geometry and tab groups; every placement here must keep the
// layout's integrity (no warning).
#include "dock_test_support.h"
#include "support/log_capture.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/layout_debug.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QLabel>
#include <QTest>

namespace kelvara::ui {
namespace {

using namespace test_support;

class Placement : public ::testing::Test {
protected:
    void SetUp() override {
        area = new DashboardArea;
        area->set_dashboard_id("d1");
        host.setCentralWidget(area);
        host.resize(1000, 700);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    InstrumentDock* add(const QString& id) {
        return area->add_instrument(id, "Plot " + id, "plot", new QLabel(id), false);
    }
    InstrumentDock* d(const QString& id) { return area->dock(id); }
    QRect g(const QString& id) { return d(id)->geometry(); }

    // Lays the docks out as one row, left to right.
    void row(const QStringList& ids) {
        for (const QString& id : ids) add(id);
        for (int i = 1; i < ids.size(); ++i) {
            area->removeDockWidget(d(ids[i]));
            area->splitDockWidget(d(ids[i - 1]), d(ids[i]), Qt::Horizontal);
            d(ids[i])->show();
        }
        settle();
    }
    // Tabs `ids` onto `anchor`, which stays raised.
    void tab(const QString& anchor, const QStringList& ids) {
        for (const QString& id : ids) {
            if (!d(id)) add(id);
            area->removeDockWidget(d(id));
            area->tabifyDockWidget(d(anchor), d(id));
            d(id)->show();
        }
        d(anchor)->raise();
        settle();
    }
    QStringList mates(const QString& id) {
        QStringList out;
        for (QDockWidget* m : area->tabifiedDockWidgets(d(id))) out << static_cast<InstrumentDock*>(m)->instrument_id();
        out.sort();
        return out;
    }
    QStringList place(const QString& dragged, const QString& anchor, const QString& zone) {
        const QStringList warnings = area->place_instrument(d(dragged), anchor.isEmpty() ? nullptr : d(anchor), zone);
        settle(6);
        return warnings;
    }
    void expect_no_unexpected() {
        for (const std::string& m : logs.messages("ui.dashboard.layout", log::Level::Warning)) {
            ADD_FAILURE() << m;
        }
    }

    testing::LogCapture logs;
    QMainWindow host;
    DashboardArea* area = nullptr;
};

// Adjacent left to right (a group's shared tab strip may sit above one of them).
bool side_by_side(const QRect& left, const QRect& right) {
    return std::abs(right.left() - left.right()) <= 12 &&
           std::min(left.bottom(), right.bottom()) - std::max(left.top(), right.top()) > 0;
}

TEST_F(Placement, DroppingBesideADockOfARowExtendsTheRow) {
    row({"A", "B"});
    add("C");
    settle();
    EXPECT_TRUE(place("C", "A", "right").isEmpty());
    EXPECT_TRUE(side_by_side(g("A"), g("C")));
    EXPECT_TRUE(side_by_side(g("C"), g("B")));
    EXPECT_LT(g("C").left(), g("B").left()) << "B stays the last dock of the row";

    EXPECT_TRUE(place("C", "A", "left").isEmpty());
    EXPECT_TRUE(side_by_side(g("C"), g("A")));
    EXPECT_TRUE(side_by_side(g("A"), g("B")));
    EXPECT_LT(g("A").right(), g("B").left());
    expect_no_unexpected();
}

TEST_F(Placement, ADockAlreadyInPlaceKeepsTheLayoutExactly) {
    row({"A", "B"});
    // Uneven splitter sizes that a rebuild would not reproduce.
    area->resizeDocks({d("A")}, {300}, Qt::Horizontal);
    settle();
    const QRect a = g("A");
    const QRect b = g("B");
    const QByteArray state = area->save_state();
    EXPECT_TRUE(place("B", "A", "right").isEmpty());
    EXPECT_TRUE(place("A", "B", "left").isEmpty());
    EXPECT_EQ(g("A"), a);
    EXPECT_EQ(g("B"), b);
    EXPECT_EQ(area->save_state(), state);
}

TEST_F(Placement, ARowOfTwoFlipsToAColumnAtTheFirstDrop) {
    row({"A", "B"});
    EXPECT_TRUE(place("A", "B", "bottom").isEmpty());
    EXPECT_LE(std::abs(g("A").top() - g("B").bottom()), 12);
    EXPECT_EQ(g("A").left(), g("B").left());
    EXPECT_TRUE(place("A", "B", "top").isEmpty());
    EXPECT_LE(std::abs(g("A").bottom() - g("B").top()), 12);
    EXPECT_TRUE(mates("A").isEmpty());
}

TEST_F(Placement, ATabDraggedOutBesideItsOwnGroupSplitsInsideTheGroupsCell) {
    row({"A", "B"});
    tab("B", {"E"});
    d("E")->raise();  // the dragged tab is the group's visible one
    settle();
    EXPECT_TRUE(place("E", "B", "right").isEmpty());
    EXPECT_TRUE(mates("B").isEmpty());
    // In the group's former cell: A, then B, then E; A untouched in kind.
    EXPECT_TRUE(side_by_side(g("A"), g("B")));
    EXPECT_TRUE(side_by_side(g("B"), g("E")));
    EXPECT_TRUE(mates("A").isEmpty());
    expect_no_unexpected();
}

// The rebuilt group keeps its cell: the docks around it keep the widths
// and heights the user gave them, within a few pixels of handle rounding.
TEST_F(Placement, SplittingOutOfAGroupKeepsTheOtherDocksSizes) {
    struct Case {
        const char* name;
        const char* dragged;
        const char* zone;
    } cases[] = {
        {"a tab pulled out beside its own group", "E", "right"},
        {"a dock from elsewhere dropped on the group's left", "D", "left"},
        {"a dock from elsewhere dropped below the group", "D", "bottom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& id : QStringList{"A", "B", "C", "D", "E"}) {
            if (d(id)) area->remove_instrument(id);
        }
        settle();
        row({"A", "B", "C"});
        tab("B", {"E"});
        add("D");
        area->removeDockWidget(d("D"));
        area->splitDockWidget(d("C"), d("D"), Qt::Vertical);
        d("D")->show();
        settle();
        // Uneven sizes that a fresh split would not give.
        area->resizeDocks({d("A"), d("C")}, {180, 420}, Qt::Horizontal);
        area->resizeDocks({d("C")}, {450}, Qt::Vertical);
        if (QString(c.dragged) == "E") d("E")->raise();
        settle();
        const QRect a = g("A");
        const QRect cell = is_dock_shown(d("B")) ? g("B") : g("E");
        const QRect cc = g("C");
        EXPECT_TRUE(place(c.dragged, "B", c.zone).isEmpty());
        const auto near = [](const QRect& x, const QRect& y) {
            return std::abs(x.left() - y.left()) <= 4 && std::abs(x.top() - y.top()) <= 4 &&
                   std::abs(x.width() - y.width()) <= 4 && std::abs(x.height() - y.height()) <= 4;
        };
        EXPECT_TRUE(near(g("A"), a)) << "A moved";
        if (QString(c.dragged) == "E") {
            EXPECT_TRUE(near(g("C"), cc)) << "C moved";
            EXPECT_LE(std::abs(g("B").left() - cell.left()), 4);
            EXPECT_LE(std::abs(g("E").right() - cell.right()), 4) << "B and E share the group's former cell";
        } else {
            EXPECT_LE(std::abs(g("C").width() - cc.width()), 4) << "C keeps its width";
            EXPECT_EQ(mates("B"), QStringList{"E"});
        }
        expect_no_unexpected();
    }
}

TEST_F(Placement, ADockDroppedOnAGroupsSideKeepsTheGroupAroundTheAnchor) {
    row({"A", "B"});
    tab("B", {"E", "F"});
    add("D");
    settle();
    EXPECT_TRUE(place("D", "B", "top").isEmpty());
    EXPECT_EQ(mates("B"), (QStringList{"E", "F"}));
    EXPECT_TRUE(is_dock_shown(d("B"))) << "B is the group's current tab";
    // D above the group (whose shared tab strip lies between them).
    EXPECT_LT(g("D").bottom(), g("B").top());
    EXPECT_LE(g("B").top() - g("D").bottom(), 60);
    EXPECT_EQ(g("D").left(), g("B").left());
    EXPECT_TRUE(side_by_side(g("A"), g("D")));
    expect_no_unexpected();
}

TEST_F(Placement, AGroupWithoutLeftOrTopNeighbourIsRebuiltAtTheAreaEdge) {
    row({"B", "C"});
    tab("B", {"E"});
    add("D");
    settle();
    EXPECT_TRUE(place("D", "B", "right").isEmpty());
    EXPECT_EQ(mates("B"), QStringList{"E"});
    EXPECT_TRUE(side_by_side(g("B"), g("D")));
    EXPECT_LT(g("D").right(), g("C").left());
    expect_no_unexpected();
}

TEST_F(Placement, NoAnchorFillOrATabAlreadyThereChangeNothing) {
    row({"A", "B"});
    tab("A", {"T"});
    const QByteArray state = area->save_state();
    EXPECT_TRUE(place("T", "A", "tab").isEmpty());
    EXPECT_TRUE(place("B", "A", "fill").isEmpty());
    EXPECT_TRUE(place("B", "", "right").isEmpty());
    EXPECT_TRUE(place("B", "B", "left").isEmpty());
    EXPECT_EQ(area->save_state(), state);
    // Every call is still bracketed by two snapshots and logged.
    EXPECT_EQ(logs.messages("ui.dashboard.layout", log::Level::Debug).size(), 4u);

    EXPECT_TRUE(place("B", "A", "tab").isEmpty());
    EXPECT_EQ(mates("A"), (QStringList{"B", "T"}));
    expect_no_unexpected();
}

TEST_F(Placement, TearingABystanderGroupApartIsReported) {
    // A drag that breaks a group it took no part in is what the check is for:
    // here the toolkit's own split against a tabbed dock stands in for it.
    row({"A", "B"});
    tab("B", {"E", "F"});
    const DashboardLayoutSnapshot before = serialize_dashboard_layout(*area);
    area->removeDockWidget(d("F"));
    area->splitDockWidget(d("A"), d("F"), Qt::Vertical);
    d("F")->show();
    settle();
    const QStringList warnings = log_placement(*area, before, serialize_dashboard_layout(*area), "A", "", "fill");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("UNEXPECTED: tab-group ['B', 'E', 'F'] was torn apart by the drop"));
}

}  // namespace
}  // namespace kelvara::ui
