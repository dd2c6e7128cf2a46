// The panel fly-out and full screen driven through a real X server: clicks,
// keys and pointer moves come from the server's test extension (xdotool), so
// the application-wide filters see them as they see a user's. Runs on an X
// display (the Xvfb-backed ctest entry provides one); skipped elsewhere.
#include "support/event_pump.h"
#include "ui/app/app_settings.h"
#include "ui/dashboard/panel_rails.h"
#include "ui/dashboard/view_area.h"
#include "ui/main_window/view/layout_settle.h"
#include "ui/main_window/view/view_modes.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include "layout_sizes.h"
#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using namespace std::chrono_literals;

// Every test gets its own window on the reset layout. A skip or a fatal failure in SetUp keeps the
// test body from running, but TearDown still runs, so it has to cope with a window that was never
// made.
class RealXViewModes : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X display (the ui.real_x ctest entry starts one)";
        }
        xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool_.isEmpty()) GTEST_SKIP() << "xdotool is not installed";
        // The list of minimized panels lives in the application settings, outside any window, so
        // it is emptied before the window is built and again in TearDown.
        app_settings::set_minimized_panels({});
        w_ = std::make_unique<window_fixture::OwnWindow>();
        window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
        window().on_reset_layout();
        // Tab titles are brought up to date after the layout reset, in the event loop; the tests
        // start only when none are outstanding.
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return !window().view_area()->tab_title_sync_pending(); }));
        QTest::qWait(200);
    }
    void TearDown() override {
        // The window goes first, so that nothing it might still store while closing outlives the
        // clearing below.
        w_.reset();
        app_settings::set_minimized_panels({});
    }

    MainWindow& window() { return *w_->window; }
    PanelLayoutController& panels() { return window().view_modes().panels(); }

    // Blocks until xdotool has exited and returns its exit code, 0 for success. The application
    // handles no events meanwhile, so the effect of a click or key shows only once the caller
    // pumps events.
    int xdotool(QStringList args) { return QProcess::execute(xdotool_, args); }
    // With --sync the call returns only after the pointer has moved, so the target must differ
    // from where the pointer already is.
    int move_to(QPoint global) {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                        QString::number(global.y())});
    }
    // A failed move returns its own code and nothing is clicked, so a click never lands at the old
    // position.
    int click_at(QPoint global) {
        if (int rc = move_to(global); rc != 0) return rc;
        return xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    // The key goes to whichever window has the keyboard focus, which is why the full-screen tests
    // click into the window and wait for it to be active first.
    int key(const QString& name) { return xdotool({QStringLiteral("key"), name}); }

    QString xdotool_;
    // Null until SetUp has passed its skips, and again once a test resets it; window() and
    // panels() may be called only in between.
    std::unique_ptr<window_fixture::OwnWindow> w_;
};

TEST_F(RealXViewModes, ARailClickOpensTheFlyOutAndAClickOutsideOrEscapeClosesIt) {
    QDockWidget* elf = panels().dock_for(QStringLiteral("elf_symbols_dock"));
    // Remembered before the panel is minimized: after each closing the dock must hold this same
    // widget again, not just some widget.
    QWidget* content = elf->widget();
    ASSERT_TRUE(panels().minimize(elf));
    PanelRail* rail = panels().rail(RailEdge::Left);
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return rail->isVisible(); }));
    // Looked up afresh at each use, so no button pointer is held across the fly-out's opening and
    // closing.
    const auto rail_button = [&] { return rail->button(QStringLiteral("elf_symbols_dock")); };
    ASSERT_NE(rail_button(), nullptr);
    QTest::qWait(100);

    ASSERT_EQ(click_at(rail_button()->mapToGlobal(rail_button()->rect().center())), 0);
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return panels().open_panel() == elf; }, 3s));
    PanelFlyout* flyout = panels().flyout();
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return flyout->isVisible(); }, 3s));

    // A click inside the fly-out leaves it open.
    ASSERT_EQ(click_at(flyout->title_label()->mapToGlobal(QPoint(4, 4))), 0);
    // That nothing happens cannot be waited for as a condition; the fixed pause gives a wrong
    // closing time to show.
    QTest::qWait(200);
    EXPECT_EQ(panels().open_panel(), elf);

    // A click into the dashboard beside it closes it.
    ViewArea* view = window().view_area();
    // A point 80 pixels right of the fly-out at half the view's height: with the fly-out's right
    // edge at 299, x is 379.
    const QPoint outside = view->mapToGlobal(QPoint(flyout->geometry().right() + 80, view->height() / 2));
    ASSERT_EQ(click_at(outside), 0);
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return panels().open_panel() == nullptr; }, 3s));
    EXPECT_FALSE(flyout->isVisible());
    EXPECT_EQ(elf->widget(), content);

    // Opened again from its button, Escape puts it away.
    ASSERT_EQ(click_at(rail_button()->mapToGlobal(rail_button()->rect().center())), 0);
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return panels().open_panel() == elf; }, 3s));
    ASSERT_EQ(key(QStringLiteral("Escape")), 0);
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return panels().open_panel() == nullptr; }, 3s));
    EXPECT_EQ(elf->widget(), content);
}

TEST_F(RealXViewModes, F11GoesFullScreenTheTopEdgeRevealsTheMenuAndEscLeaves) {
    ViewModes& modes = window().view_modes();
    QWidget* menu = window().menuWidget();
    ASSERT_EQ(click_at(window().view_area()->mapToGlobal(window().view_area()->rect().center())), 0);
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return window().isActiveWindow(); }, 3s));

    ASSERT_EQ(key(QStringLiteral("F11")), 0);
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return modes.fullscreen(); }, 3s));
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return menu->isHidden(); }, 3s));
    QTest::qWait(300);

    // Taken only after the pause above, because full screen changes the window's origin and size.
    const QPoint top_left = window().mapToGlobal(QPoint(0, 0));
    const int x = top_left.x() + window().width() / 2;
    // The pointer rests mid-window first, to show that full screen alone reveals nothing and to
    // make the next move a real arrival at the edge. In a 1920x1080 window at 0,0 it goes from
    // 960,540 to 960,0.
    ASSERT_EQ(move_to(QPoint(x, top_left.y() + window().height() / 2)), 0);
    QTest::qWait(100);
    EXPECT_FALSE(modes.revealed());
    ASSERT_EQ(move_to(QPoint(x, top_left.y())), 0);
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return modes.revealed() && menu->isVisible(); }, 3s));
    ASSERT_EQ(move_to(QPoint(x, top_left.y() + window().height() / 2)), 0);
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return !modes.revealed() && menu->isHidden(); }, 3s));

    ASSERT_EQ(key(QStringLiteral("Escape")), 0);
    EXPECT_TRUE(kelvara::testing::pump_until([&] { return !modes.fullscreen(); }, 3s));
    EXPECT_FALSE(menu->isHidden());
    EXPECT_FALSE(window().windowState() & Qt::WindowFullScreen);
}

// F11 and Esc on a real X server, where the window gets its full-screen and
// normal sizes only after the server answers: every panel keeps its size.
TEST_F(RealXViewModes, FullScreenRoundTripsKeepThePanelSizes) {
    layout_sizes::arrange(window());
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !LayoutSettle::pending(window()); }, 5s));
    const layout_sizes::Sizes arranged = layout_sizes::sizes_of(window());
    ASSERT_EQ(click_at(window().view_area()->mapToGlobal(window().view_area()->rect().center())), 0);
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return window().isActiveWindow(); }, 3s));
    for (int trip = 1; trip <= 3; ++trip) {
        SCOPED_TRACE(trip);
        ASSERT_EQ(key(QStringLiteral("F11")), 0);
        // No wait for the layout here: Escape may arrive while it is still settling.
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return window().view_modes().fullscreen(); }, 3s));
        ASSERT_EQ(key(QStringLiteral("Escape")), 0);
        // The mode can end before the window has its normal size back, so sizes are read only when
        // the layout has settled too.
        ASSERT_TRUE(kelvara::testing::pump_until(
            [&] { return !window().view_modes().fullscreen() && !LayoutSettle::pending(window()); }, 5s));
        // Compared with the sizes from before the first trip, so a pixel lost on one trip cannot
        // become the reference for the next.
        EXPECT_EQ(layout_sizes::sizes_of(window()), arranged);
    }
}

// A saved workspace opened in a freshly started window, as at start-up (the
// window asked to show, the workspace opened before the window manager has
// mapped and sized it), brings every splitter back, at every restart.
TEST_F(RealXViewModes, SavedDockSizesComeBackAfterEveryRestart) {
    layout_sizes::arrange(window());
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !LayoutSettle::pending(window()); }, 5s));
    const layout_sizes::Sizes arranged = layout_sizes::sizes_of(window());
    Workspace saved = window().capture_workspace();
    // The first window is gone before any restart; from here on window() must not be called.
    w_.reset();
    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE(restart);
        window_fixture::OwnWindow started;
        started->show();
        started->apply_workspace(saved);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(started.window.get()));
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return !LayoutSettle::pending(*started.window); }, 5s));
        EXPECT_EQ(layout_sizes::sizes_of(*started.window), arranged);
        // The next restart opens what this one saved, while the comparison stays with the first
        // sizes, so a loss in either saving or opening shows.
        saved = started->capture_workspace();
    }
}

}  // namespace
}  // namespace kelvara::ui
