// Side-panel tabs clicked through a real X server: the clicks come from the
// server's test extension (xdotool), found by the toolkit's own hit test as
// a user's are, not handed to a tab bar object. Runs on an X display (the
// Xvfb-backed ctest entry provides one); skipped elsewhere.
#include "support/event_pump.h"
#include "ui/dashboard/dock_helpers.h"
#include "ui/dashboard/view_area.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using namespace std::chrono_literals;

// The shown shared bar that has a tab titled `title`, and that tab's index.
std::pair<QTabBar*, int> shown_tab(ViewArea& view, const QString& title) {
    for (QTabBar* bar : view.findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!bar->isVisible()) continue;
        for (int i = 0; i < bar->count(); ++i) {
            if (title_matches(title, bar->tabText(i))) return {bar, i};
        }
    }
    return {nullptr, -1};
}

TEST(RealXSidePanelTabs, ClickedTabsRaiseTheirPanels) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs an X display (the ui.real_x ctest entry starts one)";
    }
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    const auto click = [&](QPoint global) {
        return QProcess::execute(xdotool, {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                           QString::number(global.x()), QString::number(global.y()),
                                           QStringLiteral("click"), QStringLiteral("1")});
    };
    // Whether a stale bar is left over the strip depends on the order of a
    // hash of the toolkit's: several windows give it several chances.
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(::testing::Message() << "window " << attempt);
        window_fixture::OwnWindow w;
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
        w->on_reset_layout();  // the layout of a first start
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return !w->view_area()->tab_title_sync_pending(); }));
        QTest::qWait(200);
        for (const char* title : {"Variables", "Workspace Explorer", "Analysis", "ELF Symbols"}) {
            const auto [bar, index] = shown_tab(*w->view_area(), QString::fromLatin1(title));
            ASSERT_NE(bar, nullptr) << title;
            const QRect tab = bar->tabRect(index);
            ASSERT_EQ(click(bar->mapToGlobal(QPoint(tab.left() + tab.width() / 3, tab.center().y()))), 0);
            EXPECT_TRUE(kelvara::testing::pump_until([&] { return bar->currentIndex() == index; }, 3s))
                << title << " is not in front";
        }
    }
}

}  // namespace
}  // namespace kelvara::ui
