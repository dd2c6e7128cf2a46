// Update-rate inference: grades and figures on hand-made windows and numpy
// golden windows.
#include "golden_cases.h"
#include "processing/analysis/statistics/timing.h"
#include "support/non_finite.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvara::analysis {
namespace {

using testing::near_relative;

using kelvara::testing::NaN;

// Samples every `dt` seconds; the value changes at the listed sample indices.
struct Series {
    // Both vectors grow in step, so times[i] belongs to values[i]. The order here is times first,
    // the reverse of the arguments of analyze_timing.
    std::vector<double> times;
    std::vector<double> values;
};

// Walks the samples once with a single cursor into `changes`, so the list must be strictly
// ascending. With {2, 2} the cursor would stay on the second 2 after sample 2 and every later
// change would be lost. Each hit raises the value by 1, which makes it differ from the previous
// sample; a hit at index 0 would only raise the starting value and add no transition.
Series changing_at(std::size_t n, double dt, const std::vector<std::size_t>& changes) {
    Series s;
    double v = 0.0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (next < changes.size() && changes[next] == i) {
            v += 1.0;
            ++next;
        }
        s.times.push_back(static_cast<double>(i) * dt);
        s.values.push_back(v);
    }
    return s;
}

// Changes every `every` samples starting at sample `every`, `count` times.
Series steady(std::size_t count, std::size_t every) {
    // The extra sample in the length makes room for the last change: steady(10, 10) has 101
    // samples and changes at 10, 20, up to 100, the final index. Ten transitions enclose nine full
    // periods.
    std::vector<std::size_t> at;
    for (std::size_t k = 1; k <= count; ++k) at.push_back(k * every);
    return changing_at(count * every + 1, 1e-3, at);
}

// One window with its expected grade. `has_rate` stands for the rate and the period together,
// because both are expected to be present or absent at once.
struct GradeCase {
    const char* name;
    Series series;
    std::size_t samples;
    std::size_t transitions;
    TimingConfidence confidence;
    bool lower_bound;
    bool has_rate;
};

// The cases sit on both sides of the grade borders. Nine periods stay Medium and ten reach High,
// while the jittery case has eleven periods, between 1 and 40 ms long, and is still held at
// Medium.
TEST(SignalTimingAnalyzer, GradesTheObservation) {
    // Saturation compares transitions with the intervals between samples. Eleven samples have ten
    // intervals, so nine transitions give 0.9, which already counts as saturated, and eight give
    // 0.8, which does not. A saturated window only bounds the rate from below, as the value may
    // change faster than it is sampled.
    const GradeCase cases[] = {
        {"empty", {}, 0, 0, TimingConfidence::Low, false, false},
        {"one sample", {{0.0}, {1.0}}, 1, 0, TimingConfidence::Low, false, false},
        {"constant", changing_at(1000, 1.0 / 999, {}), 1000, 0, TimingConfidence::Low, false, false},
        {"one transition among many", changing_at(100, 1e-3, {50}), 100, 1, TimingConfidence::Low, false,
         false},
        {"ten steady transitions (9 periods)", steady(10, 10), 101, 10, TimingConfidence::Medium, false, true},
        {"eleven steady transitions (10 periods)", steady(11, 10), 111, 11, TimingConfidence::High, false,
         true},
        {"saturation exactly 0.9", changing_at(11, 1e-3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 11, 9,
         TimingConfidence::Limited, true, true},
        {"saturation 0.8", changing_at(11, 1e-3, {1, 2, 3, 4, 5, 6, 7, 8}), 11, 8, TimingConfidence::Medium,
         false, true},
        {"two different samples", {{0.0, 0.5}, {1.0, 2.0}}, 2, 1, TimingConfidence::Limited, true, true},
        {"value changes every sample at one instant", {{1.0, 1.0, 1.0}, {1.0, 2.0, 3.0}}, 3, 2,
         TimingConfidence::Limited, true, false},
        {"NaN between equal values is dropped", {{0.0, 1.0, 2.0}, {4.0, NaN, 4.0}}, 2, 0,
         TimingConfidence::Low, false, false},
        {"steady but jittery", changing_at(200, 1e-3, {10, 20, 60, 62, 100, 104, 140, 150, 180, 181, 190, 199}),
         200, 12, TimingConfidence::Medium, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = analyze_timing(c.series.values, c.series.times);
        EXPECT_EQ(t.sample_count, c.samples);
        EXPECT_EQ(t.has_samples(), c.samples > 0);
        EXPECT_EQ(t.transition_count, c.transitions);
        EXPECT_EQ(t.confidence, c.confidence);
        EXPECT_EQ(t.rate_is_lower_bound, c.lower_bound);
        EXPECT_EQ(t.estimated_update_rate.has_value(), c.has_rate);
        EXPECT_EQ(t.estimated_period.has_value(), c.has_rate);
    }
}

// Covers the figures at the extremes: no change at all, a change at each sample, and no time span
// to divide by.
TEST(SignalTimingAnalyzer, AcquisitionRateAndSaturatedEstimate) {
    const auto constant = analyze_timing(changing_at(1000, 1.0 / 999, {}).values,
                                         changing_at(1000, 1.0 / 999, {}).times);
    // 1000 samples spaced 1/999 s apart span one second with 999 intervals, hence 999 and not
    // 1000.
    EXPECT_NEAR(*constant.acquisition_rate, 999.0, 1e-9);
    EXPECT_EQ(constant.estimated_update_rate, std::nullopt);

    const auto pair = analyze_timing(std::vector<double>{1.0, 2.0}, std::vector<double>{0.0, 0.5});
    EXPECT_EQ(pair.estimated_update_rate, 2.0);  // 1 / span
    EXPECT_EQ(pair.estimated_update_rate, pair.acquisition_rate);

    const auto saturated =
        analyze_timing(changing_at(11, 1e-3, {1, 2, 3, 4, 5, 6, 7, 8, 9}).values,
                       changing_at(11, 1e-3, {1, 2, 3, 4, 5, 6, 7, 8, 9}).times);
    // When saturated, the estimate is the acquisition figure itself and not one computed from
    // transitions, so exact equality is expected.
    EXPECT_EQ(saturated.estimated_update_rate, saturated.acquisition_rate);
    EXPECT_EQ(saturated.estimated_period, saturated.acquisition_period);

    const auto instant = analyze_timing(std::vector<double>{1, 2, 3, 4}, std::vector<double>{1, 1, 1, 1});
    // All four samples share one time, so the span is zero and no rate can be formed.
    EXPECT_EQ(instant.acquisition_rate, std::nullopt);
    EXPECT_EQ(instant.period_stddev, 0.0);  // the jitter survives a zero mean period
}

// The three periods are 10, 10 and 11 ms. Their mean is 10.333 ms, and its inverse, 3 / 0.031 s,
// is 96.774 per second. The deviations square and sum to 0.667, which divided by n - 1 = 2 gives a
// standard deviation of 0.577 ms; dividing by n would give 0.471.
TEST(SignalTimingAnalyzer, TransitionIntervalsGiveRatePeriodAndJitter) {
    // Transitions at 0, 10, 20 and 31 ms, well below saturation.
    const auto s = changing_at(40, 1e-3, {1, 11, 21, 32});
    const auto t = analyze_timing(s.values, s.times);
    EXPECT_NEAR(*t.estimated_update_rate, 96.774, 1e-3);
    EXPECT_NEAR(*t.estimated_period, 0.010333, 1e-6);
    EXPECT_NEAR(*t.period_stddev, 0.000577, 1e-6);
    EXPECT_EQ(t.confidence, TimingConfidence::Medium);

    // A single period has no jitter.
    const auto two = changing_at(40, 1e-3, {1, 11});
    EXPECT_EQ(analyze_timing(two.values, two.times).period_stddev, std::nullopt);
}

// Six values meet three times, so only the first three pairs count and they hold two transitions.
// An empty side leaves nothing, which must equal EMPTY_TIMING.
TEST(SignalTimingAnalyzer, UnequalLengthsAreCutToTheShorter) {
    const std::vector<double> values = {0, 1, 2, 3, 4, 5};
    const std::vector<double> times = {0.0, 0.1, 0.2};
    const auto t = analyze_timing(values, times);
    EXPECT_EQ(t.sample_count, 3u);
    EXPECT_EQ(t.transition_count, 2u);
    EXPECT_EQ(analyze_timing(values, {}), EMPTY_TIMING);
}

// Five transitions give four periods: enough for High when the analyzer asks for three, too few
// under the defaults used by analyze_timing.
TEST(SignalTimingAnalyzer, ThresholdsAreParameters) {
    const auto s = steady(5, 10);
    const SignalTimingAnalyzer lenient(0.9, 3, 0.25);
    EXPECT_EQ(lenient.analyze(s.values, s.times).confidence, TimingConfidence::High);
    EXPECT_EQ(analyze_timing(s.values, s.times).confidence, TimingConfidence::Medium);
}

// The grades are compared with <, so the enumerators must keep their order. The label is
// capitalized and the value is lower case; the golden cases are matched against the value.
TEST(TimingConfidence, TextsInGradeOrder) {
    EXPECT_LT(TimingConfidence::Low, TimingConfidence::Limited);
    EXPECT_LT(TimingConfidence::Medium, TimingConfidence::High);
    EXPECT_EQ(confidence_label(TimingConfidence::Limited), "Limited");
    EXPECT_EQ(confidence_value(TimingConfidence::High), "high");
}

TEST(SignalTimingAnalyzer, MatchesNumpyOnGoldenWindows) {
    const auto cases = testing::load_golden_cases();
    // Counts the cases that were really compared, since the loop skips other kinds and would pass
    // without checking anything if none matched.
    int checked = 0;
    for (const auto& c : cases) {
        if (c.kind != "timing") continue;
        ++checked;
        SCOPED_TRACE(c.name);
        const auto t = analyze_timing(c.values, c.times);
        EXPECT_EQ(static_cast<double>(t.sample_count), *c.number("sample_count"));
        EXPECT_EQ(static_cast<double>(t.transition_count), *c.number("transition_count"));
        // These figures may be absent, so they are handed on as optionals and not dereferenced
        // like the two counts above.
        const std::pair<const char*, std::optional<double>> fields[] = {
            {"acquisition_rate", t.acquisition_rate},
            {"acquisition_period", t.acquisition_period},
            {"estimated_update_rate", t.estimated_update_rate},
            {"estimated_period", t.estimated_period},
            {"period_stddev", t.period_stddev},
        };
        for (const auto& [key, value] : fields) {
            EXPECT_TRUE(near_relative(value, c.number(key))) << key;
        }
        EXPECT_EQ(t.rate_is_lower_bound, c.expected.at("rate_is_lower_bound") == "1");
        EXPECT_EQ(confidence_value(t.confidence), c.expected.at("confidence"));
    }
    EXPECT_GT(checked, 0) << "no timing cases in the golden file";
}

}  // namespace
}  // namespace kelvara::analysis
