// The outer docking level: dashboards and their activation (by raise, click,
// press and hover), relocation recording, tab chrome, and the saved layout.
#include "dock_test_support.h"
#include "ui/dashboard/dock_state_blob.h"
#include "ui/dashboard/view_area.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace kelvara::ui {
namespace {

using namespace test_support;

// Reads argument 0 of each recorded emission as a string, in emission order, so it fits signals
// whose first argument is an id. The caller's spy is left uncleared.
QStringList spy_ids(const QSignalSpy& spy) {
    QStringList out;
    for (const auto& call : spy) out << call.at(0).toString();
    return out;
}

// A main window hosting a view area as central widget, with one side panel.
struct Host {
    // The view becomes the window's central widget before anything is docked in it, and the window
    // is shown and exposed before a test starts, because tab rectangles, geometry and mouse
    // positions mean little on a window that was never laid out. The exposure check is an EXPECT
    // because the fatal ASSERT macros return from the function and cannot be used in a
    // constructor.
    Host() {
        view = new ViewArea;
        window.setCentralWidget(view);
        window.resize(1200, 800);
        panel = new QDockWidget("ELF Symbols", view);
        panel->setObjectName("elf_symbols_dock");
        panel->setWidget(new QLabel("symbols"));
        view->addDockWidget(Qt::LeftDockWidgetArea, panel);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The area is dereferenced at once, so the dashboard must have been added first. The
    // instrument id also serves as the label text and as part of the title, as in "Plot i1".
    InstrumentDock* add_instrument(const QString& dash, const QString& id, bool tabify = true) {
        return view->dashboard_area(dash)->add_instrument(id, "Plot " + id, "plot", new QLabel(id), tabify);
    }

    // The window owns the view through setCentralWidget, and the view is the parent of the panel,
    // so the two raw pointers below are borrowed and die with this member.
    QMainWindow window;
    ViewArea* view = nullptr;
    QDockWidget* panel = nullptr;
};

TEST(ViewArea, FixedConfigurationAndNames) {
    Host h;
    EXPECT_TRUE(h.view->centralWidget()->isHidden());
    EXPECT_EQ(h.view->dockOptions(),
              QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
    EXPECT_EQ(h.view->tabPosition(Qt::RightDockWidgetArea), QTabWidget::North);
    DashboardDock* dock = h.view->add_dashboard("A", "Dashboard 1");
    EXPECT_EQ(dock->objectName(), "dashdock_A");
    EXPECT_FALSE(dock->features().testFlag(QDockWidget::DockWidgetFloatable));
    EXPECT_EQ(h.view->dashboard_area("A")->dashboard_id(), "A");
    EXPECT_EQ(h.view->dashboard_area("A")->parentWidget()->objectName(), BORDER_FRAME_NAME);
    EXPECT_EQ(h.view->dashboard_dock("nope"), nullptr);
    const auto outer = h.view->outer_docks();
    // The two are the side panel and the dashboard just added.
    EXPECT_EQ(outer.size(), 2);
    InstrumentDock* inst = h.add_instrument("A", "i1");
    EXPECT_FALSE(outer.contains(inst));
    EXPECT_EQ(find_view_area(inst->content_widget()), h.view);
}

TEST(ViewArea, AddingActivatesAndRemovingTheActiveActivatesTheFirst) {
    Host h;
    QSignalSpy activated(h.view, &ViewArea::dashboard_activated);
    h.view->add_dashboard("A", "Dashboard 1");
    h.view->add_dashboard("B", "Dashboard 2");
    h.view->add_dashboard("C", "Dashboard 3");
    settle();
    EXPECT_EQ(h.view->active_dashboard_id(), "C");
    EXPECT_EQ(h.view->dashboard_ids(), QStringList({"A", "B", "C"}));
    // tabifiedDockWidgets leaves out the dock it is asked about, so three dashboards in one tab
    // group give 2.
    EXPECT_EQ(h.view->tabifiedDockWidgets(h.view->dashboard_dock("A")).size(), 2);

    activated.clear();
    h.view->remove_dashboard("B");  // not active
    h.view->remove_dashboard("zz");
    settle();
    EXPECT_TRUE(activated.isEmpty());
    EXPECT_EQ(h.view->active_dashboard_id(), "C");
    h.view->remove_dashboard("C");
    // No settle comes before this check, so the activation of A has to be emitted inside
    // remove_dashboard. B went earlier, which makes A the first and also the last one left.
    EXPECT_EQ(spy_ids(activated).first(), "A");
    EXPECT_EQ(h.view->active_dashboard_id(), "A");
    h.view->remove_dashboard("A");
    EXPECT_FALSE(h.view->active_dashboard_id().has_value());
    settle();
}

TEST(ViewArea, DashboardChromeFollowsTheNumberOfDashboards) {
    Host h;
    DashboardDock* a = h.view->add_dashboard("A", "Dashboard 1");
    settle();
    EXPECT_EQ(a->titleBarWidget(), a->tab_title()->null_bar());  // lone: no chrome at all
    for (QTabBar* bar : visible_tab_bars(h.window.centralWidget() ? *h.view : *h.view, 1)) {
        EXPECT_FALSE(tab_texts(bar).contains("Dashboard 1"));
    }
    DashboardDock* b = h.view->add_dashboard("B", "Dashboard 2");
    settle();
    // Several bars can be visible at once, so the loop asks whether one of them carries exactly
    // the two titles in this order, and does not rely on which bar is found first.
    bool named = false;
    for (QTabBar* bar : visible_tab_bars(*h.view)) {
        named = named || tab_texts(bar) == QStringList({"Dashboard 1", "Dashboard 2"});
    }
    EXPECT_TRUE(named);
    EXPECT_EQ(a->titleBarWidget(), a->tab_title()->null_bar());  // tabbed: the shared bar names it

    // Split apart, each carries its own one-tab bar.
    h.view->removeDockWidget(b);
    h.view->splitDockWidget(a, b, Qt::Horizontal);
    b->show();
    settle();
    // The title bar may be swapped a little after the layout has settled, so these checks poll for
    // up to 500 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->titleBarWidget() == a->tab_title()->tab_bar(); }, 500));
    EXPECT_TRUE(QTest::qWaitFor([&] { return b->titleBarWidget() == b->tab_title()->tab_bar(); }, 500));

    h.view->remove_dashboard("B");
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->titleBarWidget() == a->tab_title()->null_bar(); }, 500));
    for (QTabBar* bar : visible_tab_bars(*h.view)) EXPECT_FALSE(tab_texts(bar).contains("Dashboard 2"));
}

TEST(ViewArea, HoverDelayIsAtLeastFiftyMs) {
    Host h;
    EXPECT_EQ(h.view->hover_delay_ms(), DEFAULT_HOVER_DELAY_MS);
    // Each pair is the value set and the value read back: 10 and the negative -5 are both raised
    // to 50, the limit 50 is kept, and 700 passes through unchanged.
    for (auto [in, out] : {std::pair{10, 50}, {50, 50}, {700, 700}, {-5, 50}}) {
        h.view->set_hover_delay_ms(in);
        EXPECT_EQ(h.view->hover_delay_ms(), out) << in;
    }
}

// Sets up one outer tab bar with three tabs, Dashboard 1, Dashboard 2 and ELF Symbols, with A
// active and a hover delay of 400 ms. The waits in the tests are chosen around that number: 250 ms
// must be too short and 500 ms long enough, so changing the delay means changing them too.
class ViewAreaHover : public ::testing::Test {
protected:
    void SetUp() override {
        h = std::make_unique<Host>();
        DashboardDock* a = h->view->add_dashboard("A", "Dashboard 1");
        h->view->add_dashboard("B", "Dashboard 2");
        h->view->tabifyDockWidget(a, h->panel);  // a side panel's tab beside the dashboards
        h->view->set_active_dashboard("A");
        settle();
        for (QTabBar* bar : visible_tab_bars(*h->view, 3)) outer = bar;
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the bar
        // without checking it again.
        ASSERT_NE(outer, nullptr);
        h->view->set_hover_delay_ms(400);
    }

    // Finds a tab by its exact text and answers its centre in the bar's own coordinates, which is
    // what the events sent to the bar need. An unknown text records a failure but does not stop
    // the test, and the point returned then is (0, 0).
    QPoint tab_of(const QString& text) const {
        for (int i = 0; i < outer->count(); ++i) {
            if (outer->tabText(i) == text) return outer->tabRect(i).center();
        }
        ADD_FAILURE() << "no tab " << text.toStdString();
        return {};
    }

    std::unique_ptr<Host> h;
    // Belongs to the toolkit, not to the fixture. A test that adds a dashboard looks the bar up
    // again before using it.
    QTabBar* outer = nullptr;
    // The fixture keeps ownership and passes a plain pointer to each event, so one payload can
    // serve a whole sequence of enter, move and drop.
    std::unique_ptr<QMimeData> drag = instrument_mime("i9", "Plot 9");
};

TEST_F(ViewAreaHover, StayingOnATabForTheDelayRaisesItsDashboard) {
    EXPECT_TRUE(send_drag(outer, QEvent::DragEnter, tab_of("Dashboard 2"), drag.get()));
    EXPECT_EQ(h->view->hover_target(), "B");
    QTest::qWait(150);
    EXPECT_TRUE(send_drag(outer, QEvent::DragMove, tab_of("Dashboard 2"), drag.get()));  // same tab: timer keeps running
    QTest::qWait(100);
    // 150 + 100 = 250 ms have passed since the drag entered the tab, short of the 400 ms delay, so
    // A must still be active. The wait after this allows another second for the change.
    EXPECT_EQ(h->view->active_dashboard_id(), "A");
    EXPECT_TRUE(QTest::qWaitFor([&] { return h->view->active_dashboard_id() == std::optional<QString>("B"); }, 1000));
    EXPECT_TRUE(h->view->dashboard_dock("B")->isVisible());
}

TEST_F(ViewAreaHover, LeavingForAPanelTabCancels) {
    send_drag(outer, QEvent::DragEnter, tab_of("Dashboard 2"), drag.get());
    EXPECT_FALSE(send_drag(outer, QEvent::DragMove, tab_of("ELF Symbols"), drag.get()));
    EXPECT_FALSE(h->view->hover_target().has_value());
    // 500 ms is longer than the 400 ms delay, so a timer left running by the move onto the panel's
    // tab would have fired by now and raised B.
    QTest::qWait(500);
    EXPECT_EQ(h->view->active_dashboard_id(), "A");

    send_drag(outer, QEvent::DragEnter, tab_of("Dashboard 2"), drag.get());
    send_drag(outer, QEvent::DragLeave, {}, drag.get());
    QTest::qWait(500);
    EXPECT_EQ(h->view->active_dashboard_id(), "A");
}

TEST_F(ViewAreaHover, MovingToAnotherDashboardTabRestartsTheDelay) {
    h->view->add_dashboard("C", "Dashboard 3");
    // Adding C made it the active dashboard, so A is activated again. Otherwise the final check
    // for C would hold before the hover had done anything.
    h->view->set_active_dashboard("A");
    settle();
    for (QTabBar* bar : visible_tab_bars(*h->view, 4)) outer = bar;
    send_drag(outer, QEvent::DragEnter, tab_of("Dashboard 2"), drag.get());
    QTest::qWait(200);
    send_drag(outer, QEvent::DragMove, tab_of("Dashboard 3"), drag.get());
    EXPECT_EQ(h->view->hover_target(), "C");
    QTest::qWait(250);  // 450 ms after entering B, 250 ms after entering C
    // A delay still counted from entering B would have run out at 400 ms. A being active at 450 ms
    // shows that the count began again on the new tab.
    EXPECT_EQ(h->view->active_dashboard_id(), "A");
    EXPECT_TRUE(QTest::qWaitFor([&] { return h->view->active_dashboard_id() == std::optional<QString>("C"); }, 1000));
}

TEST_F(ViewAreaHover, ChannelDragsNeverActivate) {
    // The payload is what differs from the other hover tests: the tab and the wait are the same,
    // but a channel list must not even set a hover target.
    auto channels = list_mime(CHANNEL_MIME, {"c1"});
    send_drag(outer, QEvent::DragEnter, tab_of("Dashboard 2"), channels.get());
    EXPECT_FALSE(h->view->hover_target().has_value());
    QTest::qWait(500);
    EXPECT_EQ(h->view->active_dashboard_id(), "A");
}

TEST_F(ViewAreaHover, HoverTargetRemovedBeforeExpiryIsNotActivated) {
    QSignalSpy activated(h->view, &ViewArea::dashboard_activated);
    send_drag(outer, QEvent::DragEnter, tab_of("Dashboard 2"), drag.get());
    // B goes while its delay is still running. The spy then watches past the 400 ms for an
    // activation that names the removed dashboard; A was active throughout, so the removal itself
    // has no reason to report B.
    h->view->remove_dashboard("B");
    QTest::qWait(500);
    EXPECT_FALSE(spy_ids(activated).contains("B"));
}

TEST_F(ViewAreaHover, DropOnDashboardTabIsRecordedAndFlushedOnce) {
    QSignalSpy requested(h->view, &ViewArea::instrument_move_requested);
    EXPECT_TRUE(send_drag(outer, QEvent::Drop, tab_of("Dashboard 2"), drag.get()));
    EXPECT_TRUE(requested.isEmpty());  // nothing moves during the drag
    EXPECT_TRUE(h->view->has_pending_relocation());
    EXPECT_FALSE(h->view->hover_target().has_value());
    // The first flush hands the recorded move out and forgets it, so the second finds nothing and
    // the spy counts one request in total.
    h->view->flush_pending_relocation();
    h->view->flush_pending_relocation();
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested.at(0), QVariantList({"i9", "B", "tab", ""}));
}

TEST_F(ViewAreaHover, PanelDragsGoToThePanelDropHandlerFirst) {
    std::vector<std::pair<QEvent::Type, QPoint>> offered;
    h->view->set_panel_drop_handler([&](QEvent* e, const QPoint& pos) {
        offered.emplace_back(e->type(), pos);
        // Drag enter and drag move events derive from QDropEvent in Qt, so this cast succeeds for
        // them as well as for the drop. A drag leave does not and carries no payload, so it gives
        // null here and the handler declines it.
        auto* drop = dynamic_cast<QDropEvent*>(e);
        if (!drop || !drop->mimeData()->hasFormat("application/x-swd-panel")) return false;
        drop->acceptProposedAction();
        return true;
    });
    auto panel = std::make_unique<QMimeData>();
    panel->setData("application/x-swd-panel", "elf_symbols_dock");
    const QPoint at = tab_of("Dashboard 2");
    EXPECT_TRUE(send_drag(outer, QEvent::DragEnter, at, panel.get()));
    EXPECT_FALSE(h->view->hover_target().has_value());  // taken before the hover rule
    ASSERT_FALSE(offered.empty());
    // The event was sent in the bar's coordinates, but the handler receives the position mapped
    // into the view.
    EXPECT_EQ(offered.back().second, outer->mapTo(h->view, at));
    // An instrument drag is declined by the handler and reaches the hover rule.
    send_drag(outer, QEvent::DragEnter, at, drag.get());
    EXPECT_EQ(h->view->hover_target(), "B");
    send_drag(outer, QEvent::DragLeave, {}, drag.get());
    // A leave event has no position, so the handler is still told about it but gets a null point.
    EXPECT_EQ(offered.back(), std::make_pair(QEvent::DragLeave, QPoint()));
}

TEST_F(ViewAreaHover, ClickOnTheActiveTabIsHeardAgainRaiseIsNot) {
    QSignalSpy activated(h->view, &ViewArea::dashboard_activated);
    h->view->set_active_dashboard("A");
    settle();
    EXPECT_TRUE(activated.isEmpty());
    // A is already the current tab, so the bar has no change of tab to report. The activation has
    // to come from the click itself, unlike the repeated set_active_dashboard above, which stays
    // silent.
    QTest::mouseClick(outer, Qt::LeftButton, {}, tab_of("Dashboard 1"));
    EXPECT_EQ(spy_ids(activated), QStringList({"A"}));
    activated.clear();
    QTest::mouseClick(outer, Qt::LeftButton, {}, tab_of("ELF Symbols"));
    settle();
    EXPECT_TRUE(activated.isEmpty());
}

// Sends a mouse event to `target` as the window system would deliver it; true when consumed.
bool send_mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // The global position is derived from the local one, so both agree even when the point lies
    // outside the target, as it does when a tab is dragged off its strip.
    QMouseEvent e(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
    return e.isAccepted();
}

// Presses at `from`, moves to `to` with the left button held, releases.
void drag_pointer(QWidget* target, QPoint from, QPoint to, bool held = true) {
    send_mouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // A move is not caused by a button, so the held state travels in the last argument alone.
    // Passing held = false gives a pointer that moves without a drag. The release that follows
    // ends the press, so one case does not carry over into the next.
    send_mouse(target, QEvent::MouseMove, to, Qt::NoButton, held ? Qt::LeftButton : Qt::NoButton);
    send_mouse(target, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

TEST(ViewAreaTabDrags, TabDraggedOffASharedInstrumentStripStartsItsRelocation) {
    Host h;
    h.view->add_dashboard("A", "Dashboard 1");
    h.add_instrument("A", "i1");
    h.add_instrument("A", "i2");
    settle();
    DashboardArea* area = h.view->dashboard_area("A");
    auto bars = visible_tab_bars(*area);
    ASSERT_EQ(bars.size(), 1u);
    QTabBar* bar = bars.front();
    QStringList started;
    QWidget* source = nullptr;
    h.view->set_instrument_drag_starter(
        [&](QWidget* src, const QString& id, const QString&, const QString&, QDockWidget* dock) {
            started << id;
            source = src;
            EXPECT_EQ(dock, area->dock(id));
        });
    // Distances are built from the platform's own drag threshold, so the cases stay clearly below
    // or above it whatever its setting.
    const int distance = QApplication::startDragDistance();
    const QRect tab = bar->tabRect(0);
    // A press on a close button never drags, however far the pointer goes.
    QWidget* close_button = bar->tabButton(0, QTabBar::RightSide);
    ASSERT_NE(close_button, nullptr);
    const QPoint on_close = close_button->geometry().center();
    // Makes sure the chosen point really counts as a close button; otherwise the check that
    // nothing starts would be testing some other spot on the tab.
    ASSERT_TRUE(on_close_button(bar, bar->tabAt(on_close), on_close));
    started.clear();
    drag_pointer(bar, on_close, QPoint(on_close.x(), bar->height() + 4 * distance));
    EXPECT_TRUE(started.isEmpty());
    struct Case {
        const char* name;
        QPoint from, to;
        bool held;
        bool starts;
    } cases[] = {
        {"moving inside the strip reorders", tab.center(), QPoint(bar->width() - 2, tab.center().y()), true, false},
        {"a wobble just off the strip", QPoint(tab.center().x(), bar->height() - 2),
         QPoint(tab.center().x(), bar->height() + 1), true, false},
        {"without the button held", tab.center(), QPoint(tab.center().x(), bar->height() + 4 * distance), false, false},
        {"dragged well off the strip", tab.center(), QPoint(tab.center().x(), bar->height() + 4 * distance), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        started.clear();
        // The dock is looked up before the drag because moving along the strip can reorder the
        // tabs, after which the same index may stand for another instrument.
        const InstrumentDock* pressed = area->dock_for_tab(bar, bar->tabAt(c.from));
        drag_pointer(bar, c.from, c.to, c.held);
        ASSERT_EQ(started.size(), c.starts ? 1 : 0);
        if (c.starts) {
            EXPECT_EQ(started.front(), pressed->instrument_id());
            EXPECT_EQ(source, bar);
        }
    }
}

TEST(ViewAreaTabDrags, LoneInstrumentsTabDraggedOutStartsItsRelocation) {
    Host h;
    h.view->add_dashboard("A", "Dashboard 1");
    InstrumentDock* dock = h.add_instrument("A", "i1");
    settle();
    DockTabBar* bar = dock->tab_title()->tab_bar();
    // A lone instrument has no shared strip. Its title bar widget is its own one-tab bar, so the
    // drag is sent to that bar directly.
    ASSERT_EQ(dock->titleBarWidget(), bar);
    QStringList started;
    h.view->set_instrument_drag_starter(
        [&](QWidget*, const QString& id, const QString&, const QString&, QDockWidget*) { started << id; });
    const QPoint far(bar->width() / 2, bar->height() + 5 * QApplication::startDragDistance());
    drag_pointer(bar, bar->rect().center(), far);
    EXPECT_EQ(started, QStringList({"i1"}));
}

TEST(ViewAreaTabDrags, OuterTabsStartPanelDragsForDashboardsAndMinimizablePanels) {
    Host h;
    DashboardDock* a = h.view->add_dashboard("A", "Dashboard 1");
    h.view->add_dashboard("B", "Dashboard 2");
    h.view->tabifyDockWidget(a, h.panel);
    settle();
    QTabBar* outer = nullptr;
    for (QTabBar* bar : visible_tab_bars(*h.view, 3)) outer = bar;
    ASSERT_NE(outer, nullptr);
    QList<QDockWidget*> started;
    h.view->set_panel_drag_starter([&](QDockWidget* dock) { started << dock; });
    const auto drag_tab = [&](const QString& text) {
        for (int i = 0; i < outer->count(); ++i) {
            if (outer->tabText(i) != text) continue;
            const QPoint c = outer->tabRect(i).center();
            drag_pointer(outer, c, QPoint(c.x(), outer->height() + 5 * QApplication::startDragDistance()));
        }
    };
    drag_tab("Dashboard 2");
    drag_tab("ELF Symbols");  // not minimisable: nothing
    // Both drags have run by now, and the list holds the dashboard's dock alone, so the panel's
    // drag added nothing.
    EXPECT_EQ(started, QList<QDockWidget*>({h.view->dashboard_dock("B")}));
    // Registering the panel is the one thing that changes between the two drags of its tab. The
    // callback is empty because nothing is minimised here.
    h.view->set_minimizable({h.panel}, [](QDockWidget*) {});
    started.clear();
    drag_tab("ELF Symbols");
    EXPECT_EQ(started, QList<QDockWidget*>({h.panel}));
}

// The toolkit shows a bar it has just emptied again when it shows its bars
// from a list taken before the change; left shown, the empty bar lies over
// the strip that replaced it and takes the clicks meant for its tabs.
TEST(ViewArea, AnEmptiedSharedBarShownAgainIsHiddenOnTheNextTurn) {
    Host h;
    auto* variables = new QDockWidget("Variables", h.view);
    variables->setWidget(new QLabel("variables"));
    h.view->addDockWidget(Qt::LeftDockWidgetArea, variables);
    h.view->tabifyDockWidget(h.panel, variables);
    settle();
    ASSERT_EQ(visible_tab_bars(*h.view).size(), 1u);
    // Moving one of two tabbed docks to another area dissolves the group. The shared bar stays
    // behind as a hidden child with no tabs, and the loop below looks for it.
    h.view->addDockWidget(Qt::RightDockWidgetArea, variables);  // the group goes away
    settle();
    QTabBar* emptied = nullptr;
    // The toolkit's shared bars are direct children of the main window, while bars that belong to
    // a dock sit deeper and are left out by this option. Hidden bars are found too, which is
    // needed here.
    for (QTabBar* bar : h.view->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (bar->count() == 0) emptied = bar;
    }
    ASSERT_NE(emptied, nullptr);
    ASSERT_TRUE(emptied->isHidden());
    // Plays the toolkit's part by showing the emptied bar. The bar is hidden again on a later turn
    // of the event loop, so the check has to come after settle().
    emptied->show();
    settle();
    EXPECT_TRUE(emptied->isHidden());

    // A bar that has tabs is left as the toolkit shows it.
    h.view->tabifyDockWidget(h.panel, variables);
    settle();
    ASSERT_EQ(visible_tab_bars(*h.view).size(), 1u);
    EXPECT_EQ(tab_texts(visible_tab_bars(*h.view).front()), (QStringList{"ELF Symbols", "Variables"}));
}

TEST(ViewArea, PressInAnotherDashboardActivatesItFirst) {
    Host h;
    DashboardDock* a = h.view->add_dashboard("A", "Dashboard 1");
    DashboardDock* b = h.view->add_dashboard("B", "Dashboard 2", false);
    h.view->splitDockWidget(a, b, Qt::Horizontal);
    InstrumentDock* inst = h.add_instrument("B", "i1");
    settle();
    // Done before the connections are made, so activations from the setup do not land in the
    // recorded order.
    h.view->set_active_dashboard("A");
    std::vector<std::pair<QString, QString>> order;
    // Both signals append to one vector, which keeps their order relative to each other. Two
    // separate spies would show that each was emitted but not which came first.
    QObject::connect(h.view, &ViewArea::dashboard_activated, [&](const QString& id) { order.emplace_back("dash", id); });
    QObject::connect(h.view, &ViewArea::instrument_activated, [&](const QString& id) { order.emplace_back("inst", id); });
    QTest::mouseClick(inst->content_widget(), Qt::LeftButton);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].first + order[0].second, "dashB");
    EXPECT_EQ(order[1].first + order[1].second, "insti1");
}

TEST(ViewArea, RelaysAreaDropsWithTheirDashboard) {
    Host h;
    h.view->add_dashboard("A", "Dashboard 1");
    h.view->add_dashboard("B", "Dashboard 2");
    QSignalSpy requested(h.view, &ViewArea::instrument_move_requested);
    // The area's signal carries the instrument, the side and the anchor but no dashboard. The view
    // adds the id of the area that sent it, so ("x", "right", "z") from B becomes ("x", "B",
    // "right", "z").
    emit h.view->dashboard_area("A")->instrument_move_dropped("x", "left", "y");
    emit h.view->dashboard_area("B")->instrument_move_dropped("x", "right", "z");  // the last drop wins
    h.view->flush_pending_relocation();
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested.at(0), QVariantList({"x", "B", "right", "z"}));
}

TEST(ViewArea, ViewsVisibleLeavesSidePanelsAlone) {
    Host h;
    DashboardDock* a = h.view->add_dashboard("A", "Dashboard 1");
    DashboardDock* b = h.view->add_dashboard("B", "Dashboard 2", false);
    h.view->set_views_visible(false);
    EXPECT_TRUE(a->isHidden());
    EXPECT_TRUE(b->isHidden());
    EXPECT_FALSE(h.panel->isHidden());
    h.view->set_views_visible(true);
    EXPECT_FALSE(a->isHidden());
}

TEST(ViewAreaBlob, CornerFlagTravelsWithTheLayout) {
    Host h;
    h.view->add_dashboard("A", "Dashboard 1");
    h.view->set_right_owns_corners(true);
    const QByteArray blob = h.view->save_state();
    // The blob is a five-byte header, the four characters KVV1 and one flag byte, followed by the
    // toolkit's own state unchanged. The length is given explicitly for the byte array.
    EXPECT_TRUE(blob.startsWith(QByteArray("KVV1\x01", 5)));
    EXPECT_EQ(blob.mid(5), h.view->saveState(0));

    h.view->set_right_owns_corners(false);
    EXPECT_EQ(h.view->corner(Qt::TopRightCorner), Qt::TopDockWidgetArea);
    EXPECT_TRUE(h.view->restore_state(blob));
    EXPECT_TRUE(h.view->right_owns_corners());
    EXPECT_EQ(h.view->corner(Qt::TopRightCorner), Qt::RightDockWidgetArea);
    EXPECT_EQ(h.view->corner(Qt::BottomRightCorner), Qt::RightDockWidgetArea);
    EXPECT_EQ(h.view->corner(Qt::TopLeftCorner), Qt::TopDockWidgetArea);

    const QByteArray bare = h.view->saveState(0);  // a workspace from before the header
    // The flag was on just before this call, so a state without a header turns it off and does not
    // leave it as it was.
    EXPECT_TRUE(h.view->restore_state(bare));
    EXPECT_FALSE(h.view->right_owns_corners());
    // A flag byte of 2 also reads as on, so the byte is not compared with 1 alone.
    EXPECT_TRUE(h.view->restore_state(QByteArray("KVV1\x02", 5) + bare));
    EXPECT_TRUE(h.view->right_owns_corners());

    EXPECT_FALSE(h.view->restore_state({}));  // legacy and empty: flag off, the toolkit refuses
    EXPECT_FALSE(h.view->right_owns_corners());
    // 4 + 1 + 7 = 12 bytes: a complete header followed by a body the toolkit cannot read. The
    // result is therefore false, yet the flag has already been taken over.
    EXPECT_FALSE(h.view->restore_state(QByteArray("KVV1\x01garbage", 12)));
    EXPECT_TRUE(h.view->right_owns_corners());  // applied before the toolkit's verdict

    h.view->set_right_owns_corners(false);
    // Four bytes carry the marker but no flag byte. This is reported by an exception and not by
    // false, and it is raised before the corners are touched, so a caller has to expect both kinds
    // of failure.
    EXPECT_THROW(h.view->restore_state("KVV1"), DockStateError);
    EXPECT_FALSE(h.view->right_owns_corners());  // nothing changed
}

TEST(ViewAreaBlob, NewDashboardsJoinTheLeftAreaWhileRightOwnsCorners) {
    Host h;
    h.view->set_right_owns_corners(true);
    DashboardDock* a = h.view->add_dashboard("A", "Dashboard 1");
    EXPECT_EQ(h.view->dockWidgetArea(a), Qt::LeftDockWidgetArea);
}

// Three dashboards, one split beside the others and a panel, with instruments
// tabbed and split in each.
void build_layout(Host& h, bool arrange) {
    // The same docks are created whether or not they are arranged, because the toolkit matches a
    // saved state to existing docks by object name and does not create missing ones.
    DashboardDock* a = h.view->add_dashboard("A", "Dashboard 1");
    DashboardDock* b = h.view->add_dashboard("B", "Dashboard 2");
    DashboardDock* c = h.view->add_dashboard("C", "Dashboard 3");
    for (const char* id : {"a1", "a2", "a3"}) h.add_instrument("A", id);
    for (const char* id : {"b1", "b2", "b3", "b4"}) h.add_instrument("B", id);
    for (const char* id : {"c1", "c2"}) h.add_instrument("C", id);
    if (!arrange) return;
    // Docks are taken out of their tab group before being placed, since a split against a tabbed
    // dock only adds another tab. Removal hides them, so each one has to be shown again
    // afterwards.
    const auto take_out = [](QMainWindow& w, std::initializer_list<QDockWidget*> docks) {
        for (QDockWidget* d : docks) w.removeDockWidget(d);
    };
    take_out(*h.view, {b, c});
    // c is split off below a while a stands alone, and b joins a as a tab afterwards. The other
    // way round, c would end up as a third tab.
    h.view->splitDockWidget(a, c, Qt::Vertical);
    h.view->tabifyDockWidget(a, b);
    for (QDockWidget* d : {static_cast<QDockWidget*>(b), static_cast<QDockWidget*>(c)}) d->show();
    b->raise();
    // b stands for the tab group it shares with a, so the group and c below it are asked for
    // heights in the ratio 500 to 250.
    h.view->resizeDocks({b, c}, {500, 250}, Qt::Vertical);
    h.view->resizeDocks({h.panel}, {250}, Qt::Horizontal);

    DashboardArea* area_a = h.view->dashboard_area("A");
    take_out(*area_a, {area_a->dock("a2"), area_a->dock("a3")});
    // Gives a1 on the left, with a3 above a2 on the right.
    area_a->splitDockWidget(area_a->dock("a1"), area_a->dock("a3"), Qt::Horizontal);
    area_a->splitDockWidget(area_a->dock("a3"), area_a->dock("a2"), Qt::Vertical);
    area_a->dock("a2")->show();
    area_a->dock("a3")->show();

    DashboardArea* area_b = h.view->dashboard_area("B");
    // b1 and b3 stay tabbed where they were, while b4 and b2 form a second group in the bottom
    // area with b2 in front.
    take_out(*area_b, {area_b->dock("b2"), area_b->dock("b4")});
    area_b->addDockWidget(Qt::BottomDockWidgetArea, area_b->dock("b4"));
    area_b->tabifyDockWidget(area_b->dock("b4"), area_b->dock("b2"));
    area_b->dock("b4")->show();
    area_b->dock("b2")->show();
    area_b->dock("b2")->raise();
    area_b->resizeDocks({area_b->dock("b1"), area_b->dock("b2")}, {120, 300}, Qt::Vertical);

    DashboardArea* area_c = h.view->dashboard_area("C");
    take_out(*area_c, {area_c->dock("c2")});
    area_c->splitDockWidget(area_c->dock("c1"), area_c->dock("c2"), Qt::Horizontal);
    area_c->dock("c2")->show();
}

// Gathers the outer docks and those inside each dashboard into one value, passing the same view
// with every call, so a single comparison covers both docking levels.
LayoutSnapshot snapshot(Host& h) {
    LayoutSnapshot snap;
    add_docks(*h.view, snap, h.view);
    for (const QString& id : h.view->dashboard_ids()) add_docks(*h.view->dashboard_area(id), snap, h.view);
    return snap;
}

// The view's own blob covers the outer level only, so each dashboard's inner layout is saved
// separately under its id. restore_layout takes both parts.
std::map<QString, QByteArray> area_states(Host& h) {
    std::map<QString, QByteArray> out;
    for (const QString& id : h.view->dashboard_ids()) out[id] = h.view->dashboard_area(id)->save_state();
    return out;
}

TEST(ViewAreaBlob, RoundTripRestoresDockGeometryAndTabGroups) {
    QByteArray blob;
    std::map<QString, QByteArray> areas;
    LayoutSnapshot saved;
    {
        // This host is destroyed at the end of the block, so the second one can rebuild the layout
        // only from the saved bytes.
        Host first;
        build_layout(first, true);
        first.view->set_right_owns_corners(true);
        settle(8);
        saved = snapshot(first);
        blob = first.view->save_state();
        areas = area_states(first);
    }
    // Guards against an empty comparison: without tab groups in the saved layout, matching groups
    // later would prove little.
    ASSERT_GE(saved.groups.size(), 2u);

    Host second;
    build_layout(second, false);
    settle(8);
    ASSERT_NE(snapshot(second), saved);  // the default arrangement differs
    EXPECT_TRUE(restore_layout(*second.view, blob, areas));
    settle(8);
    EXPECT_TRUE(second.view->right_owns_corners());
    const LayoutSnapshot restored = snapshot(second);
    EXPECT_EQ(restored.groups, saved.groups);
    EXPECT_EQ(restored.geometry, saved.geometry);
}

TEST(ViewAreaBlob, RestoreIsAppliedAgainOnTheNextTurn) {
    QByteArray blob;
    std::map<QString, QByteArray> areas;
    LayoutSnapshot saved;
    Host h;
    build_layout(h, true);
    settle(8);
    saved = snapshot(h);
    blob = h.view->save_state();
    areas = area_states(h);

    EXPECT_TRUE(restore_layout(*h.view, blob, areas));
    // Disturbed in the same turn, the layout comes back on the next one.
    DashboardArea* area_c = h.view->dashboard_area("C");
    // Both levels are disturbed: the split inside C turns into tabs and C itself is taken out of
    // the view. No event loop turn passes between the restore and this, so the match after
    // settle() must come from the second application.
    area_c->tabifyDockWidget(area_c->dock("c1"), area_c->dock("c2"));
    h.view->removeDockWidget(h.view->dashboard_dock("C"));
    settle(8);
    EXPECT_EQ(snapshot(h), saved);

    // The outer blob's header error passes through restore_layout as an exception and is not
    // turned into a false result.
    EXPECT_THROW(restore_layout(*h.view, "KVV1", areas), DockStateError);
}

}  // namespace
}  // namespace kelvara::ui
