/*
 * Checks how buffered samples become the points of a live curve and how its value axis is fitted.
 * Samples enter a ChannelBuffer; draw_window takes those of a time window, thins them through a
 * PeakDecimator when there are many and applies offset and scale, and insert_breaks then cuts the
 * line with NaN points. For the axis, window_value_extent finds the lowest and highest value of
 * the window with the help of BlockExtremes, and fitted_value_range adds the margin. BlockExtremes
 * keeps results between calls, so it has to follow a buffer that grows or is cleared.
 */
#include "ui/dashboard/widgets/time_plot/live_curve_points.h"
#include "support/non_finite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kelvara::ui {
namespace {

using kelvara::testing::NaN;

// Sample i lies at i / rate, so 0.001 apart by default. The sine with a small sawtooth on top
// makes neighbouring values differ, so a bucket's minimum and maximum are separate samples.
void fill(ChannelBuffer& b, std::int64_t n, double rate = 1000.0) {
    std::vector<double> t(static_cast<size_t>(n)), v(static_cast<size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        t[static_cast<size_t>(i)] = static_cast<double>(i) / rate;
        v[static_cast<size_t>(i)] = std::sin(static_cast<double>(i) * 0.37) * 100.0 + static_cast<double>(i % 13);
    }
    b.extend(t, v);
}

TEST(LiveCurvePoints, ThreeThousandSamplesDrawAsTwoPeaksPerBucketOfFour) {
    ChannelBuffer buffer;
    fill(buffer, 3002);  // the window holds samples 1..3000, plus one beyond each edge
    PeakDecimator dec;
    // The same division as in fill(), so the edges equal the stored times of samples 1 and 3000
    // exactly.
    const double x_min = 1.0 / 1000.0, x_max = 3000.0 / 1000.0;
    const DrawnPoints p = draw_window(buffer, dec, x_min, x_max, {}, {});
    // lo = 0, hi = 3002 -> buckets of 4: 750 complete buckets, a 2-sample tail.
    EXPECT_GE(p.x.size(), 1500u);
    // 750 buckets give 1500 points; the slack of 4 leaves the handling of the short tail open.
    EXPECT_LE(p.x.size(), 1504u);
    const auto [t, v] = buffer.arrays();
    EXPECT_EQ(p.x.back(), t.back());  // ends on the window's last sample
    // Every complete bucket contributes its minimum and maximum, in order.
    for (size_t b = 0; b < 750; ++b) {
        double mn = v[b * 4], mx = v[b * 4];
        for (size_t k = 1; k < 4; ++k) {
            mn = std::min(mn, v[b * 4 + k]);
            mx = std::max(mx, v[b * 4 + k]);
        }
        // Bucket b owns points 2b and 2b + 1, so bucket 3 covers samples 12 to 15 and points 6 and
        // 7. The pair is in time order, so either one may be the minimum.
        const double a = p.y[2 * b], c = p.y[2 * b + 1];
        EXPECT_EQ(std::min(a, c), mn) << b;
        EXPECT_EQ(std::max(a, c), mx) << b;
        EXPECT_LT(p.x[2 * b], p.x[2 * b + 1]);
    }
}

TEST(LiveCurvePoints, SmallWindowIsDrawnSampleForSampleWithOffsetAndScale) {
    ChannelBuffer buffer;
    buffer.extend(std::vector<double>{0, 1, 2, 3, 4, 5}, std::vector<double>{0, 1, 2, 3, 4, 5});
    PeakDecimator dec;
    // The offset is added before scaling: the sample 1 becomes (1 + 1) * 2 = 4, where scaling
    // first would give 3.
    const DrawnPoints p = draw_window(buffer, dec, 2.0, 3.0, {1.0, 2.0}, {});
    EXPECT_EQ(p.x, (std::vector<double>{1, 2, 3, 4}));  // one beyond each edge
    EXPECT_EQ(p.y, (std::vector<double>{4, 6, 8, 10}));
    EXPECT_TRUE(draw_window(ChannelBuffer{}, dec, 0, 1, {}, {}).x.empty());
}

TEST(LiveCurvePoints, BreaksBecomeGapsAfterTheLastPointAtOrBeforeThem) {
    struct Case {
        std::vector<double> x, breaks, want_x;
        std::vector<int> nan_at;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, {1.5}, {0, 1, 1.5, 2, 3}, {2}},
        {{0, 1, 2, 3}, {1.0}, {0, 1, 1, 2, 3}, {2}},     // on a point: after it
        {{0, 1, 2, 3}, {-1, 5}, {0, 1, 2, 3}, {}},       // outside the drawn times
        {{0, 1, 2, 3}, {0.5, 2.5}, {0, 0.5, 1, 2, 2.5, 3}, {1, 4}},
        {{0, 1, 2, 3}, {3.0}, {0, 1, 2, 3, 3}, {4}},
    };
    for (const auto& c : cases) {
        // Every y starts finite, so a NaN found afterwards can only come from an inserted break.
        DrawnPoints p{c.x, std::vector<double>(c.x.size(), 7.0)};
        insert_breaks(p, c.breaks);
        EXPECT_EQ(p.x, c.want_x);
        for (size_t i = 0; i < p.y.size(); ++i) {
            const bool want_nan = std::find(c.nan_at.begin(), c.nan_at.end(), static_cast<int>(i)) != c.nan_at.end();
            EXPECT_EQ(std::isnan(p.y[i]), want_nan) << i;
        }
    }
}

TEST(LiveCurvePoints, BlockExtremesMatchAFullScanOfAnyWindow) {
    // The fixed seed makes each run repeat the same values, chunks and queries.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> val(-50, 50);
    ChannelBuffer buffer;
    std::vector<double> t, v;
    for (int i = 0; i < 5000; ++i) {
        t.push_back(i);
        // Scattered NaN samples, the first at index 0, which the extremes have to skip.
        v.push_back(i % 211 == 0 ? NaN : val(rng));
    }
    BlockExtremes blocks;
    // The reference answer over lo up to but not including hi. Without a finite value it returns
    // +infinity and -infinity, a reversed pair that the loop below takes as "no extent".
    auto brute = [&](std::int64_t lo, std::int64_t hi) {
        double mn = INFINITY, mx = -INFINITY;
        for (auto i = lo; i < hi; ++i) {
            if (std::isfinite(v[static_cast<size_t>(i)])) {
                mn = std::min(mn, v[static_cast<size_t>(i)]);
                mx = std::max(mx, v[static_cast<size_t>(i)]);
            }
        }
        return std::make_pair(mn, mx);
    };
    // Arrives in uneven chunks; queries between them use the grown cache.
    std::uniform_int_distribution<int> chunk(1, 700);
    size_t at = 0;
    while (at < t.size()) {
        const size_t n = std::min(t.size() - at, static_cast<size_t>(chunk(rng)));
        buffer.extend(std::span(t).subspan(at, n), std::span(v).subspan(at, n));
        at += n;
        for (int q = 0; q < 5; ++q) {
            // The position may equal the sample count because hi is exclusive. Equal ends give an
            // empty range, which must yield no value.
            std::uniform_int_distribution<std::int64_t> pos(0, static_cast<std::int64_t>(at));
            auto lo = pos(rng), hi = pos(rng);
            if (lo > hi) std::swap(lo, hi);
            const auto got = blocks.extent(buffer, lo, hi);
            const auto want = brute(lo, hi);
            if (want.first > want.second) {
                EXPECT_FALSE(got.has_value());
            } else {
                ASSERT_TRUE(got.has_value()) << lo << ".." << hi;
                // Exact equality is right here: minimum and maximum pick stored values and compute
                // nothing.
                EXPECT_EQ(*got, want) << lo << ".." << hi;
            }
        }
    }
    // A clear invalidates the cache (new generation).
    buffer.clear();
    // Different data at indexes the cache has already seen; extremes left from before the clear
    // would show up instead of 3.
    buffer.extend(std::vector<double>(600, 1.0), std::vector<double>(600, 3.0));
    EXPECT_EQ(blocks.extent(buffer, 0, 600), std::make_pair(3.0, 3.0));
}

TEST(LiveCurvePoints, WindowExtentAppliesTransformAndLogAxisDropsNonPositive) {
    ChannelBuffer buffer;
    buffer.extend(std::vector<double>{0, 1, 2, 3, 4}, std::vector<double>{-1, 0, 10, 1000, NaN});
    BlockExtremes blocks;
    EXPECT_EQ(window_value_extent(buffer, blocks, 0, 4, {}, false), std::make_pair(-1.0, 1000.0));
    // Only samples inside the window count, here 0 and 10. Unlike drawing, the extent takes no
    // neighbour beyond the edges.
    EXPECT_EQ(window_value_extent(buffer, blocks, 1, 2, {}, false), std::make_pair(0.0, 10.0));
    // A negative scale swaps the ends: 1000 becomes the low end at -1000 and -1 the high end at 1.
    EXPECT_EQ(window_value_extent(buffer, blocks, 0, 4, {0.0, -1.0}, false), std::make_pair(-1000.0, 1.0));
    // On a log axis the extent is in powers of ten: -1 and 0 drop out, and 10 and 1000 give 1 and
    // 3.
    const auto log = window_value_extent(buffer, blocks, 0, 4, {}, true);
    ASSERT_TRUE(log);
    EXPECT_DOUBLE_EQ(log->first, 1.0);
    EXPECT_DOUBLE_EQ(log->second, 3.0);
    EXPECT_FALSE(window_value_extent(buffer, blocks, 0, 1, {}, true));   // nothing above zero
    EXPECT_FALSE(window_value_extent(buffer, blocks, 3.5, 4, {}, false)); // only NaN
    EXPECT_FALSE(window_value_extent(buffer, blocks, 10, 20, {}, false)); // no samples
}

TEST(LiveCurvePoints, FittedRangeFillsNineTenthsOrPadsAFlatLine) {
    struct Case {
        double lo, hi, want_lo, want_hi;
    };
    const Case cases[] = {
        {0, 9, -0.5, 9.5}, {4, 4, 3.6, 4.4}, {0, 0, -1, 1}, {-4, -4, -4.4, -3.6},
    };
    for (const auto& c : cases) {
        // A span of 9 is nine tenths of 10, so 0.5 is added at each end. A flat line is padded by
        // a tenth of its magnitude, 0.4 around 4 and around -4, and by 1 around zero, where a
        // tenth would leave no range.
        const auto [lo, hi] = fitted_value_range(c.lo, c.hi);
        EXPECT_NEAR(lo, c.want_lo, 1e-12) << c.lo;
        EXPECT_NEAR(hi, c.want_hi, 1e-12) << c.hi;
    }
}

}  // namespace
}  // namespace kelvara::ui
