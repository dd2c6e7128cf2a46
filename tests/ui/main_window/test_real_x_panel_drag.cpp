// Side panels' tabs dragged through a real X server: the press, moves and
// release come from the server's test extension (xdotool) and the program's
// own panel drag runs in the toolkit's drag loop. A tab of the shared strip
// dragged to the window's right rim becomes a full-height right column; a
// lone panel's own tab dragged into a dashboard's middle becomes a further tab
// there. Runs on an X display (the Xvfb-backed ctest entry provides one);
// skipped elsewhere.
#include "support/event_pump.h"
#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/dock_tabs.h"
#include "ui/dashboard/view_area.h"

#include <QProcess>
#include <QTabBar>

#include "real_x_input.h"

namespace kelvara::ui {
namespace {

using namespace std::chrono_literals;

// Runs one press-move-release gesture from `from` to `to` (global points).
void drag_with_xdotool(const QString& xdotool, QPoint from, QPoint to, QProcess& drag) {
    using real_x::xy;
    QStringList args{"mousemove", "--sync"};
    args << xy(from) << "mousedown" << "1" << "sleep" << "0.3" << "mousemove" << xy(from + QPoint(0, 60)) << "sleep"
         << "0.3" << "mousemove" << xy(to - QPoint(30, 0)) << "sleep" << "0.3" << "mousemove" << xy(to) << "sleep"
         << "0.4" << "mouseup" << "1";
    drag.start(xdotool, args);
}

TEST(RealXPanelDrag, APanelTabDraggedToTheRightRimBecomesARightColumn) {
    KELVARA_REQUIRE_REAL_X(xdotool);
    window_fixture::OwnWindow w;
    ASSERT_TRUE(real_x::show_on_default_layout(w, {1400, 900}));
    ViewArea* view = w->view_area();
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !view->tab_title_sync_pending(); }));
    QTest::qWait(300);

    QDockWidget* elf = w->findChild<QDockWidget*>(QStringLiteral("elf_symbols_dock"));
    ASSERT_NE(elf, nullptr);
    QTabBar* bar = nullptr;
    int index = -1;
    for (QTabBar* b : view->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (int i = 0; b->isVisible() && i < b->count(); ++i) {
            if (title_matches(elf->windowTitle(), b->tabText(i))) {
                bar = b;
                index = i;
            }
        }
    }
    ASSERT_NE(bar, nullptr);
    const QPoint from = bar->mapToGlobal(bar->tabRect(index).center());
    const QPoint to = view->mapToGlobal(QPoint(view->width() - 20, view->height() / 2));

    QProcess drag;
    drag_with_xdotool(xdotool, from, to, drag);
    ASSERT_TRUE(drag.waitForStarted());
    EXPECT_TRUE(kelvara::testing::pump_until(
        [&] { return view->dockWidgetArea(elf) == Qt::RightDockWidgetArea && view->right_owns_corners(); }, 10s))
        << "the panel is the right column";
    kelvara::testing::pump_until([&] { return drag.state() == QProcess::NotRunning; }, 5s);
    w->close();
}

TEST(RealXPanelDrag, ALonePanelsOwnTabDraggedIntoADashboardBecomesItsTab) {
    KELVARA_REQUIRE_REAL_X(xdotool);
    window_fixture::OwnWindow w;
    ASSERT_TRUE(real_x::show_on_default_layout(w, {1400, 900}));
    ViewArea* view = w->view_area();
    QDockWidget* log_dock = w->findChild<QDockWidget*>(QStringLiteral("log_dock"));
    ASSERT_NE(log_dock, nullptr);
    log_dock->show();
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !view->tab_title_sync_pending(); }));
    QTest::qWait(300);
    TabTitleController* title = tab_title_of(log_dock);
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(title->bar_installed());
    QDockWidget* dash = view->dashboard_dock(view->dashboard_ids().front());
    ASSERT_NE(dash, nullptr);

    DockTabBar* bar = title->tab_bar();
    const QPoint from = bar->mapToGlobal(bar->tabRect(0).center());
    const QPoint to = dash->mapToGlobal(dash->rect().center());
    QProcess drag;
    drag_with_xdotool(xdotool, from, to, drag);
    ASSERT_TRUE(drag.waitForStarted());
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return view->tabifiedDockWidgets(dash).contains(log_dock); }, 10s))
        << "the panel is a tab of the dashboard's group";
    kelvara::testing::pump_until([&] { return drag.state() == QProcess::NotRunning; }, 5s);
    w->close();
}

}  // namespace
}  // namespace kelvara::ui
