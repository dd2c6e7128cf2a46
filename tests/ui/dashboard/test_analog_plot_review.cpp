// The time plot in review: recorded series drawn in one shot, finer reads of
// a zoomed-in reduced curve asked for after the view settles, the overview
// put back when the view leaves the refined window, late answers dropped, and
// the way back to live operation.
#include "plot_test_data.h"
#include "support/event_pump.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/view_box.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

namespace kelvara::ui {
namespace {

using review::ReviewSeriesMeta;
using namespace std::chrono_literals;

using plot_test_data::arr;
using plot_test_data::colored;

// `n` samples evenly over [from, to], value = 2 x time.
std::pair<Samples, Samples> ramp(double from, double to, int n) {
    std::vector<double> t, v;
    for (int i = 0; i < n; ++i) {
        const double x = n == 1 ? from : from + (to - from) * i / (n - 1);
        t.push_back(x);
        v.push_back(2.0 * x);
    }
    return {arr(t), arr(v)};
}

ReviewSeriesMeta decimated(std::int64_t samples, double t_start = 0.0, double t_end = 100.0) {
    ReviewSeriesMeta meta;
    meta.decimated = true;
    meta.t_start = t_start;
    meta.t_end = t_end;
    meta.samples = samples;
    return meta;
}

// Lets the detail timer run out (it starts on a view change while reviewing).
void wait_for_detail_timer(const AnalogPlotWidget& w) {
    ASSERT_TRUE(kelvara::testing::pump_until([&] { return !w.detail_timer().isActive(); }, 2s));
}

class ReviewTest : public ::testing::Test {
protected:
    ReviewTest() {
        w.resize(640, 400);
        w.show();
    }
    // A recording of `samples` samples over [0, 100] drawn from a 2001-point overview.
    void show_overview(std::optional<ReviewSeriesMeta> meta, int points = 2001) {
        const auto [t, v] = ramp(0.0, 100.0, points);
        w.show_static("r", "rec", colored("#ff0000"), t, v, meta);
        wait_for_detail_timer(w);
    }
    // Moves the view and runs the detail decision; the requests it sent.
    QList<QList<QVariant>> zoom(double lo, double hi) {
        QSignalSpy spy(&w, &AnalogPlotWidget::review_detail_requested);
        w.set_x_range(lo, hi);
        wait_for_detail_timer(w);
        return spy;
    }
    std::size_t drawn_points(const char* id = "r") const { return w.curve(id)->x_data().size(); }
    AnalogPlotWidget w;
};

TEST_F(ReviewTest, FirstSeriesEntersReviewAndRemovesLiveCurvesLaterOnesAddCurves) {
    w.add_channel("live", "live", colored("#00ff00"));
    w.on_samples("live", arr({500.0, 501.0}), arr({1, 2}));
    w.set_time_origin(1000.0);
    ASSERT_TRUE(w.render_timer().isActive());

    const auto [t, v] = ramp(10.0, 20.0, 11);
    w.show_static("r", "rec", colored("#ff0000"), t, v);
    EXPECT_TRUE(w.is_reviewing());
    EXPECT_FALSE(w.render_timer().isActive());
    EXPECT_EQ(w.channel_ids(), QStringList{"r"});
    EXPECT_FALSE(w.analysis_series("live"));
    EXPECT_EQ(w.time_origin(), 1000.0);  // the review's origin, set before drawing, stays
    EXPECT_EQ(drawn_points(), 11u);
    // Without metadata the series is the whole recording.
    ReviewSeriesMeta implied;
    implied.t_start = 10.0;
    implied.t_end = 20.0;
    implied.samples = 11;
    EXPECT_EQ(w.review_meta("r"), implied);
    // The view frames the data with 2 % on each side.
    EXPECT_NEAR(w.x_range().first, 9.8, 1e-9);
    EXPECT_NEAR(w.x_range().second, 20.2, 1e-9);

    w.show_static("s", "", {}, arr({}), arr({}));  // a variable the capture lacks
    EXPECT_EQ(w.channel_ids(), (QStringList{"r", "s"}));
    EXPECT_EQ(drawn_points(), 11u);
    EXPECT_EQ(w.review_meta("s"), ReviewSeriesMeta{});
    w.on_samples("r", arr({30.0}), arr({1.0}));  // live data does not reach a review
    EXPECT_EQ(w.analysis_series("r")->first.size(), 11u);
    EXPECT_FALSE(w.review_meta("ghost"));
}

TEST_F(ReviewTest, StylesAndLabelsOfReviewCurves) {
    ViewStyle scaled = colored("#123456");
    scaled.offset = 1.0;
    scaled.scale = 10.0;
    w.show_static("a", "alpha", scaled, arr({0, 1}), arr({1, 2}));
    w.show_static("b", "", {}, arr({0, 1}), arr({3, 4}));
    const auto styles = w.review_styles();
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[0].first, "a");
    EXPECT_EQ(styles[0].second, scaled);
    EXPECT_EQ(styles[1].first, "b");
    EXPECT_FALSE(styles[1].second.color.empty());  // a palette colour was filled in
    EXPECT_EQ(w.member_style("b"), styles[1].second);
    const std::vector<double> shown(w.curve("a")->y_data().begin(), w.curve("a")->y_data().end());
    EXPECT_EQ(shown, (std::vector<double>{20.0, 30.0}));  // (value + offset) x scale

    EXPECT_EQ(w.review_label("a"), "alpha");
    EXPECT_EQ(w.review_label("b"), "b");  // no label: the channel id
    EXPECT_EQ(w.review_label("ghost"), "ghost");

    // A restyle redraws from the kept series, keeping the curve hidden.
    w.set_channel_visible("a", false);
    w.update_channel("a", "alpha2", colored("#654321"));
    EXPECT_FALSE(w.is_channel_visible("a"));
    EXPECT_EQ(w.review_label("a"), "alpha2");
    EXPECT_EQ(w.curve("a")->y_data()[1], 2.0);
    EXPECT_EQ(w.curve("a")->pen().color(), QColor("#654321"));
}

TEST_F(ReviewTest, DetailDecisionAsksForTheWidenedClampedWindowAtTheOverviewBudget) {
    struct Case {
        const char* name;
        std::optional<ReviewSeriesMeta> meta;
        int overview_points;
        std::pair<double, double> view;
        bool asks;
        std::pair<double, double> window;
        int budget;
    };
    const Case cases[] = {
        // about 200 overview samples drawn, 2000 available
        {"zoomed to a tenth", decimated(20'000), 2001, {40, 50}, true, {35, 55}, 2001},
        {"at the start", decimated(20'000), 2001, {0, 10}, true, {0, 15}, 2001},
        {"at the end", decimated(20'000), 2001, {95, 100}, true, {92.5, 100}, 2001},
        // one overview point still asks for the smallest budget
        {"single point", decimated(1000), 1, {40, 60}, true, {30, 70}, 2},
        {"whole view", decimated(20'000), 2001, {-10, 110}, false, {}, 0},
        {"250 available for 201 drawn", decimated(2500), 2001, {40, 50}, false, {}, 0},
        {"recorded whole", std::nullopt, 2001, {40, 50}, false, {}, 0},
        {"not decimated", ReviewSeriesMeta{false, 0, 100, 20'000, true}, 2001, {40, 50}, false, {}, 0},
        {"no recording span", decimated(20'000, 5, 5), 2001, {40, 50}, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.clear_all();
        show_overview(c.meta, c.overview_points);
        const auto requests = zoom(c.view.first, c.view.second);
        ASSERT_EQ(requests.size(), c.asks ? 1 : 0);
        if (!c.asks) continue;
        EXPECT_EQ(requests[0][0].toString(), "r");
        EXPECT_DOUBLE_EQ(requests[0][1].toDouble(), c.window.first);
        EXPECT_DOUBLE_EQ(requests[0][2].toDouble(), c.window.second);
        EXPECT_EQ(requests[0][3].toInt(), c.budget);
    }
}

TEST_F(ReviewTest, BurstOfViewChangesMakesOneDecisionAndAPendingWindowIsNotAskedAgain) {
    show_overview(decimated(20'000));
    EXPECT_EQ(w.detail_timer().interval(), 180);
    EXPECT_TRUE(w.detail_timer().isSingleShot());
    QSignalSpy spy(&w, &AnalogPlotWidget::review_detail_requested);
    w.set_x_range(10, 90);
    w.set_x_range(30, 60);
    w.set_x_range(40, 50);
    EXPECT_EQ(spy.count(), 0);  // nothing before the view settles
    wait_for_detail_timer(w);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(spy[0][1].toDouble(), 35.0);  // the view the timer found

    // Another window is asked for; a view that yields the window still
    // pending is not.
    EXPECT_EQ(zoom(41, 51).size(), 1);
    const auto wide = zoom(10, 90);  // widened to (-30, 130), clamped to the recording
    ASSERT_EQ(wide.size(), 1);
    EXPECT_DOUBLE_EQ(wide[0][1].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(wide[0][2].toDouble(), 100.0);
    EXPECT_TRUE(zoom(20, 80).empty());  // (0, 100) again
}

TEST_F(ReviewTest, AnsweredDetailIsDrawnUntilTheViewLeavesItsWindow) {
    show_overview(decimated(20'000));
    ASSERT_EQ(zoom(40, 50).size(), 1);
    const auto [dt, dv] = ramp(35.0, 55.0, 4001);
    w.apply_review_detail("r", 35.0, 55.0, dt, dv);
    EXPECT_EQ(drawn_points(), 4001u);
    EXPECT_EQ(w.curve("r")->x_data().front(), 35.0);
    EXPECT_EQ(w.detail_window("r"), std::make_pair(35.0, 55.0));
    EXPECT_EQ(w.analysis_series("r")->first.front(), 35.0);  // measurements see the drawn series
    EXPECT_EQ(w.x_range(), std::make_pair(40.0, 50.0));      // drawing does not move the view

    // Fine enough inside the window: nothing asked, the detail stays.
    EXPECT_TRUE(zoom(39, 51).empty());
    EXPECT_EQ(w.curve("r")->x_data().front(), 35.0);

    // Zoomed out past it: the overview is back at once, without a read.
    EXPECT_TRUE(zoom(-10, 110).empty());
    EXPECT_FALSE(w.detail_window("r"));
    EXPECT_EQ(drawn_points(), 2001u);
    EXPECT_EQ(w.curve("r")->x_data().front(), 0.0);
    EXPECT_EQ(w.curve("r")->x_data().back(), 100.0);
}

TEST_F(ReviewTest, AnswersThatCannotBeDrawnChangeNothing) {
    const auto [dt, dv] = ramp(35.0, 55.0, 100);
    struct Case {
        const char* name;
        std::function<void(AnalogPlotWidget&)> before;
        Samples times;
        Samples values;
    };
    const Case cases[] = {
        {"empty answer", nullptr, arr({}), arr({})},
        {"no times", nullptr, nullptr, dv},
        {"unequal lengths", nullptr, dt, arr({1, 2})},
        {"curve removed", [](AnalogPlotWidget& p) { p.remove_channel("r"); }, dt, dv},
        {"review ended", [](AnalogPlotWidget& p) { p.exit_review(); }, dt, dv},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.clear_all();
        show_overview(decimated(20'000));
        ASSERT_EQ(zoom(40, 50).size(), 1);
        if (c.before) c.before(w);
        const QStringList ids = w.channel_ids();
        w.apply_review_detail("r", 35.0, 55.0, c.times, c.values);
        EXPECT_EQ(w.channel_ids(), ids);  // a late answer never brings a curve back
        EXPECT_FALSE(w.detail_window("r"));
        if (w.curve("r")) {
            EXPECT_EQ(drawn_points(), 2001u);
        }
    }
}

TEST_F(ReviewTest, MeasurementsReadTheRecordingOfAReducedCurveOnly) {
    int asked = 0;
    w.set_exact_provider([&](const QString&, std::optional<double> a, std::optional<double> b) {
        ++asked;
        EXPECT_EQ(a, 1.0);
        EXPECT_EQ(b, 2.0);
        return std::optional(std::make_pair(arr({1.0, 1.5, 2.0}), arr({0, 0, 0})));
    });
    show_overview(decimated(20'000));
    w.show_static("whole", "whole", {}, arr({0, 1, 2}), arr({5, 6, 7}));
    EXPECT_EQ(w.analysis_series_exact("r", 1.0, 2.0)->times.size(), 3u);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w.analysis_series_exact("whole", 1.0, 2.0)->values[0], 5.0);
    EXPECT_EQ(asked, 1);

    // The drawn series handed out stays valid after a detail read replaces it.
    w.set_exact_provider({});
    const auto held = w.analysis_series_exact("r");
    ASSERT_TRUE(held);
    const auto [dt, dv] = ramp(35.0, 55.0, 10);
    w.apply_review_detail("r", 35.0, 55.0, dt, dv);
    w.show_static("r", "rec", {}, arr({7}), arr({7}));
    EXPECT_EQ(held->times.size(), 2001u);
    EXPECT_EQ(held->values.back(), 200.0);
}

TEST_F(ReviewTest, LeavingReviewGivesAnEmptyLivePlotFollowingTheWholeRun) {
    // On a live plot it changes nothing.
    w.add_channel("a", "alpha", {});
    w.on_samples("a", arr({100.0, 101.0}), arr({1, 2}));
    w.exit_review();
    EXPECT_EQ(w.channel_ids(), QStringList{"a"});
    EXPECT_EQ(w.live_time_base(), 100.0);

    show_overview(decimated(20'000));
    w.set_capture_boundaries({50.0});
    w.set_time_origin(5000.0);
    ASSERT_FALSE(w.following());  // the fit stopped following
    w.exit_review();
    EXPECT_FALSE(w.is_reviewing());
    EXPECT_TRUE(w.channel_ids().isEmpty());
    EXPECT_FALSE(w.review_meta("r"));
    EXPECT_FALSE(w.live_time_base());
    EXPECT_FALSE(w.time_origin());
    EXPECT_TRUE(w.following());
    EXPECT_FALSE(w.follow_window());
    EXPECT_TRUE(w.auto_fit_y());
    EXPECT_TRUE(w.render_timer().isActive());

    // The caller re-adds the live members, and samples are drawn again.
    w.add_channel("a", "alpha", {});
    w.on_samples("a", arr({200.0, 201.0, 202.0}), arr({1, 2, 3}));
    w.refresh();
    EXPECT_EQ(w.live_time_base(), 200.0);
    EXPECT_EQ(w.curve("a")->x_data().size(), 3u);
    EXPECT_NEAR(w.x_range().second, 2.0, 1e-9);
}

TEST_F(ReviewTest, ZoomToFitFramesTheVisibleDataOnly) {
    struct Case {
        const char* name;
        std::vector<double> times;
        std::vector<double> values;
        ViewStyle style;
        std::pair<double, double> x;
        std::pair<double, double> y;
    };
    ViewStyle offset;
    offset.offset = 10.0;
    const Case cases[] = {
        {"flat at 5", {0, 100}, {5, 5}, {}, {-2, 102}, {4.45, 5.55}},
        {"zeros", {0, 100}, {0, 0}, {}, {-2, 102}, {-1.1, 1.1}},
        {"only NaN", {0, 100}, {NAN, NAN}, {}, {-2, 102}, {-1.1, 1.1}},
        {"offset applied", {0, 10}, {0, 10}, offset, {-0.2, 10.2}, {9.5, 20.5}},
        // longer than a day: the newest 86400 s, no margin on X
        {"long run", {0, 50'000, 100'000}, {0, 1, 2}, {}, {13'600, 100'000}, {0.95, 2.05}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.clear_all();
        w.show_static("r", "r", c.style, arr(c.times), arr(c.values));
        EXPECT_NEAR(w.x_range().first, c.x.first, 1e-9);
        EXPECT_NEAR(w.x_range().second, c.x.second, 1e-9);
        EXPECT_NEAR(w.view_box()->y_range().min, c.y.first, 1e-9);
        EXPECT_NEAR(w.view_box()->y_range().max, c.y.second, 1e-9);
    }
    // Every curve hidden: neither the view nor following changes.
    w.set_x_range(3, 4);
    w.set_channel_visible("r", false);
    w.zoom_to_fit();
    EXPECT_EQ(w.x_range(), std::make_pair(3.0, 4.0));
}

}  // namespace
}  // namespace kelvara::ui
