// Moving instruments across and within dashboards (the view area's drop
// request, the Move to Dashboard picker, a drop in the instrument sequence),
// and duplicating one instrument or a mixed selection: what a copy takes
// from its source and what it does not.
#include "core/workspace/workspace.h"
#include "support/isolated_settings.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/main_window/acquisition/live_fanout.h"

#include <gtest/gtest.h>

#include "instrument_fixture.h"

namespace kelvara::ui {
namespace {

using namespace instrument_fixture;

// The fixture gives each test its own window and a few lookups into it. Member order matters: the
// settings are built before the window and destroyed after it, and w is a reference into iw, so it
// has to be declared after it. The helpers take the std::string ids that instrument records use
// and convert them to QString where the widgets need that. They read state afresh on each call, so
// a test can call the same helper before and after a move.
struct InstrumentMoves : ::testing::Test {
    testing::IsolatedSettings settings;
    InstrumentWindow iw;
    MainWindow& w = iw.w();
    DashboardArea* area(const std::string& dashboard) {
        return w.view_area()->dashboard_area(QString::fromStdString(dashboard));
    }
    // The dashboard has to exist, because area() is dereferenced unchecked. An instrument that has
    // no dock there gives nullptr, which the tests use to show that it has left a dashboard.
    InstrumentDock* dock(const std::string& dashboard, const std::string& instrument) {
        return area(dashboard)->dock(QString::fromStdString(instrument));
    }
    // This is the order kept by the model, which is separate from where the docks sit on screen.
    std::vector<std::string> sequence(const std::string& dashboard) { return w.model().dashboard_instruments(dashboard); }
    // Routes are keyed by variable name, and each holds pairs of instrument id and channel id. The
    // first argument is therefore a name such as "motor.speed" and the last an id such as
    // "c-speed". A name without any route counts as not routed.
    bool routed(const std::string& name, const std::string& instrument, const std::string& channel) {
        const auto it = w.fanout().route().find(name);
        return it != w.fanout().route().end() && it->second.contains({instrument, channel});
    }
    // Styled members on the first plot: speed red and wide, torque relabelled.
    std::pair<std::string, std::string> styled_members(const std::string& plot) {
        // The ids are returned in this same order, speed then torque, and callers unpack them by
        // position.
        const std::string speed = iw.variable("speed");
        const std::string torque = iw.variable("torque");
        ViewStyle red;
        red.color = "#ff0000";
        red.width = 3;
        ViewStyle named;
        named.color = "#00ff00";
        named.label = "Torque (Nm)";
        w.add_to_instrument(plot, speed, red);
        w.add_to_instrument(plot, torque, named);
        return {speed, torque};
    }
};

TEST_F(InstrumentMoves, MovingAcrossDashboardsKeepsTheLiveWidgetMembersStylesAndRoutes) {
    const std::string plot = iw.first_instrument();
    const std::string home = iw.first_dashboard();
    const auto [speed, torque] = styled_members(plot);
    // A copy rather than a reference, so that it still holds the members from before the move when
    // the record is compared later.
    const OrderedMap<std::string, ViewStyle> before = iw.view(plot).record.members;
    // Kept to compare identity: a rebuilt widget could show the same curves and pass the other
    // checks, but it would have a different address.
    QWidget* widget = iw.view(plot).widget;
    const std::string other = w.dashboard_commands().on_new_dashboard().toStdString();
    // Created after the plot, so the overall order is plot, resident. The plot is dropped to the
    // right of this table, yet the model still lists the plot first.
    const std::string resident = w.new_instrument("table", {}, other).record.id;

    // Clears whatever the setup left in the flag, so that the check below answers for the move
    // alone.
    w.setWindowModified(false);
    w.instrument_moves().place_instrument(QString::fromStdString(plot), QString::fromStdString(other), "right",
                       QString::fromStdString(resident));
    EXPECT_EQ(iw.view(plot).record.dashboard_id, other);
    EXPECT_EQ(iw.view(plot).widget.data(), widget) << "the live widget is moved, not rebuilt";
    EXPECT_EQ(iw.view(plot).record.members, before);
    EXPECT_TRUE(routed("speed", plot, speed));
    EXPECT_TRUE(routed("torque", plot, torque));
    EXPECT_EQ(dock(home, plot), nullptr);
    // Stops the test here if the dock is missing, since the next line dereferences it.
    ASSERT_NE(dock(other, plot), nullptr);
    EXPECT_EQ(dock(other, plot)->content_widget(), widget);
    EXPECT_EQ(w.active_instrument_id(), plot);
    EXPECT_EQ(w.active_dashboard_id(), other);
    EXPECT_TRUE(w.isWindowModified());
    EXPECT_TRUE(sequence(home).empty());
    // The instrument keeps its place in the overall order.
    EXPECT_EQ(sequence(other), (std::vector<std::string>{plot, resident}));
    // The menu has to list the plot under its new dashboard as well; the test does not call
    // refresh_dashboards_menu before looking.
    EXPECT_NE(submenu(submenu(top_menu(w, "&Dashboards"), "Dashboard 2"), "Plot 1"), nullptr);
    // Its curves still draw in their colours on the plot.
    auto* analog = qobject_cast<AnalogPlotWidget*>(widget);
    ASSERT_NE(analog, nullptr);
    EXPECT_EQ(analog->member_style(QString::fromStdString(speed))->color, "#ff0000");

    // Back alone into the emptied dashboard.
    w.instrument_moves().place_instrument(QString::fromStdString(plot), QString::fromStdString(home), "fill", {});
    ASSERT_NE(dock(home, plot), nullptr);
    EXPECT_EQ(area(home)->docks().size(), 1u);
    EXPECT_EQ(iw.view(plot).record.members, before);
}

TEST_F(InstrumentMoves, WithinADashboardOnlyTheDockMovesAndUnknownTargetsDoNothing) {
    const std::string plot = iw.first_instrument();
    const std::string home = iw.first_dashboard();
    const std::string table = w.new_instrument("table", {}, {}).record.id;
    // Taken once the table exists, so it lists both instruments. The two placements below
    // rearrange docks and must leave this order as it is.
    const auto order = sequence(home);
    w.setWindowModified(false);
    // Tabbing first gives the later split something to undo; without it, the check that no tabs
    // remain would prove little. It is also the step that has to mark the window modified.
    w.instrument_moves().place_instrument(QString::fromStdString(table), QString::fromStdString(home), "tab", {});
    EXPECT_TRUE(w.isWindowModified());
    w.instrument_moves().place_instrument(QString::fromStdString(table), QString::fromStdString(home), "bottom",
                       QString::fromStdString(plot));
    // Two docks in the same area are either split or tabbed. This check and the next one together
    // establish that the table was split off within the plot's area.
    EXPECT_EQ(area(home)->dockWidgetArea(dock(home, table)), area(home)->dockWidgetArea(dock(home, plot)));
    EXPECT_TRUE(area(home)->tabifiedDockWidgets(dock(home, plot)).isEmpty()) << "split, no longer tabbed";
    EXPECT_EQ(sequence(home), order);

    // Cleared again so that a flag still unset after both calls shows that neither unknown id
    // changed anything.
    w.setWindowModified(false);
    w.instrument_moves().place_instrument("no-such-instrument", QString::fromStdString(home), "tab", {});
    // Here the instrument is real and only the target is unknown, so its dashboard_id must not be
    // overwritten with an id that has no dashboard.
    w.instrument_moves().place_instrument(QString::fromStdString(plot), "no-such-dashboard", "tab", {});
    EXPECT_FALSE(w.isWindowModified());
    EXPECT_EQ(iw.view(plot).record.dashboard_id, home);
}

TEST_F(InstrumentMoves, ThePickerOffersEveryOtherDashboardAndSaysWhenThereIsNone) {
    const QString plot = QString::fromStdString(iw.first_instrument());
    {
        // Kept in its own block so that this one is gone before the second Answers object, with
        // its own reply, is created.
        Answers notice;
        // The menu entry still runs with a single dashboard; it ends in a notice instead of a
        // picker, and the plot stays where it is.
        ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "Plot 1", "Move to Dashboard…"})));
        EXPECT_EQ(notice.titles, std::vector<QString>{"Move Instrument"});
        EXPECT_EQ(notice.texts.back(),
                  "There is no other dashboard to move this instrument to. Create another dashboard first.");
        EXPECT_EQ(iw.view(plot.toStdString()).record.dashboard_id, iw.first_dashboard());
    }
    // Two other dashboards share a name: each stays reachable.
    const QString a = w.dashboard_commands().on_new_dashboard();
    const QString b = w.dashboard_commands().on_new_dashboard();
    w.dashboard_commands().rename_dashboard(a, "Bench");
    w.dashboard_commands().rename_dashboard(b, "Bench");
    QStringList offered;
    Answers pick;
    // The lambda writes to offered by reference, and offered is declared before pick so that it
    // outlives it. The cast to a reference throws if any dialog other than the input dialog
    // appears, which fails the test.
    pick.answer = [&offered](QDialog& d) {
        offered = dynamic_cast<QInputDialog&>(d).comboBoxItems();
        return type_in(d, offered.last());
    };
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", "Plot 1", "Move to Dashboard…"})));
    // The plot's own dashboard is not offered. The numbers follow the dashboards' order, so "Bench
    // (2)" is b, and picking the last entry has to land there rather than on the first dashboard
    // of that name.
    EXPECT_EQ(offered, (QStringList{"Bench (1)", "Bench (2)"}));
    EXPECT_EQ(iw.view(plot.toStdString()).record.dashboard_id, b.toStdString());
}

TEST_F(InstrumentMoves, ASequenceDropPutsTheInstrumentBeforeAnotherEvenAcrossDashboards) {
    const std::string plot = iw.first_instrument();
    const std::string home = iw.first_dashboard();
    const std::string other = w.dashboard_commands().on_new_dashboard().toStdString();
    const std::string first = w.new_instrument("table", {}, other).record.id;
    const std::string second = w.new_instrument("plot", {}, other).record.id;
    ASSERT_EQ(sequence(other), (std::vector<std::string>{first, second}));

    w.setWindowModified(false);
    // One drop does two things: it moves the plot from home to the other dashboard, and it changes
    // the order from first, second to plot, first, second.
    w.instrument_moves().on_explorer_instrument_dropped(QString::fromStdString(plot), QString::fromStdString(other),
                                     QString::fromStdString(first));
    EXPECT_EQ(sequence(other), (std::vector<std::string>{plot, first, second}));
    EXPECT_TRUE(sequence(home).empty());
    EXPECT_NE(dock(other, plot), nullptr);
    EXPECT_TRUE(w.isWindowModified());
    // Saved in that order too.
    const Workspace saved = w.capture_workspace();
    // The emptied home dashboard is still saved, which is why two are expected and why the other
    // one sits at index 1.
    ASSERT_EQ(saved.dashboards.size(), 2u);
    EXPECT_EQ(saved.dashboards[1].views[0].id, plot);

    // Before itself: nothing; an unknown "before" puts it last.
    w.instrument_moves().on_explorer_instrument_dropped(QString::fromStdString(plot), QString::fromStdString(other),
                                     QString::fromStdString(plot));
    EXPECT_EQ(sequence(other), (std::vector<std::string>{plot, first, second}));
    // "gone" matches no instrument, so plot, first, second becomes first, second, plot.
    w.instrument_moves().reorder_instrument(QString::fromStdString(plot), QString::fromStdString(other), "gone");
    EXPECT_EQ(sequence(other), (std::vector<std::string>{first, second, plot}));
}

TEST_F(InstrumentMoves, ACopyTakesMembersStylesHiddenCurvesAndFlagsButNotTheTimeLink) {
    Workspace ws;
    // Ids and names differ on purpose: members are looked up by id ("c-speed"), routes by name
    // ("motor.speed").
    ws.channels = {window_fixture::embedded_channel("c-speed", "motor.speed", 0x20000000, "#ff0000"),
                   window_fixture::embedded_channel("c-temp", "board.temp", 0x20000004)};
    WorkspaceView linked;
    linked.id = "i-1";
    linked.title = "Speed";
    linked.time_sync = true;
    linked.description = "loop";
    linked.active = false;
    // A look pinned by Plot Style: the copy shows it but follows the scheme.
    linked.follows_app_theme = false;
    linked.theme.background = "#102030";
    WorkspaceViewChannel speed;
    speed.channel_id = "c-speed";
    speed.color = "#ff0000";
    speed.width = 3;
    WorkspaceViewChannel temp;
    temp.channel_id = "c-temp";
    temp.color = "#00ff00";
    temp.label = "Board";
    // A hidden curve remains a member, so the copy has to carry it over and hide it too.
    temp.visible = false;
    linked.channels = {speed, temp};
    WorkspaceDashboard main;
    main.id = "d-1";
    main.name = "Main";
    main.views = {linked};
    ws.dashboards = {main};
    w.apply_workspace(ws);
    // The link must have survived loading, otherwise an unlinked copy further down would prove
    // nothing.
    ASSERT_TRUE(iw.view("i-1").record.time_sync);

    w.setWindowModified(false);
    // Run twice on the same source to see how a taken title is handled: "Speed (copy)" exists the
    // second time, so that copy becomes "Speed (copy) 2".
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Main", "Speed", "Duplicate…"})));
    ASSERT_TRUE(run_entry(dashboards_entry(w, {"Main", "Speed", "Duplicate…"})));
    EXPECT_EQ(iw.titles(), (std::vector<std::string>{"Speed", "Speed (copy)", "Speed (copy) 2"}));
    const std::string copy = iw.titled("Speed (copy)");
    const Instrument& record = iw.view(copy).record;
    EXPECT_FALSE(record.time_sync) << "a copy of a linked plot is not linked";
    EXPECT_EQ(record.kind, "plot");
    EXPECT_EQ(record.dashboard_id, "d-1");
    EXPECT_EQ(record.description, "loop");
    EXPECT_FALSE(record.active);
    EXPECT_EQ(record.members.keys(), (std::vector<std::string>{"c-speed", "c-temp"}));
    EXPECT_EQ(record.members.find("c-speed")->width, 3);
    EXPECT_EQ(record.members.find("c-temp")->label, "Board");
    // The copy is inactive, as its source is, and is routed all the same: the route comes from
    // membership, not from the active flag.
    EXPECT_TRUE(routed("motor.speed", copy, "c-speed"));
    auto* widget = qobject_cast<AnalogPlotWidget*>(iw.view(copy).widget);
    ASSERT_NE(widget, nullptr);
    // Visibility is read from the widget, because a copied record alone would not show that the
    // curve is really hidden.
    EXPECT_FALSE(widget->is_channel_visible("c-temp"));
    EXPECT_TRUE(widget->is_channel_visible("c-speed"));
    EXPECT_EQ(widget->theme().background, "#102030");
    EXPECT_TRUE(widget->follows_app_theme()) << "a copy follows the colour scheme";
    auto* source = qobject_cast<AnalogPlotWidget*>(iw.view("i-1").widget);
    ASSERT_NE(source, nullptr);
    // Duplicating must leave the source alone, so its own look stays pinned.
    EXPECT_FALSE(source->follows_app_theme());
    EXPECT_EQ(w.active_instrument_id(), iw.titled("Speed (copy) 2"));
    EXPECT_TRUE(w.isWindowModified());
}

// A copy made while samples are on screen shows them at once, as a variable
// added to an instrument does, rather than staying empty until the next Start.
TEST_F(InstrumentMoves, ACopyShowsTheSamplesItsSourceHolds) {
    const std::string speed = iw.variable("speed");
    const std::string plot = iw.first_instrument();
    const std::string logic = w.new_instrument("digital", "Logic", iw.first_dashboard()).record.id;
    // Brings the new "Logic" instrument into the menu before its Duplicate entry is looked up
    // there.
    w.refresh_dashboards_menu();
    const Samples times = make_shared_array(std::vector<double>{50.0, 50.5, 51.0, 51.5});
    const Samples values = make_shared_array(std::vector<double>{1.0, 2.0, 2.0, 3.0});
    const QString id = QString::fromStdString(speed);
    for (const std::string& instrument : {plot, logic}) {
        w.add_to_instrument(instrument, speed, {});
        // Samples are handed straight to the widget, so no session or route is involved and both
        // sources start with the same data.
        instrument_widget_of(iw.view(instrument).widget)->on_samples(id, times, values);
    }
    // Gives nullopt both when the widget offers no history and when it holds none for this
    // channel. The loop below asserts on both results before dereferencing them.
    const auto history = [&](const std::string& instrument) {
        const auto* held = capability<HistorySource>(*instrument_widget_of(iw.view(instrument).widget));
        return held ? held->channel_history(id) : std::nullopt;
    };
    for (const std::string& source : {plot, logic}) {
        const std::string title = iw.view(source).record.title;
        ASSERT_TRUE(run_entry(dashboards_entry(w, {"Dashboard 1", QString::fromStdString(title), "Duplicate…"})));
        const std::string copy = iw.titled(title + " (copy)");
        ASSERT_FALSE(copy.empty()) << title;
        // The copy is compared with what the source gives back, not with the arrays fed in, so the
        // check does not depend on how a widget stores its samples.
        const auto want = history(source);
        const auto got = history(copy);
        ASSERT_TRUE(want && got) << title << ": the copy holds no samples";
        EXPECT_EQ(*got->timestamps, *want->timestamps) << title;
        EXPECT_EQ(*got->values, *want->values) << title;
    }
}

TEST_F(InstrumentMoves, DuplicatingASelectionCopiesEachDashboardOnceAndOtherInstrumentsInPlace) {
    const std::string plot = iw.first_instrument();
    const std::string home = iw.first_dashboard();
    const std::string other = w.dashboard_commands().on_new_dashboard().toStdString();
    const std::string table = w.new_instrument("table", {}, other).record.id;

    // A dashboard with one of its own instruments: the dashboard only.
    w.instrument_moves().on_duplicate_items({QString::fromStdString(home)}, {QString::fromStdString(plot)});
    EXPECT_EQ(iw.dashboard_names(), (std::vector<std::string>{"Dashboard 1", "Dashboard 2", "Dashboard 1 (copy)"}));
    // An instrument copied along with its dashboard keeps its title, hence the second "Plot 1"
    // without a "(copy)" suffix.
    EXPECT_EQ(iw.titles(), (std::vector<std::string>{"Plot 1", "Table 2", "Plot 1"}));

    // With an instrument of another dashboard: that one gets a copy title in place.
    w.instrument_moves().on_duplicate_items({QString::fromStdString(home)}, {QString::fromStdString(table)});
    EXPECT_EQ(iw.dashboard_names().back(), "Dashboard 1 (copy) 2");
    EXPECT_EQ(iw.titles().back(), "Table 2 (copy)");
    // Only the table was selected from this dashboard, so its copy stays beside it and does not
    // follow the copied dashboard.
    EXPECT_EQ(iw.view(iw.titled("Table 2 (copy)")).record.dashboard_id, other);

    // Nothing that exists: nothing happens.
    w.setWindowModified(false);
    w.instrument_moves().on_duplicate_items({"gone"}, {"gone"});
    EXPECT_FALSE(w.isWindowModified());
}

}  // namespace
}  // namespace kelvara::ui
