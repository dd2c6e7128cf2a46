// Side panels minimised to the edge rails, the fly-out that borrows a panel,
// dashboard focus and full screen, on a real main window: which rail a panel
// goes to, what focus mode hides and brings back, where the fly-out sits and
// what closes it, the top-edge reveal, and that a saved layout never records
// a view mode.
#include "ui/main_window/view/view_modes.h"

#include "support/event_pump.h"
#include "ui/app/app_settings.h"
#include "ui/chrome/action_registry.h"
#include "ui/dashboard/dock_tabs.h"
#include "ui/dashboard/panel_rails.h"
#include "ui/dashboard/view_area.h"
#include "ui/main_window/view/layout_settle.h"
#include "ui/panels/variables/channel_browser.h"

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <tuple>

#include "layout_sizes.h"
#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using namespace std::chrono_literals;

// The persisted list is one setting for the whole test run: every test
// starts and ends with it empty.
struct ViewModesTest : ::testing::Test {
    // Has to run before a window exists, because a window reads the list while it is constructed
    // and would start with those panels minimised.
    void SetUp() override { app_settings::set_minimized_panels({}); }
    // Runs after the test body's local windows are destroyed, so whatever they wrote to the
    // setting is cleared for the next test.
    void TearDown() override { app_settings::set_minimized_panels({}); }
};

// A shown window in its constructed layout: Workspace Explorer and ELF
// Symbols tabbed on the left (ELF Symbols current), Analysis and Variables
// tabbed on the right (Variables current), the Log at the bottom.
struct ShownWindow {
    window_fixture::OwnWindow w;
    // Waits for exposure and for the tabs, because sizes, visibility and the current tab mean
    // little before the window is really shown. The check is non-fatal since a constructor cannot
    // use a fatal one.
    ShownWindow() {
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        settle();
    }
    // Waits for the dock tab titles alone. Tests that compare panel sizes wait for LayoutSettle as
    // well, which tracks a different kind of pending work.
    void settle() {
        EXPECT_TRUE(kelvara::testing::pump_until([&] { return !w->view_area()->tab_title_sync_pending(); }));
    }
    MainWindow& window() { return *w.window; }
    ViewModes& modes() { return w->view_modes(); }
    PanelLayoutController& panels() { return modes().panels(); }
    // Looked up by object name, the same key that the rails and the persisted list use.
    QDockWidget* panel(const char* name) { return panels().dock_for(QString::fromLatin1(name)); }
    QAction* action(const char* id) { return w->actions().action(QString::fromLatin1(id)); }
    // The saved layout as a workspace file holds it.
    std::tuple<std::string, std::string, std::string> saved_layout() {
        // Goes through the ordinary workspace capture, so comparing two results compares what
        // saving would write: window state, view area state and geometry.
        const Workspace ws = w->capture_workspace();
        return {ws.window_state, ws.view_area_state, ws.geometry};
    }
};

// A dock is on screen: shown, and the current tab of its group (the
// docking layout moves the other tabs out of sight).
bool on_screen(const QDockWidget* dock) {
    // isVisible() alone would also accept a tab behind the current one, so the dock's rectangle
    // must overlap its parent's as well. The parent is used unchecked.
    return dock->isVisible() && dock->parentWidget()->rect().intersects(dock->geometry());
}

// Keeps the order of the docks, so comparisons with a list of names check the order too.
QStringList names(const QList<QDockWidget*>& docks) {
    QStringList out;
    for (const QDockWidget* dock : docks) out.append(dock->objectName());
    return out;
}

// The position is in the target's own coordinates.
void press_at(QWidget* target, QPoint pos) {
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, pos);
}

// Sends a pointer move at `local` of the window as the platform would.
void move_pointer(QWidget* window, QPoint local) {
    // No button is held, so this is a plain hover move. The local and the global position describe
    // the same point, whichever of them a handler reads.
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(window->mapToGlobal(local)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // Delivered synchronously, so the caller can check the effect on the next line.
    QApplication::sendEvent(window, &move);
}

// ---- rails, buttons and fly-out placement ---------------------------------------------

TEST(PanelFlyoutGeometry, WantedSizeIsBoundedToAtLeast240AndAtMostThreeFifths) {
    // With this host three fifths are 600 pixels across and 420 down. The side rails bound the
    // width and take the full height; the bottom rail bounds the height and takes the full width.
    const QRect host(0, 0, 1000, 700);
    struct Case {
        RailEdge edge;
        QSize wanted;
        QRect expected;
    };
    // Traced for the left edge: 300 stays 300, 900 is cut to 600, and 100 is raised to 240. At the
    // bottom a wanted height of 500 becomes 420, which puts the top at 700 - 420 = 280.
    const Case cases[] = {
        {RailEdge::Left, {300, 500}, {0, 0, 300, 700}},
        {RailEdge::Left, {900, 500}, {0, 0, 600, 700}},
        {RailEdge::Left, {100, 500}, {0, 0, 240, 700}},
        {RailEdge::Right, {300, 500}, {700, 0, 300, 700}},
        {RailEdge::Bottom, {300, 500}, {0, 280, 1000, 420}},
        {RailEdge::Bottom, {300, 100}, {0, 460, 1000, 240}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flyout_geometry(c.edge, c.wanted, host), c.expected)
            << rail_edge_name(c.edge).toStdString() << " " << c.wanted.width() << "x" << c.wanted.height();
    }
    // A host that does not start at the origin: the left side is 10 + 1000 - 300 = 710 and the top
    // is the host's own 20.
    EXPECT_EQ(flyout_geometry(RailEdge::Right, {300, 500}, QRect(10, 20, 1000, 700)), QRect(710, 20, 300, 700));
}

TEST(PanelRailLooks, ButtonsRunAlongTheirRailAndRailsStayOutOfToolbarMenus) {
    for (RailEdge edge : {RailEdge::Left, RailEdge::Right, RailEdge::Bottom}) {
        // Built alone, without a window or a dock behind it, so the looks are tested apart from
        // the panel logic.
        PanelRail rail(edge);
        rail.rebuild({{QStringLiteral("log_dock"), QStringLiteral("Log")}}, true, QString());
        RailButton* button = rail.button(QStringLiteral("log_dock"));
        ASSERT_NE(button, nullptr);
        const QFontMetrics metrics(button->font());
        // Length of the button in the direction of the text: the text's width, padding at both
        // ends and six pixels more.
        const int along = metrics.horizontalAdvance(QStringLiteral("Log")) + 2 * RailButton::PAD + 6;
        const int across = metrics.height() + 2 * RailButton::PAD;
        // On the side rails the text runs vertically, so the same two measures change places.
        const QSize expected = edge == RailEdge::Bottom ? QSize(along, across) : QSize(across, along);
        EXPECT_EQ(button->sizeHint(), expected);
        EXPECT_EQ(button->toolTip(), QStringLiteral("Log \u2014 click to show, right-click to restore"));
        // Without a focus policy a click on a rail leaves the keyboard focus where it was.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(button->isCheckable());
        EXPECT_EQ(rail.objectName(), QStringLiteral("panel_rail_") + rail_edge_name(edge));
        // Qt lists a toolbar's toggle action in the main window's context menu; an invisible
        // action keeps the rail out of it, so a rail cannot be switched off by hand.
        EXPECT_FALSE(rail.toggleViewAction()->isVisible());
        EXPECT_FALSE(rail.isMovable());
        // Unlike NoContextMenu, this policy does not pass the request on to the parent, so a
        // right-click on the rail does not bring up the window's toolbar menu.
        EXPECT_EQ(rail.contextMenuPolicy(), Qt::PreventContextMenu);
        // An empty rebuild takes every button away and hides the rail.
        rail.rebuild({}, true, QString());
        EXPECT_TRUE(rail.keys().isEmpty());
        EXPECT_TRUE(rail.isHidden());
    }
    EXPECT_EQ(PanelRail(RailEdge::Bottom).windowTitle(), QStringLiteral("Bottom panel rail"));
}

// ---- minimise and restore -----------------------------------------------------------------

TEST_F(ViewModesTest, MinimisedPanelsGoToTheRailOfTheirDockArea) {
    ShownWindow s;
    // The Analysis panel moved to the top area goes to the left rail.
    s.w->view_area()->addDockWidget(Qt::TopDockWidgetArea, s.panel("analysis_dock"));
    // Shown explicitly after the move, since minimising refuses a panel that is closed.
    s.panel("analysis_dock")->show();
    s.settle();
    struct Case {
        const char* panel;
        RailEdge edge;
    };
    // The order matters for the check after the loop: the persisted list keeps the order in which
    // the panels were minimised.
    for (const Case& c : {Case{"log_dock", RailEdge::Bottom}, Case{"variables_dock", RailEdge::Right},
                          Case{"analysis_dock", RailEdge::Left}}) {
        QDockWidget* dock = s.panel(c.panel);
        ASSERT_TRUE(s.panels().minimize(dock)) << c.panel;
        EXPECT_TRUE(dock->isHidden()) << c.panel;
        PanelRail* rail = s.panels().rail(c.edge);
        EXPECT_TRUE(rail->keys().contains(QString::fromLatin1(c.panel))) << c.panel;
        EXPECT_TRUE(rail->isVisible()) << c.panel;
        // The button knows its edge as well, as its size hint depends on it.
        EXPECT_EQ(rail->button(QString::fromLatin1(c.panel))->edge(), c.edge);
    }
    EXPECT_EQ(app_settings::minimized_panels(),
              (QStringList{"log_dock", "variables_dock", "analysis_dock"}));
    // Shown again through the View menu: off its rail, off the persisted list.
    s.panel("variables_dock")->toggleViewAction()->trigger();
    EXPECT_TRUE(s.panel("variables_dock")->isVisible());
    // variables_dock was the one entry on this rail, so taking it off leaves the rail empty, and
    // an empty rail hides.
    EXPECT_TRUE(s.panels().rail(RailEdge::Right)->keys().isEmpty());
    EXPECT_TRUE(s.panels().rail(RailEdge::Right)->isHidden());
    // The remaining names keep their order; taking one out of the middle does not reshuffle the
    // list.
    EXPECT_EQ(app_settings::minimized_panels(), (QStringList{"log_dock", "analysis_dock"}));
    // Restore docks the panel again where it was.
    s.panels().restore(s.panel("log_dock"));
    EXPECT_FALSE(s.panel("log_dock")->isHidden());
    // The dock area survives being minimised, so no separate place has to be given to restore().
    EXPECT_EQ(s.w->view_area()->dockWidgetArea(s.panel("log_dock")), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(s.panels().rail(RailEdge::Bottom)->isHidden());
}

TEST_F(ViewModesTest, MinimiseRefusesWhatHasNoEdgeToGoTo) {
    ShownWindow s;
    QDockWidget* log_dock = s.panel("log_dock");
    QDockWidget* analysis = s.panel("analysis_dock");
    QDockWidget* explorer = s.panel("workspace_explorer_dock");
    // Sets up the first of five refusals: a panel already minimised, one closed, one floating, a
    // dashboard and a null pointer.
    ASSERT_TRUE(s.panels().minimize(log_dock));
    analysis->close();
    explorer->setFloating(true);
    QDockWidget* dashboard = s.w->view_area()->dashboard_dock(s.w->view_area()->dashboard_ids().front());
    // The cast gives the null the same type as the other entries; without it the type of the
    // braced list could not be deduced.
    for (QDockWidget* dock : {log_dock, analysis, explorer, dashboard, static_cast<QDockWidget*>(nullptr)}) {
        EXPECT_FALSE(s.panels().minimize(dock)) << (dock ? dock->objectName().toStdString() : "null");
    }
    // A refusal must change nothing: the list holds the log once, the floating panel still floats
    // and the closed one is hidden without having gained a rail entry.
    EXPECT_EQ(names(s.panels().minimized()), QStringList{"log_dock"});
    EXPECT_TRUE(explorer->isFloating());
    EXPECT_TRUE(analysis->isHidden());
    EXPECT_TRUE(dashboard->isVisible());
}

TEST_F(ViewModesTest, PanelsNamedInTheSettingsStartMinimised) {
    // Written before the window is built, which is when the list is read. The second name matches
    // no dock and has to be dropped without harm.
    app_settings::set_minimized_panels({QStringLiteral("log_dock"), QStringLiteral("no_such_dock")});
    window_fixture::OwnWindow w;
    PanelLayoutController& panels = w->view_modes().panels();
    EXPECT_EQ(names(panels.minimized()), QStringList{"log_dock"});
    EXPECT_EQ(panels.rail(RailEdge::Bottom)->keys(), QStringList{"log_dock"});
    // This window is not shown, so isHidden() is asked: it reports the dock's own state, while
    // isVisible() would be false for every dock here.
    EXPECT_TRUE(panels.dock_for(QStringLiteral("log_dock"))->isHidden());
}

TEST_F(ViewModesTest, TheOneTabBarAndTheViewAreaOfferTheMinimiseGesture) {
    ShownWindow s;
    // The Log stands alone: its one-tab bar carries the minimise button.
    QDockWidget* log_dock = s.panel("log_dock");
    // The gesture sits in a custom title bar, so the cast is also the check that a dock standing
    // alone has one.
    auto* bar = qobject_cast<DockTabBar*>(log_dock->titleBarWidget());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->minimize_button(), nullptr);
    bar->minimize_button()->click();
    EXPECT_TRUE(s.panels().is_minimized(log_dock));
}

// ---- the fly-out ----------------------------------------------------------------------

TEST_F(ViewModesTest, TheFlyOutBorrowsThePanelAndHandsTheSameWidgetBack) {
    ShownWindow s;
    QDockWidget* variables = s.panel("variables_dock");
    // Pointer and size are taken while the panel is still docked. The pointer later proves that
    // the same widget came back, and the size is what the fly-out is expected to ask for.
    QWidget* content = variables->widget();
    const QSize docked = variables->size();
    ASSERT_TRUE(s.panels().minimize(variables));
    PanelRail* rail = s.panels().rail(RailEdge::Right);
    RailButton* button = rail->button(QStringLiteral("variables_dock"));
    button->click();
    PanelFlyout* flyout = s.panels().flyout();
    ASSERT_EQ(s.panels().open_panel(), variables);
    EXPECT_TRUE(flyout->isVisible());
    EXPECT_EQ(flyout->content(), content);
    EXPECT_EQ(flyout->title_label()->text(), QStringLiteral("Variables"));
    // The content is moved and not copied: while the fly-out is open the dock has no widget, so
    // code that reaches a panel through its dock has to expect null.
    EXPECT_EQ(variables->widget(), nullptr);
    EXPECT_TRUE(rail->button(QStringLiteral("variables_dock"))->isChecked());
    const QRect host = s.w->view_area()->rect();
    // The docked size goes through the same bounding as in the geometry test, with the view area
    // as the host.
    EXPECT_EQ(flyout->geometry(), flyout_geometry(RailEdge::Right, docked, host));
    EXPECT_EQ(flyout->geometry().right(), host.right());
    // Placed again when the view area changes size.
    s.w->resize(s.w->width() - 100, s.w->height());
    // Waits for the view area itself to change, since the fly-out follows that rectangle and not
    // the window's.
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return s.w->view_area()->rect() != host; }));
    EXPECT_EQ(flyout->geometry().right(), s.w->view_area()->rect().right());
    // A second click on its button puts it away; the dock has its widget back.
    rail->button(QStringLiteral("variables_dock"))->click();
    // The button acts as a toggle: it closes the fly-out, and the panel stays minimised on its
    // rail.
    EXPECT_EQ(s.panels().open_panel(), nullptr);
    EXPECT_FALSE(flyout->isVisible());
    EXPECT_EQ(variables->widget(), content);
    EXPECT_FALSE(rail->button(QStringLiteral("variables_dock"))->isChecked());
    EXPECT_TRUE(s.panels().is_minimized(variables));
    // The fly-out's restore button docks it back with the same widget.
    s.panels().open_flyout(variables);
    flyout->restore_button()->click();
    EXPECT_FALSE(s.panels().is_minimized(variables));
    EXPECT_TRUE(variables->isVisible());
    // Restoring from an open fly-out has to return the content before the dock is shown, or the
    // panel would come back empty.
    EXPECT_EQ(variables->widget(), content);
    // A docked panel opens no fly-out.
    s.panels().open_flyout(variables);
    // Opening needs a minimised panel; for a docked one the call does nothing.
    EXPECT_EQ(s.panels().open_panel(), nullptr);
}

TEST_F(ViewModesTest, EscapeTheHideButtonAndAnOutsidePressCloseTheFlyOut) {
    ShownWindow s;
    QDockWidget* elf = s.panel("elf_symbols_dock");
    QWidget* content = elf->widget();
    ASSERT_TRUE(s.panels().minimize(elf));
    PanelFlyout* flyout = s.panels().flyout();

    s.panels().open_flyout(elf);
    // Sent to the focused widget as a real key press would be, and to the panel's content when
    // nothing in the application has the focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : content, Qt::Key_Escape);
    EXPECT_EQ(s.panels().open_panel(), nullptr) << "Escape";
    // Closing by key hands the content back just as a click on the rail button does.
    EXPECT_EQ(elf->widget(), content);

    s.panels().open_flyout(elf);
    flyout->hide_button()->click();
    EXPECT_EQ(s.panels().open_panel(), nullptr) << "hide button";

    // A press inside the fly-out keeps it; one in a dashboard closes it and
    // still reaches the dashboard.
    s.panels().open_flyout(elf);
    // The title label is part of the fly-out but not of the borrowed content, so the whole frame
    // counts as inside.
    press_at(flyout->title_label(), QPoint(2, 2));
    EXPECT_EQ(s.panels().open_panel(), elf) << "press inside";
    QDockWidget* dashboard = s.w->view_area()->dashboard_dock(s.w->view_area()->dashboard_ids().front());
    QWidget* target = dashboard->widget();
    // Near the right border and halfway down: the ELF Symbols fly-out lies on the left, and the
    // assertion below makes sure that the two do not overlap.
    const QPoint spot(target->width() - 20, target->height() / 2);
    ASSERT_FALSE(flyout->geometry().contains(target->mapTo(s.w->view_area(), spot)));
    int presses = 0;
    struct PressCounter : QObject {
        int& count;
        explicit PressCounter(int& c) : count(c) {}
        // Returning false lets the press go on to the dashboard; the filter counts and does not
        // consume.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++count;
            return false;
        }
    } counter(presses);
    target->installEventFilter(&counter);
    // While a popup is open a press does not dismiss the fly-out.
    {
        // Confined to a block, so the menu is gone before the press that has to close the fly-out.
        QMenu menu;
        menu.addAction(QStringLiteral("Copy"));
        menu.popup(content->mapToGlobal(QPoint(5, 5)));
        ASSERT_TRUE(kelvara::testing::pump_until([] { return QApplication::activePopupWidget() != nullptr; }));
        // Sent straight to the dashboard, because with a popup open an ordinary press would go to
        // the popup and not to the widget under test.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(spot), QPointF(target->mapToGlobal(spot)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        EXPECT_EQ(s.panels().open_panel(), elf) << "press while a popup is open";
        menu.close();
    }
    // Forgets the press sent under the popup, so the count below comes from the next press alone.
    presses = 0;
    press_at(target, spot);
    EXPECT_EQ(s.panels().open_panel(), nullptr) << "press outside";
    // At least one is enough: the point is that closing the fly-out does not swallow the press.
    EXPECT_GE(presses, 1);
    EXPECT_EQ(elf->widget(), content);
    target->removeEventFilter(&counter);
}

// ---- dashboard focus ---------------------------------------------------------------------

TEST_F(ViewModesTest, FocusModeHidesDockedPanelsAndBringsBackExactlyThose) {
    ShownWindow s;
    // The layout of a first start, with the Log shown below and Variables the
    // current tab of the left column.
    s.w->on_reset_layout();
    QDockWidget* elf = s.panel("elf_symbols_dock");
    QDockWidget* explorer = s.panel("workspace_explorer_dock");
    QDockWidget* variables = s.panel("variables_dock");
    QDockWidget* analysis = s.panel("analysis_dock");
    QDockWidget* log_dock = s.panel("log_dock");
    log_dock->show();
    s.settle();
    // Minimised by the user before focus mode starts, which makes it the one panel the mode must
    // not bring back later.
    ASSERT_TRUE(s.panels().minimize(elf));
    s.settle();
    variables->raise();
    s.settle();
    // Preconditions: of the tabs in this column Variables alone is in front, so the check after
    // the mode ends can tell a restored current tab from a chance one.
    ASSERT_TRUE(on_screen(variables));
    ASSERT_FALSE(on_screen(explorer));
    ASSERT_FALSE(on_screen(analysis));
    // The set-up above moved panels about, so the flag is cleared for the last check of this test.
    s.w->set_modified(false);
    const auto before = s.saved_layout();
    const QSize column = variables->size();
    const int log_height = log_dock->height();

    s.action("view.focus_mode")->trigger();
    EXPECT_TRUE(s.modes().focus_mode());
    EXPECT_TRUE(s.action("view.focus_mode")->isChecked());
    // Two separate lists: what the user minimised and what the mode minimised. Only the first is
    // persisted, and only the second is undone when the mode ends.
    EXPECT_EQ(names(s.panels().user_minimized()), QStringList{"elf_symbols_dock"});
    EXPECT_EQ(names(s.panels().focus_minimized()),
              (QStringList{"workspace_explorer_dock", "variables_dock", "analysis_dock", "log_dock"}));
    for (QDockWidget* dock : {explorer, variables, analysis, log_dock}) EXPECT_TRUE(dock->isHidden());
    EXPECT_EQ(app_settings::minimized_panels(), QStringList{"elf_symbols_dock"});
    // The user's entry stands first, followed by those the mode added. Ending the mode has to
    // leave exactly that first entry.
    EXPECT_EQ(s.panels().rail(RailEdge::Left)->keys(),
              (QStringList{"elf_symbols_dock", "workspace_explorer_dock", "variables_dock", "analysis_dock"}));
    EXPECT_EQ(s.panels().rail(RailEdge::Bottom)->keys(), QStringList{"log_dock"});
    // Captured while the panels are hidden, yet equal to the earlier layout, so saving during
    // focus mode writes the layout from before it.
    EXPECT_EQ(s.saved_layout(), before);

    s.action("view.focus_mode")->trigger();
    s.settle();
    EXPECT_FALSE(s.modes().focus_mode());
    EXPECT_FALSE(s.action("view.focus_mode")->isChecked());
    EXPECT_TRUE(elf->isHidden());
    EXPECT_EQ(s.panels().rail(RailEdge::Left)->keys(), QStringList{"elf_symbols_dock"});
    EXPECT_TRUE(s.panels().rail(RailEdge::Bottom)->isHidden());
    for (QDockWidget* dock : {explorer, variables, analysis, log_dock}) EXPECT_FALSE(dock->isHidden());
    // Showing the docks again is not enough, as any of the tabs could end up in front; the mode
    // has to raise the earlier one.
    EXPECT_TRUE(on_screen(variables)) << "the formerly current tab is current again";
    EXPECT_TRUE(on_screen(log_dock));
    EXPECT_FALSE(on_screen(analysis));
    // The emptied areas come back exactly as they were, not at their least
    // sizes (the docking layout alone would share out the separators anew).
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return s.saved_layout() == before; }));
    // Coarser bounds on the sizes on screen, next to the exact comparison of the saved layout.
    EXPECT_GE(variables->width(), column.width() * 4 / 5);
    EXPECT_GE(log_dock->height(), log_height * 3 / 4);
    EXPECT_EQ(app_settings::minimized_panels(), QStringList{"elf_symbols_dock"});
    // Waits past the time the document gives a layout to settle, so a modified mark set late by
    // the returning panels would show up here.
    QTest::qWait(WorkspaceDocument::LAYOUT_SETTLE_MS + 200);
    EXPECT_FALSE(s.w->isWindowModified()) << "a view mode is no edit";
}

TEST_F(ViewModesTest, FocusModeEndsWhenItsLastPanelIsRestoredAndNeverEngagesOnNothing) {
    ShownWindow s;
    s.action("view.focus_mode")->trigger();
    ASSERT_TRUE(s.modes().focus_mode());
    // Restores the panels one by one instead of ending the mode; with the last of them gone from
    // its list the mode has nothing left to undo and ends itself.
    for (QDockWidget* dock : s.panels().focus_minimized()) s.panels().restore(dock);
    EXPECT_FALSE(s.modes().focus_mode());
    EXPECT_FALSE(s.action("view.focus_mode")->isChecked());

    // Every panel closed or minimised: nothing to hide, the mode stays off.
    ASSERT_TRUE(s.panels().minimize(s.panel("log_dock")));
    // Closes what is not minimised, so there is no docked panel left for the mode to hide.
    for (QDockWidget* dock : s.w->panels()) {
        if (!s.panels().is_minimized(dock)) dock->close();
    }
    // Triggering a checkable action checks it first, so when the mode declines to start the mark
    // has to be taken back, which the next checks confirm.
    s.action("view.focus_mode")->trigger();
    EXPECT_FALSE(s.modes().focus_mode());
    EXPECT_FALSE(s.action("view.focus_mode")->isChecked());
    EXPECT_TRUE(s.panels().focus_minimized().isEmpty());
}

// ---- full screen -------------------------------------------------------------------------

TEST_F(ViewModesTest, FullScreenHidesTheChromeAndEscGivesEverythingBack) {
    ShownWindow s;
    ASSERT_TRUE(s.panels().minimize(s.panel("log_dock")));
    // Left open on purpose, since entering full screen has to close it and give the panel its
    // content back.
    s.panels().open_flyout(s.panel("log_dock"));
    QWidget* menu = s.w->menuWidget();
    QStatusBar* status = s.w->statusBar();
    const auto before = s.saved_layout();
    // Minimising a panel and opening its fly-out are not edits of the workspace.
    ASSERT_FALSE(s.w->isWindowModified());

    s.action("view.fullscreen")->trigger();
    EXPECT_TRUE(s.modes().fullscreen());
    EXPECT_TRUE(s.w->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(s.action("view.fullscreen")->isChecked());
    // Full screen hides the panels itself, so focus mode cannot be switched from its action until
    // full screen ends.
    EXPECT_FALSE(s.action("view.focus_mode")->isEnabled());
    EXPECT_EQ(s.panels().open_panel(), nullptr) << "the fly-out closes";
    EXPECT_TRUE(menu->isHidden());
    EXPECT_TRUE(status->isHidden());
    // Looks at direct children only, so a toolbar inside a panel or dashboard is not held to this
    // rule.
    for (QToolBar* bar : s.w->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        EXPECT_TRUE(bar->isHidden()) << bar->objectName().toStdString();
    }
    for (QDockWidget* dock : s.w->panels()) EXPECT_TRUE(dock->isHidden()) << dock->objectName().toStdString();
    // The capture still describes the window as it was before, with its chrome and panels.
    EXPECT_EQ(s.saved_layout(), before);

    // Esc reaches the window unhandled and leaves full screen.
    QTest::keyClick(s.w.window.get(), Qt::Key_Escape);
    EXPECT_FALSE(s.modes().fullscreen());
    EXPECT_FALSE(s.w->windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(s.action("view.fullscreen")->isChecked());
    EXPECT_TRUE(s.action("view.focus_mode")->isEnabled());
    // The panels were hidden by full screen, and that must not leave focus mode switched on behind
    // it.
    EXPECT_FALSE(s.modes().focus_mode());
    EXPECT_FALSE(menu->isHidden());
    EXPECT_FALSE(status->isHidden());
    EXPECT_FALSE(s.w->findChild<QToolBar*>(QStringLiteral("acquisition_toolbar"))->isHidden());
    // A rail comes back according to its entries and not simply because full screen ended: the
    // bottom one holds the log, while the left one is empty and stays hidden.
    EXPECT_FALSE(s.panels().rail(RailEdge::Bottom)->isHidden()) << "the rail with an entry is back";
    EXPECT_TRUE(s.panels().rail(RailEdge::Left)->isHidden());
    for (QDockWidget* dock : s.w->panels()) {
        // Compares both ways in one line: the log has to be hidden, and each other panel has to be
        // back.
        EXPECT_EQ(dock->isHidden(), dock->objectName() == QLatin1String("log_dock")) << dock->objectName().toStdString();
    }
    s.settle();
    EXPECT_FALSE(s.w->isWindowModified());
    // Esc outside full screen does nothing special.
    QTest::keyClick(s.w.window.get(), Qt::Key_Escape);
    EXPECT_FALSE(s.modes().fullscreen());
}

// The modes can be nested. Full screen has to remember that the panels were already hidden, or
// leaving it would show them and lose the focus mode.
TEST_F(ViewModesTest, FullScreenFromFocusModeReturnsToFocusMode) {
    ShownWindow s;
    s.modes().set_focus_mode(true);
    const QStringList hidden = names(s.panels().focus_minimized());
    // Switched on and off without running the event loop in between, so the bookkeeping must not
    // depend on the window system having caught up.
    s.modes().set_fullscreen(true);
    s.modes().set_fullscreen(false);
    EXPECT_TRUE(s.modes().focus_mode());
    EXPECT_EQ(names(s.panels().focus_minimized()), hidden);
    EXPECT_FALSE(s.panels().rail(RailEdge::Left)->isHidden());
    // The original panels are still known after the detour, so ending focus mode shows them all.
    s.modes().set_focus_mode(false);
    for (QDockWidget* dock : s.w->panels()) EXPECT_FALSE(dock->isHidden());
}

// Leaving full screen gives the keyboard focus back to the widget that had
// it, or, when that one is gone, to where the window starts it: never to the
// first control of the tab chain, the rate box, where the arrow keys change
// the sample rate and mark the workspace modified.
TEST_F(ViewModesTest, LeavingFullScreenPutsTheKeyboardFocusBackNeverInTheRateBox) {
    // Two starting points: the symbol filter, which full screen hides together with its panel, and
    // the instrument, which stays visible throughout.
    for (const bool in_instrument : {false, true}) {
        SCOPED_TRACE(in_instrument ? "focus in the instrument" : "focus in the symbol filter");
        ShownWindow s;
        s.w->activateWindow();
        // Keyboard focus is given to an active window, so without this wait the focus checks would
        // have nothing to look at.
        ASSERT_TRUE(QTest::qWaitForWindowActive(s.w.window.get()));
        QWidget* filter = s.w->symbol_panel()->filter_edit();
        QWidget* instrument = s.w->instruments().begin()->second.widget.data();
        ASSERT_EQ(QApplication::focusWidget(), filter);
        if (in_instrument) instrument->setFocus(Qt::MouseFocusReason);
        QWidget* before = QApplication::focusWidget();
        const int rate = s.w->rate_box()->value();
        // The second trip catches a remembered widget that is used up or overwritten by the first
        // one.
        for (int trip = 1; trip <= 2; ++trip) {
            SCOPED_TRACE(trip);
            s.modes().set_fullscreen(true);
            ASSERT_TRUE(kelvara::testing::pump_until([&] { return s.w->isFullScreen(); }));
            // The filter's panel is hidden in full screen, so the focus moves to the instrument
            // and not to some hidden control.
            EXPECT_EQ(s.w->focusWidget(), instrument) << "the dashboards are all there is";
            QTest::keyClick(s.w.window.get(), Qt::Key_Escape);
            // Both conditions are needed: the window may have left full screen while the layout is
            // still being put back.
            ASSERT_TRUE(kelvara::testing::pump_until(
                [&] { return !s.w->isFullScreen() && !LayoutSettle::pending(s.window()); }, 5s));
            EXPECT_EQ(s.w->focusWidget(), before);
            // Up once and Down twice, so the steps do not cancel out: if the rate box had the
            // focus, its value would end one step lower.
            QTest::keyClick(s.w->focusWidget(), Qt::Key_Up);
            QTest::keyClick(s.w->focusWidget(), Qt::Key_Down);
            QTest::keyClick(s.w->focusWidget(), Qt::Key_Down);
            EXPECT_EQ(s.w->rate_box()->value(), rate);
        }
        s.settle();
        EXPECT_FALSE(s.w->isWindowModified());
    }
}

TEST_F(ViewModesTest, AMaximisedWindowIsMaximisedAgainAfterFullScreen) {
    ShownWindow s;
    s.w->showMaximized();
    // The window state changes through the window system, so the test waits for it before full
    // screen records it.
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return s.w->isMaximized(); }));
    s.modes().set_fullscreen(true);
    s.modes().set_fullscreen(false);
    EXPECT_TRUE(s.w->isMaximized());
    EXPECT_FALSE(s.w->windowState() & Qt::WindowFullScreen);
}

TEST_F(ViewModesTest, TheTopEdgeRevealsMenuAndToolbarsUntilThePointerLeavesThem) {
    ShownWindow s;
    // Gives the bottom rail an entry, so that finding it hidden during the reveal means something.
    ASSERT_TRUE(s.panels().minimize(s.panel("log_dock")));
    s.modes().set_fullscreen(true);
    QWidget* menu = s.w->menuWidget();
    QToolBar* acquisition = s.w->findChild<QToolBar*>(QStringLiteral("acquisition_toolbar"));
    const int middle = s.w->height() / 2;

    move_pointer(s.w.window.get(), QPoint(100, middle));
    EXPECT_FALSE(s.modes().revealed());
    // One pixel beyond the limit does nothing and the limit itself reveals, so the edge strip
    // includes REVEAL_EDGE_PX.
    move_pointer(s.w.window.get(), QPoint(100, ViewModes::REVEAL_EDGE_PX + 1));
    EXPECT_FALSE(s.modes().revealed());
    move_pointer(s.w.window.get(), QPoint(100, ViewModes::REVEAL_EDGE_PX));
    ASSERT_TRUE(s.modes().revealed());
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(acquisition->isVisible());
    // The reveal is limited to the menu and toolbars; the status bar and the rails wait until full
    // screen ends.
    EXPECT_TRUE(s.w->statusBar()->isHidden());
    EXPECT_TRUE(s.panels().rail(RailEdge::Bottom)->isHidden());

    // Within the band below the chrome it stays; outside it goes after the linger.
    QApplication::processEvents();
    // Finds the first pixel row below the revealed chrome. QRect::bottom() is the last row inside
    // the rectangle, hence the + 1.
    int lowest = 0;
    for (QWidget* widget : {static_cast<QWidget*>(menu), static_cast<QWidget*>(acquisition)}) {
        lowest = std::max(lowest, widget->geometry().bottom() + 1);
    }
    // Placed exactly at the limit of the band, which still counts as inside; the wait that follows
    // is longer than the linger, so a running timer would have fired.
    move_pointer(s.w.window.get(), QPoint(100, lowest + ViewModes::REVEAL_BAND_PX));
    QTest::qWait(ViewModes::REVEAL_LINGER_MS + 150);
    EXPECT_TRUE(s.modes().revealed()) << "inside the band";
    move_pointer(s.w.window.get(), QPoint(100, middle));
    // A third of the linger: the pointer has left, but the chrome must not vanish at once.
    QTest::qWait(ViewModes::REVEAL_LINGER_MS / 3);
    EXPECT_TRUE(menu->isVisible()) << "lingers";
    // Polls with a generous limit instead of sleeping for the exact linger, which keeps the check
    // from depending on timer precision.
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return !s.modes().revealed(); }, 2s));
    EXPECT_TRUE(menu->isHidden());
    EXPECT_TRUE(acquisition->isHidden());

    // An open menu keeps the chrome until it closes and the linger passes.
    move_pointer(s.w.window.get(), QPoint(100, 0));
    ASSERT_TRUE(s.modes().revealed());
    auto popup = std::make_unique<QMenu>();
    popup->addAction(QStringLiteral("Open"));
    popup->popup(menu->mapToGlobal(QPoint(10, menu->height())));
    ASSERT_TRUE(kelvara::testing::pump_until([] { return QApplication::activePopupWidget() != nullptr; }));
    // The pointer leaves while the popup is open. Twice the linger passes and the chrome must
    // hold, or the menu would lose the bar it hangs from.
    move_pointer(s.w.window.get(), QPoint(100, middle));
    QTest::qWait(ViewModes::REVEAL_LINGER_MS * 2);
    EXPECT_TRUE(menu->isVisible()) << "while a popup is open";
    popup->close();
    // No further pointer move is sent, so closing the popup has to be enough to let the chrome go.
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return !s.modes().revealed(); }, 2s));

    // Leaving full screen ends the reveal state as well: the menu stays, and the bottom rail
    // returns for its log entry.
    s.modes().set_fullscreen(false);
    EXPECT_FALSE(menu->isHidden());
    EXPECT_FALSE(s.panels().rail(RailEdge::Bottom)->isHidden());
}

// ---- layouts laid over the window ----------------------------------------------------------

TEST_F(ViewModesTest, ASavedLayoutNeverRecordsAViewModeAndReopensAsBefore) {
    ShownWindow s;
    const auto before = s.saved_layout();
    s.modes().set_focus_mode(true);
    EXPECT_EQ(s.saved_layout(), before) << "focus mode";
    // Full screen on top of focus mode: the capture has to see through both layers to the layout
    // underneath.
    s.modes().set_fullscreen(true);
    EXPECT_EQ(s.saved_layout(), before) << "focus mode and full screen";
    // Taken while both modes are on, so applying it below shows that the saved data itself carries
    // no trace of them.
    const Workspace saved = s.w->capture_workspace();
    // Applying the saved workspace leaves both modes first and shows the
    // panels and chrome as they were.
    s.w->apply_workspace(saved);
    EXPECT_FALSE(s.modes().fullscreen());
    EXPECT_FALSE(s.modes().focus_mode());
    EXPECT_FALSE(s.w->windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(s.w->menuWidget()->isHidden());
    for (QDockWidget* dock : s.w->panels()) EXPECT_FALSE(dock->isHidden()) << dock->objectName().toStdString();
    // No entry may be left on a rail, as none of these panels was minimised by the user.
    EXPECT_TRUE(s.panels().minimized().isEmpty());
}

// Every splitter a user dragged comes back where it was, however often the
// workspace is saved and opened again in a freshly started window.
TEST_F(ViewModesTest, SavedDockSizesComeBackAfterEverySaveAndRestart) {
    Workspace saved;
    layout_sizes::Sizes arranged;
    {
        // Lives in its own block, so the first window is destroyed before the restarts begin and
        // they depend on the saved workspace alone.
        ShownWindow s;
        layout_sizes::arrange(s.window());
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return !LayoutSettle::pending(s.window()); }));
        // Measured after the layout has settled; an earlier reading could catch sizes that are
        // still changing.
        arranged = layout_sizes::sizes_of(s.window());
        saved = s.w->capture_workspace();
    }
    // Several rounds, because a small error in one save and restore could pass once and still add
    // up.
    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE(restart);
        ShownWindow s;  // shown first, then opened, as at start-up
        s.w->apply_workspace(saved);
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return !LayoutSettle::pending(s.window()); }, 5s));
        EXPECT_EQ(layout_sizes::sizes_of(s.window()), arranged);
        // Saves from the restored window, so the next round starts from this result and a drift of
        // even one pixel would carry on.
        saved = s.w->capture_workspace();
    }
}

// Full screen shows the dashboards alone; leaving it gives every panel its
// size back, at every round trip.
TEST_F(ViewModesTest, LeavingFullScreenGivesThePanelsTheirSizesBack) {
    ShownWindow s;
    layout_sizes::arrange(s.window());
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !LayoutSettle::pending(s.window()); }));
    const layout_sizes::Sizes arranged = layout_sizes::sizes_of(s.window());
    // The arranging counted as edits, so the flag is cleared before the round trips that must not
    // set it.
    s.w->set_modified(false);
    const auto saved = s.saved_layout();
    for (int trip = 1; trip <= 3; ++trip) {
        SCOPED_TRACE(trip);
        s.modes().set_fullscreen(true);
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return s.w->isFullScreen(); }));
        // Checked in each trip, so that the layout kept for saving is not replaced by one taken in
        // full screen.
        EXPECT_EQ(s.saved_layout(), saved);
        s.modes().set_fullscreen(false);
        ASSERT_TRUE(kelvara::testing::pump_until(
            [&] { return !s.w->isFullScreen() && !LayoutSettle::pending(s.window()); }, 5s));
        // Exact sizes and not just visible panels: hiding the docks frees their space, and the
        // splitters have to be put back to where they were.
        EXPECT_EQ(layout_sizes::sizes_of(s.window()), arranged);
    }
    s.settle();
    EXPECT_FALSE(s.w->isWindowModified());
}

TEST_F(ViewModesTest, AnAppliedWorkspaceReconcilesTheRails) {
    ShownWindow s;
    // Taken while Analysis is still docked, so applying it contradicts the rail entry made below.
    const Workspace with_analysis = s.w->capture_workspace();
    QDockWidget* analysis = s.panel("analysis_dock");
    analysis->raise();
    ASSERT_TRUE(s.panels().minimize(analysis));
    s.w->apply_workspace(with_analysis);
    // The applied layout decides: it shows the panel, so the entry goes from the rail, from the
    // controller and from the persisted list.
    EXPECT_FALSE(analysis->isHidden());
    EXPECT_FALSE(s.panels().is_minimized(analysis));
    EXPECT_TRUE(s.panels().rail(RailEdge::Right)->keys().isEmpty());
    EXPECT_TRUE(app_settings::minimized_panels().isEmpty());

    // A layout that leaves a persisted panel hidden puts it back on its rail.
    QDockWidget* log_dock = s.panel("log_dock");
    ASSERT_TRUE(s.panels().minimize(log_dock));
    // Captured with the log minimised, so in this layout the log is hidden.
    const Workspace without_log = s.w->capture_workspace();
    s.panels().restore(log_dock);
    // restore() has just taken the name out of the setting, so it is written back by hand to get a
    // hidden panel that the setting names as minimised.
    app_settings::set_minimized_panels({QStringLiteral("log_dock")});
    s.w->apply_workspace(without_log);
    // Hidden by the layout and named in the setting, the log becomes a rail entry and not merely a
    // closed panel.
    EXPECT_TRUE(log_dock->isHidden());
    EXPECT_EQ(names(s.panels().minimized()), QStringList{"log_dock"});
    EXPECT_EQ(s.panels().rail(RailEdge::Bottom)->keys(), QStringList{"log_dock"});
}

TEST_F(ViewModesTest, ResetPanelLayoutLeavesTheModesAndRestoresEveryPanel) {
    ShownWindow s;
    // Minimised by the user, which focus mode and full screen would respect; the reset goes
    // further and docks it again.
    ASSERT_TRUE(s.panels().minimize(s.panel("analysis_dock")));
    s.modes().set_fullscreen(true);
    s.w->actions().action(QStringLiteral("view.reset_layout"))->trigger();
    EXPECT_FALSE(s.modes().fullscreen());
    EXPECT_FALSE(s.modes().focus_mode());
    EXPECT_FALSE(s.w->menuWidget()->isHidden());
    EXPECT_TRUE(s.panels().minimized().isEmpty());
    EXPECT_FALSE(s.panel("analysis_dock")->isHidden());
    // Hidden here means closed and not minimised: the list of minimised panels was just found
    // empty.
    EXPECT_TRUE(s.panel("log_dock")->isHidden()) << "the default layout hides the Log";
    EXPECT_TRUE(app_settings::minimized_panels().isEmpty());
}

TEST_F(ViewModesTest, TheModeCommandsCarryTheirKeysAndStayInStep) {
    ShownWindow s;
    struct Case {
        const char* id;
        const char* text;
        const char* keys;
    };
    for (const Case& c : {Case{"view.focus_mode", "Dashboard Focus", "Ctrl+M"}, Case{"view.fullscreen", "Full Screen", "F11"}}) {
        QAction* action = s.action(c.id);
        EXPECT_EQ(action->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(c.keys)));
        EXPECT_TRUE(action->isCheckable());
        EXPECT_TRUE(action->isEnabled());
        // The menu holds the very same action, so its mark and enabled state cannot drift apart
        // from the command's.
        EXPECT_TRUE(s.w->actions().menu(QStringLiteral("&View"))->actions().contains(action)) << c.id;
    }
    // Programmatic switches keep the marks in step without re-triggering.
    QSignalSpy triggered(s.action("view.focus_mode"), &QAction::triggered);
    s.modes().set_focus_mode(true);
    EXPECT_TRUE(s.action("view.focus_mode")->isChecked());
    // Setting the mode that is already on has to be harmless; a single switch off afterwards must
    // still end it.
    s.modes().set_focus_mode(true);
    s.modes().set_focus_mode(false);
    EXPECT_FALSE(s.action("view.focus_mode")->isChecked());
    // Qt emits triggered() when an action is activated and not when its check mark is set by code,
    // so a count of zero shows that the mark was set without running the command again.
    EXPECT_EQ(triggered.count(), 0);
}

}  // namespace
}  // namespace kelvara::ui
