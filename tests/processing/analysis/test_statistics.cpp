// Descriptive statistics and the integral measurement: hand-checked cases and
// numpy golden windows.
#include "golden_cases.h"
#include "processing/analysis/statistics/integral.h"
#include "processing/analysis/statistics/statistics.h"
#include "processing/analysis/statistics/window_measures.h"
#include "support/non_finite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace kelvara::analysis {
namespace {

using testing::near_relative;

using kelvara::testing::NaN;
using kelvara::testing::Inf;

using Times = std::optional<std::vector<double>>;

// An absent `times` reaches compute_statistics as no timestamps, while an empty vector reaches it
// as an empty span, so the two stay distinct. The span only views the caller's vector; a temporary
// argument lives until the full call expression ends, which covers the computation.
SignalStatistics stats_of(const std::vector<double>& values, const Times& times = std::nullopt) {
    std::optional<std::span<const double>> t;
    if (times) t = std::span<const double>(*times);
    return compute_statistics(values, t);
}

TEST(ComputeStatistics, UndefinedWindowsGiveTheEmptyStatistics) {
    const std::vector<std::vector<double>> windows = {{}, {NaN}, {NaN, Inf, -Inf}};
    for (const auto& w : windows) {
        // Timestamps of matching length are passed, so the empty result comes from the values and
        // not from a missing or mismatched time array.
        EXPECT_EQ(stats_of(w, std::vector<double>(w.size(), 0.0)), EMPTY_STATISTICS);
    }
}

TEST(ComputeStatistics, ZeroExtremesKeepTheSignOfTheFirstSmallestAndLastLargest) {
    // Zeros of both signs compare equal: the minimum is the first smallest,
    // the maximum the last largest. Windows long enough to be searched in
    // blocks, with the zeros in different blocks.
    struct Case {
        const char* name;
        std::vector<double> values;
        // Expected sign bits, each read only when the matching extreme is zero; where the maximum
        // is 2.0, the second flag has no effect.
        bool min_negative;
        bool max_negative;
    };
    auto after = [](double fill, std::vector<double> tail) {
        std::vector<double> out(9, fill);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    // In the second case the tail puts NaN at index 9, -0.0 at 10 and 0.0 at 11. The NaN is passed
    // over and the first smallest value is -0.0, so the minimum must have its sign bit set. In the
    // last case the first and last elements are both -0.0, which makes both extremes negative zero
    // although positive zeros lie between.
    const Case cases[] = {
        {"smallest: positive zero first", after(1.0, {0.0, 2.0, -0.0}), false, false},
        {"smallest: negative zero first", after(1.0, {NaN, -0.0, 0.0, 3.0}), true, false},
        {"largest: negative zero last", after(-1.0, {0.0, -2.0, -0.0}), false, true},
        {"largest: positive zero last", after(-1.0, {-0.0, Inf, 0.0, -3.0}), false, false},
        {"smallest: the earlier zero in a later block", {1.0, 0.0, 1.0, 1.0, -0.0, 1.0, 1.0, 1.0, 1.0}, false, false},
        {"largest: the later zero in an earlier block", {-1.0, -0.0, -1.0, -1.0, 0.0, -1.0, -1.0, -1.0}, false, false},
        {"both zero", {-0.0, 0.0, 0.0, -0.0, 0.0, -0.0}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = stats_of(c.values);
        ASSERT_TRUE(s.minimum && s.maximum);
        if (*s.minimum == 0.0) {
            EXPECT_EQ(std::signbit(*s.minimum), c.min_negative);
        }
        if (*s.maximum == 0.0) {
            EXPECT_EQ(std::signbit(*s.maximum), c.max_negative);
        }
        // Guards the table itself: a case with no zero extreme would skip both sign checks above
        // and pass without testing anything.
        EXPECT_TRUE(*s.minimum == 0.0 || *s.maximum == 0.0);
    }
}

TEST(ComputeStatistics, SingleSampleHasZeroSpreadAndNoStandardErrorOrIntegral) {
    // The timestamp is supplied so that the missing integral follows from there being one sample,
    // with no interval to integrate over.
    const auto s = stats_of({5.0}, std::vector<double>{1.0});
    EXPECT_EQ(s.count, 1u);
    for (const auto& v : {s.mean, s.minimum, s.maximum, s.median, s.rms}) EXPECT_EQ(v, 5.0);
    for (const auto& v : {s.stddev, s.variance, s.peak_to_peak}) EXPECT_EQ(v, 0.0);
    // The standard error divides by n - 1, which is zero here, so it is reported as absent rather
    // than as NaN or infinity.
    EXPECT_EQ(s.sem, std::nullopt);
    EXPECT_EQ(s.integral, std::nullopt);
}

TEST(ComputeStatistics, PopulationSpreadAndSampleStandardError) {
    // The squared deviations from 2.5 are 2.25, 0.25, 0.25 and 2.25, summing to 5. The variance
    // divides by n, 5 / 4 = 1.25, but the standard error uses n - 1: sqrt(5 / 3) / sqrt(4) =
    // 0.645497. The rms is sqrt(30 / 4), and the even-length median averages 2 and 3.
    const auto s = stats_of({1, 2, 3, 4});
    EXPECT_EQ(s.count, 4u);
    EXPECT_EQ(s.mean, 2.5);
    EXPECT_EQ(s.variance, 1.25);
    EXPECT_NEAR(*s.stddev, 1.118034, 1e-6);
    EXPECT_NEAR(*s.sem, 0.645497, 1e-6);
    EXPECT_NEAR(*s.rms, 2.738613, 1e-6);
    EXPECT_EQ(s.median, 2.5);
    EXPECT_EQ(s.peak_to_peak, 3.0);
    EXPECT_EQ(s.integral, std::nullopt);  // no timestamps
}

struct IntegralCase {
    const char* name;
    std::vector<double> values;
    Times times;
    // Finite values in the window, whether or not their timestamps are usable: three values with
    // two times still count as 3.
    std::size_t count;
    std::optional<double> mean;
    std::optional<double> integral;
};

TEST(ComputeStatistics, GapsAreDroppedAndTheIntegralBridgesThem) {
    // In the duplicate case, 0 to 2 over the first second gives 1, the 100 at the repeated time 1
    // is passed over, and 2 to 2 over the next second gives 2, so the total is 3. The 100 still
    // enters the mean, 104 / 4 = 26. In the overflow case 1e300 * 1e10 exceeds the range of
    // double, so the integral is absent instead of infinite while the mean stays defined.
    const IntegralCase cases[] = {
        {"NaN bridged by one trapezoid", {1, NaN, 1, 1}, std::vector<double>{0, 1, 2, 3}, 3, 1.0, 3.0},
        {"plain trapezoids", {0, 2, 2}, std::vector<double>{0, 1, 2}, 3, 4.0 / 3.0, 3.0},
        {"infinity dropped like NaN", {1, Inf, 3}, std::nullopt, 2, 2.0, std::nullopt},
        {"times shorter than values", {1, 2, 3}, std::vector<double>{0, 1}, 3, 2.0, std::nullopt},
        {"two samples at one instant", {1, 3}, std::vector<double>{4, 4}, 2, 2.0, std::nullopt},
        {"duplicate timestamp contributes nothing", {0, 2, 100, 2}, std::vector<double>{0, 1, 1, 2}, 4,
         26.0, 3.0},
        {"overflowing integral is undefined", {1e300, 1e300}, std::vector<double>{0, 1e10}, 2, 1e300,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = stats_of(c.values, c.times);
        EXPECT_EQ(s.count, c.count);
        EXPECT_EQ(s.mean, c.mean);
        EXPECT_EQ(s.integral, c.integral);
    }
}

struct SeriesCase {
    const char* name;
    std::vector<double> times;
    std::vector<double> values;
    std::optional<std::vector<double>> running;  // absent: no series
    std::optional<double> total;
};

TEST(CumulativeIntegralSeries, RunsFromZeroWithBreaksAtGaps) {
    // An accepted sample adds the trapezoid from the previous accepted one. In the first case the
    // NaN keeps NaN at its own index, then the trapezoid from time 0 to 2 adds 2. In the rewound
    // case the sample at time 1 repeats the total 2, and the last one is measured from time 2,
    // adding 1; measured from time 1 it would end at 4. Fewer than two accepted samples give no
    // series.
    const SeriesCase cases[] = {
        {"gap bridged", {0, 1, 2, 3}, {1, NaN, 1, 1}, std::vector<double>{0, NaN, 2, 3}, 3.0},
        {"plain", {0, 1, 2}, {0, 2, 2}, std::vector<double>{0, 1, 3}, 3.0},
        {"rewound sample holds the total", {0, 2, 1, 3}, {1, 1, 1, 1}, std::vector<double>{0, 2, 2, 3}, 3.0},
        {"one sample", {0}, {1}, std::nullopt, std::nullopt},
        {"lengths differ", {0, 1, 2}, {1, 1}, std::nullopt, std::nullopt},
        {"one accepted sample", {0, 0}, {1, 2}, std::nullopt, std::nullopt},
        {"only gaps", {0, 1, 2}, {NaN, NaN, NaN}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto times = make_samples(c.times);
        const auto series = cumulative_integral_series(times, c.values);
        ASSERT_EQ(series != nullptr, c.running.has_value());
        if (!series) continue;
        EXPECT_EQ(series->times.get(), times.get());  // shares the window's timestamps
        ASSERT_EQ(series->size(), c.running->size());
        for (std::size_t i = 0; i < series->size(); ++i) {
            const double want = (*c.running)[i];
            const double got = (*series->values)[i];
            // NaN compares unequal even to itself, so gap entries need their own check.
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got)) << i;
            } else {
                EXPECT_EQ(got, want) << i;
            }
        }
        EXPECT_EQ(series->total, c.total);
    }
}

TEST(ComputeStatistics, MatchesNumpyOnGoldenWindows) {
    const auto cases = testing::load_golden_cases();
    // Counts the cases really compared, so a golden file without "stats" entries fails at the end
    // instead of passing an empty loop.
    int checked = 0;
    for (const auto& c : cases) {
        if (c.kind != "stats") continue;
        ++checked;
        SCOPED_TRACE(c.name);
        Times times;
        if (!c.times.empty()) times = c.times;
        const auto s = stats_of(c.values, times);
        EXPECT_EQ(static_cast<double>(s.count), *c.number("count"));
        const std::pair<const char*, std::optional<double>> fields[] = {
            {"mean", s.mean},       {"variance", s.variance}, {"stddev", s.stddev},
            {"sem", s.sem},         {"rms", s.rms},           {"minimum", s.minimum},
            {"maximum", s.maximum}, {"peak_to_peak", s.peak_to_peak},
            {"median", s.median},   {"integral", s.integral},
        };
        for (const auto& [key, value] : fields) {
            EXPECT_TRUE(near_relative(value, c.number(key))) << key;
        }
        if (c.times.empty()) continue;
        const auto series = cumulative_integral_series(make_samples(c.times), c.values);
        ASSERT_TRUE(series);
        EXPECT_TRUE(near_relative(series->total, c.number("integral")));
        // The running sum crosses zero, so compare against its own scale.
        double scale = 0.0;
        // Takes the largest finite magnitude of the reference. If the sum peaks at 50, an entry
        // may be off by 5e-11, also where it passes through zero and a relative tolerance would
        // shrink to nothing.
        for (double r : c.running) {
            if (std::isfinite(r)) scale = std::max(scale, std::abs(r));
        }
        for (std::size_t i = 0; i < c.running.size(); ++i) {
            const double got = (*series->values)[i];
            if (std::isnan(c.running[i])) {
                EXPECT_TRUE(std::isnan(got)) << i;
            } else {
                EXPECT_LE(std::abs(got - c.running[i]), 1e-12 * scale) << i;
            }
        }
    }
    EXPECT_GT(checked, 0) << "no statistics cases in the golden file";
}

// Bit for bit, NaN and the sign of zero included.
bool same_bits(std::optional<double> a, std::optional<double> b) {
    // Two absent values match, and an absent one does not match a present one. Returning here also
    // keeps memcmp from dereferencing an empty optional.
    if (!a || !b) return !a && !b;
    // Plain equality would reject two identical NaNs and accept 0.0 against -0.0.
    return std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

TEST(MeasureWindow, GivesWhatTheSeparatePassesGive) {
    // Long windows (the sweep's own) and the kinds of window it hands back to
    // the separate passes. Every statistic but the integral is compared bit
    // for bit; the integral of a swept window is summed pairwise like the
    // other sums, so it may differ from the integrator's running total in
    // the last bits only.
    struct Case {
        const char* name;
        std::size_t n;
        std::function<double(std::size_t)> value;
        std::function<double(std::size_t)> time;
        bool swept;  // the integral may be summed pairwise
    };
    // The fixed seed repeats the same draws on every run. `noisy` and `random` share the
    // generator, so changing how many draws the first takes changes the second.
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<double> noisy(40'000);
    for (std::size_t i = 0; i < noisy.size(); ++i) {
        // A fresh value is drawn at every fifth index and held for the next four, giving runs of
        // equal samples. Index 0 draws too, so noisy[i - 1] is not read there.
        noisy[i] = (i % 5 == 0 || i == 0) ? std::sin(i * 0.013) + noise(rng) : noisy[i - 1];
    }
    std::vector<double> random(9'999);
    for (auto& x : random) x = noise(rng) * 100.0 + 3.0;
    const auto at_ms = [](std::size_t i) { return static_cast<double>(i) * 1e-3; };
    const auto with = [](std::function<double(std::size_t)> f, std::size_t at, double x) {
        return [f, at, x](std::size_t i) { return i == at ? x : f(i); };
    };
    const auto held = [&](std::size_t i) { return noisy[i]; };
    // In the middle-zeros case indices 900 to 1147 hold zeros, so both middle ranks of the 2,048
    // sorted values, 1023 and 1024, are zeros and the sign of the median is at stake. In the
    // signed-extremes case the first value is 0.0 and the last -0.0, which settles the signs of
    // minimum and maximum. The ramp's time steps vary between 0.8 and 1.1 ms but time still
    // increases. In the overflow case each value is finite, yet 1.5e308 + 1.7e308 is not.
    const Case cases[] = {
        {"held noisy sine, even length", 40'000, held, at_ms, true},
        {"held noisy sine, odd length", 39'999, held, at_ms, true},
        {"independent noise", random.size(), [&](std::size_t i) { return random[i]; }, at_ms, true},
        {"constant", 5'000, [](std::size_t) { return 2.5; }, at_ms, true},
        {"two levels, mostly high", 4'096, [](std::size_t i) { return i % 7 == 0 ? 0.5 : 1.5; }, at_ms, true},
        {"ramp, irregular times", 3'001, [](std::size_t i) { return 1e3 - i * 0.7; },
         [](std::size_t i) { return i * 1e-3 + (i % 3) * 1e-4; }, true},
        {"zeros of both signs at the middle", 2'048,
         [](std::size_t i) { return i < 900 ? -1.0 : i < 1148 ? (i % 2 ? -0.0 : 0.0) : 1.0; }, at_ms, true},
        {"signed zero extremes", 2'048, [](std::size_t i) { return i % 2 ? -0.0 : 0.0; }, at_ms, true},
        {"NaN value in the middle", 6'000, with(held, 3'000, NAN), at_ms, false},
        {"infinite first value", 6'000, with(held, 0, INFINITY), at_ms, false},
        {"infinite last value", 6'000, with(held, 5'999, -INFINITY), at_ms, false},
        {"NaN time", 6'000, held, with(at_ms, 2'500, NAN), false},
        {"infinite last time", 6'000, held, with(at_ms, 5'999, INFINITY), false},
        {"infinite first time", 6'000, held, with(at_ms, 0, -INFINITY), false},
        {"infinite time in a middle leaf", 6'000, held, with(at_ms, 2'600, INFINITY), false},
        {"rewound time", 6'000, held, with(at_ms, 4'000, 0.5), false},
        {"repeated time", 6'000, held, with(at_ms, 4'000, 3.999), false},
        {"sums overflow", 4'000, [](std::size_t i) { return i % 2 ? 1.5e308 : 1.7e308; }, at_ms, false},
        {"short window", 500, held, at_ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> values(c.n), times(c.n);
        for (std::size_t i = 0; i < c.n; ++i) {
            values[i] = c.value(i);
            times[i] = c.time(i);
        }
        const WindowMeasures got = measure_window(values, times);
        const SignalStatistics want = compute_statistics(values, std::span<const double>(times));
        const SignalStatistics& s = got.statistics;
        EXPECT_EQ(s.count, want.count);
        const std::pair<const char*, std::pair<std::optional<double>, std::optional<double>>> fields[] = {
            {"mean", {s.mean, want.mean}},       {"variance", {s.variance, want.variance}},
            {"stddev", {s.stddev, want.stddev}}, {"sem", {s.sem, want.sem}},
            {"rms", {s.rms, want.rms}},          {"minimum", {s.minimum, want.minimum}},
            {"maximum", {s.maximum, want.maximum}}, {"peak_to_peak", {s.peak_to_peak, want.peak_to_peak}},
            {"median", {s.median, want.median}},
        };
        for (const auto& [key, pair] : fields) EXPECT_TRUE(same_bits(pair.first, pair.second)) << key;
        if (c.swept) {
            // Within rounding of the area under |value|: the total may cancel.
            double area = 0.0;
            // Swept cases have finite values and strictly increasing times, so each term is finite
            // and not negative. For the window of signed zeros the area is 0, which leaves a
            // tolerance of 0 and demands equal integrals.
            for (std::size_t i = 1; i < c.n; ++i) area += std::abs(values[i]) * (times[i] - times[i - 1]);
            ASSERT_TRUE(s.integral && want.integral);
            EXPECT_LE(std::abs(*s.integral - *want.integral), 1e-13 * area);
        } else {
            EXPECT_TRUE(same_bits(s.integral, want.integral));
        }
        EXPECT_EQ(got.timing, analyze_timing(values, times));
    }
}

}  // namespace
}  // namespace kelvara::analysis
