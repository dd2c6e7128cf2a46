// Tab drags in a real window: a lone side panel's tab pulled onto a
// dashboard, an instrument's tab pulled out beside its own group and onto
// another dashboard's tab, and the relocated layout surviving a save and a
// reopen. The drags run through the drag-runner seam with synthetic events.
#include "support/event_pump.h"
#include "ui/app/app_settings.h"
#include "ui/common/dnd.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/dock_tabs.h"
#include "ui/dashboard/instrument_dock.h"
#include "ui/dashboard/view_area.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "window_fixture.h"

namespace kelvara::ui {
namespace {

void send_mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
}

// Presses on `bar` at `from` and pulls the pointer well off the strip.
void pull_out(QTabBar* bar, QPoint from) {
    const QPoint to(from.x(), bar->height() + 5 * QApplication::startDragDistance());
    send_mouse(bar, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send_mouse(bar, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send_mouse(bar, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// A runner dropping the drag on `target` at `pos` (its coordinates).
DragRunner drop_on(QWidget* target, QPoint pos) {
    return [target, pos](QDrag& drag) {
        QDragEnterEvent enter(pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(pos), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted() ? Qt::MoveAction : Qt::IgnoreAction;
    };
}

struct ShownWindow {
    window_fixture::OwnWindow w;
    ShownWindow() {
        app_settings::set_minimized_panels({});
        w->resize(1400, 900);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        settle();
    }
    ~ShownWindow() { app_settings::set_minimized_panels({}); }
    void settle() {
        EXPECT_TRUE(kelvara::testing::pump_until([&] {
            if (view()->tab_title_sync_pending()) return false;
            for (const QString& id : view()->dashboard_ids()) {
                if (view()->dashboard_area(id)->tab_title_sync_pending()) return false;
            }
            return true;
        }));
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
    ViewArea* view() { return w->view_area(); }
    QString first_dashboard() { return view()->dashboard_ids().front(); }
    DashboardArea* area(const QString& id) { return view()->dashboard_area(id); }
    QDockWidget* panel(const char* name) { return w->findChild<QDockWidget*>(QString::fromLatin1(name)); }
    // The shown shared tab bar of a dashboard area.
    QTabBar* strip(DashboardArea* a) {
        for (QTabBar* bar : a->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (bar->isVisible() && bar->count() >= 2) return bar;
        }
        return nullptr;
    }
};

TEST(DockDragsWindow, ALonePanelsTabCarriesTheMinimiseButton) {
    ShownWindow s;
    QDockWidget* log_dock = s.panel("log_dock");
    ASSERT_NE(log_dock, nullptr);
    log_dock->show();
    s.settle();
    TabTitleController* title = tab_title_of(log_dock);
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(title->bar_installed());
    ASSERT_NE(title->tab_bar()->minimize_button(), nullptr);
    // Its minimise button hands it to the edge rail, once.
    title->tab_bar()->minimize_button()->click();
    s.settle();
    EXPECT_TRUE(log_dock->isHidden());
    EXPECT_EQ(app_settings::minimized_panels(), QStringList{"log_dock"});
}

// A runner moving the drag into the view area at `pos` and dropping it there,
// each event sent to the widget under the point, as the toolkit does.
DragRunner drop_in_view(ViewArea* view, QPoint pos) {
    return [view, pos](QDrag& drag) {
        QWidget* target = view->childAt(pos);
        if (!target) target = view;
        return drop_on(target, target->mapFrom(view, pos))(drag);
    };
}

// The lone Log panel's own tab pulled onto the dashboard: into its middle it
// becomes a further tab there, raised; onto a side it is split off inside the
// dashboard's cell.
TEST(DockDragsWindow, ALonePanelsTabPulledOntoADashboardMovesIt) {
    enum class Expect { Tabbed, LeftOf, Below };
    struct Case {
        const char* name;
        double fx, fy;  // drop point as fractions of the dashboard's rectangle
        Expect expect;
    } cases[] = {
        {"middle", 0.5, 0.5, Expect::Tabbed},
        {"left side", 0.12, 0.5, Expect::LeftOf},
        {"bottom side", 0.5, 0.93, Expect::Below},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownWindow s;
        s.w->on_reset_layout();
        QDockWidget* log_dock = s.panel("log_dock");
        ASSERT_NE(log_dock, nullptr);
        log_dock->show();
        s.settle();
        TabTitleController* title = tab_title_of(log_dock);
        ASSERT_NE(title, nullptr);
        ASSERT_TRUE(title->bar_installed()) << "a lone panel is named by its own one-tab bar";
        ASSERT_TRUE(is_dock_shown(log_dock));
        DashboardDock* dash = s.view()->dashboard_dock(s.first_dashboard());
        ASSERT_NE(dash, nullptr);
        const QRect before = dash->geometry();
        const QPoint at(before.left() + int(before.width() * c.fx), before.top() + int(before.height() * c.fy));
        {
            const ScopedDragRunner runner(drop_in_view(s.view(), at));
            DockTabBar* bar = title->tab_bar();
            pull_out(bar, bar->tabRect(0).center());
        }
        s.settle();
        const QRect log_rect = log_dock->geometry();
        const QRect dash_rect = dash->geometry();
        switch (c.expect) {
        case Expect::Tabbed:
            EXPECT_TRUE(s.view()->tabifiedDockWidgets(dash).contains(log_dock));
            EXPECT_TRUE(is_dock_shown(log_dock)) << "the dropped panel is the raised tab";
            EXPECT_FALSE(is_dock_shown(dash));
            EXPECT_FALSE(title->bar_installed()) << "the group's shared bar names it now";
            break;
        case Expect::LeftOf:
            EXPECT_LE(std::abs(log_rect.right() - dash_rect.left()), 12);
            EXPECT_LE(std::abs(log_rect.left() - before.left()), 4) << "inside the dashboard's former cell";
            EXPECT_EQ(log_rect.top(), dash_rect.top());
            break;
        case Expect::Below:
            EXPECT_LE(std::abs(log_rect.top() - dash_rect.bottom()), 12);
            EXPECT_EQ(log_rect.left(), dash_rect.left());
            EXPECT_EQ(log_rect.width(), dash_rect.width()) << "in the dashboard's column";
            break;
        }
        if (c.expect != Expect::Tabbed) {
            EXPECT_TRUE(s.view()->tabifiedDockWidgets(log_dock).isEmpty());
            EXPECT_TRUE(is_dock_shown(log_dock));
            EXPECT_TRUE(title->bar_installed()) << "still alone, still its own tab";
        }
    }
}

TEST(DockDragsWindow, RelocatedInstrumentsKeepTheirPlacesThroughSaveAndReopen) {
    ShownWindow s;
    const QString home = s.first_dashboard();
    DashboardArea* area = s.area(home);
    const QString plot = area->docks().front()->instrument_id();
    const QString table = QString::fromStdString(s.w->new_instrument("table", {}, home.toStdString()).record.id);
    s.settle();
    ASSERT_TRUE(area->tabifiedDockWidgets(area->dock(plot)).contains(area->dock(table)));

    // The table's tab pulled off the strip and dropped on the right of the group.
    QTabBar* bar = s.strip(area);
    ASSERT_NE(bar, nullptr);
    const int index = area->tab_index_of(bar, table);
    ASSERT_GE(index, 0);
    {
        const QRect group = area->dock(table)->geometry();
        const ScopedDragRunner runner(drop_on(area, QPoint(group.right() - 5, group.center().y())));
        pull_out(bar, bar->tabRect(index).center());
    }
    s.settle();
    EXPECT_TRUE(area->tabifiedDockWidgets(area->dock(plot)).isEmpty());
    EXPECT_LE(std::abs(area->dock(table)->geometry().left() - area->dock(plot)->geometry().right()), 12);

    // A third instrument dropped on another dashboard's outer tab moves there.
    const QString other = s.w->dashboard_commands().on_new_dashboard();
    const QString xy = QString::fromStdString(s.w->new_instrument("xy", {}, home.toStdString()).record.id);
    s.view()->set_active_dashboard(home);
    s.settle();
    QTabBar* outer = nullptr;
    int other_tab = -1;
    for (QTabBar* b : s.view()->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (int i = 0; b->isVisible() && i < b->count(); ++i) {
            if (s.view()->dashboard_for_tab(b, i) == s.view()->dashboard_dock(other)) {
                outer = b;
                other_tab = i;
            }
        }
    }
    ASSERT_NE(outer, nullptr);
    {
        const ScopedDragRunner runner(drop_on(outer, outer->tabRect(other_tab).center()));
        start_instrument_drag(area->dock(xy), s.view(), xy, "XY", "xy", area->dock(xy));
    }
    s.settle();
    EXPECT_EQ(area->dock(xy), nullptr);
    ASSERT_NE(s.area(other)->dock(xy), nullptr);

    const Workspace saved = Workspace::from_json(s.w->capture_workspace().to_json());
    ShownWindow reopened;
    reopened.w->apply_workspace(saved);
    reopened.settle();
    DashboardArea* again = reopened.area(home);
    ASSERT_NE(again, nullptr);
    reopened.view()->set_active_dashboard(home);
    reopened.settle();
    EXPECT_TRUE(again->tabifiedDockWidgets(again->dock(plot)).isEmpty());
    EXPECT_LE(std::abs(again->dock(table)->geometry().left() - again->dock(plot)->geometry().right()), 12);
    EXPECT_EQ(again->dock(xy), nullptr);
    EXPECT_NE(reopened.area(other)->dock(xy), nullptr);
}

}  // namespace
}  // namespace kelvara::ui
