// Dragging side panels and dashboards: the drop targets over the view area
// (rim bands, sides and middles of outer docks), the preview band, and the
// placements a recorded drop makes one turn after the drag. Drags run through
// the drag-runner seam with synthetic drag events.
#include "dock_test_support.h"
#include "ui/common/dnd.h"
#include "ui/dashboard/panel_drag.h"
#include "ui/dashboard/view_area.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDrag>
#include <QLabel>
#include <QRubberBand>
#include <QSignalSpy>
#include <QTest>

namespace kelvara::ui {
namespace {

using namespace test_support;

// Puts a ViewArea into a main window, plays panel drags over it and checks where the docks end up.
// Two tests ask the drop controller directly which zone, anchor and preview belong to a point. The
// fixture tests run whole drags: through() supplies the runner, start_panel_drag starts the drag,
// and settle gives the recorded drop time to be placed. The last test hands events to the
// controller itself and flushes the drop by hand. Dock geometry means something only after
// Host::show, so measuring comes after it.
struct Host {
    Host(QSize size = {1200, 800}) {
        view = new ViewArea;
        // The main window takes ownership of the view, so the raw view pointer stays valid as long
        // as the Host does and must not be deleted separately.
        window.setCentralWidget(view);
        window.resize(size);
    }
    QDockWidget* panel(const QString& name, const QString& title, Qt::DockWidgetArea where) {
        auto* dock = new QDockWidget(title, view);
        // The object name is the panel's identity here: a drag payload names the dock by it, and
        // names() lists docks by it, so it must be unique within the view.
        dock->setObjectName(name);
        dock->setWidget(new QLabel(title));
        // Floating is left out, so a panel can be moved but not detached into a window of its own.
        dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
        view->addDockWidget(where, dock);
        return dock;
    }
    void show() {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Docks get their final sizes in layout passes that run from the event loop, so geometry
        // read before this may be out of date.
        settle(6);
    }
    QRect g(QDockWidget* d) const { return d->geometry(); }
    PanelDropController& drops() const { return *view->panel_drops(); }

    QMainWindow window;
    ViewArea* view = nullptr;
};

QStringList names(const QList<QDockWidget*>& docks) {
    QStringList out;
    for (const QDockWidget* d : docks) out << d->objectName();
    // Sorting makes the comparisons independent of the order of the tabs.
    out.sort();
    return out;
}

// A runner that moves the drag over `points` (view-area coordinates), each
// event sent to the widget under the point, then drops at the last one
// unless `drop` is false (cancelled with Escape).
DragRunner through(ViewArea* view, std::vector<QPoint> points, bool drop = true,
                   std::function<void()> during = {}) {
    // The points and the callback are captured by value, because the runner is called after
    // through() has returned. The view is only a pointer and must outlive the drag.
    return [view, points, drop, during](QDrag& drag) {
        bool accepted = false;
        QWidget* entered = nullptr;
        for (const QPoint& p : points) {
            QWidget* w = view->childAt(p);
            // childAt returns null where no child covers the point; the view itself then receives
            // the event.
            if (!w) w = view;
            const QPoint local = w->mapFrom(view, p);
            // Leave and enter are sent only when the widget under the point changes, as in a real
            // drag. A path over A, A, B gives enter A, move, move, leave A, enter B, move.
            if (w != entered) {
                if (entered) send_drag(entered, QEvent::DragLeave, {}, drag.mimeData());
                send_drag(w, QEvent::DragEnter, local, drag.mimeData());
                entered = w;
            }
            accepted = send_drag(w, QEvent::DragMove, local, drag.mimeData());
        }
        // The callback runs after the last move and before the drop or leave, the one moment when
        // the preview and the in-progress state can be observed.
        if (during) during();
        // Without points no widget was entered, and points.back() below would be undefined on an
        // empty vector.
        if (!entered) return Qt::IgnoreAction;
        if (!drop) {
            send_drag(entered, QEvent::DragLeave, {}, drag.mimeData());
            return Qt::IgnoreAction;
        }
        QDropEvent e(QPointF(entered->mapFrom(view, points.back())), Qt::MoveAction, drag.mimeData(), Qt::LeftButton,
                     Qt::NoModifier);
        QCoreApplication::sendEvent(entered, &e);
        accepted = e.isAccepted();
        return accepted ? Qt::MoveAction : Qt::IgnoreAction;
    };
}

TEST(PanelDropTargets, RimBandsSidesAndMiddles) {
    Host h;
    QDockWidget* elf = h.panel("elf_symbols_dock", "ELF Symbols", Qt::LeftDockWidgetArea);
    DashboardDock* dash = h.view->add_dashboard("A", "Dashboard 1");
    h.show();
    // The fixed width puts the dashboard's left edge at about 150, inside the 180-pixel left band.
    // That lets x = 180 still count as the rim while x = 181 already belongs to the dashboard's
    // left side.
    elf->setFixedWidth(150);
    settle(6);
    const QRect a = h.g(dash);
    ASSERT_GT(a.left(), 140);
    ASSERT_LT(a.left(), 180);
    // The log panel is only the thing being dragged. It is hidden so that it takes no room and the
    // rectangle measured for the dashboard still holds.
    QDockWidget* log_panel = h.panel("log_dock", "Log", Qt::BottomDockWidgetArea);
    log_panel->hide();
    settle();
    // A null anchor means the rim of the whole area. Rim previews cover a quarter of it, 1200 / 4
    // = 300 wide or 800 / 4 = 200 high; side previews cover half of the anchor dock, and the tab
    // zone all of it. At (150, 30) the point is five sixths of the way across the left band but a
    // smaller share into the top band, so the top wins.
    struct Case {
        const char* name;
        QPoint at;
        const char* zone;
        QDockWidget* anchor;
        QRect preview;
    } cases[] = {
        {"inside the 180-pixel left band", {180, 400}, "left", nullptr, {0, 0, 300, 800}},
        {"just past it: the dashboard's left side", {181, 400}, "left", dash, {a.left(), a.top(), a.width() / 2, a.height()}},
        {"both left and top bands: the proportionally nearer", {150, 30}, "top", nullptr, {0, 0, 1200, 200}},
        {"the middle of a dashboard", {700, 400}, "tab", dash, a},
        {"right band, preview the whole height", {1100, 400}, "right", nullptr, {900, 0, 300, 800}},
        {"bottom band", {700, 780}, "bottom", nullptr, {0, 600, 1200, 200}},
        {"the dashboard's top side below the rim", {700, 100}, "top", dash, {a.left(), a.top(), a.width(), a.height() / 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = h.drops().target(log_panel, c.at);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->zone, QString::fromLatin1(c.zone));
        EXPECT_EQ(t->anchor.data(), c.anchor);
        EXPECT_EQ(t->preview, c.preview);
    }
    // Valid x positions run from 0 to 1199, so -1 and 1200 are the first points outside on either
    // side.
    EXPECT_FALSE(h.drops().target(log_panel, {-1, 400}).has_value());
    EXPECT_FALSE(h.drops().target(log_panel, {1200, 400}).has_value());
}

TEST(PanelDropTargets, SmallAreaBandsAndADockTouchingTheEdge) {
    Host h({200, 150});
    DashboardDock* dash = h.view->add_dashboard("A", "Dashboard 1");
    QDockWidget* log_panel = h.panel("log_dock", "Log", Qt::BottomDockWidgetArea);
    h.show();
    log_panel->hide();
    settle();
    // The probe points assume exactly this size; a window forced larger by its contents would move
    // the bands and make the results meaningless.
    ASSERT_EQ(h.view->size(), QSize(200, 150));
    EXPECT_EQ(h.drops().target(log_panel, {40, 75})->anchor.data(), nullptr);
    // Past the 40-pixel band, over a dashboard at the window's left edge: its
    // left side is the rim.
    const auto t = h.drops().target(log_panel, {45, 75});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->zone, "left");
    EXPECT_EQ(t->anchor.data(), nullptr);
    // At x = 100 the point is in the middle of the dashboard, so the anchor is the dashboard again
    // and not the rim.
    EXPECT_EQ(h.drops().target(log_panel, {100, 75})->anchor.data(), dash);
}

// Starting layout for the drag tests: three panels tabbed together on the left, and dashboard A
// above dashboard B on the right.
class PanelDrags : public ::testing::Test {
protected:
    void SetUp() override {
        elf = h.panel("elf_symbols_dock", "ELF Symbols", Qt::LeftDockWidgetArea);
        explorer = h.panel("workspace_explorer_dock", "Workspace Explorer", Qt::LeftDockWidgetArea);
        variables = h.panel("variables_dock", "Variables", Qt::LeftDockWidgetArea);
        h.view->tabifyDockWidget(elf, explorer);
        h.view->tabifyDockWidget(elf, variables);
        dash_a = h.view->add_dashboard("A", "Dashboard 1");
        dash_b = h.view->add_dashboard("B", "Dashboard 2", false);
        h.view->removeDockWidget(dash_b);
        h.view->splitDockWidget(dash_a, dash_b, Qt::Vertical);
        // removeDockWidget also hides the dock, so after the split has put it back it must be
        // shown explicitly.
        dash_b->show();
        h.show();
        // Raising elf fixes which of the three tabs is in front, so its geometry is the current
        // one when a test begins.
        elf->raise();
        settle(6);
    }
    void drag(QDockWidget* dock, std::vector<QPoint> points, bool drop = true, std::function<void()> during = {}) {
        // The runner must be in place before the drag starts, and it is removed again at the end
        // of this call. The settle before that covers the placement, which happens only after the
        // drag has returned.
        const ScopedDragRunner runner(through(h.view, std::move(points), drop, std::move(during)));
        start_panel_drag(h.view, dock);
        settle(6);
    }

    Host h;
    QDockWidget* elf = nullptr;
    QDockWidget* explorer = nullptr;
    QDockWidget* variables = nullptr;
    DashboardDock* dash_a = nullptr;
    DashboardDock* dash_b = nullptr;
};

TEST_F(PanelDrags, MiddleOfADashboardTabsThePanelBesideIt) {
    QSignalSpy changed(h.view, &ViewArea::layout_changed);
    const QPoint middle = h.g(dash_a).center();
    drag(variables, {middle + QPoint(5, 5), middle});
    // tabifiedDockWidgets leaves out the dock it is asked about, so a group of two gives a single
    // name. The panel has left its old group, where elf and explorer remain.
    EXPECT_EQ(names(h.view->tabifiedDockWidgets(dash_a)), QStringList{"variables_dock"});
    EXPECT_EQ(names(h.view->tabifiedDockWidgets(elf)), QStringList{"workspace_explorer_dock"});
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_FALSE(h.drops().preview()->isVisible());
    EXPECT_FALSE(h.drops().in_progress());
}

TEST_F(PanelDrags, TheFirstRightRimDropMovesTheDashboardsLeftAndGivesAFullHeightColumn) {
    const QRect view = h.view->rect();
    drag(elf, {QPoint(view.right() - 10, view.center().y())});
    // Owning the right-hand corners is what lets the right column run from y = 0 to the bottom of
    // the view, past any top or bottom docks.
    EXPECT_TRUE(h.view->right_owns_corners());
    EXPECT_EQ(h.view->dockWidgetArea(elf), Qt::RightDockWidgetArea);
    // The dashboards began in the right area. They move to the left one so that the dropped panel
    // has the right side to itself.
    EXPECT_EQ(h.view->dockWidgetArea(dash_a), Qt::LeftDockWidgetArea);
    EXPECT_EQ(h.view->dockWidgetArea(dash_b), Qt::LeftDockWidgetArea);
    // The tolerance of 12 pixels leaves room for the separator between two docks; a larger gap
    // would mean that they are no longer stacked directly.
    EXPECT_LE(std::abs(h.g(dash_b).top() - h.g(dash_a).bottom()), 12) << "the dashboards keep their column";
    EXPECT_EQ(h.g(elf).top(), 0);
    EXPECT_EQ(h.g(elf).bottom(), view.bottom());
    EXPECT_EQ(names(h.view->tabifiedDockWidgets(explorer)), QStringList{"variables_dock"});

    // A second right-rim drop only adds another column.
    drag(explorer, {QPoint(view.right() - 10, view.center().y())});
    EXPECT_EQ(h.view->dockWidgetArea(explorer), Qt::RightDockWidgetArea);
    EXPECT_EQ(h.view->dockWidgetArea(dash_a), Qt::LeftDockWidgetArea);
    EXPECT_LT(h.g(elf).right(), h.g(explorer).left());
}

TEST_F(PanelDrags, ALeftRimDropGoesBeforeEveryLeftColumn) {
    // Two left columns first: the dashboards' column joins the left area.
    const QRect view = h.view->rect();
    drag(variables, {QPoint(view.right() - 10, view.center().y())});
    ASSERT_EQ(h.view->dockWidgetArea(dash_a), Qt::LeftDockWidgetArea);
    ASSERT_LT(h.g(elf).right(), h.g(dash_a).left());
    // Variables comes back from the right side, and the order from left to right must then be
    // variables, the elf group, the dashboards.
    drag(variables, {QPoint(10, view.center().y())});
    EXPECT_EQ(h.view->dockWidgetArea(variables), Qt::LeftDockWidgetArea);
    EXPECT_LT(h.g(variables).right(), h.g(elf).left());
    EXPECT_LT(h.g(elf).right(), h.g(dash_a).left());
    EXPECT_EQ(names(h.view->tabifiedDockWidgets(elf)), QStringList{"workspace_explorer_dock"});
    EXPECT_LE(std::abs(h.g(dash_b).top() - h.g(dash_a).bottom()), 12);
}

TEST_F(PanelDrags, ATabPulledOutOfItsGroupSplitsInsideTheGroupsCell) {
    // The group is widened so that a point 85 percent across it clears the left rim band: from x =
    // 0 with 400 pixels that is 340, well past 180, yet still in the group's right side zone.
    h.view->resizeDocks({elf}, {400}, Qt::Horizontal);
    explorer->raise();
    settle(6);
    const QRect cell = h.g(explorer);
    const QRect a = h.g(dash_a);
    const QPoint at(cell.left() + cell.width() * 85 / 100, cell.center().y());
    ASSERT_GT(at.x(), 180) << "outside the left rim band";
    drag(explorer, {at});
    EXPECT_EQ(names(h.view->tabifiedDockWidgets(elf)), QStringList{"variables_dock"});
    EXPECT_TRUE(h.view->tabifiedDockWidgets(explorer).isEmpty());
    // With explorer gone either remaining tab may be in front, and a tab behind another need not
    // have current geometry, so the visible one is measured.
    QDockWidget* shown = is_dock_shown(elf) ? elf : variables;
    EXPECT_LE(std::abs(h.g(explorer).left() - h.g(shown).right()), 12);
    EXPECT_LE(std::abs(h.g(shown).left() - cell.left()), 4);
    // Only the drop at the right rim moves dashboards to the left area; a split inside the group's
    // cell must leave them where they are.
    EXPECT_EQ(h.view->dockWidgetArea(dash_a), Qt::RightDockWidgetArea);
    EXPECT_EQ(h.g(dash_a).top(), a.top());
    EXPECT_EQ(h.g(dash_a).height(), a.height());
    EXPECT_LE(std::abs(h.g(dash_a).left() - a.left()), 4) << "the group's cell keeps its width";
    EXPECT_LE(std::abs(h.g(explorer).right() - cell.right()), 4);
}

TEST_F(PanelDrags, ASideOfADashboardSplitsThePanelInsideItsCell) {
    const QRect b = h.g(dash_b);
    // Ten pixels below its top edge is dashboard B's top side, so the panel goes between the two
    // dashboards: A, variables, B in one column.
    drag(variables, {QPoint(b.center().x(), b.top() + 10)});
    EXPECT_LE(std::abs(h.g(variables).top() - h.g(dash_a).bottom()), 12);
    EXPECT_LE(std::abs(h.g(dash_b).top() - h.g(variables).bottom()), 12);
    EXPECT_EQ(h.g(variables).left(), h.g(dash_b).left());
    EXPECT_EQ(names(h.view->tabifiedDockWidgets(elf)), QStringList{"workspace_explorer_dock"});
}

TEST_F(PanelDrags, CancellingOrDroppingNowhereChangesNothingAndInstrumentsNeverReact) {
    auto* area = h.view->dashboard_area("A");
    area->add_instrument("i1", "Plot 1", "plot", new QLabel("i1"));
    settle();
    // The saved state is compared as bytes, which catches layout changes that checks on single
    // docks would miss.
    const QByteArray state = h.view->save_state();
    const QPoint middle = h.g(dash_a).center();
    bool preview_shown = false;
    drag(variables, {middle}, false, [&] {
        preview_shown = h.drops().preview() && h.drops().preview()->isVisible();
        EXPECT_TRUE(h.drops().in_progress());
        // The pointer is over dashboard A, whose inner area has a drop preview of its own for
        // instruments. A panel drag must not trigger it.
        EXPECT_TRUE(!area->drop_preview() || !area->drop_preview()->isVisible()) << "no instrument feedback";
    });
    EXPECT_TRUE(preview_shown);
    EXPECT_FALSE(h.drops().preview()->isVisible());
    // A cancelled drag must leave nothing recorded, or the layout would still change on a later
    // turn of the event loop.
    EXPECT_FALSE(h.view->has_pending_relocation());
    EXPECT_EQ(h.view->save_state(), state);
}

TEST(PanelPlacement, ARecordedDropIsPlacedOnceOnFlush) {
    Host h;
    QDockWidget* elf = h.panel("elf_symbols_dock", "ELF Symbols", Qt::LeftDockWidgetArea);
    ASSERT_NE(elf, nullptr);
    DashboardDock* dash = h.view->add_dashboard("A", "Dashboard 1");
    h.show();
    // The events below hold only a pointer to the payload, so the unique_ptr must keep it alive
    // until they have been handled.
    auto data = std::unique_ptr<QMimeData>(encode_panel("elf_symbols_dock"));
    const QPoint middle = h.g(dash).center();
    // A payload naming no outer dock is not a panel drag.
    auto unknown = std::unique_ptr<QMimeData>(encode_panel("no_such_dock"));
    QDragMoveEvent foreign(middle, Qt::MoveAction, unknown.get(), Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(h.drops().handle(&foreign, middle));
    QDropEvent drop(QPointF(middle), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // handle accepts the drop but only records it. No settle runs before flush, so the pending
    // state can be seen and the placement comes from the explicit call.
    EXPECT_TRUE(h.drops().handle(&drop, middle));
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(h.drops().has_pending());
    h.drops().flush();
    // Flushing clears the record, so neither a later turn of the event loop nor a second flush can
    // place the same drop twice.
    EXPECT_FALSE(h.drops().has_pending());
    settle();
    EXPECT_EQ(names(h.view->tabifiedDockWidgets(dash)), QStringList{"elf_symbols_dock"});
    h.drops().flush();  // nothing left to place
    EXPECT_EQ(names(h.view->tabifiedDockWidgets(dash)), QStringList{"elf_symbols_dock"});
}

}  // namespace
}  // namespace kelvara::ui
