/*
 * Checks the arithmetic beneath the plots without opening a window: mapping between data and
 * pixels, tick positions and their texts, hit distances, and the reduction of a curve to runs of
 * pixel points. Most tests walk a small table of inputs and expected results, and ViewTransform is
 * the common ground between the mapping tests and the run tests. The run tests go through
 * runs_of(), whose returned count says how many entries of the output vector belong to the result.
 * On log axes, ranges and tick values are exponents of ten, not the values themselves.
 */
#include "ui/plot/plot_math.h"
#include "support/comma_locale.h"
#include "support/non_finite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace kelvara::plot {
namespace {

using kelvara::testing::NaN;

// Ten data units over 200 pixels give 20 pixels per x unit, and two units over 100 pixels give 50
// per y unit. So (5, 0) lands at 100 + 5*20 = 200 and 150 - 1*50 = 100. The last case lies outside
// the rectangle, since mapping extrapolates and does not clamp.
TEST(ViewTransform, MapsBothWaysWithYUpwards) {
    const ViewTransform t{{0, 10}, {-1, 1}, QRectF(100, 50, 200, 100)};
    struct Case {
        QPointF data;
        QPointF px;
    };
    const Case cases[] = {
        {{0, -1}, {100, 150}}, {{10, 1}, {300, 50}}, {{5, 0}, {200, 100}}, {{-5, 2}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.map(c.data), c.px) << c.data.x() << "," << c.data.y();
        EXPECT_EQ(t.unmap(c.px), c.data);
    }
    // A range without width has scale 0, and unmapping gives back its one value for a pixel
    // instead of dividing by zero.
    const ViewTransform flat{{3, 3}, {0, 1}, QRectF(0, 0, 10, 10)};
    EXPECT_EQ(flat.scale_x(), 0.0);
    EXPECT_EQ(flat.unmap_x(7), 3.0);
}

// The third argument of linear_ticks is the least pitch in pixels, here 60. For 0..10 over 300
// pixels a spacing of 1 would be 30 pixels, too tight, so the next nice step of 2 (60 pixels) is
// taken. For 1000..6000 over 200 pixels, 60 pixels cover 1500 units, which rounds up to 2000.
TEST(LinearTicks, NiceSpacingsAndNoRepeatsInTheMinorLevel) {
    struct Case {
        Range r;
        double length;
        double major;
        std::vector<double> major_values;
    };
    const Case cases[] = {
        {{0, 10}, 800, 1.0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {{0, 10}, 300, 2.0, {0, 2, 4, 6, 8, 10}},
        {{-0.3, 0.3}, 400, 0.1, {-0.3, -0.2, -0.1, 0, 0.1, 0.2, 0.3}},
        {{1000, 6000}, 200, 2000.0, {2000, 4000, 6000}},
        {{5, 1}, 200, 2.0, {2, 4}},  // reversed ends
    };
    for (const auto& c : cases) {
        const auto levels = linear_ticks(c.r, c.length, 60);
        ASSERT_EQ(levels.size(), 2u);
        EXPECT_DOUBLE_EQ(levels[0].spacing, c.major);
        ASSERT_EQ(levels[0].values.size(), c.major_values.size()) << c.r.min << ".." << c.r.max;
        for (std::size_t i = 0; i < c.major_values.size(); ++i)
            EXPECT_NEAR(levels[0].values[i], c.major_values[i], 1e-12);
        // A minor tick divided by the major spacing must not be near a whole number, or it would
        // be drawn on top of a major one.
        for (double v : levels[1].values)
            EXPECT_GT(std::fabs(v / c.major - std::round(v / c.major)), 1e-6) << v;
    }
    // A range with no width, a NaN end or an axis of no length has no ticks at all, not even an
    // empty level.
    EXPECT_TRUE(linear_ticks({1, 1}, 100).empty());
    EXPECT_TRUE(linear_ticks({0, NaN}, 100).empty());
    EXPECT_TRUE(linear_ticks({0, 1}, 0).empty());
    // The span of 2e300 is still a finite double; the check is that such a range returns with a
    // bounded number of levels.
    EXPECT_TRUE(linear_ticks({-1e300, 1e300}, 100).size() <= 2);
}

// The range 0..3 stands for 1..1000. Unlike the linear minors, the log minors do include the
// decades themselves, and their spacing is reported as 0 because they are not evenly spaced.
TEST(LogTicks, DecadesThenMinorMultipliers) {
    const auto levels = log_ticks({0, 3}, 600);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].spacing, 1.0);
    EXPECT_EQ(levels[0].values, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(levels[1].spacing, 0.0);
    EXPECT_EQ(levels[1].values.size(), 28u);  // 1..9 in three decades and the 1 of the last
    EXPECT_EQ(log_tick_texts(levels[0].values), (std::vector<QString>{"1", "10", "100", "1000"}));

    // Forty decades over 100 pixels leave 2.5 pixels each, below the pitch of 20, so the majors
    // skip decades and there is no minor level.
    const auto crowded = log_ticks({-20, 20}, 100, 20);
    ASSERT_EQ(crowded.size(), 1u);
    EXPECT_GT(crowded[0].spacing, 1.0);

    // The multiplier is the leading digit of the value behind the exponent: -3 + log10(5) is 0.005
    // and gives 5.
    for (int m = 1; m <= 9; ++m) EXPECT_EQ(log_multiplier(-3 + std::log10(m)), m);
}

// A set of multipliers is kept when its tightest gap reaches 16 pixels. Between 9 and 10 the gap
// is log10(10/9) = 0.0458 decades: 18.3 pixels at 400 per decade, but 15.97 at 349, so the full
// set drops to 1, 2, 5. That set's tightest gap is log10(2) = 0.301 decades: 16.1 pixels at 53.5,
// but 15.7 at 52, which leaves just the 1.
TEST(LogTicks, MinorsThinToWhatFitsThePitch) {
    struct Case {
        double px_per_decade;
        std::vector<int> kept;
    };
    const Case cases[] = {
        {400, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {349, {1, 2, 5}},
        {100, {1, 2, 5}},
        {53.5, {1, 2, 5}},
        {52, {1}},
        {40, {1}},
    };
    for (const auto& c : cases) {
        const auto levels = thin_log_minors(log_ticks({2, 3}, c.px_per_decade), 1.0, c.px_per_decade, 16);
        std::vector<int> kept;
        // Both ends of the range 2..3 have the multiplier 1, so the list is sorted and made unique
        // before it is compared.
        for (double v : levels.back().values) kept.push_back(log_multiplier(v));
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        EXPECT_EQ(kept, c.kept) << c.px_per_decade;
    }
    // With 0 as the second argument the minors come back unchanged, even at 40 pixels per decade,
    // where 1.0 thins them to the decades.
    const auto untouched = log_ticks({2, 3}, 40);
    EXPECT_EQ(thin_log_minors(untouched, 0.0, 40, 16)[1].values, untouched[1].values);
}

// Kept apart from its test so that the same table can run again under another locale. Decimals
// follow the scaled spacing: 0.25 with scale 1000 and spacing 0.05e-3 is 250 with steps of 0.05,
// hence two decimals and "250.00". Zero is written plainly as "0" whatever the spacing.
void check_tick_texts() {
    struct Case {
        double value;
        double scale;
        double spacing;
        const char* text;
    };
    const Case cases[] = {
        {1.5, 1, 0.5, "1.5"},    {2, 1, 1, "2"},          {0.25, 1000, 0.05e-3, "250.00"},
        {0, 1, 0.1, "0"},        {0.0005, 1, 0.0001, "0.0005"}, {12000, 1, 1000, "12000"},
        {-3, 1, 1, "-3"},        {1e-9, 1e9, 1e-10, "1.0"},     {123456, 1, 5, "123456"},
    };
    for (const auto& c : cases) {
        const double v[] = {c.value};
        EXPECT_EQ(numeric_tick_texts(v, c.scale, c.spacing)[0], QString::fromLatin1(c.text)) << c.value;
    }
}

TEST(TickTexts, DecimalsFollowTheSpacingAndExtremesUseG) { check_tick_texts(); }

TEST(TickTexts, TheSameUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    // Without this stop the table would pass on a machine where the comma locale could not be set,
    // and prove nothing.
    ASSERT_TRUE(comma.active()) << comma.problem();
    check_tick_texts();
    // 10 to the power -2.5 is 0.00316228, written with a point in spite of the locale.
    const double small[] = {-2.5};
    EXPECT_EQ(log_tick_texts(small), std::vector<QString>{"0.00316228"});
}

// The scale multiplies the value into the range of the prefix: 0.5 becomes 500 with "m", and 5e-5
// becomes 50 with the micro sign. The sign plays no part, so -0.002 is treated like 0.002.
TEST(SiScale, PrefixPutsTheValueBetweenOneAndAThousand) {
    const std::pair<double, const char*> cases[] = {
        {0.5, "m"}, {5e-5, "\u00b5"}, {3600, "k"}, {1, ""}, {999, ""}, {2e9, "G"}, {0, ""}, {-0.002, "m"},
    };
    for (const auto& [v, prefix] : cases) {
        const auto [scale, p] = si_scale(v);
        EXPECT_EQ(p, QString::fromUtf8(prefix)) << v;
        // Zero has no magnitude to bring into range, so just its empty prefix is checked. The
        // small slack on the lower bound allows for rounding in the product.
        if (v != 0) {
            EXPECT_GE(std::fabs(v) * scale, 1.0 - 1e-12);
            EXPECT_LT(std::fabs(v) * scale, 1000.0);
        }
    }
}

TEST(HitTests, SegmentDistanceAndNearestIndex) {
    EXPECT_DOUBLE_EQ(distance_to_segment({5, 3}, {0, 0}, {10, 0}), 3.0);
    // The foot of the perpendicular lies before the segment's start, so the distance is taken to
    // the end point: 3 and 4 give 5, not 4.
    EXPECT_DOUBLE_EQ(distance_to_segment({-3, 4}, {0, 0}, {10, 0}), 5.0);
    // A segment whose ends coincide is measured as a point.
    EXPECT_DOUBLE_EQ(distance_to_segment({1, 1}, {0, 0}, {0, 0}), std::sqrt(2.0));
    const std::vector<double> xs{0, 1, 2, 4};
    // A tie goes to the lower index: 0.5 gives 0, and 3, midway between 2 and 4, gives 2. Values
    // outside the list give its first or last index.
    const std::pair<double, std::size_t> cases[] = {{-5, 0}, {0.5, 0}, {0.6, 1}, {3, 2}, {3.1, 3}, {9, 3}};
    for (const auto& [x, i] : cases) EXPECT_EQ(nearest_index(xs, x), i) << x;
    EXPECT_FALSE(nearest_index({}, 1.0));
    // NaN is skipped when neighbours are compared, and equal neighbours still count as ascending.
    EXPECT_TRUE(is_ascending(std::vector<double>{0, 1, NaN, 1, 3}));
    EXPECT_FALSE(is_ascending(std::vector<double>{0, 2, 1}));
}

// Takes the vector of runs from the caller, so one test can pass it to several calls. Read entries
// up to the returned count, not up to runs.size().
std::size_t runs_of(const std::vector<double>& x, const std::vector<double>& y, const ViewTransform& t,
                    std::vector<PixelRun>& runs, CurveDrawOptions opt = {}) {
    return build_pixel_runs(x, y, t, opt, runs);
}

// The seven samples split into {0, 1}, {3} and {5, 6}. A lone sample between two gaps still makes
// a run of its own.
TEST(PixelRuns, BreakAtNonFiniteValues) {
    const ViewTransform t{{0, 6}, {0, 1}, QRectF(0, 0, 600, 100)};
    std::vector<PixelRun> runs;
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(runs_of({0, 1, 2, 3, 4, 5, 6}, {0, 1, NaN, 1, inf, 0, 1}, t, runs), 3u);
    EXPECT_EQ(runs[0].size(), 2u);
    EXPECT_EQ(runs[1].size(), 1u);
    EXPECT_EQ(runs[2].size(), 2u);
    EXPECT_EQ(runs[2][0], QPointF(500, 100));
    // not ascending: everything drawn, still broken at NaN
    EXPECT_EQ(runs_of({3, 1, 2, NaN, 0}, {0, 0, 0, 0, 0}, t, runs), 2u);
    EXPECT_EQ(runs_of({}, {}, t, runs), 0u);
}

// Samples 101 to 110 lie inside the range; one more on either side lets the line reach the edges
// of the plot. At 50 pixels per unit, sample 100 is half a unit left of the edge, at -25.
TEST(PixelRuns, DrawOnlyTheVisibleStretchPlusOneEitherSide) {
    std::vector<double> x(1000);
    std::iota(x.begin(), x.end(), 0.0);
    const std::vector<double> y(1000, 0.5);
    const ViewTransform t{{100.5, 110.5}, {0, 1}, QRectF(0, 0, 500, 100)};
    std::vector<PixelRun> runs;
    ASSERT_EQ(runs_of(x, y, t, runs), 1u);
    EXPECT_EQ(runs[0].size(), 12u);  // 100 .. 111
    EXPECT_DOUBLE_EQ(runs[0].front().x(), -25.0);
}

TEST(PixelRuns, PeakReductionKeepsEveryColumnsExtremes) {
    const std::size_t n = 200000;
    std::vector<double> x(n);
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(i);
        y[i] = std::sin(static_cast<double>(i) * 0.01);
    }
    y[123457] = 5.0;   // a one-sample spike
    y[150000] = NaN;   // a one-sample gap
    const ViewTransform t{{0, static_cast<double>(n)}, {-6, 6}, QRectF(0, 0, 1000, 600)};
    std::vector<PixelRun> runs;
    const std::size_t used = runs_of(x, y, t, runs);
    ASSERT_EQ(used, 2u);
    std::size_t points = 0;
    // Pixel y grows downwards, so the highest data value is the smallest pixel y.
    double top = 1e9;
    for (std::size_t r = 0; r < used; ++r) {
        points += runs[r].size();
        for (const auto& p : runs[r]) top = std::min(top, p.y());
    }
    // About 200 samples share a pixel column, and a column keeps at most four of them; two spare
    // columns allow for the edges.
    EXPECT_LE(points, 4u * 1002u);
    EXPECT_DOUBLE_EQ(top, t.map_y(5.0));
    CurveDrawOptions plain;
    plain.peak = false;
    EXPECT_EQ(runs_of(x, y, t, runs, plain), 2u);
    // Without peak reduction each sample is kept except the NaN, which just separates the two
    // runs.
    EXPECT_EQ(runs[0].size() + runs[1].size(), n - 1);
}

// Columns of one to seven samples with ties, signed zeros and non-finite
// values: every finite stretch of a column keeps its first, first smallest,
// first largest and last sample, in sample order, and a non-finite value
// breaks the run.
TEST(PixelRuns, PeakReductionPicksFirstOccurrencesAndBreaksAtNonFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const double pattern[] = {1, -0.0, 2, 0.0, 2, -1, -1, 0.0, 1, 2};
    std::vector<double> x;
    std::vector<double> y;
    std::vector<std::pair<std::size_t, std::size_t>> columns;  // sample ranges
    constexpr int COLUMNS = 300;
    for (int c = 0; c < COLUMNS; ++c) {
        const std::size_t begin = x.size();
        for (int s = 0; s <= c % 7; ++s) {
            // One pixel is eight units wide and a column has at most seven samples, so offsets 0
            // to 6 keep them inside pixel column c.
            x.push_back(8.0 * c + s);
            y.push_back(pattern[(static_cast<std::size_t>(c) * 3 + static_cast<std::size_t>(s) * 7) % 10]);
        }
        columns.emplace_back(begin, x.size());
    }
    // Columns 40 and 75 have six samples and column 90 has seven, so these places exist. The first
    // two cut a column in the middle; the third falls on a column's first sample, so the break
    // coincides with a column boundary.
    y[columns[40].first + 2] = NaN;
    y[columns[75].first + 1] = inf;
    y[columns[90].first] = -inf;
    const ViewTransform t{{0, 8.0 * COLUMNS}, {-4, 4}, QRectF(0, 0, COLUMNS, 80)};
    ASSERT_GT(x.size(), 2u * COLUMNS + 2);  // dense enough to be reduced

    // What the reduction must give, a column at a time.
    std::vector<std::vector<std::size_t>> want(1);
    for (const auto& [begin, end] : columns) {
        for (std::size_t k = begin; k < end;) {
            if (!std::isfinite(y[k])) {
                // A new run is opened just when the current one has points, so non-finite values
                // in a row do not leave empty runs.
                if (!want.back().empty()) want.emplace_back();
                ++k;
                continue;
            }
            std::size_t last = k;
            while (last + 1 < end && std::isfinite(y[last + 1])) ++last;
            // Strict comparisons below keep the first of equal values. As -0.0 and 0.0 compare
            // equal, whichever comes first is the one expected.
            std::size_t kmin = k;
            std::size_t kmax = k;
            for (std::size_t i = k; i <= last; ++i) {
                if (y[i] < y[kmin]) kmin = i;
                if (y[i] > y[kmax]) kmax = i;
            }
            // The four picks may coincide: a stretch of one sample gives the same index four times
            // and must yield a single point.
            std::vector<std::size_t> keep{k, kmin, kmax, last};
            std::sort(keep.begin(), keep.end());
            keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
            want.back().insert(want.back().end(), keep.begin(), keep.end());
            k = last + 1;
        }
    }
    // A non-finite value at the very end would leave an opened run without points.
    if (want.back().empty()) want.pop_back();

    std::vector<PixelRun> runs;
    const std::size_t used = runs_of(x, y, t, runs);
    ASSERT_EQ(used, want.size());
    for (std::size_t r = 0; r < used; ++r) {
        ASSERT_EQ(runs[r].size(), want[r].size()) << "run " << r;
        for (std::size_t p = 0; p < want[r].size(); ++p)
            EXPECT_EQ(runs[r][p], t.map(QPointF(x[want[r][p]], y[want[r][p]]))) << "run " << r << " point " << p;
    }
}

// Each value is held until the next sample's x and then jumps, so three samples give 2*3 - 1 = 5
// points.
TEST(PixelRuns, StepModeDrawsAStaircase) {
    const ViewTransform t{{0, 2}, {0, 1}, QRectF(0, 0, 200, 100)};
    std::vector<PixelRun> runs;
    CurveDrawOptions opt;
    opt.step = true;
    ASSERT_EQ(runs_of({0, 1, 2}, {0, 1, 0}, t, runs, opt), 1u);
    EXPECT_EQ(runs[0], (PixelRun{{0, 100}, {100, 100}, {100, 0}, {200, 0}, {200, 100}}));
}

}  // namespace
}  // namespace kelvara::plot
