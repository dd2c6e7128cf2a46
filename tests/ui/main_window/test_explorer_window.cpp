// The Workspace Explorer in the window: the first snapshot and its place,
// its intents running the same commands as the Dashboards menu, toggles and
// renames updating rows in place, drops moving instruments between
// dashboards, and the batch commands.
#include "support/isolated_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/chrome/cursor_toolbar.h"
#include "ui/main_window/instruments/analysis_link.h"
#include "ui/panels/analysis/analysis_panel.h"
#include "ui/dashboard/view_area.h"
#include "ui/main_window/view/view_modes.h"
#include "ui/panels/explorer/explorer_buttons.h"
#include "ui/panels/explorer/explorer_tree.h"
#include "ui/panels/explorer/workspace_explorer.h"

#include <QApplication>
#include <QDockWidget>
#include <QTabBar>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include "instrument_fixture.h"

namespace kelvara::ui {
namespace {

using namespace instrument_fixture;

// The two kinds of row that row() passes to find_item together with an id.
const QString DASH = QStringLiteral("dashboard");
const QString INST = QStringLiteral("instrument");

// Shared setup: a window with one dashboard holding one plot, and its explorer panel. The member
// order matters, because w, panel and the two starting ids are all initialised from iw, and
// settings is built before iw and destroyed after it. The ids are copied once at construction, so
// they still name the starting dashboard and plot after a test renames, moves or deletes them.
// Tests drive the panel either by real mouse events or by emitting its signals, then check both
// the window's records and the rows.
struct ExplorerWindow : ::testing::Test {
    testing::IsolatedSettings settings;
    InstrumentWindow iw;
    MainWindow& w = iw.w();
    WorkspaceExplorerPanel& panel = *w.explorer_panel();
    const QString first_dashboard = QString::fromStdString(iw.first_dashboard());
    const QString first_plot = QString::fromStdString(iw.first_instrument());

    QString first() { return first_dashboard; }
    QString plot() { return first_plot; }
    // Gives null when the tree has no such row, which the tests use to prove a deletion. Comparing
    // two results shows whether a row was kept or replaced.
    QTreeWidgetItem* row(const QString& type, const QString& id) { return panel.find_item(type, id); }
    // Ids of the rows under a dashboard, from top to bottom, so the comparisons check order as
    // well as membership. A dashboard without a row gives an empty list too, because the loop
    // condition tests d first.
    QStringList instrument_rows(const QString& dashboard_id) {
        QStringList ids;
        QTreeWidgetItem* d = row(DASH, dashboard_id);
        for (int i = 0; d && i < d->childCount(); ++i) ids << ExplorerTree::id_of(d->child(i));
        return ids;
    }
    // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
    // tree. Scrolling comes first, since a row out of view would have a rectangle outside the
    // visible area.
    void click_row(QTreeWidgetItem* item) {
        ExplorerTree* tree = panel.tree();
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    // Sends a press without a release; the toggle tests rely on the buttons acting on the press.
    // Events are then processed so that queued follow-up work is done before the caller checks.
    // Inside the tests this member hides the fixture namespace's click for dialogs, which
    // therefore has to be called with its namespace.
    void click(QWidget* button) {
        const QPointF at(4, 4);
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QCoreApplication::processEvents();
    }
};

TEST_F(ExplorerWindow, FirstSnapshotShowsTheStartingDashboardAndPlot) {
    EXPECT_EQ(panel.objectName(), QStringLiteral("workspace_explorer_dock"));
    // The explorer has to stay second in the window's list of panels.
    EXPECT_EQ(w.panels()[1], &panel);
    ASSERT_NE(row(DASH, first()), nullptr);
    EXPECT_EQ(row(DASH, first())->text(ExplorerTree::NAME), QStringLiteral("Dashboard 1"));
    EXPECT_EQ(instrument_rows(first()), QStringList{plot()});
    EXPECT_TRUE(row(INST, plot())->font(ExplorerTree::NAME).bold()) << "the selected instrument is the focus";
    EXPECT_NE(panel.link_button(row(INST, plot())), nullptr);
}

TEST_F(ExplorerWindow, IntentsRunTheWindowsCommands) {
    // New Dashboard and New Instrument from the menus of the tree.
    auto root_menu = panel.build_context_menu(panel.tree()->visualItemRect(panel.root_item()).center());
    // The entry is taken by position, so New Dashboard must remain the first entry of the root
    // row's menu.
    ASSERT_TRUE(run_entry(root_menu->actions().front()));
    ASSERT_EQ(iw.dashboard_names(), (std::vector<std::string>{"Dashboard 1", "Dashboard 2"}));
    // A new dashboard's key goes to the end, so back() is the one just made; the same holds for
    // instruments below.
    const QString second = QString::fromStdString(w.dashboards().keys().back());
    ASSERT_NE(row(DASH, second), nullptr) << "a new dashboard rebuilds the tree";

    // Emitting the panel's signal checks the window's side of the connection without opening a
    // menu. The chosen dashboard is passed along, and the new table must land there and become the
    // focus.
    emit panel.new_instrument_requested(second, QStringLiteral("table"));
    const std::string table = w.instruments().keys().back();
    EXPECT_EQ(iw.view(table).record.dashboard_id, second.toStdString());
    EXPECT_EQ(instrument_rows(second), QStringList{QString::fromStdString(table)});
    EXPECT_TRUE(row(INST, QString::fromStdString(table))->font(ExplorerTree::NAME).bold());

    // Renames commit through the window and update the row in place.
    QTreeWidgetItem* plot_row = row(INST, plot());
    emit panel.rename_instrument_committed(plot(), QStringLiteral("Speed"));
    EXPECT_EQ(iw.view(plot().toStdString()).record.title, "Speed");
    // The same pointer as before the rename proves that the row was updated and not rebuilt.
    // Rebuilding would leave plot_row pointing at a deleted item, which is why identity is
    // compared before its text is read.
    EXPECT_EQ(row(INST, plot()), plot_row);
    // The row puts a chart symbol and two spaces before the title, while the record above holds
    // the bare "Speed".
    EXPECT_EQ(plot_row->text(ExplorerTree::NAME), QStringLiteral("\U0001F4C8  Speed"));
    // Surrounding spaces are dropped on commit: "  Motors " is stored and shown as "Motors".
    emit panel.rename_dashboard_committed(first(), QStringLiteral("  Motors "));
    EXPECT_EQ(w.dashboards().find(first().toStdString())->name, "Motors");
    EXPECT_EQ(row(DASH, first())->text(ExplorerTree::NAME), QStringLiteral("Motors"));
    EXPECT_NE(dashboards_entry(w, {"Motors", "Rename…"}), nullptr) << "the Dashboards menu follows";

    // Deactivating from the tree's menu cascades as the Dashboards menu does.
    auto menu = panel.build_context_menu(panel.tree()->visualItemRect(row(DASH, first())).center());
    QAction* deactivate = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == QLatin1String("Deactivate")) deactivate = a;
    }
    ASSERT_TRUE(run_entry(deactivate));
    EXPECT_FALSE(w.dashboards().find(first().toStdString())->active);
    // Only the dashboard was deactivated by hand; its plot's record must follow, and so must the
    // dot on the plot's row.
    EXPECT_FALSE(iw.view(plot().toStdString()).record.active);
    EXPECT_EQ(row(INST, plot()), plot_row);
    EXPECT_FALSE(panel.state_button(plot_row)->shown_state());
    EXPECT_EQ(row(DASH, first())->toolTip(ExplorerTree::STATE), QStringLiteral("Inactive"));
}

// Checks that a toggle changes the existing row and buttons. The pointers taken at the start are
// compared after each click, so a rebuild of the row or a replaced button would fail here even if
// the new one showed the right state.
TEST_F(ExplorerWindow, TogglesReachTheWindowAndKeepTheirButtons) {
    QTreeWidgetItem* plot_row = row(INST, plot());
    ExplorerButton* link = panel.link_button(plot_row);
    ExplorerButton* dot = panel.state_button(plot_row);
    click(link);
    EXPECT_TRUE(iw.view(plot().toStdString()).record.time_sync);
    EXPECT_EQ(panel.link_button(plot_row), link);
    EXPECT_TRUE(link->shown_state());
    click(dot);
    EXPECT_FALSE(iw.view(plot().toStdString()).record.active);
    EXPECT_EQ(panel.state_button(plot_row), dot);
    EXPECT_FALSE(dot->shown_state());
    EXPECT_EQ(row(INST, plot()), plot_row);

    // Inside an inactive dashboard the window refuses with an explanation.
    w.dashboard_commands().on_set_dashboard_active(first(), false);
    // Has to exist before the click, because it records the titles of dialogs opened while it is
    // alive.
    Answers answers;
    // The plot is already inactive from the click on its dot, so this click asks to activate it,
    // which the inactive dashboard does not allow. The button is looked up again instead of
    // reusing dot.
    click(panel.state_button(row(INST, plot())));
    EXPECT_EQ(answers.titles, std::vector<QString>{"Dashboard is inactive"});
}

// The signal carries the instrument, the target dashboard and the id of the instrument to insert
// before; an empty id means at the end. With A and B in the second dashboard, dropping the plot
// before B gives A, plot, B.
TEST_F(ExplorerWindow, DropMovesAnInstrumentBetweenDashboardsAndOrdersIt) {
    const QString second = w.dashboard_commands().on_new_dashboard();
    const std::string a = w.new_instrument("table", "A", second.toStdString()).record.id;
    const std::string b = w.new_instrument("table", "B", second.toStdString()).record.id;
    // Dropped below A: before B.
    emit panel.instrument_dropped(plot(), second, QString::fromStdString(b));
    EXPECT_EQ(iw.view(plot().toStdString()).record.dashboard_id, second.toStdString());
    EXPECT_EQ(instrument_rows(second),
              (QStringList{QString::fromStdString(a), plot(), QString::fromStdString(b)}));
    EXPECT_TRUE(instrument_rows(first()).isEmpty());
    // Back onto the first dashboard's row: last there.
    emit panel.instrument_dropped(QString::fromStdString(b), first(), {});
    // The plot had left this dashboard empty, so B is its only row.
    EXPECT_EQ(instrument_rows(first()), QStringList{QString::fromStdString(b)});
}

// The batch signals take a list of dashboard ids and a list of instrument ids. The cases mix an
// instrument inside a selected dashboard (A), one outside it (the plot) and one that is not
// selected at all (C), so that cascading and direct selection can be told apart.
TEST_F(ExplorerWindow, BatchCommandsAskOnceAndCascade) {
    const QString second = w.dashboard_commands().on_new_dashboard();
    const std::string a = w.new_instrument("table", "A", second.toStdString()).record.id;
    const std::string c = w.new_instrument("table", "C", first().toStdString()).record.id;

    emit panel.set_items_active_requested({second}, {plot()}, false);
    EXPECT_FALSE(w.dashboards().find(second.toStdString())->active);
    // A was not in the list; it goes inactive because its dashboard did. The plot sits in the
    // other dashboard and is switched by its own id.
    EXPECT_FALSE(iw.view(a).record.active);
    EXPECT_FALSE(iw.view(plot().toStdString()).record.active);
    EXPECT_FALSE(panel.state_button(row(INST, plot()))->shown_state());

    Answers no;
    no.answer = [](QDialog& d) { return instrument_fixture::click(d, QDialogButtonBox::No); };
    emit panel.delete_items_requested({second}, {QString::fromStdString(a), plot()});
    ASSERT_EQ(no.titles, std::vector<QString>{"Delete selected"});
    // The question counts the selected ids as given: one dashboard, and two instruments although A
    // would go with its dashboard anyway. Answering No leaves both dashboards in place.
    EXPECT_EQ(no.texts.back(), QStringLiteral("Delete 1 dashboard(s) and 2 instrument(s)?"));
    EXPECT_EQ(w.dashboards().size(), 2u);

    // Declared while the first recorder is still in scope; the newer one has to answer the second
    // question for the deletion to go through.
    Answers yes;
    yes.answer = [](QDialog& d) { return instrument_fixture::click(d, QDialogButtonBox::Yes); };
    // A is reached twice, through its dashboard and by its own id, so the command must cope with
    // an id that is already gone. C survives because neither it nor its dashboard was selected.
    emit panel.delete_items_requested({second}, {QString::fromStdString(a), plot()});
    EXPECT_EQ(iw.dashboard_names(), std::vector<std::string>{"Dashboard 1"});
    EXPECT_EQ(w.instruments().keys(), std::vector<std::string>{c});
    EXPECT_EQ(row(DASH, second), nullptr);
    EXPECT_EQ(instrument_rows(first()), QStringList{QString::fromStdString(c)});
}

TEST_F(ExplorerWindow, SelectingARowFocusesWithoutRaisingAndGoToRaises) {
    // Making the dashboard also raises it, so it stays on screen while the rows of the first
    // dashboard are selected below.
    const QString second = w.dashboard_commands().on_new_dashboard();
    const std::string table = w.new_instrument("table", "T", second.toStdString()).record.id;
    panel.tree()->setCurrentItem(panel.root_item());  // the first snapshot made the plot's row current
    panel.tree()->setCurrentItem(row(INST, plot()));
    EXPECT_EQ(w.active_instrument_id(), plot().toStdString());
    EXPECT_EQ(w.view_area()->active_dashboard_id(), second) << "nothing raised";
    EXPECT_TRUE(row(INST, plot())->font(ExplorerTree::NAME).bold());

    panel.tree()->setCurrentItem(row(DASH, second));
    EXPECT_EQ(w.active_dashboard_id(), second.toStdString());
    // Selecting a dashboard's row clears the selected instrument, even though this dashboard holds
    // a table.
    EXPECT_FALSE(w.active_instrument_id().has_value());
    EXPECT_TRUE(row(DASH, second)->font(ExplorerTree::NAME).bold());
    EXPECT_FALSE(row(INST, plot())->font(ExplorerTree::NAME).bold());

    // Unlike selecting the row, this request also raises the dashboard that holds the instrument.
    emit panel.focus_instrument_requested(plot());
    EXPECT_EQ(w.view_area()->active_dashboard_id(), first());
    EXPECT_EQ(w.active_instrument_id(), plot().toStdString());
    emit panel.focus_dashboard_requested(second);
    EXPECT_EQ(w.view_area()->active_dashboard_id(), second);
    // Going to a dashboard from the tree selects the dashboard itself and not the table in it,
    // whereas raising a dashboard through the view area brings an instrument along.
    EXPECT_FALSE(w.active_instrument_id().has_value());
    (void)table;
}

// The Instrument and Cursors toolbars and the Analysis panel act on the one
// selection, whichever way it was made: a dashboard raised (its raised
// instrument, else its first, else none), a new dashboard, or a click in
// the tree.
TEST_F(ExplorerWindow, EverySelectionMovesTheToolbarsAndTheAnalysisTarget) {
    auto* cursors = w.findChild<CursorToolbar*>();
    AnalysisPanel* analysis = analysis_panel_of(w);
    ASSERT_NE(cursors, nullptr);
    ASSERT_NE(analysis, nullptr);
    QAction* configure = w.actions().action("view.configure");
    // Folds the four followers into one tuple so that a single comparison catches any that lags
    // behind. "No target" is an empty optional in two places and an empty string in the Analysis
    // panel; all become "none".
    const auto followers = [&] {
        return std::tuple(w.active_instrument_id().value_or("none"),
                          cursors->target_id().value_or(QStringLiteral("none")).toStdString(),
                          analysis->target_id().isEmpty() ? std::string("none") : analysis->target_id().toStdString(),
                          configure->isEnabled());
    };
    const auto on = [](const QString& id) { return std::tuple(id.toStdString(), id.toStdString(), id.toStdString(), true); };
    const auto nothing = std::tuple(std::string("none"), std::string("none"), std::string("none"), false);
    ASSERT_EQ(followers(), on(plot()));
    // The steps below click on real rows, so the window must be exposed and the explorer raised
    // above the side panels tabbed with it.
    w.show();
    panel.raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    w.actions().action("dashboard.new")->trigger();
    const QString empty = QString::fromStdString(w.dashboards().keys().back());
    EXPECT_EQ(followers(), nothing) << "a new dashboard has nothing to act on";

    // The expected tuple is computed when the array is built, while select runs later, inside the
    // loop.
    struct Step {
        const char* name;
        std::function<void()> select;
        std::tuple<std::string, std::string, std::string, bool> expected;
    };
    // The steps run in order and each starts from the selection the one before left. The first
    // leaves the empty dashboard for the plot; the last clicks the same row as the step before it,
    // after raising the first dashboard has moved the selection back to the plot.
    const Step steps[] = {
        {"its tab raised, a dashboard brings its raised plot", [&] { w.view_area()->set_active_dashboard(first()); },
         on(plot())},
        {"a dashboard without instruments selects none", [&] { w.view_area()->set_active_dashboard(empty); },
         nothing},
        {"a click on an instrument's row", [&] { click_row(row(INST, plot())); }, on(plot())},
        {"a click on a dashboard's row", [&] { click_row(row(DASH, empty)); }, nothing},
        {"a click on the row a raised tab took the selection from", [&] {
             w.view_area()->set_active_dashboard(first());
             click_row(row(DASH, empty));
         },
         nothing},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.select();
        EXPECT_EQ(followers(), step.expected);
    }
}

// Switching between the side panels' tabs (Workspace Explorer, Analysis) is
// no choice of instrument: the selection stays on the plot of the dashboard
// on screen, also when a dashboard behind it bears a side panel's name.
TEST_F(ExplorerWindow, SwitchingSidePanelTabsKeepsTheSelectionOnTheShownDashboard) {
    AnalysisPanel* analysis = analysis_panel_of(w);
    ASSERT_NE(analysis, nullptr);
    w.actions().action("dashboard.new")->trigger();
    const std::string behind = w.dashboards().keys().back();
    // Gives a dashboard the same title as the Analysis panel, so a lookup by title alone could
    // confuse the two.
    w.dashboard_commands().rename_dashboard(QString::fromStdString(behind), QStringLiteral("Analysis"));
    const std::string hidden_plot = w.new_instrument(QStringLiteral("plot"), QStringLiteral("Hidden"), behind).record.id;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.view_area()->set_active_dashboard(first());
    QCoreApplication::processEvents();
    ASSERT_EQ(w.active_instrument_id().value_or("none"), plot().toStdString());

    // Climbs from the widget itself to the nearest dock, so it works whether the panel is a dock
    // or sits inside one; null if there is none.
    const auto dock_of = [](QWidget* widget) {
        while (widget && !qobject_cast<QDockWidget*>(widget)) widget = widget->parentWidget();
        return qobject_cast<QDockWidget*>(widget);
    };
    QDockWidget* analysis_dock = dock_of(analysis);
    QDockWidget* explorer_dock = dock_of(&panel);
    ASSERT_NE(analysis_dock, nullptr);
    ASSERT_NE(explorer_dock, nullptr);
    // Each side tab raised by a click on its tab, as the user does.
    for (QDockWidget* dock : {explorer_dock, analysis_dock, explorer_dock, analysis_dock}) {
        SCOPED_TRACE(dock->windowTitle().toStdString());
        // The docks are visited twice in turn, which covers switching in both directions.
        bool clicked = false;
        for (QTabBar* bar : w.findChildren<QTabBar*>()) {
            for (int i = 0; i < bar->count() && !clicked; ++i) {
                if (bar->tabText(i) != dock->windowTitle() || !bar->isVisible()) continue;
                // The title is not unique here. Qt keeps the dock's address in the tab's data, and
                // comparing it picks the panel's tab over that of the dashboard called "Analysis".
                if (bar->tabData(i).value<quintptr>() != reinterpret_cast<quintptr>(dock)) continue;
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                clicked = true;
            }
        }
        ASSERT_TRUE(clicked) << "no tab for the panel";
        QCoreApplication::processEvents();
        EXPECT_TRUE(dock->isVisible());
        EXPECT_EQ(w.active_instrument_id().value_or("none"), plot().toStdString());
        EXPECT_EQ(analysis->target_id().toStdString(), plot().toStdString());
        EXPECT_EQ(w.active_dashboard_id().value_or("none"), first().toStdString());
    }
    // If both plots had the same id, the checks in the loop would prove nothing.
    EXPECT_NE(hidden_plot, plot().toStdString());
}

TEST_F(ExplorerWindow, SummaryFollowsTheDependencyCounts) {
    // Looks for one caption with its total and active counts in the label's rich text.
    // counts("Instruments", 1, 0) needs a total of 1 with 0 active; the spacing and tags must
    // match exactly.
    const auto counts = [this](const char* caption, int all, int active) {
        return panel.summary_label()->text().contains(
            QStringLiteral("%1:&nbsp;</td><td><b>%2</b>&nbsp;(<b>%3</b> active)").arg(caption).arg(all).arg(active));
    };
    // The state dot's toggle changes the counts at once, not at the next structural change.
    click(panel.state_button(row(INST, plot())));
    QCoreApplication::processEvents();
    EXPECT_TRUE(counts("Instruments", 1, 0)) << panel.summary_label()->text().toStdString();
    click(panel.state_button(row(DASH, first())));
    QCoreApplication::processEvents();
    EXPECT_TRUE(counts("Dashboards", 1, 0)) << panel.summary_label()->text().toStdString();
    // Both the plot and its dashboard are inactive by now, and activating the dashboard's
    // instruments has to switch the dashboard back on as well.
    w.dashboard_commands().on_activate_all_instruments(first());
    EXPECT_TRUE(counts("Dashboards", 1, 1) && counts("Instruments", 1, 1))
        << panel.summary_label()->text().toStdString();

    w.dashboard_commands().on_new_dashboard();
    EXPECT_TRUE(counts("Dashboards", 2, 2)) << panel.summary_label()->text().toStdString();
    // One plot switched off and one new, active table give 2 instruments with 1 active, while both
    // dashboards stay active.
    w.instrument_commands().on_set_instrument_active(plot(), false);
    w.new_instrument("table", "T", {});
    const QString html = panel.summary_label()->text();
    EXPECT_TRUE(html.contains(QStringLiteral("Dashboards:&nbsp;</td><td><b>2</b>&nbsp;(<b>2</b> active)")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("Instruments:&nbsp;</td><td><b>2</b>&nbsp;(<b>1</b> active)")))
        << html.toStdString();
}

}  // namespace
}  // namespace kelvara::ui
