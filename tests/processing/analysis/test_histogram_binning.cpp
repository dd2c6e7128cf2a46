// The automatic binning rules one by one, and the histogram settings with
// their stored form.
#include "processing/analysis/histogram/histogram_binning.h"
#include "processing/analysis/histogram/histogram_config.h"
#include "processing/analysis/analysis.h"

#include "fit_histogram_golden.h"
#include "support/non_finite.h"
#include "support/json_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvara::analysis {
namespace {

using kelvara::testing::NaN;
using kelvara::testing::Inf;
using kelvara::testing::json_object;
// The largest finite double. The span from -Big to Big overflows to infinity, so finite input
// alone reaches the overflow branches.
constexpr double Big = std::numeric_limits<double>::max();
constexpr auto Int64Max = std::numeric_limits<std::int64_t>::max();

// Expands {value, count} groups into a flat sample list in group order: {{5, 2998}, {6, 1}, {100,
// 1}} becomes 3000 samples. Counts must not be negative, because the cast to size_t would turn
// them into huge lengths.
std::vector<double> with_counts(std::initializer_list<std::pair<double, int>> groups) {
    std::vector<double> out;
    for (const auto& [value, count] : groups) out.insert(out.end(), static_cast<size_t>(count), value);
    return out;
}

TEST(HistogramBinning, PercentilesAndCubeRootMatchNumpy) {
    for (const auto& c : kelvara::testing::fit_histogram_golden()["percentiles"].GetArray()) {
        auto values = kelvara::testing::golden_doubles(c["values"]);
        const auto n = values.size();
        // percentile_sorted is given ascending input, so the golden samples are sorted before the
        // first call.
        std::sort(values.begin(), values.end());
        const auto ps = kelvara::testing::golden_doubles(c["percentiles"]);
        const auto expected = kelvara::testing::golden_doubles(c["expected"]);
        for (size_t i = 0; i < ps.size(); ++i) {
            // Compared for exact equality, not nearness: an interpolation that rounds in another
            // order can fail here even if it is mathematically the same.
            EXPECT_EQ(percentile_sorted(values, ps[i]), expected[i]) << "n " << n << " p " << ps[i];
        }
        // Pins pow with 1.0 / 3, not cbrt, which may round differently. The last digit matters:
        // the ramp case of AutomaticCount rests on this root lying just below 16.
        EXPECT_EQ(std::pow(static_cast<double>(n), 1.0 / 3), c["cube_root"].GetDouble()) << n;
    }
}

// The step is the smallest gap between distinct values, taken only when the distinct values number
// at most half the samples. For {0, 0, 1, 1, 3, 3} the gaps are 1 and 2, so the step is 1; a
// result of 0 means no step was found.
TEST(HistogramBinning, QuantizationStep) {
    struct Case {
        std::vector<double> data;
        double step;
    };
    const std::vector<Case> cases = {
        {{}, 0.0},
        {{4, 4, 4}, 0.0},                            // one distinct value
        {{1, 2, 3}, 0.0},                            // 3 distinct > 3 / 2: continuous
        {{0, 0, 1, 1, 3, 3}, 1.0},                   // 3 distinct = 6 / 2
        {{0, 0, 0.5, 0.5, 2, 2, 2, 2}, 0.5},
        {{-Big, -Big, Big, Big}, 0.0},               // the only gap is not finite
        {{0.1, 0.1, 0.3, 0.3, 0.2, 0.2}, 0.3 - 0.2},  // order of the input does not matter
        {{1, 1, 2, 2, NaN}, 1.0},                     // gaps are not values
    };
    // The expected 0.3 - 0.2 is written as a difference because it rounds to slightly less than
    // 0.1. It is therefore the smaller of the two gaps, and a literal 0.1 would not compare equal.
    for (const auto& c : cases) EXPECT_EQ(quantization_step(c.data), c.step);
}

TEST(HistogramBinning, WholeNumberFloorAndResolutionCeiling) {
    // Zero means there is no smallest bar width. Input without a finite sample gets it too, since
    // nothing shows that the signal holds whole numbers.
    EXPECT_EQ(integral_bin_floor(std::vector<double>{}), 0.0);
    EXPECT_EQ(integral_bin_floor(std::vector{NaN, Inf}), 0.0);
    // NaN is passed over, negative whole numbers count, and 1e20 is accepted although it does not
    // fit an int64, so wholeness cannot be tested through an integer cast.
    EXPECT_EQ(integral_bin_floor(std::vector{1.0, -2.0, NaN, 1e20}), 1.0);
    EXPECT_EQ(integral_bin_floor(std::vector{1.0, -2.5}), 0.0);

    const std::vector<double> whole = {0, 3};
    const std::vector<double> fractional = {0, 3.5};
    struct Case {
        double low, high;
        const std::vector<double>* data;
        std::optional<std::int64_t> ceiling;
    };
    // For whole samples the ceiling is the number of whole units in the span, rounded down but at
    // least 1: 0 to 3.9 gives 3, and 0 to 0.5 gives 1. An empty optional means no ceiling, as for
    // fractional data or an empty, reversed or non-finite range. Spans beyond int64 saturate,
    // since casting such a double is undefined in C++.
    const std::vector<Case> cases = {
        {0, 3, &whole, 3},        {0, 3.9, &whole, 3},      {0, 0.5, &whole, 1},
        {0, 3, &fractional, {}},  {2, 2, &whole, {}},       {3, 2, &whole, {}},
        {-Inf, 2, &whole, {}},    {0, NaN, &whole, {}},     {-Big, Big, &whole, Int64Max},
        {0, 1e300, &whole, Int64Max},
    };
    for (const auto& c : cases) EXPECT_EQ(max_bin_count(c.low, c.high, *c.data), c.ceiling) << c.low << " " << c.high;
}

TEST(HistogramBinning, OutlierFence) {
    std::vector<double> ramp_and_far;
    for (int i = 0; i < 100; ++i) ramp_and_far.push_back(i);
    ramp_and_far.push_back(10000);
    std::vector<double> ramp_and_five_far = ramp_and_far;
    // Four more copies make five far samples out of 105, nearly 5 percent, against one in 101 for
    // the list it was copied from.
    ramp_and_five_far.insert(ramp_and_five_far.end(), 4, 10000);
    std::vector<double> far_below = ramp_and_far;
    // Replaces the one far sample at the top with one at the bottom; the ramp stays the same, so
    // the expected fence does too.
    far_below.back() = -10000;

    struct Case {
        const char* what;
        std::vector<double> data;
        std::optional<std::pair<double, double>> fence;
    };
    // The fence is drawn in to the outermost samples it keeps, not left at the limits of the band.
    // With 2998 fives, a 6 and a 100 the step is 1, the band runs from 4 to 6, and the fence is 5
    // to 6. An empty optional means the full extent stays. The two short lists sit on either side
    // of the limit: 19 samples are too few, and 20 are enough but hold nothing far.
    const std::vector<Case> cases = {
        {"far sample left out", ramp_and_far, std::make_pair(0.0, 99.0)},
        {"far sample below left out", far_below, std::make_pair(0.0, 99.0)},
        {"too many far samples are part of the distribution", ramp_and_five_far, {}},
        {"fewer than twenty samples", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 1e6}, {}},
        {"no spread", std::vector<double>(50, 3.0), {}},
        {"a healthy ramp keeps its extent", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {}},
        // Every percentile pair collapses; the band is the median +- the step.
        {"idle flag with one step and one spike", with_counts({{5, 2998}, {6, 1}, {100, 1}}), std::make_pair(5.0, 6.0)},
        // With fewer samples the widest pair still separates: a thin band fences off both.
        {"thin band", with_counts({{5, 1998}, {6, 1}, {100, 1}}), std::make_pair(5.0, 5.0)},
        // The step is too coarse to serve as the band: the band is the median alone.
        {"idle flag with one spike", with_counts({{5, 1999}, {100, 1}}), std::make_pair(5.0, 5.0)},
        {"span not finite", with_counts({{-Big, 1}, {0, 30}, {Big, 1}}), {}},
        {"gaps are not samples", with_counts({{NaN, 5}, {5, 2998}, {6, 1}, {100, 1}}), std::make_pair(5.0, 6.0)},
    };
    for (const auto& c : cases) EXPECT_EQ(outlier_fence(c.data), c.fence) << c.what;
}

TEST(HistogramBinning, AutomaticCount) {
    std::vector<double> ramp;
    for (int i = 0; i < 4096; ++i) ramp.push_back(i);
    std::vector<double> fine;
    for (int i = 0; i < 1000; ++i) fine.push_back(i * 0.001);
    struct Case {
        const char* what;
        std::vector<double> values;
        double low, high;
        int count;
    };
    // The ramp has an interquartile range of 2047.5, so the bar width is 2 * 2047.5 / 16, about
    // 255.94, and 4095 over that gives 16. The fine data over 0 to 1000 would ask for about 10,010
    // bars and is clamped. In the last two cases the span is infinite: over a finite width it goes
    // to the upper limit, while infinity over infinity has no value and falls to the lower one.
    const std::vector<Case> cases = {
        {"one sample", {3.0}, 2.5, 3.5, 8},
        {"no span", {1.0, 2.0}, 1.0, 1.0, 8},
        {"range not finite", {1.0, 2.0}, 1.0, Inf, 8},
        // 4095 / 4096^(1/3): the cube root as pow computes it lies just below 16.
        {"ramp", ramp, 0, 4095, 16},
        // IQR 0 (Sturges), then capped by the whole-number ceiling of 1 unit.
        {"equal whole samples", std::vector<double>(100, 5.0), 4.5, 5.5, 1},
        {"equal fractional samples", std::vector<double>(100, 2.5), 2.0, 3.0, 8},
        // Freedman-Diaconis: width 2 * 0.4995 / 1000^(1/3) = 0.0999, exactly 10 bars over the span.
        {"fine continuous data", fine, 0, 0.999, 10},
        {"clamped at the top", fine, 0, 1000, MAX_AUTO_BINS},
        {"span overflows", {-Big, -1, 0, 1, Big}, -Big, Big, MAX_AUTO_BINS},
        {"width and span overflow", {-Big, -Big, Big, Big}, -Big, Big, MIN_AUTO_BINS},
    };
    for (const auto& c : cases) EXPECT_EQ(auto_bin_count(c.values, c.low, c.high), c.count) << c.what;
}

// Low is floored, the bar width is rounded up to whole units, and one bar is added past the one
// holding the top. For 0 to 9 in 5 bars the width is 2, 9 falls in the bar from 8 to 10, and the
// extra bar ends at 12, giving 6 bars.
TEST(HistogramBinning, WholeUnitSnapping) {
    const std::vector<double> whole = {0, 9};
    const std::vector<double> fractional = {0.5};
    struct Case {
        const char* what;
        double low, high;
        int count;
        const std::vector<double>* data;
        SnappedBinning result;
    };
    // Input that cannot be snapped comes back unchanged, count included. In the last case low and
    // high are finite and so is their span, but a further bar above Big would overflow.
    const std::vector<Case> cases = {
        {"top bar holds no sample", 0, 9, 5, &whole, {0, 12, 6}},
        {"one wide bar per unit", 2.5, 3.5, 8, &whole, {2, 5, 3}},
        {"ramp", 0, 4095, 16, &whole, {0, 4352, 17}},
        {"not whole numbers", 0.25, 9.5, 5, &fractional, {0.25, 9.5, 5}},
        {"no span after flooring", 3, 3, 4, &whole, {3, 3, 4}},
        {"low not finite", -Inf, 3, 4, &whole, {-Inf, 3, 4}},
        {"span overflows", -Big, Big, 8, &whole, {-Big, Big, 8}},
        {"top overflows", 0, Big, 8, &whole, {0, Big, 8}},
    };
    for (const auto& c : cases) EXPECT_EQ(snap_integral_binning(c.low, c.high, c.count, *c.data), c.result) << c.what;
}

TEST(HistogramConfig, ResolvedCount) {
    // The count resolves to the nearest power of two from 16 to 256. 100 is 28 away from 128 and
    // 36 away from 64, so it becomes 128. Ties go down: 48 becomes 32 and 96 becomes 64. The int64
    // limits are included because a plain distance to a candidate would overflow at the minimum.
    const std::vector<std::pair<std::int64_t, int>> cases = {
        {16, 16}, {256, 256}, {100, 128}, {48, 32}, {24, 16}, {0, 16}, {1000, 256}, {-5, 16}, {96, 64},
        {Int64Max, 256}, {std::numeric_limits<std::int64_t>::min(), 16},
    };
    for (const auto& [stored, resolved] : cases) {
        HistogramConfig c;
        c.bin_count = stored;
        EXPECT_EQ(c.resolved_bin_count(), resolved) << stored;
    }
}

TEST(HistogramConfig, StoredForm) {
    EXPECT_EQ(DEFAULT_CONFIG.to_dict(), json_object({{"binning", "auto"}, {"bin_count", 64}, {"range_mode", "auto"}}));
    std::vector<std::string> keys;
    const JsonValue stored = DEFAULT_CONFIG.to_dict();
    // The keys are collected in iteration order, so the order of the stored form is checked as
    // well as its content.
    for (const auto& [k, v] : stored.as_object()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"binning", "bin_count", "range_mode"}));

    HistogramConfig c;
    c.binning = BinningMode::Manual;
    c.bin_count = 100;  // written as stored, not resolved
    c.range_mode = RangeMode::Manual;
    // range_max stays unset, so the stored form must leave its key out instead of writing null,
    // and reading it back must give an unset bound again.
    c.range_min = -1.5;
    EXPECT_EQ(c.to_dict(),
              json_object({{"binning", "manual"}, {"bin_count", 100}, {"range_mode", "manual"}, {"range_min", -1.5}}));
    EXPECT_EQ(HistogramConfig::from_dict(c.to_dict()), c);

    struct Case {
        const char* what;
        JsonValue data;
        HistogramConfig expected;
    };
    const auto make = [](BinningMode b, std::int64_t n, RangeMode r, std::optional<double> lo, std::optional<double> hi) {
        return HistogramConfig{b, n, r, lo, hi};
    };
    // Reading does not fail on bad input: a field that cannot be used takes its default and leaves
    // the others alone. 99.7 is cut to 99, " 128 " is read despite its spaces, 1e300 saturates,
    // and "12.5" falls back to 64. Mode texts are case-sensitive. Bounds are read even when the
    // range mode is automatic.
    const std::vector<Case> cases = {
        {"an array", JsonValue::Array{JsonValue(1), JsonValue(2)}, DEFAULT_CONFIG},
        {"a text", JsonValue("manual"), DEFAULT_CONFIG},
        {"an empty object", JsonValue::Object{}, DEFAULT_CONFIG},
        {"each field falls back on its own",
         json_object({{"binning", "fancy"}, {"bin_count", "many"}, {"range_mode", "manual"}, {"range_min", Inf},
                      {"range_max", 4}}),
         make(BinningMode::Auto, 64, RangeMode::Manual, {}, 4.0)},
        {"numbers in text",
         json_object({{"binning", "manual"}, {"bin_count", " 128 "}, {"range_min", "2.5"}, {"range_max", NaN}}),
         make(BinningMode::Manual, 128, RangeMode::Auto, 2.5, {})},
        {"wrong kinds", json_object({{"binning", "MANUAL"}, {"bin_count", 99.7}, {"range_mode", 1},
                                     {"range_min", nullptr}, {"range_max", "x"}}),
         make(BinningMode::Auto, 99, RangeMode::Auto, {}, {})},
        {"huge count", json_object({{"bin_count", 1e300}}), make(BinningMode::Auto, Int64Max, RangeMode::Auto, {}, {})},
        {"count not a whole number text", json_object({{"bin_count", "12.5"}}), DEFAULT_CONFIG},
    };
    for (const auto& c : cases) EXPECT_EQ(HistogramConfig::from_dict(c.data), c.expected) << c.what;
}

// Two configurations that give the same bars must share a key, or cached histograms would be
// recomputed for nothing; two that may differ must not.
TEST(HistogramConfig, CacheKeyHoldsOnlyWhatChangesTheResult) {
    HistogramConfig auto_a;
    HistogramConfig auto_b;
    auto_b.bin_count = 128;  // not used under automatic binning
    EXPECT_EQ(auto_a.cache_key(), auto_b.cache_key());

    HistogramConfig manual_100 = auto_b;
    manual_100.binning = BinningMode::Manual;
    manual_100.bin_count = 100;
    EXPECT_NE(manual_100.cache_key(), auto_b.cache_key());
    HistogramConfig manual_128 = manual_100;
    manual_128.bin_count = 128;
    EXPECT_EQ(manual_100.cache_key(), manual_128.cache_key());  // both resolve to 128
    EXPECT_EQ(manual_128.cache_key().manual_count, 128);

    HistogramConfig half_entered;
    half_entered.range_mode = RangeMode::Manual;
    half_entered.range_min = 3.0;
    HistogramConfig other_half = half_entered;
    other_half.range_min = 7.0;
    // With one bound missing, the manual range is unusable, so the value of the other bound, 3 or
    // 7, stays out of the key.
    EXPECT_EQ(half_entered.cache_key(), other_half.cache_key());
    EXPECT_NE(half_entered.cache_key(), auto_a.cache_key());  // the mode itself is part of it
    // The second bound makes the range usable, and from here on both bounds are part of the key.
    other_half.range_max = 9.0;
    EXPECT_EQ(other_half.cache_key().range_low, 7.0);
    EXPECT_EQ(other_half.cache_key().range_high, 9.0);
}

TEST(HistogramConfig, ModeTexts) {
    EXPECT_EQ(binning_mode_value(BinningMode::Manual), "manual");
    EXPECT_EQ(range_mode_label(RangeMode::Auto), "Auto");
    EXPECT_EQ(range_mode_tooltip(RangeMode::Auto), "Span the smallest and largest selected sample");
    const JsonValue manual("manual");
    const JsonValue number(3);
    // The readers take a pointer so that a missing key can be passed as null; null and a value of
    // the wrong kind both give the automatic mode.
    EXPECT_EQ(binning_mode_from_value(&manual), BinningMode::Manual);
    EXPECT_EQ(range_mode_from_value(&number), RangeMode::Auto);
    EXPECT_EQ(range_mode_from_value(nullptr), RangeMode::Auto);
}

}  // namespace
}  // namespace kelvara::analysis
