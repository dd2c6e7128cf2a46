// Amplitude spectra: windows, preparation, scaling, the rate estimate, peaks,
// the settings record and the real FFT underneath.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "processing/analysis/spectral/real_fft.h"
#include "processing/analysis/spectral/spectrum.h"
#include "spectral_test_signal.h"
#include "support/non_finite.h"

namespace kelvara::analysis {
namespace {

using kelvara::testing::Inf;
using kelvara::testing::NaN;

// The windows are symmetric over their length, so nine points have their centre at index 4 and
// equal ends. Hamming ends at 0.54 - 0.46 = 0.08, which is why its end value is not 0.
TEST(SpectrumWindows, AreSymmetricWithTheirClosedForms) {
    struct Case {
        WindowType window;
        double end;     // value at both ends
        double centre;  // value at the centre of an odd length
    };
    for (const Case& c : {Case{WindowType::Rectangular, 1.0, 1.0}, Case{WindowType::Hann, 0.0, 1.0},
                          Case{WindowType::Hamming, 0.08, 1.0}, Case{WindowType::Blackman, 0.0, 1.0}}) {
        const auto w = window_values(c.window, 9);
        ASSERT_EQ(w.size(), 9u);
        EXPECT_NEAR(w.front(), c.end, 1e-15) << value(c.window);
        EXPECT_NEAR(w.back(), c.end, 1e-15) << value(c.window);
        EXPECT_NEAR(w[4], c.centre, 1e-15) << value(c.window);
        for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(w[k], w[8 - k], 1e-15);
        // One point is a special case: the closed forms divide by the length minus 1. It gets
        // weight 1, so a single sample is not lost. Lengths of 0 and below give no values.
        EXPECT_EQ(window_values(c.window, 1), std::vector<double>{1.0});
        EXPECT_TRUE(window_values(c.window, 0).empty());
        EXPECT_TRUE(window_values(c.window, -3).empty());
    }
    // Blackman over two samples is two values a rounding error away from 0.
    for (double v : window_values(WindowType::Blackman, 2)) EXPECT_NEAR(v, 0.0, 1e-16);
    // These weights sum to 0, so they cannot be used as a divisor. The second argument is what
    // coherent_gain returns in that case.
    const std::vector<double> ones{0.0, 0.0};
    EXPECT_EQ(coherent_gain(ones, 2.0), 2.0);
}

TEST(SpectrumScaling, SineCentredOnABinReadsItsAmplitudeUnderEveryWindow) {
    for (WindowType window : WINDOW_TYPES) {
        for (bool cosine : {false, true}) {
            // The tone makes 100 whole cycles in 2048 samples, the default transform size, so it
            // falls exactly on bin 100 and leaks no energy from an off-bin frequency.
            const auto tone = kelvara::testing::make_tone(2048, 2.0, 100, 2048, cosine);
            SpectrumConfig config;
            config.window = window;
            const auto s = compute_spectrum(tone.times, tone.values, config);
            ASSERT_TRUE(s->ok());
            const std::string what = std::string(value(window)) + (cosine ? " cosine" : " sine");
            // Scaling by the window's own gain makes the result independent of the window:
            // amplitude 2 reads 2 under each of them, although a tapered window weakens the
            // samples.
            EXPECT_NEAR(s->amplitudes()[100], 2.0, 2e-6) << what;
            // Phase is measured against a cosine, so a cosine reads 0. A sine lags it by a quarter
            // turn and reads -pi / 2, which puts its whole amplitude of 2 into a negative
            // imaginary part.
            EXPECT_NEAR(s->phases()[100], cosine ? 0.0 : -std::numbers::pi / 2, 1e-6) << what;
            if (!cosine) {
                EXPECT_NEAR(s->imaginary()[100], -2.0, 2e-6) << what;
            }
            ASSERT_TRUE(s->dominant());
            EXPECT_EQ(s->dominant()->bin, 100u) << what;
            // The samples are 1 ms apart, so the bins are 1000 / 2048 Hz apart and bin 100 lies at
            // 48.828125 Hz.
            EXPECT_NEAR(s->dominant()->frequency, 100 * 1000.0 / 2048, 1e-9);
        }
    }
}

TEST(SpectrumScaling, ConstantReadsAtDcOrVanishesWithMeanRemoval) {
    const std::vector<double> t{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> v(8, 5.0);
    SpectrumConfig config;
    config.mean_removal = MeanRemoval::Disabled;
    config.window = WindowType::Rectangular;
    const auto kept = compute_spectrum(t, v, config);
    // Eight samples of 5 are padded to 2048 points and sum to 40. Dividing by the window's sum of
    // 8 gives 5; dividing by the transform size would give about 0.02. Bin 0 has no mirror image,
    // so it is not doubled.
    EXPECT_NEAR(kept->amplitudes()[0], 5.0, 1e-12);
    config.mean_removal = MeanRemoval::RemoveMean;
    const auto removed = compute_spectrum(t, v, config);
    ASSERT_TRUE(removed->ok());
    // Subtracting the mean leaves exact zeros here, since 5 - 5 has no rounding. No tolerance is
    // needed, and zero amplitudes do not count as peaks.
    for (double a : removed->amplitudes()) EXPECT_EQ(a, 0.0);
    EXPECT_TRUE(removed->peaks().empty());
}

TEST(SpectrumPreparation, GapsCarryNoEnergyAndAreCounted) {
    // The mean is taken over the finite values alone: (1 + 3 + 5) / 3 = 3, which leaves -2, 0 and
    // 2. NaN and infinity are both gaps and become 0 after the subtraction, so they do not turn
    // into -3.
    const std::vector<double> frame{1.0, NaN, 3.0, Inf, 5.0};
    const auto removed = prepare_frames(frame, MeanRemoval::RemoveMean);
    EXPECT_EQ(removed.non_finite, 2);
    const std::vector<double> expected{-2.0, 0.0, 0.0, 0.0, 2.0};
    EXPECT_EQ(std::vector<double>(removed.values.data(), removed.values.data() + 5), expected);
    const auto kept = prepare_frames(frame, MeanRemoval::Disabled);
    EXPECT_EQ(std::vector<double>(kept.values.data(), kept.values.data() + 5),
              (std::vector<double>{1.0, 0.0, 3.0, 0.0, 5.0}));
    // Every frame of a stack has its own mean; an all-gap frame stays zero.
    RealMatrix stack(2, 2);
    // The first row has a mean of 2 and becomes -1 and 1. The second has no finite value to
    // average and is filled with zeros, and the gap count covers the whole stack.
    stack << 1.0, 3.0, NaN, NaN;
    const auto rows = prepare_frames(stack);
    EXPECT_EQ(rows.non_finite, 2);
    EXPECT_EQ(rows.values(0, 0), -1.0);
    EXPECT_EQ(rows.values(1, 1), 0.0);

    // An all-gap segment is an all-zero spectrum, not a refusal.
    const std::vector<double> t{0.0, 0.001, 0.002};
    const std::vector<double> gaps{NaN, NaN, NaN};
    // The timestamps are good, so the rate is known and a result can be formed. The gap count is
    // what tells it apart from real silence.
    const auto s = compute_spectrum(t, gaps);
    EXPECT_TRUE(s->ok());
    EXPECT_EQ(s->metadata().non_finite_samples, 3);
    EXPECT_TRUE(s->peaks().empty());
}

TEST(SpectrumSampling, MedianIntervalCalibratesTheAxis) {
    struct Case {
        std::vector<double> times;
        std::optional<double> median;
        bool usable;
    };
    // The interval between samples is a median, so one stall does not shift it: 0.1, 0.1 and 4.8
    // give 0.1 where the mean would be about 1.67. In the last case the first interval exceeds the
    // largest double and becomes infinite; dropping it leaves a single 0.
    const std::vector<Case> cases{
        {{}, std::nullopt, false},
        {{1.0}, std::nullopt, false},
        {{0.0, 0.1, 0.2, 5.0}, 0.1, true},           // a stalled read does not move it
        {{0.0, 1.0, 3.0, 6.0, 10.0}, 2.5, true},     // even count: mean of the middle two
        {{0.0, NaN, 0.5, 1.0}, 0.5, true},           // a NaN timestamp is left out
        {{2.0, 2.0, 2.0}, 0.0, false},               // does not advance
        {{3.0, 2.0, 1.0}, -1.0, false},              // runs backwards
        {{-1.7e308, 1.7e308, 1.7e308}, 0.0, false},  // an overflowing interval is dropped
    };
    for (const auto& c : cases) {
        const auto e = estimate_sampling(c.times);
        EXPECT_EQ(e.median_interval, c.median);
        EXPECT_EQ(e.is_usable(), c.usable);
        // A rate is given just when the median is usable. For a median of 0 or below the interval
        // itself is still reported, but no rate.
        EXPECT_EQ(e.sample_rate.has_value(), c.usable);
    }
}

TEST(SpectrumSampling, MedianOfLongSeriesEqualsTheSortedMiddle) {
    // Long series take a bracketing shortcut; every shape must give the
    // exact median of a full sort.
    std::mt19937_64 rng(11);
    // The noise is about a thousandth of the 0.001 interval, so nearly all values differ while
    // staying close together.
    std::normal_distribution<double> jitter(0.0, 1e-6);
    struct Shape {
        const char* name;
        std::function<double(std::size_t)> value;
    };
    // The shapes cover constant, noisy, heavily repeated, sorted and periodic data. Several are
    // made so that a regularly spaced sample gives a misleading picture of where the middle lies.
    const std::vector<Shape> shapes{
        {"regular", [](std::size_t) { return 0.001; }},
        {"jittered", [&](std::size_t) { return 0.001 + jitter(rng); }},
        {"three quantised steps", [](std::size_t i) { return 0.001 * static_cast<double>(1 + (i * 7919) % 3); }},
        {"ascending ramp", [](std::size_t i) { return static_cast<double>(i); }},
        {"descending ramp", [](std::size_t i) { return -static_cast<double>(i); }},
        {"periodic with stalls", [](std::size_t i) { return i % 4096 < 2100 ? 0.5 : 1e6 + static_cast<double>(i); }},
        {"mostly one value", [](std::size_t i) { return i % 1000 == 0 ? static_cast<double>(i) : 2.0; }},
        // Periodic at the sampling stride: the sample sees only the rare value.
        {"aliased with the sample",
         [](std::size_t i) { return i % 24 == 0 ? 1.0 : 2.0 + 1e-9 * static_cast<double>(i); }},
    };
    for (const auto& shape : shapes) {
        // An odd count has one middle value, an even count averages two, so both lengths are run
        // for each shape.
        for (std::size_t n : {std::size_t{200'001}, std::size_t{200'000}}) {
            // The values are generated once and reused, because the jittered shape draws a new
            // random number at each call. Calling it again for the sorted copy would give
            // different data.
            std::vector<double> values(n);
            for (std::size_t i = 0; i < n; ++i) values[i] = shape.value(i);
            std::vector<double> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            // Two equal middle values are returned as they are; otherwise their mean is taken. The
            // comparison is exact, so the reference has to follow the same arithmetic as
            // median_of.
            const double expected =
                n % 2 == 1
                    ? sorted[n / 2]
                    : (sorted[n / 2 - 1] == sorted[n / 2] ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0);
            EXPECT_EQ(median_of(values), expected) << shape.name << " " << n;
            // The same through timestamps whose intervals are these values.
            std::vector<double> times(n + 1, 0.0);
            // Adding up the values rounds each timestamp, so the differences no longer equal the
            // original values exactly. The intervals are therefore taken again from times below,
            // and the estimate is compared with their median instead of with expected.
            for (std::size_t i = 0; i < n; ++i) times[i + 1] = times[i] + values[i];
            const auto estimate = estimate_sampling(times);
            std::vector<double> intervals(n);
            for (std::size_t i = 0; i < n; ++i) intervals[i] = times[i + 1] - times[i];
            EXPECT_EQ(estimate.median_interval, median_of(intervals)) << shape.name << " " << n;
        }
    }
}

TEST(SpectrumCompute, RefusalsKeepTheirCountsAndReasons) {
    const std::vector<double> one{1.0};
    const auto single = compute_spectrum(one, one);
    EXPECT_FALSE(single->ok());
    EXPECT_EQ(single->reason(), "needs at least 2 samples");
    EXPECT_EQ(single->metadata().sample_count, 1);
    EXPECT_EQ(single->metadata().used_samples, 0);
    // The last argument is the sample count to record, and it wins over the length of the arrays
    // even when these are empty. This lets a caller that passes part of a longer series report the
    // full number.
    EXPECT_EQ(compute_spectrum({}, {}, std::nullopt, 7)->metadata().sample_count, 7);

    const std::vector<double> still(16, 4.0);
    std::vector<double> values(16);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(static_cast<double>(i));
    EXPECT_EQ(compute_spectrum(still, values)->reason(), "sample timestamps do not advance");

    // A manual rate makes the timestamps irrelevant, so the samples refused above now give a
    // spectrum. Sixteen samples are padded to 2048 points, which puts bin 1 at 1000 / 2048 Hz.
    SpectrumConfig manual;
    manual.sample_rate_mode = SampleRateMode::Manual;
    manual.manual_sample_rate = 1000.0;
    const auto calibrated = compute_spectrum(still, values, manual);
    ASSERT_TRUE(calibrated->ok());
    EXPECT_DOUBLE_EQ(calibrated->frequencies()[1], 1000.0 / 2048);
    EXPECT_EQ(calibrated->metadata().manual_sample_rate, 1000.0);
    EXPECT_EQ(calibrated->metadata().sample_rate(), 1000.0);

    // A rate that is zero, negative or not finite is treated as not set. The estimate from the
    // timestamps is used instead, and here it fails for the same reason as before.
    for (double bad : {0.0, -5.0, NaN, Inf}) {
        manual.manual_sample_rate = bad;
        EXPECT_EQ(compute_spectrum(still, values, manual)->reason(), "sample timestamps do not advance") << bad;
    }
}

TEST(SpectrumCompute, TransformsTheNewestSamplesAndPadsShortOnes) {
    const auto shortie = kelvara::testing::make_test_signal(100, 1.0, 50.0, {});
    const auto padded = compute_spectrum(shortie.times, shortie.values);
    // 100 samples are padded to the default 2048 points, which gives 2048 / 2 + 1 = 1025 bins.
    EXPECT_EQ(padded->amplitudes().size(), 1025u);
    EXPECT_TRUE(padded->metadata().zero_padded);
    EXPECT_EQ(padded->metadata().used_samples, 100);
    // The resolution is the bin spacing, so it follows the padded size of 2048 and not the 100
    // samples present.
    EXPECT_NEAR(*padded->metadata().frequency_resolution(), *padded->metadata().sampling.sample_rate / 2048, 1e-12);

    // The newest 2048 of 5000: the tone switches on at sample 2952.
    auto long_signal = kelvara::testing::make_tone(5000, 0.0, 0, 2048);
    for (std::size_t i = 2952; i < 5000; ++i) {
        // At 300 cycles per 2048 samples any 2048 neighbouring samples hold whole cycles, so the
        // tone stays on bin 300 although the segment starts at sample 2952.
        long_signal.values[i] = std::sin(2.0 * std::numbers::pi * 300.0 * static_cast<double>(i) / 2048.0);
    }
    // The count of 100000 is recorded as given, while used_samples still reports the 2048 that
    // were transformed.
    const auto tail = compute_spectrum(long_signal.times, long_signal.values, std::nullopt, 100000);
    EXPECT_EQ(tail->metadata().sample_count, 100000);
    EXPECT_EQ(tail->metadata().used_samples, 2048);
    EXPECT_FALSE(tail->metadata().zero_padded);
    EXPECT_NEAR(tail->amplitudes()[300], 1.0, 1e-9);
    EXPECT_EQ(compute_spectrum(long_signal.times, long_signal.values)->metadata().sample_count, 5000);

    // Unequal lengths pair only the common prefix; a NaN timestamp's value is
    // still transformed.
    std::vector<double> t{0.0, 0.001, NaN, 0.003, 0.004, 0.005};
    std::vector<double> v{1.0, 2.0, NaN, 4.0};
    const auto paired = compute_spectrum(t, v);
    // Six timestamps and four values leave four pairs. Index 2 has both a NaN time and a NaN
    // value: it is still used, and its value is counted as one gap.
    EXPECT_EQ(paired->metadata().used_samples, 4);
    EXPECT_EQ(paired->metadata().non_finite_samples, 1);
}

TEST(SpectrumCompute, ReusedStorageIsANewObjectHoldingOnlyItsOwnResult) {
    // A long noisy transform leaves large arrays and many peaks behind.
    auto noisy = kelvara::testing::make_tone(5000, 1.0, 300, 4096);
    for (std::size_t i = 0; i < noisy.values.size(); ++i) {
        // The growing phase step of i * i spreads energy over many bins, so the limit of 50 peaks
        // is reached and the lists left behind are full.
        noisy.values[i] += 0.3 * std::sin(0.37 * static_cast<double>(i * i));
    }
    SpectrumConfig large;
    large.fft_size = 4096;
    large.max_peaks = 50;
    auto first = compute_spectrum(noisy.times, noisy.values, large);
    const auto again = compute_spectrum(noisy.times, noisy.values, large);
    // Held results are never written again: a recomputation is a new object
    // with equal contents.
    EXPECT_NE(again.get(), first.get());
    EXPECT_EQ(again->amplitudes(), first->amplitudes());
    EXPECT_EQ(again->complex_values(), first->complex_values());
    EXPECT_EQ(again->peaks(), first->peaks());
    ASSERT_EQ(first->peaks().size(), 50u);
    // Giving up this reference allows the storage to be used again by the small transform below,
    // while again keeps its own result.
    first.reset();

    // A short transform after the long ones were let go carries nothing of theirs.
    const auto tone = kelvara::testing::make_tone(100, 2.0, 8, 256);
    // The small result needs 129 bins and at most 3 peaks, against 2049 bins and 50 peaks before.
    // Left-over entries would show in the sizes or in the exact comparisons that follow.
    SpectrumConfig small;
    small.fft_size = 256;
    small.max_peaks = 3;
    const auto s = compute_spectrum(tone.times, tone.values, small);
    ASSERT_TRUE(s->ok());
    EXPECT_EQ(s->frequencies(), bin_frequencies(256, *s->metadata().sampling.median_interval));
    ASSERT_EQ(s->amplitudes().size(), 129u);
    ASSERT_EQ(s->complex_values().size(), 129u);
    // The amplitudes are the magnitudes of the scaled complex bins of this same result, bit for
    // bit, so stale values in either array would be noticed.
    for (std::size_t k = 0; k < 129; ++k) EXPECT_EQ(s->amplitudes()[k], magnitude(s->complex_values()[k])) << k;
    EXPECT_EQ(s->peaks(), find_peaks(s->frequencies(), s->amplitudes(), 3));
    EXPECT_EQ(s->metadata().used_samples, 100);
    EXPECT_EQ(s->metadata().fft_size, 256);
    EXPECT_TRUE(s->reason().empty());
}

TEST(SpectrumPeaks, FollowTheCandidateRule) {
    struct Case {
        std::vector<double> amplitudes;
        std::int64_t limit;
        std::vector<std::size_t> bins;  // strongest first
    };
    // A peak is above 0, higher than its left neighbour and at least as high as its right one; an
    // end bin has just one neighbour to beat. In 1, 3, 3, 1 bin 1 passes, while bin 2 fails
    // because it does not exceed its left neighbour. Comparisons with NaN are false, which rules
    // out the bins beside it.
    const std::vector<Case> cases{
        {{1, 3, 3, 1}, 10, {1}},           // a flat top gives its leftmost bin
        {{5, 1, 2, 1, 4}, 10, {0, 4, 2}},  // DC and Nyquist ends count
        {{1, 2, 1, 2, 1}, 10, {1, 3}},     // equal amplitudes: lower frequency first
        {{1, NaN, 1, 2}, 10, {3}},         // NaN is no peak and keeps its neighbours from being one
        {{0, 0, 0}, 10, {}},               // zero is no peak
        {{1, 3, 1, 2, 1}, 1, {1}},
        {{1, 3, 1}, 0, {}},
        {{}, 10, {}},
    };
    for (const auto& c : cases) {
        std::vector<double> f(c.amplitudes.size());
        for (std::size_t i = 0; i < f.size(); ++i) f[i] = 10.0 * static_cast<double>(i);
        std::vector<std::size_t> bins;
        for (const auto& p : find_peaks(f, c.amplitudes, c.limit)) {
            bins.push_back(p.bin);
            EXPECT_EQ(p.frequency, f[p.bin]);
        }
        EXPECT_EQ(bins, c.bins);
    }
    // Only the shorter of the two arrays counts.
    const std::vector<double> f3{0, 1, 2};
    const std::vector<double> a5{1, 2, 3, 9, 1};
    // With three frequencies just the amplitudes 1, 2 and 3 are looked at, so bin 2 becomes an end
    // bin and a peak. Reading all five would have found the 9 at bin 3, which has no frequency.
    ASSERT_EQ(find_peaks(f3, a5).size(), 1u);
    EXPECT_EQ(find_peaks(f3, a5)[0].bin, 2u);
}

TEST(SpectrumConfigRecord, ResolvesSizesAndRates) {
    struct Case {
        std::int64_t stored;
        int resolved;
    };
    // The size goes to the nearest power of two between 256 and 32768, and a tie goes down: 384
    // gives 256 and 768 gives 512, but 769 gives 1024. 3000 is 952 away from 2048 and 1096 away
    // from 4096. The integer extremes check that the distance is not computed in a way that
    // overflows.
    for (const Case& c :
         {Case{2048, 2048}, Case{3000, 2048}, Case{384, 256}, Case{0, 256}, Case{-9, 256}, Case{40000, 32768},
          Case{INT64_MAX, 32768}, Case{INT64_MIN, 256}, Case{768, 512}, Case{769, 1024}}) {
        SpectrumConfig config;
        config.fft_size = c.stored;
        EXPECT_EQ(config.resolved_fft_size(), c.resolved) << c.stored;
    }
    SpectrumConfig config;
    config.manual_sample_rate = 500.0;
    // A stored rate has no effect until the mode is manual, so a user can switch modes without
    // losing the number.
    EXPECT_EQ(config.resolved_sample_rate(), std::nullopt);
    // This key is taken before the mode changes. The rate is already stored, so the difference
    // found below comes from the mode alone.
    const auto auto_key = config.cache_key();
    config.sample_rate_mode = SampleRateMode::Manual;
    EXPECT_EQ(config.resolved_sample_rate(), 500.0);
    EXPECT_NE(config.cache_key(), auto_key);
    SpectrumConfig odd;
    odd.fft_size = 3000;
    // 3000 resolves to the default 2048, so the two configs describe the same computation and may
    // share a cached result.
    EXPECT_EQ(odd.cache_key(), SpectrumConfig{}.cache_key());
}

SpectrumConfig read(const char* json) {
    rapidjson::Document d;
    d.Parse(json);
    return SpectrumConfig::from_dict(d);
}

TEST(SpectrumConfigRecord, ReadsEachFieldTolerantly) {
    // Each field differs from its default here, so one that was silently skipped would fail its
    // check. Sizes and rates may also arrive as numeric strings.
    const auto full = read(R"({"window":"blackman","fft_size":"4096","mean_removal":"disabled","max_peaks":3,
                              "sample_rate_mode":"manual","manual_sample_rate":"250.5"})");
    EXPECT_EQ(full.window, WindowType::Blackman);
    EXPECT_EQ(full.fft_size, 4096);
    EXPECT_EQ(full.mean_removal, MeanRemoval::Disabled);
    EXPECT_EQ(full.max_peaks, 3);
    EXPECT_EQ(full.sample_rate_mode, SampleRateMode::Manual);
    EXPECT_EQ(full.manual_sample_rate, 250.5);

    const auto junk = read(R"({"window":"kaiser","fft_size":"big","mean_removal":7,"max_peaks":-3,
                              "sample_rate_mode":null,"manual_sample_rate":"fast"})");
    EXPECT_EQ(junk.window, WindowType::Hann);
    EXPECT_EQ(junk.fft_size, 2048);
    EXPECT_EQ(junk.mean_removal, MeanRemoval::RemoveMean);
    // A negative number is still a number and is raised to 0, which means no peaks. Text that is
    // not a number gives the default of 10 instead, as the "x" case below shows.
    EXPECT_EQ(junk.max_peaks, 0);
    EXPECT_EQ(junk.sample_rate_mode, SampleRateMode::Auto);
    EXPECT_EQ(junk.manual_sample_rate, std::nullopt);

    // Fractions are cut towards zero, so 3000.9 becomes 3000 and -2.5 becomes -2, not -3. In a
    // string just plain integer text counts for the size, so "1e3" falls back to the default.
    EXPECT_EQ(read(R"({"fft_size":3000.9})").fft_size, 3000);
    EXPECT_EQ(read(R"({"fft_size":-2.5})").fft_size, -2);
    EXPECT_EQ(read(R"({"fft_size":"1e3"})").fft_size, 2048);
    EXPECT_EQ(read(R"({"max_peaks":"x"})").max_peaks, 10);
    // The negative rate is kept as stored: reading checks that it is a finite number, and whether
    // it is usable is decided when the config is resolved.
    EXPECT_EQ(read(R"({"manual_sample_rate":-4})").manual_sample_rate, -4.0);
    EXPECT_EQ(read(R"({"manual_sample_rate":"0x10"})").manual_sample_rate, std::nullopt);
    EXPECT_EQ(read(R"({"manual_sample_rate":"inf"})").manual_sample_rate, std::nullopt);
    // A root that is not an object holds no fields, so the result is the default record.
    EXPECT_EQ(read("[1,2]"), SpectrumConfig{});
    EXPECT_EQ(read("12"), SpectrumConfig{});

    // Written and read back unchanged; the rate key only when a rate is stored.
    rapidjson::Document doc;
    EXPECT_FALSE(SpectrumConfig{}.to_dict(doc.GetAllocator()).HasMember("manual_sample_rate"));
    EXPECT_EQ(SpectrumConfig::from_dict(full.to_dict(doc.GetAllocator())), full);
    SpectrumConfig unresolved;
    unresolved.fft_size = 3000;
    // The size is written as stored, not as resolved, so reading and saving a record does not
    // change it.
    EXPECT_EQ(unresolved.to_dict(doc.GetAllocator())["fft_size"].GetInt64(), 3000);
}

TEST(SpectrumRecords, ProjectionsAgreeAndMissingPhasesReadNaN) {
    const auto tone = kelvara::testing::make_tone(256, 1.0, 10, 256, true);
    const auto s = compute_spectrum(tone.times, tone.values, SpectrumConfig{.fft_size = 256, .manual_sample_rate = {}});
    ASSERT_TRUE(s->has_phase());
    EXPECT_EQ(s->values(SpectrumQuantity::Amplitude), s->amplitudes());
    EXPECT_EQ(s->values(SpectrumQuantity::Real)[10], s->complex_values()[10].real());
    // Here just frequencies and amplitudes are given. Phase, real and imaginary values cannot be
    // derived from amplitudes, so they read NaN, with as many entries as there are bins.
    const Spectrum bare({0.0, 1.0}, {1.0, 2.0}, {}, {}, {});
    EXPECT_FALSE(bare.has_phase());
    for (double p : bare.values(SpectrumQuantity::Phase)) EXPECT_TRUE(std::isnan(p));
    EXPECT_EQ(bare.values(SpectrumQuantity::Imaginary).size(), 2u);
    EXPECT_FALSE(empty_spectrum()->ok());
    // The empty spectrum is not ok but has no reason either, which tells it apart from a
    // computation that was refused.
    EXPECT_TRUE(empty_spectrum()->reason().empty());
    EXPECT_EQ(quantity_from_value("bogus"), SpectrumQuantity::Amplitude);
    EXPECT_EQ(unit(SpectrumQuantity::Phase), "rad");
    EXPECT_FALSE(supports_log(SpectrumQuantity::Real));
}

// The real FFT underneath: against a direct sum of the DFT on every even
// length up to 64 and on the lengths the spectra use, energy conservation,
// pure tones, and transforms running on several threads at once.

std::vector<double> random_frame(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    // The generator is seeded by the caller, so a failing length gives the same frame again in the
    // next run.
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> x(n);
    // An offset gives bin 0 something to carry.
    for (double& v : x) v = 0.25 + uniform(rng);
    return x;
}

std::vector<std::complex<double>> transformed(const std::vector<double>& x) {
    // Real input of length n has n / 2 + 1 distinct bins. real_fft writes through a bare pointer,
    // so the vector must have its full size before the call.
    std::vector<std::complex<double>> bins(x.size() / 2 + 1);
    real_fft(x.data(), x.size(), bins.data());
    return bins;
}

// x's DFT at the given bins, summed directly in long double; the angles are
// reduced to whole turns first so that they stay exact.
std::vector<std::complex<long double>> direct_bins(const std::vector<double>& x, const std::vector<std::size_t>& bins) {
    const std::size_t n = x.size();
    // One table entry per n-th part of a turn is enough, because each angle the sum needs is a
    // whole multiple of that part.
    std::vector<long double> cosines(n), sines(n);
    for (std::size_t j = 0; j < n; ++j) {
        const long double angle =
            2.0L * std::numbers::pi_v<long double> * static_cast<long double>(j) / static_cast<long double>(n);
        cosines[j] = std::cos(angle);
        sines[j] = std::sin(angle);
    }
    std::vector<std::complex<long double>> out;
    for (std::size_t k : bins) {
        long double re = 0.0L;
        long double im = 0.0L;
        // The table index j follows k * m modulo n by adding k at each step. For n = 8 and k = 3
        // it runs 0, 3, 6, 1, and so on, which keeps it inside the tables.
        for (std::size_t m = 0, j = 0; m < n; ++m, j = (j + k) % n) {
            re += static_cast<long double>(x[m]) * cosines[j];
            // The subtraction gives the negative exponent of the forward transform. With a plus
            // sign each bin would come out as its complex conjugate.
            im -= static_cast<long double>(x[m]) * sines[j];
        }
        out.emplace_back(re, im);
    }
    return out;
}

double energy_of(const std::vector<double>& x) {
    double e = 0.0;
    for (double v : x) e += v * v;
    return e;
}

TEST(RealFft, MatchesTheDirectSumOnEveryBin) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 2; n <= 64; n += 2) lengths.push_back(n);
    // The spectra's lengths (powers of two) and other even lengths, which
    // take the general path.
    for (std::size_t n : {256u, 1000u, 1024u, 3000u, 4096u, 8192u, 32768u}) lengths.push_back(n);
    for (std::size_t n : lengths) {
        const auto x = random_frame(n, n);
        const auto bins = transformed(x);
        // Every bin up to 4096 points; above that both ends, the middle and
        // a spread of bins between.
        std::vector<std::size_t> checked;
        // The direct sum costs n steps per bin, so long frames are sampled. For 8192 points the
        // step is 4096 / 61 = 67, which gives 62 bins.
        const std::size_t step = n <= 4096 ? 1 : n / 2 / 61;
        for (std::size_t k = 0; k <= n / 2; k += step) checked.push_back(k);
        // The step can miss the neighbours of the ends and the middle, where a half-length
        // algorithm has special cases. Repeated bins do no harm, and at n = 2 all four still fall
        // on bins 0 and 1.
        for (std::size_t k : {std::size_t{1}, n / 4, n / 2 - 1, n / 2}) checked.push_back(k);
        // Relative to the largest a bin can be (sum of |x| <= sqrt(n E)).
        const double tolerance = 1e-13 * std::sqrt(static_cast<double>(n) * energy_of(x));
        const auto expected = direct_bins(x, checked);
        double worst = 0.0;
        for (std::size_t i = 0; i < checked.size(); ++i) {
            const std::size_t k = checked[i];
            const double error = std::hypot(bins[k].real() - static_cast<double>(expected[i].real()),
                                            bins[k].imag() - static_cast<double>(expected[i].imag()));
            worst = std::max(worst, error);
        }
        EXPECT_LE(worst, tolerance) << "n = " << n;
        // A real frame's DC and Nyquist bins are real.
        EXPECT_EQ(bins.front().imag(), 0.0) << "n = " << n;
        EXPECT_NEAR(bins.back().imag(), 0.0, tolerance) << "n = " << n;
    }
}

TEST(RealFft, KeepsTheFramesEnergy) {
    // Parseval over the half spectrum: DC and Nyquist once, the others twice.
    for (std::size_t n : {1024u, 32768u}) {
        const auto x = random_frame(n, 7 * n);
        const auto bins = transformed(x);
        double spectral = std::norm(bins.front()) + std::norm(bins.back());
        for (std::size_t k = 1; k < n / 2; ++k) spectral += 2.0 * std::norm(bins[k]);
        // real_fft applies no scaling, so the squared bins add up to n times the energy of the
        // samples. The ratio is compared with 1 to give both lengths the same relative limit.
        const double expected = static_cast<double>(n) * energy_of(x);
        EXPECT_NEAR(spectral / expected, 1.0, 1e-12) << "n = " << n;
    }
}

TEST(RealFft, PureTonesLandOnTheirBins) {
    // cos and sin of bin b: n/2 on bin b (real for cos, -i for sin), zero
    // everywhere else; at DC and Nyquist the cosine gives n.
    constexpr std::size_t n = 512;
    for (std::size_t b : {std::size_t{0}, std::size_t{1}, std::size_t{37}, n / 4, n / 2 - 1, n / 2}) {
        for (bool sine : {false, true}) {
            // At DC and at Nyquist the sine is 0 at each sample point, so there is no tone to
            // find.
            if (sine && (b == 0 || b == n / 2)) continue;
            std::vector<double> x(n);
            for (std::size_t m = 0; m < n; ++m) {
                // Whole turns are removed in integers before the angle is formed. b * m reaches
                // 256 * 511, and the sine of such a large angle would carry its rounding error
                // into the bins that should be 0.
                const double angle = 2.0 * std::numbers::pi * static_cast<double>((b * m) % n) / n;
                x[m] = sine ? std::sin(angle) : std::cos(angle);
            }
            const auto bins = transformed(x);
            const double peak = (b == 0 || b == n / 2) ? n : n / 2.0;
            for (std::size_t k = 0; k <= n / 2; ++k) {
                const std::complex<double> expected =
                    k != b ? 0.0 : (sine ? std::complex<double>(0.0, -peak) : std::complex<double>(peak, 0.0));
                EXPECT_NEAR(bins[k].real(), expected.real(), 1e-10) << "bin " << b << " sine " << sine << " k " << k;
                EXPECT_NEAR(bins[k].imag(), expected.imag(), 1e-10) << "bin " << b << " sine " << sine << " k " << k;
            }
        }
    }
}

TEST(RealFft, RefusesOddAndEmptyLengths) {
    std::vector<double> x(8, 1.0);
    // Eight entries are more than any of these lengths could need, so the exception comes from the
    // length alone. Zero is even but is refused as well.
    std::vector<std::complex<double>> bins(8);
    for (std::size_t n : {0u, 1u, 3u, 7u}) EXPECT_THROW(real_fft(x.data(), n, bins.data()), std::invalid_argument);
}

TEST(RealFft, ThreadsTransformingAtOnceAgreeWithOneThread) {
    // Every thread starts on lengths no thread has transformed yet, so the
    // per-length tables are built while others read them.
    const std::vector<std::size_t> lengths{64, 2048, 16384, 1000, 128, 65536};
    std::vector<std::vector<double>> frames;
    for (std::size_t n : lengths) frames.push_back(random_frame(n, n + 1));
    // The outer vector has its four entries before a thread starts. Each thread appends to its own
    // entry and the frames are just read, so the test itself needs no lock.
    std::vector<std::vector<std::vector<std::complex<double>>>> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        // The index t is captured by value because the loop changes it while the thread runs. The
        // other captures are references, which is sound because the threads are joined before the
        // test ends.
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < lengths.size(); ++i) {
                // Each thread walks the lengths from a different start: thread 0 begins with 64,
                // thread 1 with 2048, thread 2 with 16384 and thread 3 with 1000. They meet later
                // on lengths that another thread may be preparing.
                results[t].push_back(transformed(frames[(i + t) % lengths.size()]));
            }
        });
    }
    // The results may be read after the joins and not before. The assertions then run on the main
    // thread.
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < results.size(); ++t) {
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            // The same frame is transformed again on one thread and compared exactly. Concurrent
            // use may change neither the tables nor the order of the arithmetic, so not even the
            // last bit may differ.
            EXPECT_EQ(results[t][i], transformed(frames[(i + t) % lengths.size()])) << "thread " << t << " i " << i;
        }
    }
}

}  // namespace
}  // namespace kelvara::analysis
