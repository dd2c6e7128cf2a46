/*
 * Feeds sample batches to an analog plot, calls refresh() instead of waiting for the render timer,
 * and reads back ranges, curve arrays, signals and pixels. Samples go in with acquisition times,
 * while the axis, curves and breaks count from the first accepted sample. Tests that reuse one
 * plot for several cases clear its data in between, which also drops that zero.
 */
#include "support/non_finite.h"
#include "support/pixel_check.h"
#include "plot_test_data.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"
#include "ui/theme/theme_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <vector>

namespace kelvara::ui {
namespace {

using kelvara::testing::NaN;
using plot_test_data::arr;

using plot_test_data::colored;

// Samples at `rate` per second over [from, to] with value f(t).
template <typename F>
void feed(AnalogPlotWidget& w, const QString& id, double from, double to, double rate, F f) {
    std::vector<double> t, v;
    // The small allowance keeps the end sample despite rounding in the repeated addition: 0 to
    // 2.999 at 1000 per second gives 3000 samples.
    for (double x = from; x <= to + 1e-9; x += 1.0 / rate) {
        t.push_back(x);
        v.push_back(f(x));
    }
    w.on_samples(id, arr(t), arr(v));
}

class AnalogPlotTest : public ::testing::Test {
protected:
    AnalogPlotTest() {
        w.resize(640, 400);
        // Shown at once because a hidden plot leaves its curves empty, which would defeat the
        // checks on curve data.
        w.show();
        w.add_channel("a", "alpha", colored("#ff0000"));
    }
    std::pair<double, double> y_range() const {
        const auto r = w.view_box()->y_range();
        return {r.min, r.max};
    }
    AnalogPlotWidget w;
};

TEST_F(AnalogPlotTest, FirstSampleBecomesTimeZeroAndStrayChunksChangeNothing) {
    // None of these three chunks may set the time base: a channel that is not a member, an empty
    // chunk, and two times with one value.
    w.on_samples("other", arr({5.0}), arr({1.0}));
    w.on_samples("a", arr({}), arr({}));
    w.on_samples("a", arr({1.0, 2.0}), arr({1.0}));  // unequal lengths
    EXPECT_FALSE(w.live_time_base());
    EXPECT_FALSE(w.time_origin());

    w.on_samples("a", arr({1000.0, 1000.5, 1001.0}), arr({1, 2, 3}));
    EXPECT_EQ(w.live_time_base(), 1000.0);
    ASSERT_TRUE(w.time_origin());
    const auto series = w.analysis_series("a");
    ASSERT_TRUE(series);
    // With 1000.0 as zero, the times 1000.0, 1000.5 and 1001.0 are stored as 0, 0.5 and 1.0.
    EXPECT_EQ(std::vector<double>(series->first.begin(), series->first.end()), (std::vector<double>{0, 0.5, 1.0}));
    EXPECT_EQ(w.render_timer().interval(), 33);
    EXPECT_TRUE(w.render_timer().isActive());
}

TEST_F(AnalogPlotTest, FollowingShowsTheNewestWindow) {
    struct Case {
        std::optional<double> window;
        double want_lo, want_hi;
    };
    // The data runs from 100 to 125, so 0 to 25 on the axis. A 10 s window shows 15 to 25; no
    // window and a zero window both show everything.
    const Case cases[] = {{10.0, 15.0, 25.0}, {std::nullopt, 0.0, 25.0}, {0.0, 0.0, 25.0}};
    for (const auto& c : cases) {
        w.clear_data();
        w.begin_follow(c.window);
        feed(w, "a", 100.0, 125.0, 100.0, [](double t) { return std::sin(t); });
        w.refresh();
        const auto [lo, hi] = w.x_range();
        EXPECT_NEAR(lo, c.want_lo, 1e-6);
        EXPECT_NEAR(hi, c.want_hi, 1e-6);
    }
}

TEST_F(AnalogPlotTest, ValueAxisIsFittedToTheVisibleDataOfShownCurves) {
    struct Case {
        std::vector<double> values;
        double want_lo, want_hi;
    };
    // The data fills 90 % of the axis: 0 to 9 needs 9 / 0.9 = 10 units, so 0.5 is added at each
    // end. Flat data has no span to scale, so 4 gets a tenth of its value on both sides, and 0
    // gets a fixed 1.
    const Case cases[] = {
        {{0, 3, 9, 5}, -0.5, 9.5},
        {{4, 4, 4}, 3.6, 4.4},
        {{0, 0}, -1.0, 1.0},
    };
    for (const auto& c : cases) {
        w.clear_data();
        std::vector<double> t;
        for (size_t i = 0; i < c.values.size(); ++i) t.push_back(static_cast<double>(i));
        w.on_samples("a", arr(t), arr(c.values));
        w.refresh();
        EXPECT_NEAR(y_range().first, c.want_lo, 1e-9);
        EXPECT_NEAR(y_range().second, c.want_hi, 1e-9);
    }
    // Only NaN in the window: the axis stays.
    const auto before = y_range();
    w.clear_data();
    w.on_samples("a", arr({0, 1}), arr({NaN, NaN}));
    w.refresh();
    EXPECT_EQ(y_range(), before);

    // A hidden member does not widen the axis; offset and scale apply.
    w.clear_data();
    ViewStyle scaled = colored("#ff0000");
    scaled.offset = 1.0;
    scaled.scale = 2.0;
    w.update_channel("a", "alpha", scaled);
    w.add_channel("b", "beta", colored("#00ff00"));
    w.on_samples("a", arr({0, 1}), arr({0, 4}));  // drawn as 2 and 10
    // Were this member counted, its span of 200 would swamp the range of 2 to 10 expected below.
    w.on_samples("b", arr({0, 1}), arr({-100, 100}));
    w.set_channel_visible("b", false);
    w.refresh();
    // The drawn span is 8, and 8 / 0.9 is about 8.889, so each end gets about 0.444: the axis runs
    // from about 1.556 to 10.444.
    EXPECT_NEAR(y_range().first, 2.0 - 8 * (1 / 0.9 - 1) / 2, 1e-9);
    EXPECT_NEAR(y_range().second, 10.0 + 8 * (1 / 0.9 - 1) / 2, 1e-9);
    EXPECT_EQ(w.curve("a")->y_data()[0], 2.0);
    EXPECT_TRUE(w.curve("b")->x_data().empty());  // hidden curves do no work
}

TEST_F(AnalogPlotTest, ThreeThousandSampleWindowIsDecimatedToAboutFifteenHundredPoints) {
    w.begin_follow(std::nullopt);
    feed(w, "a", 0.0, 2.999, 1000.0, [](double t) { return std::sin(t * 40); });
    w.refresh();
    const auto n = w.curve("a")->x_data().size();
    // Halving 3000 samples gives 1500 points; the upper bound leaves room for three more.
    EXPECT_GE(n, 1500u);
    EXPECT_LE(n, 1503u);
    // Taking every second sample from the first would stop at 2.998, so this makes sure the newest
    // sample is still drawn.
    EXPECT_NEAR(w.curve("a")->x_data().back(), 2.999, 1e-9);
}

TEST_F(AnalogPlotTest, RunBreaksDrawAsAGapBetweenRuns) {
    w.on_samples("a", arr({10, 11, 12}), arr({1, 2, 3}));
    w.mark_break();
    w.mark_break();  // no new samples: still one break
    // The break lies at the last sample before it, 12 - 10 = 2.
    EXPECT_EQ(w.break_times("a"), (std::vector<double>{2.0}));
    w.on_samples("a", arr({20, 21}), arr({4, 5}));
    w.refresh();
    const auto x = w.curve("a")->x_data();
    const auto y = w.curve("a")->y_data();
    // Three points, one gap point and two points. The gap repeats time 2.0 with a NaN value, which
    // keeps the line from joining the two runs.
    ASSERT_EQ(x.size(), 6u);
    EXPECT_EQ(x[3], 2.0);
    EXPECT_TRUE(std::isnan(y[3]));
    EXPECT_EQ(y[4], 4.0);
}

TEST_F(AnalogPlotTest, ClearDataEmptiesCurvesKeepsMembersAndTakesANewZero) {
    w.on_samples("a", arr({10, 11}), arr({1, 2}));
    w.mark_break();
    w.refresh();
    w.clear_data();
    EXPECT_TRUE(w.curve("a")->x_data().empty());
    EXPECT_TRUE(w.break_times("a").empty());
    EXPECT_FALSE(w.live_time_base());
    EXPECT_EQ(w.channel_ids(), QStringList{"a"});
    w.on_samples("a", arr({50}), arr({1}));
    // The zero is taken afresh from the next sample; the old zero of 10 would have put it at 40.
    EXPECT_EQ(w.live_time_base(), 50.0);
}

TEST_F(AnalogPlotTest, ReplaceHistoryKeepsWhatCameBeforeTheNewSeries) {
    w.on_samples("a", arr({100, 102}), arr({0, 2}));
    w.mark_break();  // at 2: before the new series, kept
    w.on_samples("a", arr({104, 106, 108}), arr({4, 6, 8}));
    w.mark_break();  // at 8: replaced
    // With zero at 100 the new series starts at 5. Stored samples at 0, 2 and 4 stay, while those
    // at 6 and 8 go, even though 8 lies beyond the new end at 7.
    w.replace_history("a", arr({105, 107}), arr({50, 70}));
    const auto s = w.analysis_series("a");
    EXPECT_EQ(std::vector<double>(s->first.begin(), s->first.end()), (std::vector<double>{0, 2, 4, 5, 7}));
    EXPECT_EQ(std::vector<double>(s->second.begin(), s->second.end()), (std::vector<double>{0, 2, 4, 50, 70}));
    EXPECT_EQ(w.break_times("a"), (std::vector<double>{2.0}));
    w.replace_history("ghost", arr({1}), arr({1}));  // non-member: nothing
}

TEST_F(AnalogPlotTest, HistoryMovesToAnotherPlotInAcquisitionTime) {
    w.on_samples("a", arr({100, 101}), arr({1, 2}));
    w.mark_break();
    w.on_samples("a", arr({103}), arr({3}));
    const auto h = w.channel_history("a");
    ASSERT_TRUE(h);
    // The history is handed over in acquisition time, so the break stored at 1 comes out as 101
    // and a plot with another zero can take it.
    EXPECT_EQ(*h->timestamps, (std::vector<double>{100, 101, 103}));
    EXPECT_EQ(h->break_times, (std::vector<double>{101}));

    AnalogPlotWidget other;
    other.add_channel("a", "alpha", {});
    other.on_samples("a", arr({99}), arr({0}));  // its own zero at 99
    // Clearing drops the zero at 99. The backfill then sets it to 100, which puts the break at 1.0
    // rather than 2.0.
    other.clear_data();
    other.backfill_history("a", *h);
    EXPECT_EQ(other.live_time_base(), 100.0);
    EXPECT_EQ(other.break_times("a"), (std::vector<double>{1.0}));
    EXPECT_FALSE(other.channel_history("missing"));
}

TEST_F(AnalogPlotTest, RevealRangeMovesOnlyForRangesNotShown) {
    struct Case {
        double a, b;
        bool moved;
        double want_lo, want_hi;
    };
    // A range outside the view is shown with a tenth of its length on each side, so 100 to 110
    // gives 99 to 111, in either order of the ends. A range already in view, or one with a NaN
    // end, moves nothing.
    const Case cases[] = {
        {100, 110, true, 99, 111},
        {110, 100, true, 99, 111},
        {2, 3, false, 0, 10},
        {NaN, 3, false, 0, 10},
    };
    for (const auto& c : cases) {
        // Following is switched on again for each case because a successful reveal ends it.
        // Setting the range on the next line leaves it on, so the last check sees only what
        // reveal_range() did.
        w.begin_follow(std::nullopt);
        w.set_x_range(0, 10);
        EXPECT_EQ(w.reveal_range(c.a, c.b), c.moved);
        EXPECT_NEAR(w.x_range().first, c.want_lo, 1e-9);
        EXPECT_NEAR(w.x_range().second, c.want_hi, 1e-9);
        EXPECT_EQ(w.following(), !c.moved);
    }
}

TEST_F(AnalogPlotTest, HiddenPlotKeepsItsTimeRangeButDrawsNothing) {
    w.hide();
    w.begin_follow(5.0);
    feed(w, "a", 0.0, 20.0, 10.0, [](double) { return 1.0; });
    // Created after the feed, so the single signal counted below comes from refresh().
    QSignalSpy spy(&w, &AnalogPlotWidget::x_range_changed);
    w.refresh();
    // The newest sample is at 20, so a 5 s window starts at 15.
    EXPECT_NEAR(w.x_range().first, 15.0, 1e-6);
    ASSERT_EQ(spy.count(), 1);  // linked plots still hear of the new range
    EXPECT_NEAR(spy.at(0).at(1).toDouble(), 20.0, 1e-6);
    EXPECT_TRUE(w.curve("a")->x_data().empty());
    w.show();  // catches up at once
    EXPECT_FALSE(w.curve("a")->x_data().empty());
}

TEST_F(AnalogPlotTest, MembershipStylesAndOrder) {
    const QStringList palette = current_theme().curve_palette;
    // The fourth colour, index 3, is read below.
    ASSERT_GE(palette.size(), 4);
    AnalogPlotWidget p;
    for (const char* id : {"x", "y", "z"}) p.add_channel(id, id, {});
    p.remove_channel("y");
    p.add_channel("q", "q", {});
    const QStringList ids{"x", "z", "q"};
    // "y" took index 1 and was removed, yet "q" gets index 3, the next one never handed out.
    const int want[] = {0, 2, 3};  // a freed colour is not reused
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QString::fromStdString(p.member_style(ids[i])->color).toUpper(), palette[want[i]].toUpper());
    }
    // Re-adding restyles; an unchanged update keeps the curve.
    plot::CurveItem* before = p.curve("x");
    p.update_channel("x", "x", *p.member_style("x"));
    EXPECT_EQ(p.curve("x"), before);
    p.on_samples("x", arr({0, 1}), arr({1, 2}));
    p.set_channel_visible("x", false);
    // Adding an existing id again changes its label and style but keeps its samples and its hidden
    // state.
    p.add_channel("x", "renamed", {});
    EXPECT_EQ(p.channel_ids().size(), 3);
    EXPECT_EQ(p.channel_label("x"), "renamed");
    EXPECT_EQ(p.curve("x")->name(), "renamed");
    EXPECT_FALSE(p.is_channel_visible("x"));
    EXPECT_EQ(p.analysis_series("x")->first.size(), 2u);  // data kept
    EXPECT_TRUE(p.is_channel_visible("nobody"));

    // Unknown ids are skipped, and members left out of the list follow at the end, so "z" comes
    // last.
    p.set_order({"q", "ghost", "x"});
    EXPECT_EQ(p.channel_ids(), (QStringList{"q", "x", "z"}));
    EXPECT_FALSE(p.member_style("ghost"));
    // An unknown id gets offset 0 and scale 1, which leave values unchanged.
    EXPECT_EQ(p.curve_transform("ghost"), std::make_pair(0.0, 1.0));
}

TEST_F(AnalogPlotTest, CurveIsPaintedWhereItsValuesLie) {
    w.add_channel("b", "beta", colored("#00ff00"));
    w.set_channel_visible("b", false);
    // A ramp from 0 to 10 over 10 s: its middle sits at the centre of the view.
    feed(w, "a", 0.0, 10.0, 50.0, [](double t) { return t; });
    w.refresh();
    const QImage img = kelvara::testing::grab_image(w);
    const QRectF view = w.plot()->view_rect();
    const QPoint centre = view.center().toPoint();
    // The 7 by 7 search area and the colour tolerance allow for rounding and for smoothed line
    // edges.
    EXPECT_TRUE(kelvara::testing::any_pixel_near(img, QRect(centre - QPoint(3, 3), QSize(7, 7)), QColor("#ff0000"),
                                                 40));
    // Nothing red far above the line in the lower-right region of the canvas.
    const QRect off(QPoint(static_cast<int>(view.left() + view.width() * 0.7), static_cast<int>(view.top() + view.height() * 0.75)),
                    QSize(20, 20));
    // At 70 % of the width the ramp is near 7, about 32 % down from the top of the view, while
    // this square starts 75 % down.
    EXPECT_FALSE(kelvara::testing::any_pixel_near(img, off, QColor("#ff0000"), 40));
}

}  // namespace
}  // namespace kelvara::ui
