// Wheel zoom, drag pan, the follow state machine and the re-lock of the time
// plot.
#include "plot_input.h"
#include "plot_test_data.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/live_view_box.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/plot/plot_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <vector>

namespace kelvara::ui {
namespace {

namespace in = test_input;

using plot_test_data::arr;

TEST(WheelZoom, FactorAndLimitTable) {
    // The default zoom factor 1.2 gives a wheel scale of -0.15.
    EXPECT_NEAR(wheel_scale(120, -0.15), 0.700159, 1e-6);
    // Both figures match 1.02 raised to the delta times -0.15: 120 gives 1.02^-18, about 0.700159,
    // and -120 gives the inverse. That is why one notch in and one notch out cancel.
    EXPECT_NEAR(wheel_scale(-120, -0.15), 1.428246, 1e-6);
    EXPECT_NEAR(wheel_scale(120, -0.15) * wheel_scale(-120, -0.15), 1.0, 1e-15);

    // A factor below 1 narrows the range and one above 1 widens it; `moves` says whether X may
    // change at all.
    struct Case {
        double x0, x1, factor;
        bool moves;
    };
    const Case cases[] = {
        {0, 10, 0.7, true},
        {0, 10, 1.43, true},
        {0, 86400, 1.43, false},             // pushed against the widest span
        {0, 86400, 0.7, true},               // away from it again
        {1.7e9, 1.7e9 + 86400, 1.43, false},  // far from zero, rounding included
        {5, 5 + 1e-4, 0.7, false},           // the narrowest span
        {0, 86000, 1.43, true},              // reaches the limit: still moves
    };
    for (const Case& c : cases) {
        // The rows spell out the limits as 86400 and 1e-4, so they must change with the constants
        // passed here. In the last row 86000 * 1.43 overshoots the maximum, but the 400 s still
        // left count as a move.
        EXPECT_EQ(wheel_moves_x(c.x0, c.x1, c.factor, MIN_ZOOM_SPAN_S, MAX_ZOOM_SPAN_S), c.moves)
            << c.x0 << ".." << c.x1 << " x" << c.factor;
    }
}

// The helpers are public because the gesture table further down calls them from lambdas through a
// NavigationTest reference.
class NavigationTest : public ::testing::Test {
public:
    NavigationTest() {
        w.resize(640, 400);
        w.show();
        w.add_channel("a", "alpha", {});
        w.set_zoom_factor(1.2);
    }
    QWidget* canvas() const { return w.view_box(); }
    QPointF centre() const { return QRectF(canvas()->rect()).center(); }
    // Top right: away from the legend (top left) and from the test curves.
    QPointF open_space() const { return QPointF(canvas()->width() - 30.0, 30.0); }
    double span() const { return w.x_range().second - w.x_range().first; }
    // A live run of `seconds` at 100 Hz, followed over its whole length.
    void live_run(double seconds) {
        // Sample times start at 1000 while the axis counts from the first sample, so a 20 s run
        // ends at 20. The loop includes its last index, which puts a sample exactly at the end.
        std::vector<double> t, v;
        for (int i = 0; i <= static_cast<int>(seconds * 100); ++i) {
            t.push_back(1000.0 + i / 100.0);
            v.push_back(std::sin(i / 100.0));
        }
        w.on_samples("a", arr(t), arr(v));
        w.begin_follow(std::nullopt);
    }
    AnalogPlotWidget w;
};

TEST_F(NavigationTest, OneNotchInThenOutReturnsTheSpanAboutThePointer) {
    w.set_x_range(0, 10);
    w.view_box()->set_y_range(-1, 1);
    // The pointer sits a quarter of the way across, because at the centre a zoom about the middle
    // of the view would pass as well.
    const QPointF at(centre().x() / 2, centre().y());
    const double under = w.view_box()->map_from_view(at).x();
    in::wheel(canvas(), at, 120);
    EXPECT_NEAR(span(), 10 * 0.700159, 1e-5);
    EXPECT_NEAR(w.view_box()->y_range().span(), 2 * 0.700159, 1e-5);
    EXPECT_NEAR(w.view_box()->map_from_view(at).x(), under, 1e-9);
    in::wheel(canvas(), at, -120);
    EXPECT_NEAR(span(), 10.0, 1e-12);
    EXPECT_NEAR(w.view_box()->map_from_view(at).x(), under, 1e-9);
}

TEST_F(NavigationTest, AtTheWidestSpanTheWheelLeavesXExactlyWhereItIs) {
    w.set_x_range(1000, 1000 + MAX_ZOOM_SPAN_S);
    w.view_box()->set_y_range(-1, 1);
    const auto before = w.x_range();
    QSignalSpy x_moves(&w, &AnalogPlotWidget::x_range_changed);
    // The notches turn outwards at the maximum span, so X has to stay bit for bit the same and
    // emit no signal, or repeated turns would let it drift.
    for (int i = 0; i < 5; ++i) in::wheel(canvas(), QPointF(50, 50), -120);
    EXPECT_EQ(w.x_range(), before);
    EXPECT_EQ(x_moves.count(), 0);
    EXPECT_GT(w.view_box()->y_range().span(), 2.0);  // Y still zooms
    EXPECT_FALSE(w.following());

    // Over the time axis alone nothing moves, yet following ends.
    w.begin_follow(std::nullopt);
    // Setting the range does not end following, so the wheel turn below is what must end it.
    w.set_x_range(1000, 1000 + MAX_ZOOM_SPAN_S);
    QWidget* time_axis = w.plot()->axis(plot::Edge::Bottom);
    in::wheel(time_axis, QPointF(time_axis->width() / 2.0, 5), -120);
    EXPECT_EQ(w.x_range(), before);
    EXPECT_FALSE(w.following());
}

TEST_F(NavigationTest, ZoomingInRepeatedlyStopsAtTheNarrowestSpan) {
    w.set_x_range(0, 1);
    // Sixty notches would shrink 1 s to about 5e-10 s. The limit of 1e-4 is met after about 26, so
    // the rest turn against it.
    for (int i = 0; i < 60; ++i) in::wheel(canvas(), centre(), 120);
    EXPECT_NEAR(span(), MIN_ZOOM_SPAN_S, 1e-12);
    const auto held = w.x_range();
    in::wheel(canvas(), centre(), 120);
    EXPECT_EQ(w.x_range(), held);
}

TEST_F(NavigationTest, UserGesturesEndFollowingAndTheLiveTickNoLongerMovesX) {
    struct Case {
        const char* gesture;
        std::function<void(NavigationTest&)> run;
    };
    const Case cases[] = {
        {"wheel", [](NavigationTest& t) { in::wheel(t.canvas(), t.centre(), 120); }},
        {"drag", [](NavigationTest& t) { in::drag(t.canvas(), t.centre(), t.centre() + QPointF(80, 0)); }},
        {"axis drag",
         [](NavigationTest& t) {
             QWidget* axis = t.w.plot()->axis(plot::Edge::Bottom);
             in::drag(axis, QPointF(100, 5), QPointF(160, 5));
         }},
    };
    for (const Case& c : cases) {
        // Each run starts again at 1000, so the samples of the previous gesture are dropped first.
        w.clear_data();
        live_run(20);
        ASSERT_TRUE(w.following()) << c.gesture;
        ASSERT_TRUE(w.auto_fit_y()) << c.gesture;
        c.run(*this);
        EXPECT_FALSE(w.following()) << c.gesture;
        EXPECT_FALSE(w.auto_fit_y()) << c.gesture;
        const auto taken = w.x_range();
        // The run ended at 1020, so this sample lies 10 s past it, and a view still following
        // would have to move.
        w.on_samples("a", arr({1030.0}), arr({5.0}));  // live data keeps coming
        w.refresh();
        EXPECT_EQ(w.x_range(), taken) << c.gesture;
    }
}

TEST_F(NavigationTest, BeginFollowWindowTable) {
    // Missing, zero and negative widths mean the whole run, stored as no window; other widths are
    // clamped to the zoom limits.
    struct Case {
        std::optional<double> asked;
        std::optional<double> window;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {0.0, std::nullopt}, {-3.0, std::nullopt},
        {1e-6, MIN_ZOOM_SPAN_S},      {1e6, MAX_ZOOM_SPAN_S}, {2.5, 2.5},
    };
    for (const Case& c : cases) {
        // The wheel turn ends following first, so the checks below show that begin_follow turns it
        // and the Y fit back on.
        in::wheel(canvas(), centre(), 120);
        w.begin_follow(c.asked);
        EXPECT_TRUE(w.following());
        EXPECT_TRUE(w.auto_fit_y());
        EXPECT_EQ(w.follow_window(), c.window);
    }
}

TEST_F(NavigationTest, ReviewIgnoresFollowGesturesAndLeavingItFollowsTheWholeRun) {
    w.begin_follow(4.0);
    w.show_static("a", "alpha", {}, arr({0, 1, 2}), arr({1, 2, 3}));
    ASSERT_TRUE(w.is_reviewing());
    // This request must be dropped during review; otherwise the window would read 9.
    w.begin_follow(9.0);
    EXPECT_EQ(w.follow_window(), std::nullopt);  // cleared by the review's fit, untouched since
    in::wheel(canvas(), centre(), 120);
    in::click(canvas(), open_space());
    // A click on open space would arm the re-lock on a live plot, but not during review.
    EXPECT_FALSE(w.relock_timer().isActive());
    w.exit_review();
    EXPECT_TRUE(w.following());
    EXPECT_EQ(w.follow_window(), std::nullopt);
    EXPECT_TRUE(w.auto_fit_y());
}

TEST_F(NavigationTest, OpenSpaceClickRelocksAtTheZoomedWidthAndKeepsY) {
    live_run(30);
    w.set_x_range(10, 12);
    w.view_box()->set_y_range(-5, 5);
    in::wheel(canvas(), centre(), 0);  // no turn: nothing
    EXPECT_TRUE(w.following());
    // Reporting a change directly ends following without the rescaling of a real wheel turn, so
    // the range set next leaves exactly 12 - 10 = 2 s for the re-lock to pick up.
    w.view_box()->report_manual_change(true, false);  // the user zoomed to 2 s
    ASSERT_FALSE(w.following());
    w.set_x_range(10, 12);

    in::click(canvas(), open_space());
    EXPECT_TRUE(w.relock_timer().isActive());
    EXPECT_EQ(w.relock_timer().interval(), QApplication::doubleClickInterval());
    EXPECT_FALSE(w.following());  // not before the double-click interval
    // This runs the event loop until the timer has fired; a plain check would fail here.
    QTRY_VERIFY(w.following());
    EXPECT_NEAR(*w.follow_window(), 2.0, 1e-9);
    EXPECT_FALSE(w.auto_fit_y());
    w.refresh();
    // The tick puts the right edge on the newest sample at 30 and the left edge one window
    // earlier, at 30 - 2 = 28.
    EXPECT_NEAR(w.x_range().second, 30.0, 1e-9);
    EXPECT_NEAR(w.x_range().first, 28.0, 1e-9);
    EXPECT_EQ(w.view_box()->y_range().min, -5);
}

TEST_F(NavigationTest, ADoubleClickOrAGestureCancelsAPendingRelock) {
    live_run(5);
    in::wheel(canvas(), centre(), 120);
    in::double_click(canvas(), open_space());  // places cursor A there
    EXPECT_FALSE(w.relock_timer().isActive());
    // The next click lands 80 pixels to the left, clear of the cursor that the double click
    // placed.
    const QPointF beside = open_space() - QPointF(80, 0);
    in::click(canvas(), beside);
    ASSERT_TRUE(w.relock_timer().isActive());
    in::wheel(canvas(), centre(), 120);
    EXPECT_FALSE(w.relock_timer().isActive());
    // Clicks of other buttons arm nothing.
    in::click(canvas(), beside, Qt::MiddleButton);
    EXPECT_FALSE(w.relock_timer().isActive());
}

TEST_F(NavigationTest, SetXRangeLeavesFollowingAndTheNextTickTakesOver) {
    live_run(10);
    // Unlike a gesture, a range set from code is only temporary on a live plot: the next refresh
    // moves the right edge back to the newest sample at 10.
    w.set_x_range(2, 3);
    EXPECT_TRUE(w.following());
    EXPECT_EQ(w.x_range(), std::make_pair(2.0, 3.0));
    w.refresh();
    EXPECT_NEAR(w.x_range().second, 10.0, 1e-9);
}

}  // namespace
}  // namespace kelvara::ui
