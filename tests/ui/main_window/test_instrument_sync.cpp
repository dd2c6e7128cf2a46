// Linked time plots through the window's links: ranges and hover times move
// between three real plots, translated through their time origins, without
// echoes; plus the selection followers and Export Image of a real window.
#include "ui/main_window/instruments/instrument_sync.h"

#include "ui/chrome/action_registry.h"
#include "ui/chrome/cursor_toolbar.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/table/numeric_table.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/main_window/instruments/plot_looks.h"
#include "ui/main_window/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QStackedWidget>

#include <map>
#include <memory>
#include <vector>

#include "window_fixture.h"

namespace kelvara::ui {
namespace {

Samples arr(std::vector<double> v) { return make_shared_array(std::move(v)); }

// Three real plots registered with one InstrumentSync. The members are built before the
// constructor body runs, so sync can already watch each plot there. They are destroyed in reverse
// order, so sync goes before the plots whose widgets it looks up.
class LinkedPlots : public ::testing::Test {
protected:
    LinkedPlots() {
        for (const char* id : {"A", "B", "C"}) {
            auto plot = std::make_unique<AnalogPlotWidget>();
            plot->resize(500, 300);
            plot->show();
            plot->add_channel("v", "v", {});
            // Watching only makes the plot known under its id. Nothing is linked until a test
            // calls set_linked, so the ranges set before that stay independent.
            sync.watch(id, plot.get());
            plots[id] = std::move(plot);
        }
        // A and C start on the same sample; B four seconds later.
        start("A", 100.0);
        start("C", 100.0);
        // B's second 0 is the instant of A's second 4, so a time in A becomes the same number
        // minus 4 in B. The range and hover tests all rest on this offset.
        start("B", 104.0);
    }
    void start(const std::string& id, double first) {
        // Two samples sixty seconds apart. The X axis counts from the plot's own first sample, so
        // the data of each plot ends at 60 on its own axis, whatever its origin.
        plots[id]->on_samples("v", arr({first, first + 60}), arr({0, 1}));
        plots[id]->view_box()->report_manual_change(true, false);  // stop following: the test drives X
    }
    AnalogPlotWidget& p(const std::string& id) { return *plots[id]; }
    std::map<std::string, std::unique_ptr<AnalogPlotWidget>> plots;
    // The link finds widgets by id through this lookup. It answers null for an id that has no
    // plot, so it does not insert an empty entry as plots[id] would.
    InstrumentSync sync{[this](const std::string& id) -> QWidget* {
        const auto it = plots.find(id);
        return it == plots.end() ? nullptr : it->second.get();
    }};
};

TEST_F(LinkedPlots, PlotsStartedTogetherShareTheirOriginAndLaterOnesAreOffsetByTheirStart) {
    ASSERT_TRUE(p("A").time_origin() && p("B").time_origin());
    // The origins must be identical and not merely close, because the later tests compare ranges
    // and hover times of A and C with exact equality.
    EXPECT_EQ(*p("A").time_origin(), *p("C").time_origin());
    EXPECT_NEAR(*p("B").time_origin() - *p("A").time_origin(), 4.0, 1e-6);
}

TEST_F(LinkedPlots, RangesLineUpInWallClockTimeWithoutEchoes) {
    p("A").set_x_range(10, 20);
    // B and C start on ranges far from A's, so the values checked after linking can only come from
    // the link.
    p("B").set_x_range(0, 1);
    p("C").set_x_range(30, 31);
    // The order matters: A is linked first and sets the view, and B and C take it over as they
    // join. A's 10 to 20 becomes 10 - 4 = 6 to 20 - 4 = 16 in B.
    for (const char* id : {"A", "B", "C"}) ASSERT_TRUE(sync.set_linked(id, true));
    // The return value tells whether the state changed, so linking a plot that is already linked
    // answers false.
    EXPECT_FALSE(sync.set_linked("A", true));
    EXPECT_TRUE(p("A").is_timeline_synced());
    EXPECT_EQ(p("A").x_range(), std::make_pair(10.0, 20.0));  // the first keeps its view
    EXPECT_NEAR(p("B").x_range().first, 6.0, 1e-6);            // same wall-clock instants
    EXPECT_NEAR(p("B").x_range().second, 16.0, 1e-6);
    EXPECT_EQ(p("C").x_range(), std::make_pair(10.0, 20.0));    // shared origin: exact

    // The spies are created after linking, so they count the moves caused by the pan and not those
    // made when B and C joined.
    QSignalSpy b_moves(&p("B"), &AnalogPlotWidget::x_range_changed);
    QSignalSpy c_moves(&p("C"), &AnalogPlotWidget::x_range_changed);
    p("A").set_x_range(40, 45);  // a pan of A
    // Exactly one move each. If B's own change signal were pushed back into the link, A or C would
    // be set again and the counts would be free to rise.
    EXPECT_EQ(b_moves.count(), 1);
    EXPECT_EQ(c_moves.count(), 1);
    EXPECT_NEAR(p("B").x_range().first, 36.0, 1e-6);
    EXPECT_EQ(p("C").x_range(), std::make_pair(40.0, 45.0));
    // The translation also runs the other way: 36.5 + 4 = 40.5 for A's start and 41.5 + 4 = 45.5
    // for C's end. Any linked plot can lead, not just the first one.
    p("B").set_x_range(36.5, 41.5);  // B pans: A and C follow in their own seconds
    EXPECT_NEAR(p("A").x_range().first, 40.5, 1e-6);
    EXPECT_NEAR(p("C").x_range().second, 45.5, 1e-6);

    ASSERT_TRUE(sync.set_linked("B", false));
    EXPECT_FALSE(p("B").is_timeline_synced());
    // Unlinking leaves B on the range it had last. The next pan of A must reach C but not B, which
    // shows that the rest of the link survives one plot leaving.
    const auto b_before = p("B").x_range();
    p("A").set_x_range(0, 5);
    EXPECT_EQ(p("B").x_range(), b_before);
    EXPECT_EQ(p("C").x_range(), std::make_pair(0.0, 5.0));
}

TEST_F(LinkedPlots, AFollowingPlotCarriesTheOthersAndAnUnchangedTickPushesNothing) {
    sync.set_linked("A", true);
    sync.set_linked("C", true);
    // A follow window of 10 seconds ending at the newest sample, which lies at 60, gives 50 to 60.
    // C shares A's origin and so takes over the same numbers.
    p("A").begin_follow(10.0);
    EXPECT_EQ(p("C").x_range(), std::make_pair(50.0, 60.0));
    QSignalSpy c_moves(&p("C"), &AnalogPlotWidget::x_range_changed);
    // No sample arrived since the last range, so the refresh computes the same 50 to 60 and must
    // not move C. A must also still be following, so the link did not end its follow mode.
    p("A").refresh();
    EXPECT_EQ(c_moves.count(), 0);
    EXPECT_TRUE(p("A").following());
}

TEST_F(LinkedPlots, HoverTimesTranslateAndNeverComeBack) {
    for (const char* id : {"A", "B", "C"}) sync.set_linked(id, true);
    QSignalSpy b_times(&p("B"), &AnalogPlotWidget::cursor_time_changed);
    // The range must contain second 12, where the pointer is placed next. Through the link, B and
    // C show the same span in their own seconds.
    p("A").set_x_range(0, 20);
    // The view box signal is emitted directly with the position of second 12, so no real pointer
    // is needed.
    emit p("A").view_box()->mouse_moved(p("A").view_box()->map_to_view(QPointF(12.0, 0)));
    ASSERT_TRUE(p("A").hover_position());
    // The time is read back from A instead of being taken as 12, so the comparisons hold whatever
    // the round trip through view coordinates does to the value.
    const double t = *p("A").hover_position();
    EXPECT_NEAR(*p("B").hover_position(), t - 4.0, 1e-6);
    EXPECT_EQ(*p("C").hover_position(), t);
    EXPECT_EQ(b_times.count(), 0);  // a pushed cursor is never announced

    QEvent leave(QEvent::Leave);
    // Leaving A clears its hover, and the link must carry the empty state as well. Otherwise B and
    // C would keep a cursor at a time nobody points to.
    QApplication::sendEvent(p("A").view_box(), &leave);
    EXPECT_FALSE(p("B").hover_position());
    EXPECT_FALSE(p("C").hover_position());

    sync.set_linked("C", false);
    emit p("C").view_box()->mouse_moved(QPointF(50, 50));  // unlinked: its own
    EXPECT_FALSE(p("A").hover_position());
}

TEST_F(LinkedPlots, AResetDropsEveryLink) {
    sync.set_linked("A", true);
    sync.set_linked("B", true);
    sync.reset();
    EXPECT_FALSE(sync.is_linked("A"));
    const auto b_before = p("B").x_range();
    // If the link were still in place, B would move to 1 - 4 = -3 and 2 - 4 = -2, which differs
    // from its range before.
    p("A").set_x_range(1, 2);
    EXPECT_EQ(p("B").x_range(), b_before);
}

// ---- the window ----------------------------------------------------------------

using window_fixture::OwnWindow;

TEST(WindowSelection, CursorsToolbarFollowsTheSelectedInstrument) {
    OwnWindow w;
    const std::string dashboard = *w->active_dashboard_id();
    const std::string first = w->instruments().keys().front();
    auto* bar = w->findChild<CursorToolbar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->target_id(), QString::fromStdString(first));
    EXPECT_TRUE(bar->has_tools());

    // Creating an instrument also selects it. The toolbar has to change its target within this
    // call, since the test neither selects the table itself nor runs the event loop.
    const View& table = w->new_instrument("table", "Table 1", dashboard);
    EXPECT_EQ(bar->target_id(), QString::fromStdString(table.record.id));
    EXPECT_FALSE(bar->has_tools());  // a table has no cursors
}

TEST(WindowExportImage, ExportsTheInstrumentUnderThePointerElseTheSelectedOne) {
    // The window is given the session by reference and the config by pointer, so both are declared
    // before it and outlive it.
    window_fixture::BusSession session;
    AppConfig config;
    QPoint pointer(-10000, -10000);
    MainWindowSeams seams = window_fixture::quiet_seams();
    // The pointer is captured by reference, so assigning to the local variable later moves the
    // pointer as the window sees it.
    seams.pointer_pos = [&pointer] { return pointer; };
    MainWindow window(session, &config, seams);
    window.resize(1200, 800);
    window.show();
    const std::string dashboard = *window.active_dashboard_id();
    const std::string plot_id = window.instruments().keys().front();
    const View& table = window.new_instrument("table", "Table 1", dashboard);
    EXPECT_TRUE(window.actions().action("view.export_png")->isEnabled());

    // The dialog title is recorded because it tells which instrument was asked to export; both
    // widgets get the same chooser.
    std::vector<QString> asked;
    const auto chooser = [&asked](QWidget*, const QString& title, const QString&, const QString&) {
        asked.push_back(title);
        return QString();  // cancelled: nothing written
    };
    auto* plot = dynamic_cast<AnalogPlotWidget*>(window.instruments().find(plot_id)->widget.data());
    auto* numeric = dynamic_cast<NumericTableWidget*>(table.widget.data());
    ASSERT_TRUE(plot && numeric);
    plot->set_file_chooser(chooser);
    numeric->set_file_chooser(chooser);

    window.actions().action("view.export_png")->trigger();  // pointer nowhere: the selected table
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.back(), "Save table as PNG");
    DashboardArea* area = window.view_area()->dashboard_area(QString::fromStdString(dashboard));
    ASSERT_NE(area, nullptr);
    // The plot has to be visible before the pointer is placed on it. Raising its dock and running
    // the events lets the layout settle, so mapToGlobal gives the position where it really is.
    area->dock(QString::fromStdString(plot_id))->raise();
    QApplication::processEvents();
    ASSERT_TRUE(plot->isVisible());
    pointer = plot->mapToGlobal(plot->rect().center());
    EXPECT_EQ(window.plot_looks().instrument_under_pointer(), plot_id);
    window.actions().action("view.export_png")->trigger();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked.back(), "Save view as PNG");
}

TEST(WindowTimeSync, OnlyTimeBasedKindsLinkAndTheRecordFollows) {
    OwnWindow w;
    const std::string dashboard = *w->active_dashboard_id();
    const std::string plot_id = w->instruments().keys().front();
    const View& table = w->new_instrument("table", "Table 1", dashboard);
    // A table has no time axis to link, so the command must leave both the record and the link as
    // they were. The table reference still reads the live record after the call.
    w->instrument_commands().on_set_instrument_time_sync(QString::fromStdString(table.record.id), true);
    EXPECT_FALSE(table.record.time_sync);
    EXPECT_FALSE(w->instrument_sync().is_linked(table.record.id));
    w->instrument_commands().on_set_instrument_time_sync(QString::fromStdString(plot_id), true);
    // The record's flag and the link are checked separately, because the command has to change
    // both.
    EXPECT_TRUE(w->instruments().find(plot_id)->record.time_sync);
    EXPECT_TRUE(w->instrument_sync().is_linked(plot_id));
    w->instrument_commands().on_set_instrument_time_sync(QString::fromStdString(plot_id), false);
    EXPECT_FALSE(w->instrument_sync().is_linked(plot_id));

    // A linked plot that is deleted leaves the link with it.
    w->instrument_commands().on_set_instrument_time_sync(QString::fromStdString(plot_id), true);
    w->instrument_commands().delete_instrument(plot_id);
    EXPECT_FALSE(w->instrument_sync().is_linked(plot_id));
}

}  // namespace
}  // namespace kelvara::ui
