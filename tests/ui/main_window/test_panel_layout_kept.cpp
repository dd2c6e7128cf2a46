// The panel layout is the user's: New Workspace renews the content and
// leaves the panels (an open Log, the columns' widths) where they are, and
// the Log opened from View ▸ Panels comes up tall enough to read, whatever
// height an earlier layout left it at.
#include "support/event_pump.h"
#include "ui/dashboard/view_area.h"
#include "ui/main_window/view/layout_settle.h"
#include "ui/main_window/view/panel_layout.h"
#include "ui/main_window/workspace/workspace_document.h"

#include <QAction>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "layout_sizes.h"
#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using namespace std::chrono_literals;

// Drives a real main window and measures its docks before and after a command. SetUp shows the
// window, resets the layout and waits until it has settled, so each test starts from the same
// arrangement. The tests then resize or toggle docks and poll with pump_until, because sizes and
// visibility change only as events are processed. One test compares sizes across New Workspace,
// the other squeezes the Log, hides it and opens it again.
class PanelLayoutKept : public ::testing::Test {
protected:
    void SetUp() override {
        window().resize(1280, 800);
        window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
        // Sizes read or set while the reset is still pending could be changed by it, hence the
        // wait on LayoutSettle.
        window().on_reset_layout();
        ASSERT_TRUE(kelvara::testing::pump_until([&] { return !LayoutSettle::pending(window()); }, 5s));
    }
    MainWindow& window() { return *w_.window; }
    QDockWidget* log_dock() { return layout_sizes::panel(window(), "log_dock"); }
    QDockWidget* elf_dock() { return layout_sizes::panel(window(), "elf_symbols_dock"); }
    // Looks the dock up on every call, so after New Workspace it gives the new dashboard's dock.
    // Null when no dashboard is active.
    QDockWidget* dashboard_dock() {
        const auto id = window().view_area()->active_dashboard_id();
        return id ? window().view_area()->dashboard_dock(*id) : nullptr;
    }

    window_fixture::OwnWindow w_;
};

TEST_F(PanelLayoutKept, NewWorkspaceKeepsAnOpenLogAndTheColumnWidths) {
    log_dock()->toggleViewAction()->trigger();
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return log_dock()->isVisible(); }, 3s));
    // resizeDocks is a request that Qt fits to the minimum sizes and the space there is. The wait
    // therefore allows 16 px around 520, and the measured sizes below, not the requested ones, are
    // what must be kept.
    window().view_area()->resizeDocks({elf_dock()}, {520}, Qt::Horizontal);
    window().view_area()->resizeDocks({log_dock()}, {240}, Qt::Vertical);
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return std::abs(elf_dock()->width() - 520) <= 16; }, 3s))
        << "ELF Symbols " << elf_dock()->width() << " wide in a view of " << window().view_area()->width();
    const int elf_width = elf_dock()->width();
    const int log_height = log_dock()->height();
    const QSize dashboard = dashboard_dock()->size();
    // Copied before the command, since the check after it needs the old id to show that the
    // content really was replaced.
    const QString old_dashboard = *window().view_area()->active_dashboard_id();

    window().document().on_new_workspace();
    ASSERT_NE(*window().view_area()->active_dashboard_id(), old_dashboard) << "a new dashboard";
    // The dashboard dock is tested for null before its size is read, as the lambda is polled while
    // the workspace changes. Each size may be off by 2 px: a width of 518 accepts 516 to 520.
    const auto kept = [&] {
        return log_dock()->isVisible() && std::abs(elf_dock()->width() - elf_width) <= 2 &&
               std::abs(log_dock()->height() - log_height) <= 2 && dashboard_dock() &&
               std::abs(dashboard_dock()->width() - dashboard.width()) <= 2 &&
               std::abs(dashboard_dock()->height() - dashboard.height()) <= 2;
    };
    EXPECT_TRUE(kelvara::testing::pump_until(kept, 3s))
        << "Log " << (log_dock()->isVisible() ? "shown " : "hidden ") << log_dock()->height() << " px (was "
        << log_height << "), ELF Symbols " << elf_dock()->width() << " px (was " << elf_width << "), dashboard "
        << dashboard_dock()->width() << "x" << dashboard_dock()->height() << " (was " << dashboard.width() << "x"
        << dashboard.height() << ")";
    EXPECT_FALSE(window().isWindowModified());
}

TEST_F(PanelLayoutKept, TheLogOpensTallEnoughToReadWhateverHeightItWasLeftAt) {
    // Shown, the Log reads: its entry count whole under at least four lines.
    const auto readable = [&] {
        auto* count = log_dock()->findChild<QLabel*>(QStringLiteral("log_status"));
        const QWidget* view = log_dock()->findChild<QWidget*>(QStringLiteral("log_view"));
        // visibleRegion leaves out what a parent clips, so a label cut off by the dock's edge
        // counts only the part on screen. With a line spacing of 15 px the view has to show at
        // least 60 px.
        return count && view && log_dock()->isVisible() && count->isVisible() &&
               count->visibleRegion().boundingRect().height() >= count->sizeHint().height() &&
               view->visibleRegion().boundingRect().height() >= 4 * view->fontMetrics().lineSpacing();
    };
    log_dock()->toggleViewAction()->trigger();
    ASSERT_TRUE(kelvara::testing::pump_until(readable, 3s)) << "the Log opened " << log_dock()->height() << " px tall";
    // A layout that left the Log a sliver tall (as a restored layout whose
    // splitters were dragged may) before it was put away.
    log_dock()->setMaximumHeight(40);
    // Proves that the squeeze took effect. Without it the last check could pass on a Log that had
    // never been too small.
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !readable(); }, 3s))
        << "Log " << log_dock()->height() << " px tall at the least";
    // Lifts the 40 px cap back to Qt's default maximum, since with the cap in place the Log could
    // not open any taller. The trigger that follows hides the dock, because the action toggles.
    log_dock()->setMaximumHeight(QWIDGETSIZE_MAX);
    log_dock()->toggleViewAction()->trigger();
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !log_dock()->isVisible(); }, 3s));

    log_dock()->toggleViewAction()->trigger();
    EXPECT_TRUE(kelvara::testing::pump_until(readable, 3s))
        << "the Log opened " << log_dock()->height() << " px tall, its view showing "
        << log_dock()->findChild<QWidget*>(QStringLiteral("log_view"))->visibleRegion().boundingRect().height()
        << " px of " << log_dock()->findChild<QWidget*>(QStringLiteral("log_view"))->height() << ", lines of "
        << log_dock()->findChild<QWidget*>(QStringLiteral("log_view"))->fontMetrics().lineSpacing() << ", count "
        << log_dock()->findChild<QLabel*>(QStringLiteral("log_status"))->visibleRegion().boundingRect().height() << " of "
        << log_dock()->findChild<QLabel*>(QStringLiteral("log_status"))->sizeHint().height();
}

}  // namespace
}  // namespace kelvara::ui
