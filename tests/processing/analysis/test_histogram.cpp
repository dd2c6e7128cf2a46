// Value distributions: automatic and manual binning, what is left out and
// why, bar lookup, and bar counts against numpy.histogram.
#include "processing/analysis/histogram/histogram.h"

#include "processing/analysis/histogram/histogram_binning.h"
#include "fit_histogram_golden.h"
#include "support/non_finite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace kelvara::analysis {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using kelvara::testing::NaN;
using kelvara::testing::Inf;

// Pins down how samples become bars: which range and bar count are chosen, which samples are left
// out, and that looking up a value finds the bar that counted it. Small builders make the sample
// lists and configurations, and most tests feed these to the histogram computation and check bars
// and metadata together. A binning can also be fixed beforehand, either from golden data or shared
// between signals, and then overrides the configuration. Samples outside the range still count in
// the statistics, while non-finite ones are only tallied.
std::vector<double> repeated(std::vector<double> values, int times) {
    std::vector<double> out;
    for (int t = 0; t < times; ++t) out.insert(out.end(), values.begin(), values.end());
    return out;
}

// Includes both ends, so integers(0, 7) gives 8 samples. Whole-number samples matter because
// automatic ranges snap to whole units for them.
std::vector<double> integers(int from, int to_inclusive) {
    std::vector<double> out;
    for (int i = from; i <= to_inclusive; ++i) out.push_back(i);
    return out;
}

// The count is only a request: the resolution of whole-number samples can lower it, and a value
// not on offer is replaced.
HistogramConfig manual_count(int count) {
    HistogramConfig c;
    c.binning = BinningMode::Manual;
    c.bin_count = count;
    return c;
}

// Takes the base configuration last so that a manual range can be combined with a manual count.
// Either bound may be missing, which makes the range unusable.
HistogramConfig manual_range(std::optional<double> low, std::optional<double> high, HistogramConfig c = {}) {
    c.range_mode = RangeMode::Manual;
    c.range_min = low;
    c.range_max = high;
    return c;
}

TEST(Histogram, AutomaticAndManualBinningOfKnownSamples) {
    struct Case {
        const char* what;
        std::vector<double> values;
        HistogramConfig config;
        double low, high;
        int bars;
        std::vector<std::int64_t> counts;  // empty: not checked
    };
    std::vector<double> with_far_sample = integers(0, 99);
    with_far_sample.push_back(10000);
    // Snapped ranges end one bar beyond the data. With the far sample fenced off, 0 to 99 falls
    // into bars 13 wide: seven full bars hold 91 samples, the eighth holds the other 9, and the
    // ninth, up to 117, is empty. A manual count of 100 becomes 128, about 7.8 units per bar over
    // 999. Rounded to 8, that gives 126 bars ending at 1008.
    const std::vector<Case> cases = {
        {"one non-whole sample", {2.5}, {}, 2.0, 3.0, 8, {0, 0, 0, 0, 1, 0, 0, 0}},
        {"one whole sample snaps around it", {3.0}, {}, 2.0, 5.0, 3, {0, 1, 0}},
        {"equal non-whole samples", std::vector<double>(100, 2.5), {}, 2.0, 3.0, 8, {0, 0, 0, 0, 100, 0, 0, 0}},
        {"equal whole samples", std::vector<double>(100, 5.0), {}, 4.0, 8.0, 2, {100, 0}},
        {"far sample fenced off", with_far_sample, {}, 0.0, 117.0, 9, {13, 13, 13, 13, 13, 13, 13, 9, 0}},
        {"top bar of a snapped range is empty", repeated(integers(0, 9), 10), {}, 0.0, 12.0, 6,
         {20, 20, 20, 20, 20, 0}},
        {"ramp keeps its extent", integers(0, 4095), {}, 0.0, 4352.0, 17, {}},
        {"manual count capped by the resolution", repeated(integers(0, 7), 10), manual_count(256), 0.0, 8.0, 8,
         {10, 10, 10, 10, 10, 10, 10, 10}},
        {"manual count and range", repeated(integers(0, 7), 10), manual_range(0.0, 7.0, manual_count(256)), 0.0, 7.0,
         7, {10, 10, 10, 10, 10, 10, 20}},
        {"manual count not offered resolves to 128, then snaps", integers(0, 999), manual_count(100), 0.0, 1008.0, 126,
         {}},
    };
    for (const auto& c : cases) {
        const auto h = compute_histogram(c.values, c.config);
        ASSERT_TRUE(h->ok()) << c.what << ": " << h->reason;
        EXPECT_EQ(h->metadata.range_min, c.low) << c.what;
        EXPECT_EQ(h->metadata.range_max, c.high) << c.what;
        EXPECT_EQ(h->bin_count(), c.bars) << c.what;
        EXPECT_EQ(h->metadata.bin_count, c.bars) << c.what;
        // The width is compared with tolerance as it comes from a division, while the outer edges
        // above and below must equal the range exactly.
        EXPECT_DOUBLE_EQ(*h->metadata.bin_width, (c.high - c.low) / c.bars) << c.what;
        ASSERT_EQ(h->edges.size(), static_cast<size_t>(c.bars) + 1) << c.what;
        EXPECT_EQ(h->edges.front(), c.low) << c.what;
        EXPECT_EQ(h->edges.back(), c.high) << c.what;
        if (!c.counts.empty()) {
            EXPECT_EQ(h->counts, c.counts) << c.what;
        }
        // Every sample reported as used must be in some bar, so the two totals cannot drift apart.
        EXPECT_EQ(h->metadata.used_samples, h->total()) << c.what;
        // The metadata repeats the configured mode even where the count was capped or replaced.
        EXPECT_EQ(h->metadata.binning, c.config.binning) << c.what;
        EXPECT_EQ(h->metadata.range_mode, c.config.range_mode) << c.what;
    }
}

TEST(Histogram, FencedSampleIsReportedNotBinned) {
    std::vector<double> values = integers(0, 99);
    values.push_back(10000);
    // The last argument is the number of samples available. It is passed through to the metadata
    // and is independent of the 101 values given.
    const auto h = compute_histogram(values, DEFAULT_CONFIG, {}, 250);
    EXPECT_EQ(h->metadata.above_range, 1);
    EXPECT_EQ(h->metadata.below_range, 0);
    EXPECT_EQ(h->metadata.out_of_range(), 1);
    EXPECT_EQ(h->metadata.used_samples, 100);
    EXPECT_EQ(h->metadata.sample_count, 101);
    EXPECT_EQ(h->metadata.available, 250);
    // The fence limits only the bars. The statistics still cover all 101 finite samples, so the
    // maximum remains 10000.
    EXPECT_EQ(h->metadata.statistics.count, 101);
    EXPECT_EQ(h->metadata.statistics.maximum, 10000.0);
}

TEST(Histogram, NothingToDrawCarriesItsReason) {
    struct Case {
        const char* what;
        std::vector<double> values;
        HistogramConfig config;
        const char* reason;
        // Each sample falls under one of the first three tallies here, since no case has a usable
        // bar. The last counts finite samples wherever they lie: {1, 25, NaN} gives 1 non-finite,
        // 1 below, 1 above and a statistics count of 2.
        std::int64_t non_finite, below, above, statistics_count;
        // False when no finite sample exists to derive a range from; a manual range is still
        // reported when every sample misses it.
        bool has_range;
    };
    const std::vector<Case> cases = {
        {"no samples", {}, {}, "no samples in the selected range", 0, 0, 0, 0, false},
        {"only gaps", {NaN, NaN, NaN, NaN, NaN}, {}, "the selected samples hold no finite values", 5, 0, 0, 0, false},
        {"infinities are gaps too", {Inf, -Inf, NaN}, {}, "the selected samples hold no finite values", 3, 0, 0, 0,
         false},
        {"all below a manual range", {1, 2, 3, 9.5}, manual_range(10.0, 20.0),
         "no samples fall inside the histogram range", 0, 4, 0, 4, true},
        {"on both sides of a manual range", {1, 25, NaN}, manual_range(10.0, 20.0),
         "no samples fall inside the histogram range", 1, 1, 1, 2, true},
    };
    for (const auto& c : cases) {
        const auto h = compute_histogram(c.values, c.config, {}, 7);
        EXPECT_FALSE(h->ok()) << c.what;
        EXPECT_EQ(h->reason, c.reason) << c.what;
        // A failed histogram has no edges either, so nothing can be drawn by mistake from a range
        // that caught no samples.
        EXPECT_TRUE(h->counts.empty() && h->edges.empty()) << c.what;
        EXPECT_EQ(h->metadata.sample_count, static_cast<std::int64_t>(c.values.size())) << c.what;
        EXPECT_EQ(h->metadata.available, 7) << c.what;
        EXPECT_EQ(h->metadata.non_finite_samples, c.non_finite) << c.what;
        EXPECT_EQ(h->metadata.below_range, c.below) << c.what;
        EXPECT_EQ(h->metadata.above_range, c.above) << c.what;
        EXPECT_EQ(h->metadata.statistics.count, c.statistics_count) << c.what;
        EXPECT_EQ(h->metadata.range_min.has_value(), c.has_range) << c.what;
        EXPECT_EQ(h->metadata.range_mode, c.config.range_mode) << c.what;
        EXPECT_EQ(h->bin(0), std::nullopt) << c.what;
        EXPECT_EQ(h->peak_count(), 0) << c.what;
    }
}

TEST(Histogram, GapsAreCountedApart) {
    const auto h = compute_histogram(std::vector{1.0, NaN, 2.0, NaN, 3.0});
    ASSERT_TRUE(h->ok());
    EXPECT_EQ(h->metadata.sample_count, 5);
    EXPECT_EQ(h->metadata.non_finite_samples, 2);
    EXPECT_EQ(h->metadata.statistics.count, 3);
    EXPECT_EQ(h->metadata.used_samples, 3);
}

TEST(Histogram, UnusableManualRangeFallsBackButKeepsTheMode) {
    // Equal, reversed, half-entered and non-finite bounds are all unusable. Each must give the
    // same range as no manual range at all.
    for (const auto& config : {manual_range(5.0, 5.0), manual_range(6.0, 1.0), manual_range(1.0, std::nullopt),
                               manual_range(std::nullopt, 3.0), manual_range(NaN, 3.0), manual_range(0.0, Inf)}) {
        const auto h = compute_histogram(std::vector{2.5});
        const auto m = compute_histogram(std::vector{2.5}, config);
        EXPECT_EQ(m->metadata.range_min, h->metadata.range_min);
        EXPECT_EQ(m->metadata.range_max, h->metadata.range_max);
        // The mode still says manual although the automatic range was used, so a reader of the
        // metadata cannot take the mode as proof that the entered bounds applied.
        EXPECT_EQ(m->metadata.range_mode, RangeMode::Manual);
        EXPECT_TRUE(m->metadata.range_is_manual());
        EXPECT_FALSE(config.manual_range());
    }
}

TEST(Histogram, ManualRangeIsUsedExactlyAsEntered) {
    // Whole-number samples: an automatic range would snap; a manual one never does.
    const auto h = compute_histogram(std::vector{1.0, 2.0, 3.0, 4.0, 50.0}, manual_range(0.5, 3.7));
    ASSERT_TRUE(h->ok());
    // Exact comparison on purpose: 0.5 and 3.7 must come back unrounded. 1, 2 and 3 fall inside,
    // while 4 and 50 are counted above the range.
    EXPECT_EQ(h->edges.front(), 0.5);
    EXPECT_EQ(h->edges.back(), 3.7);
    EXPECT_EQ(h->metadata.above_range, 2);
    EXPECT_EQ(h->metadata.used_samples, 3);
    EXPECT_EQ(h->metadata.statistics.count, 5);
}

TEST(Histogram, BarLookupAgreesWithCounting) {
    // Seven bars of width 1 over [0, 7]. A bar includes its lower edge but not its upper one,
    // except the last, which is closed on both sides and so holds the 6s and the 7s.
    const auto h = compute_histogram(repeated(integers(0, 7), 10), manual_range(0.0, 7.0, manual_count(256)));
    ASSERT_TRUE(h->ok());
    struct Case {
        std::optional<double> value;
        std::optional<int> bar;
    };
    const std::vector<Case> cases = {
        {7.0, 6}, {6.0, 6}, {6.999, 6}, {0.0, 0}, {2.0, 2}, {1.9999999, 1},
        {std::nextafter(0.0, -1.0), std::nullopt}, {7.0000001, std::nullopt}, {NaN, std::nullopt},
        {Inf, std::nullopt}, {std::nullopt, std::nullopt},
    };
    // 2.0 belongs to bar 2 and 1.9999999 to bar 1, but 7.0 stays in bar 6. One representable step
    // below 0, or just over 7, finds no bar, and neither does a missing or non-finite value.
    for (const auto& c : cases) {
        const auto b = h->bin_at(c.value);
        // -999 only stands in for a missing value in the failure message.
        ASSERT_EQ(b.has_value(), c.bar.has_value()) << (c.value ? *c.value : -999);
        if (b) {
            EXPECT_EQ(b->index, *c.bar) << *c.value;
        }
    }
    const auto last = h->bin(6);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->lower, 6.0);
    EXPECT_EQ(last->upper, 7.0);
    EXPECT_EQ(last->count, 20);
    // 20 of the 80 samples, as the last bar took in two whole-number values.
    EXPECT_DOUBLE_EQ(last->fraction, 20.0 / 80.0);
    EXPECT_EQ(last->center(), 6.5);
    EXPECT_EQ(last->width(), 1.0);
    // An index past the end, negative or missing gives no bar rather than an error.
    EXPECT_FALSE(h->bin(7));
    EXPECT_FALSE(h->bin(-1));
    EXPECT_FALSE(h->bin(std::nullopt));
    EXPECT_EQ(h->peak_count(), 20);
    EXPECT_THAT(h->centers(), ElementsAre(0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5));
}

// The shared empty histogram can be queried without checking ok() first: totals are zero and
// lookups find nothing.
TEST(Histogram, EmptyHistogramHasNothing) {
    EXPECT_FALSE(EMPTY_HISTOGRAM->ok());
    EXPECT_EQ(EMPTY_HISTOGRAM->reason, "");
    EXPECT_EQ(EMPTY_HISTOGRAM->total(), 0);
    EXPECT_TRUE(EMPTY_HISTOGRAM->centers().empty());
    EXPECT_FALSE(EMPTY_HISTOGRAM->bin_at(0.0));
}

TEST(Histogram, CountsMatchNumpyWithSamplesOnEdges) {
    for (const auto& c : kelvara::testing::fit_histogram_golden()["histogram_counts"].GetArray()) {
        // The range and count come from the golden data so that only the counting is compared, not
        // the choice of bins.
        const BinEdges pinned{c["low"].GetDouble(), c["high"].GetDouble(), c["count"].GetInt()};
        const auto values = kelvara::testing::golden_doubles(c["values"]);
        // The pinned binning wins over any configuration.
        const auto h = compute_histogram(values, manual_range(-1.0, 1.0, manual_count(16)), {}, 0, pinned);
        ASSERT_TRUE(h->ok()) << pinned.bin_count;
        // Edges must match to the last bit. A sample lying on an edge would otherwise move to the
        // neighbouring bar and change the counts.
        EXPECT_THAT(h->edges, ElementsAreArray(kelvara::testing::golden_doubles(c["edges"]))) << pinned.bin_count;
        std::vector<std::int64_t> expected;
        for (const auto& v : c["counts"].GetArray()) expected.push_back(v.GetInt64());
        EXPECT_EQ(h->counts, expected) << pinned.bin_count;
        EXPECT_EQ(h->metadata.below_range, c["below"].GetInt64());
        EXPECT_EQ(h->metadata.above_range, c["above"].GetInt64());
        // Hover lookup lands every sample in the bar that counted it.
        std::vector<std::int64_t> looked_up(h->counts.size(), 0);
        for (const double v : values) {
            // Samples outside the pinned range find no bar and are skipped, just as the counting
            // left them out.
            if (const auto b = h->bin_at(v)) ++looked_up[static_cast<size_t>(b->index)];
        }
        EXPECT_EQ(looked_up, expected);
    }
}

// The distance from the lowest to the highest double overflows to infinity, so a width taken as
// plain high minus low would make the edges infinite or NaN. The three sets vary in size and in
// whether all samples are whole, and run with automatic and manual counts.
TEST(Histogram, HugeAndUnboundedSpansStayDefined) {
    const double big = std::numeric_limits<double>::max();
    std::vector<double> spread = {-big, -1.0, 0.0, 1.5, big};
    std::vector<double> whole_spread = {-big, 0.0, big};
    std::vector<double> many = repeated({-big, -1e300, 0.0, 2.0, 1e300, big}, 10);
    for (const auto* values : {&spread, &whole_spread, &many}) {
        for (const auto& config : {DEFAULT_CONFIG, manual_count(256)}) {
            const auto h = compute_histogram(*values, config);
            ASSERT_TRUE(h->ok()) << h->reason;
            // All samples are finite, so each must be either in a bar or reported out of range,
            // with none lost to a bad index.
            EXPECT_EQ(h->total() + h->metadata.out_of_range(), static_cast<std::int64_t>(values->size()));
            EXPECT_TRUE(std::all_of(h->edges.begin(), h->edges.end(), [](double e) { return std::isfinite(e); }));
            // Neighbouring edges may be equal and still pass; what is ruled out is an edge running
            // backwards.
            EXPECT_TRUE(std::is_sorted(h->edges.begin(), h->edges.end()));
            EXPECT_GE(h->bin_count(), 1);
            EXPECT_LE(h->bin_count(), MAX_AUTO_BINS);
        }
    }
}

TEST(SharedBinning, NothingFiniteGivesNoBinning) {
    const std::vector<double> empty;
    const std::vector<double> gaps = {NaN, NaN};
    // Covers a missing array, an empty one and one made up of gaps. The call without any arrays
    // must give the same answer.
    const std::vector<std::optional<std::span<const double>>> arrays = {std::nullopt, empty, gaps};
    EXPECT_FALSE(shared_binning(arrays));
    EXPECT_FALSE(shared_binning({}));
}

TEST(SharedBinning, TwoSignalsLineUp) {
    std::vector<double> a, b;
    for (int i = 0; i <= 40; ++i) {
        // The offset of 0.01 keeps every sample off the whole numbers, so the shared range is not
        // snapped and ends exactly at the lowest of a, 0.01, and the highest of b, 110.01.
        a.push_back(0.25 * i + 0.01);
        b.push_back(100.0 + 0.25 * i + 0.01);
    }
    // The missing array in the middle is skipped and does not spoil the binning of the other two.
    const std::vector<std::optional<std::span<const double>>> arrays = {a, std::nullopt, b};
    const auto binning = shared_binning(arrays);
    ASSERT_TRUE(binning);
    EXPECT_EQ(binning->range_min, a.front());
    EXPECT_EQ(binning->range_max, b.back());
    std::vector<double> all = a;
    all.insert(all.end(), b.begin(), b.end());
    // The count is chosen from the samples of both signals pooled together, not from either one
    // alone.
    EXPECT_EQ(binning->bin_count, auto_bin_count(all, a.front(), b.back()));

    // Passing the same binning to both makes their bars comparable one to one, although a fills
    // only the low end and b only the high end.
    const auto ha = compute_histogram(a, DEFAULT_CONFIG, {}, 0, binning);
    const auto hb = compute_histogram(b, DEFAULT_CONFIG, {}, 0, binning);
    EXPECT_EQ(ha->edges, hb->edges);
    for (const auto& h : {ha, hb}) {
        EXPECT_EQ(h->metadata.below_range, 0);
        EXPECT_EQ(h->metadata.above_range, 0);
        EXPECT_EQ(h->metadata.used_samples, 41);
        EXPECT_EQ(h->metadata.binning, BinningMode::Auto);
    }
    // Sharing bars does not mix the statistics, and each histogram keeps the extremes of its own
    // signal.
    EXPECT_EQ(ha->metadata.statistics.maximum, a.back());
    EXPECT_EQ(hb->metadata.statistics.minimum, b.front());
}

// The entered range spans 7.5 units, so the requested 16 bars are capped at 7: a manual range
// escapes snapping but not the resolution limit. In the automatic case, 20 units snap to bars of
// width 1 with one more at the top, giving 21 bars up to 21.
TEST(SharedBinning, ManualSettingsApplyToTheUnion) {
    const std::vector<double> a = integers(0, 5);
    const std::vector<double> b = integers(3, 20);
    const std::vector<std::optional<std::span<const double>>> arrays = {a, b};
    // Whole numbers over [0, 20]: the manual count is capped at 20 units, then snapped.
    EXPECT_EQ(shared_binning(arrays, manual_count(64)), (BinEdges{0.0, 21.0, 21}));
    // A manual range is shared as entered, never snapped.
    EXPECT_EQ(shared_binning(arrays, manual_range(2.5, 10.0, manual_count(16))), (BinEdges{2.5, 10.0, 7}));
}

}  // namespace
}  // namespace kelvara::analysis
