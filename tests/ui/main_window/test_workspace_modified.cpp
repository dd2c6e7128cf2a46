// The workspace's modified flag: edits reported by the change signals, quiet
// scopes, and the layout check that tells a resized dock from a raised tab.
#include "ui/main_window/main_window.h"

#include "shared/threading/event_bus.h"
#include "support/event_pump.h"
#include "ui/dashboard/view_area.h"

#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include "window_fixture.h"

namespace kelvara::ui {
namespace {

using window_fixture::BusSession;
using window_fixture::quiet_seams;

// Longer than the 300 ms debounce, with room for a loaded machine.
constexpr int SETTLE_MS = 700;

TEST(WorkspaceModified, ChangeSignalsMarkTheWorkspaceOutsideQuietScopes) {
    BusSession session;
    MainWindow w(session, nullptr, quiet_seams());
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    int rate = 300;
    const Case cases[] = {
        {"registry", [&] { emit session.bus().registry_changed(0); }},
        {"rate", [&] { w.rate_box()->setValue(rate++); }},
        {"probe", [&] {
             w.probe_picker()->addItem(QStringLiteral("another"));
             w.probe_picker()->setCurrentIndex(w.probe_picker()->count() - 1);
         }},
        {"direct", [&] { w.mark_dirty(); }},
    };
    for (const Case& c : cases) {
        w.set_modified(false);
        {
            auto outer = w.quiet_edits();
            {
                auto inner = w.quiet_edits();
                c.edit();
            }
            c.edit();  // still inside the outer scope
            EXPECT_FALSE(w.isWindowModified()) << c.name;
        }
        EXPECT_FALSE(w.document().quiet());
        c.edit();
        EXPECT_TRUE(w.isWindowModified()) << c.name;
    }

    // A scope left by an exception is closed all the same.
    w.set_modified(false);
    try {
        auto scope = w.quiet_edits();
        throw std::runtime_error("redraw failed");
    } catch (const std::runtime_error&) {
    }
    w.mark_dirty();
    EXPECT_TRUE(w.isWindowModified());
}

class LayoutCheck : public ::testing::Test {
protected:
    void SetUp() override {
        w_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w_));
        w_.set_modified(false);
        QTest::qWait(SETTLE_MS);  // the first check takes the baseline
        ASSERT_FALSE(w_.isWindowModified());
    }
    // Widens the ELF Symbols column by `delta` pixels.
    void widen_left(int delta) {
        QDockWidget* elf = w_.panels()[0];
        w_.view_area()->resizeDocks({elf}, {elf->width() + delta}, Qt::Horizontal);
    }

    BusSession session_;
    MainWindow w_{session_, nullptr, quiet_seams()};
};

TEST_F(LayoutCheck, RaisingATabStaysCleanWhileAResizeMarksModifiedAfterTheDebounce) {
    QSignalSpy raised(w_.view_area(), &ViewArea::tab_raised);
    w_.panels()[3]->raise();  // Analysis over Variables
    ASSERT_TRUE(testing::pump_until([&] { return raised.count() > 0; }));
    QTest::qWait(SETTLE_MS);
    EXPECT_FALSE(w_.isWindowModified());

    QElapsedTimer clock;
    clock.start();
    widen_left(60);
    EXPECT_FALSE(w_.isWindowModified());
    ASSERT_TRUE(testing::pump_until([&] { return w_.isWindowModified(); }));
    // A coarse 300 ms timer may fire up to 5 % early.
    EXPECT_GE(clock.elapsed(), 280);

    // Back to exactly the clean size: the flag stays.
    widen_left(-60);
    QTest::qWait(SETTLE_MS);
    EXPECT_TRUE(w_.isWindowModified());
}

TEST_F(LayoutCheck, ClearingTheFlagTakesTheSettledLayoutAsTheNewBaseline) {
    widen_left(80);
    ASSERT_TRUE(testing::pump_until([&] { return w_.isWindowModified(); }));

    // As after a save: the layout on screen is now the clean one.
    w_.set_modified(false);
    QTest::qWait(SETTLE_MS);
    EXPECT_FALSE(w_.isWindowModified());

    widen_left(-40);
    EXPECT_TRUE(testing::pump_until([&] { return w_.isWindowModified(); }));
}

}  // namespace
}  // namespace kelvara::ui
