// The window's own frame under a real window manager (openbox) on an X
// display, driven by the server's test extension (xdotool): what a user's
// double-click on the title bar does where the window manager takes part.
// Runs on the ctest entry that starts a window manager; skipped elsewhere.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "core/variables/channel_registry.h"
#include "support/event_pump.h"
#include "ui/chrome/window_chrome.h"
#include "ui/dialogs/variables/calc_variable.h"
#include "ui/main_window/view/layout_settle.h"
#include "ui/main_window/workspace/workspace_document.h"
#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using namespace std::chrono_literals;

class RealXWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X display (the ui.real_x_window_manager ctest entry starts one)";
        }
        if (qEnvironmentVariableIsEmpty("KELVARA_TEST_WINDOW_MANAGER")) {
            GTEST_SKIP() << "needs a window manager on the display (openbox is not installed)";
        }
        xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool_.isEmpty()) GTEST_SKIP() << "xdotool is not installed";
        w_ = std::make_unique<window_fixture::OwnWindow>();
        window().resize(1100, 700);
        window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return window().isActiveWindow(); }, 3s));
    }

    MainWindow& window() { return *w_->window; }

    int xdotool(QStringList args) { return QProcess::execute(xdotool_, args); }
    // Moves the pointer and waits until the application sees it there
    // (xdotool's own --sync waits for a motion, which never comes when the
    // pointer is there already).
    int move_to(QPoint global) {
        if (int rc = xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
            rc != 0) {
            return rc;
        }
        return kelvara::testing::pump_until([&] { return QCursor::pos() == global; }, 3s) ? 0 : -1;
    }
    // A user's double-click: two clicks of the left button 80 ms apart, well
    // inside the double-click interval.
    int double_click_at(QPoint global) {
        if (int rc = move_to(global); rc != 0) return rc;
        return xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                        QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    }
    // A point of the title bar's caption, away from the logo and the buttons.
    QPoint caption_point() {
        AppTitleBar* bar = window().title_bar();
        return bar->mapToGlobal(QPoint(bar->width() / 3, bar->height() / 2));
    }

    QString xdotool_;
    std::unique_ptr<window_fixture::OwnWindow> w_;
};

TEST_F(RealXWindowManager, DoubleClickOnTheTitleBarMaximisesAndRestores) {
    AppTitleBar* bar = window().title_bar();
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(window().isMaximized());
    ASSERT_EQ(double_click_at(caption_point()), 0);
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return window().isMaximized(); }, 3s));
    EXPECT_EQ(bar->max_button()->kind(), "restore");
    // The state can change before the window manager's new geometry arrives:
    // the caption is aimed at once the window fills the screen.
    const QRect screen = window().screen()->availableGeometry();
    EXPECT_TRUE(kelvara::testing::pump_until(
        [&] { return window().frameGeometry().width() >= screen.width() && bar->width() >= screen.width() - 2; }, 3s));

    ASSERT_EQ(double_click_at(caption_point()), 0);
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return !window().isMaximized(); }, 3s));
    EXPECT_EQ(bar->max_button()->kind(), "max");
}

// A maximise and restore by the title bar gives the side panels and the Log
// back the sizes they had and is no edit of the workspace.
TEST_F(RealXWindowManager, MaximiseAndRestoreKeepThePanelSizesAndLeaveTheWorkspaceClean) {
    window().on_reset_layout();                // the layout of a first start: the panels left, the dashboard right
    QDockWidget* side = window().panels()[0];  // ELF Symbols, heading the left column
    QDockWidget* log = window().panels()[4];
    log->toggleViewAction()->trigger();  // View ▸ Panels ▸ Log
    WorkspaceDocument& document = window().document();
    const auto settled = [&] { return !document.layout_check_pending() && !LayoutSettle::pending(window()); };
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return log->isVisible() && log->height() > 100 && settled(); }, 3s))
        << "Log " << (log->isVisible() ? "shown, " : "hidden, ") << log->height() << " tall; side panel "
        << side->width() << " wide";
    document.set_modified(false);
    ASSERT_TRUE(kelvara::testing::pump_until(settled, 3s));
    const QSize normal = window().size();
    const int side_width = side->width();
    const int log_height = log->height();

    ASSERT_EQ(double_click_at(caption_point()), 0);
    const QRect screen = window().screen()->availableGeometry();
    ASSERT_TRUE(kelvara::testing::pump_until(
        [&] { return window().isMaximized() && window().width() >= screen.width() && settled(); }, 3s));
    EXPECT_FALSE(window().isWindowModified()) << "maximised";
    EXPECT_LE(std::abs(side->width() - side_width), 2) << "the dashboards take the room, not the side panel";

    ASSERT_EQ(double_click_at(caption_point()), 0);
    const auto restored = [&] {
        return !window().isMaximized() && window().size() == normal && settled() &&
               std::abs(side->width() - side_width) <= 2 && std::abs(log->height() - log_height) <= 2;
    };
    EXPECT_TRUE(kelvara::testing::pump_until(restored, 3s))
        << "side panel " << side_width << " -> " << side->width() << " wide, Log " << log_height << " -> "
        << log->height() << " tall, window " << window().width() << "x" << window().height() << " (was "
        << normal.width() << "x" << normal.height() << ")";
    EXPECT_FALSE(window().isWindowModified()) << "restored";
}

// A drag on the caption still hands the window to the window manager's move.
TEST_F(RealXWindowManager, DraggingTheTitleBarMovesTheWindow) {
    const QPoint before = window().frameGeometry().topLeft();
    const QPoint from = caption_point();
    ASSERT_EQ(move_to(from), 0);
    ASSERT_EQ(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}), 0);
    for (int step = 1; step <= 6; ++step) {
        ASSERT_EQ(move_to(from + QPoint(15 * step, 10 * step)), 0);
    }
    ASSERT_EQ(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}), 0);
    EXPECT_TRUE(kelvara::testing::pump_until(
        [&] { return (window().frameGeometry().topLeft() - before).manhattanLength() >= 60; }, 3s))
        << "moved from " << before.x() << "," << before.y() << " to " << window().frameGeometry().x() << ","
        << window().frameGeometry().y();
}

// A workspace saved from a maximised window, opened into a maximised window
// (as at a restart): the content fills the window, not the normal size.
TEST_F(RealXWindowManager, AMaximisedWorkspaceOpensIntoAMaximisedWindowFilled) {
    window().showMaximized();
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return window().isMaximized(); }, 3s));
    const QSize screen = window().screen()->availableSize();
    ASSERT_TRUE(
        kelvara::testing::pump_until([&] { return window().width() > 1100 && !LayoutSettle::pending(window()); }, 5s));
    const QSize maximised = window().size();
    const Workspace saved = window().capture_workspace();

    window().apply_workspace(saved);
    const auto filled = [&] {
        return window().isMaximized() && window().size() == maximised &&
               window().centralWidget()->width() >= maximised.width() - 2 && !LayoutSettle::pending(window());
    };
    EXPECT_TRUE(kelvara::testing::pump_until(filled, 5s))
        << "window " << window().width() << "x" << window().height() << ", content "
        << window().centralWidget()->width() << " wide, " << (window().isMaximized() ? "" : "not ") << "maximised (was "
        << maximised.width() << "x" << maximised.height() << ") on a screen of " << screen.width() << "x"
        << screen.height();
}

// The calculated-variable editor's "Add stage" menu drops from its button.
TEST_F(RealXWindowManager, TheAddStageMenuOpensUnderItsButton) {
    ChannelRegistry& registry = w_->registry();
    CalcVariableDialog dialog(registry, &window());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return dialog.isActiveWindow(); }, 3s));
    QPushButton* button = dialog.add_stage_button();
    // The window manager may still place the dialog after it is exposed: the
    // pointer follows the button until the button is what lies under it.
    ASSERT_TRUE(kelvara::testing::pump_until(
        [&] {
            const QPoint at = button->mapToGlobal(button->rect().center());
            if (QCursor::pos() != at && move_to(at) != 0) return false;
            return QApplication::widgetAt(at) == button && button->underMouse();
        },
        3s))
        << "the pointer never rested on the button";
    // The button's menu runs a loop of its own: it is looked at, and closed,
    // from inside that loop.
    QRect menu;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!button->menu()->isVisible()) return;
        menu = button->menu()->geometry();
        button->menu()->close();
        watch.stop();
    });
    watch.start();
    ASSERT_EQ(xdotool({QStringLiteral("click"), QStringLiteral("1")}), 0);
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !menu.isNull(); }, 3s)) << "the menu did not open";
    const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_LE(std::abs(menu.left() - shown.left()), 2)
        << "menu at " << menu.x() << "," << menu.y() << ", button at " << shown.x() << "," << shown.y();
    EXPECT_TRUE(std::abs(menu.top() - shown.bottom() - 1) <= 2 || std::abs(menu.bottom() + 1 - shown.top()) <= 2)
        << "menu at " << menu.x() << "," << menu.y() << ", button at " << shown.x() << "," << shown.y();
}

}  // namespace
}  // namespace kelvara::ui
