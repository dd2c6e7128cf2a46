// An instrument's tab dragged through a real X server as a user drags it: the
// pressed tab slides along its row first (the toolkit reorders the row under
// the pointer), then goes up onto another dashboard's tab, which raises that
// dashboard, and down into it. The instrument that moves is the one whose tab
// was pressed. Runs on an X display (the Xvfb-backed ctest entry provides
// one); skipped elsewhere.
#include "support/event_pump.h"
#include "ui/dashboard/dashboard_area.h"
#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/view_area.h"

#include <QProcess>
#include <QTabBar>

#include "real_x_input.h"

namespace kelvara::ui {
namespace {

using namespace std::chrono_literals;

// The visible tab bar under `parent` (direct children only) with a tab titled
// `title`, and that tab's index.
std::pair<QTabBar*, int> tab_titled(QWidget* parent, const QString& title) {
    for (QTabBar* bar : parent->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (int i = 0; bar->isVisible() && i < bar->count(); ++i) {
            if (title_matches(title, bar->tabText(i))) return {bar, i};
        }
    }
    return {nullptr, -1};
}

TEST(RealXTabDrag, ATabSlidAlongItsRowThenIntoAnotherDashboardMovesTheInstrumentPressed) {
    KELVARA_REQUIRE_REAL_X(xdotool);
    window_fixture::OwnWindow w;
    ASSERT_TRUE(real_x::show_on_default_layout(w, {1400, 900}));
    const std::string home = *w->active_dashboard_id();
    const std::string other = w->dashboard_commands().on_new_dashboard().toStdString();
    const std::string plot = w->new_instrument("plot", "Plot 2", other).record.id;
    const std::string fft = w->new_instrument("fft", "FFT 1", other).record.id;
    const std::string copy = w->new_instrument("plot", "Plot 2 (copy)", other).record.id;
    ViewArea* view = w->view_area();
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !view->tab_title_sync_pending(); }));
    QTest::qWait(400);

    DashboardArea* area = view->dashboard_area(QString::fromStdString(other));
    ASSERT_NE(area, nullptr);
    const auto [row, pressed] = tab_titled(area, QStringLiteral("Plot 2 (copy)"));
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 3);
    ASSERT_EQ(pressed, 2);
    const auto [dashboards, home_tab] = tab_titled(view, QStringLiteral("Dashboard 1"));
    ASSERT_NE(dashboards, nullptr);

    const QPoint from = row->mapToGlobal(row->tabRect(pressed).center());
    const QPoint along = row->mapToGlobal(row->tabRect(0).center());
    const QPoint onto = dashboards->mapToGlobal(dashboards->tabRect(home_tab).center());
    using real_x::xy;
    QStringList args{"mousemove", "--sync"};
    args << xy(from) << "mousedown" << "1" << "sleep" << "0.3";
    for (int step = 1; step <= 6; ++step) {
        args << "mousemove" << xy(from + (along - from) * step / 6) << "sleep" << "0.1";
    }
    args << "sleep" << "0.3" << "mousemove" << xy(onto) << "sleep" << "0.4" << "mousemove" << xy(onto + QPoint(4, 2))
         << "sleep" << "1.2";  // the hover raises Dashboard 1
    const QPoint into = view->mapToGlobal(view->rect().center());
    args << "mousemove" << xy(into) << "sleep" << "0.4" << "mousemove" << xy(into + QPoint(6, 6)) << "sleep" << "0.4"
         << "mouseup" << "1";
    QProcess drag;
    drag.start(xdotool, args);
    ASSERT_TRUE(drag.waitForStarted());
    const auto dashboard_of = [&](const std::string& id) { return w->instruments().find(id)->record.dashboard_id; };
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return dashboard_of(copy) == home; }, 15s))
        << "the pressed instrument moved into Dashboard 1";
    kelvara::testing::pump_until([&] { return drag.state() == QProcess::NotRunning; }, 10s);
    kelvara::testing::pump_until([] { return false; }, 300ms);
    EXPECT_EQ(dashboard_of(fft), other) << "FFT 1 stays where it was";
    EXPECT_EQ(dashboard_of(plot), other);
    w->close();
}

}  // namespace
}  // namespace kelvara::ui
