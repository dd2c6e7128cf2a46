// Spectrograms: framing, the frame cap, frame times, gap counts, lookups,
// frame spectra and the settings record.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <limits>

#include "processing/analysis/spectral/spectrogram.h"
#include "processing/analysis/spectral/spectrum.h"
#include "spectral_test_signal.h"
#include "support/non_finite.h"

namespace kelvara::analysis {
namespace {

using kelvara::testing::NaN;

// Fields not named here keep their defaults. With the default half overlap a size of 1024 gives a
// hop of 512, which the frame positions in the tests below rely on.
SpectrogramConfig config_of(int fft_size, Overlap overlap = Overlap::Half) {
    SpectrogramConfig c;
    c.fft_size = fft_size;
    c.overlap = overlap;
    return c;
}

// For n of at least the frame size, the whole frames number (n - fft_size) / hop + 1, rounded
// down; a shorter input still gives one. Once that exceeds the cap, every stride-th frame is kept,
// with the smallest stride that brings the count back under it.
TEST(SpectrogramFraming, PlansFrameStartsAndTheCap) {
    struct Case {
        std::int64_t n;
        int fft_size;
        int hop;
        std::int64_t available;
        std::int64_t stride;
        std::int64_t frames;
    };
    // Ten million samples give 9998976 / 512 = 19529 whole hops, so 19530 frames; a stride of 10
    // leaves 1953. The 2000 and 2001 cases sit on both sides of the cap, and 4001 frames at stride
    // 3 round up to 1334 because frame 0 is kept.
    for (const Case& c : {
             Case{500, 1024, 512, 1, 1, 1},
             Case{1500, 1024, 512, 1, 1, 1},  // the tail after the last whole frame is not transformed
             Case{2048, 1024, 512, 3, 1, 3},
             Case{1024 + 1999 * 512, 1024, 512, 2000, 1, 2000},
             Case{1024 + 2000 * 512, 1024, 512, 2001, 2, 1001},
             Case{1024 + 4000 * 512, 1024, 512, 4001, 3, 1334},
             Case{10'000'000, 1024, 512, 19530, 10, 1953},
         }) {
        const auto plan = plan_frames(c.n, c.fft_size, c.hop);
        EXPECT_EQ(plan.available, c.available) << c.n;
        EXPECT_EQ(plan.stride, c.stride) << c.n;
        ASSERT_EQ(static_cast<std::int64_t>(plan.starts.size()), c.frames) << c.n;
        EXPECT_LE(plan.starts.size(), static_cast<std::size_t>(MAX_FRAMES));
        for (std::size_t k = 0; k < plan.starts.size(); ++k) {
            // Kept frame k is available frame k * stride. For 4001 frames at stride 3 the last
            // kept one is 1333 * 3 = 3999, so the final available frame is skipped.
            EXPECT_EQ(plan.starts[k], static_cast<std::int64_t>(k) * c.stride * c.hop);
            // No frame may read past the input. The minimum covers the 500-sample case, whose
            // single frame spans just the samples there are.
            EXPECT_LE(plan.starts[k] + std::min<std::int64_t>(c.fft_size, c.n), c.n);
        }
    }
}

TEST(SpectrogramFraming, FramesAreDrawnAtTheirCentreSamples) {
    const auto s = kelvara::testing::make_test_signal(2048, 1.0, 100.0, {});
    const auto sg = compute_spectrogram(s.times, s.values, config_of(1024));
    ASSERT_TRUE(sg->ok());
    // The frames start at samples 0, 512 and 1024, and half a frame is added to each. The times
    // are copied timestamps, so they are compared exactly.
    EXPECT_EQ(sg->times(), (std::vector<double>{s.times[512], s.times[1024], s.times[1536]}));
    EXPECT_EQ(sg->amplitudes().cols(), 513);
    EXPECT_EQ(sg->metadata().hop_size, 512);

    // Fewer samples than the frame size: one zero-padded frame windowed at its length.
    const auto shortie = kelvara::testing::make_test_signal(500, 1.0, 100.0, {});
    const auto one = compute_spectrogram(shortie.times, shortie.values, config_of(1024));
    ASSERT_TRUE(one->ok());
    EXPECT_EQ(one->frame_count(), 1);
    // The centre is taken from the 500 real samples, giving 250. Half the padded size would be
    // 512, beyond the end of the timestamps.
    EXPECT_EQ(one->times(), std::vector<double>{shortie.times[250]});
    EXPECT_EQ(one->amplitudes().cols(), 513);
    EXPECT_TRUE(one->metadata().zero_padded);
    EXPECT_EQ(one->metadata().frame_samples, 500);
    EXPECT_EQ(one->metadata().frames_available, 1);

    // The thinned case: stride 3 and a time resolution of 3 hops.
    const auto many = kelvara::testing::make_tone(1024 + 4000 * 512, 1.0, 5, 1024);
    const auto thin = compute_spectrogram(many.times, many.values, config_of(1024));
    EXPECT_EQ(thin->frame_count(), 1334);
    EXPECT_TRUE(thin->metadata().decimated());
    // The resolution is the distance between neighbouring kept frames, so it grows with the
    // stride: 3 * 512 sample intervals rather than 512.
    EXPECT_NEAR(*thin->metadata().time_resolution(), 3 * 512 * *thin->metadata().sampling.median_interval, 1e-12);
}

TEST(SpectrogramFraming, GapsAreCountedOncePerTransformedFrame) {
    // 2300 samples hold three whole frames, covering 0 to 1023, 512 to 1535 and 1024 to 2047.
    // Sample 700 lies in two of them and is counted twice, while 2100 lies past the last.
    auto s = kelvara::testing::make_test_signal(2300, 1.0, 100.0, {});
    s.values[700] = NaN;  // inside frames 0 and 1
    EXPECT_EQ(compute_spectrogram(s.times, s.values, config_of(1024))->metadata().non_finite_samples, 2);
    // The first gap is filled again so that the next count depends on sample 2100 alone.
    s.values[700] = 1.0;
    s.values[2100] = NaN;  // after the last whole frame: never transformed
    EXPECT_EQ(compute_spectrogram(s.times, s.values, config_of(1024))->metadata().non_finite_samples, 0);
}

TEST(SpectrogramCompute, RefusesTooFewSamplesAndStillTimestamps) {
    const std::vector<double> one{1.0};
    // Without a config the defaults apply. The refused result still carries the sample count and
    // the hop of 512, so a caller can describe what was attempted.
    const auto single = compute_spectrogram(one, one);
    EXPECT_EQ(single->reason(), "needs at least 2 samples");
    EXPECT_EQ(single->metadata().sample_count, 1);
    EXPECT_EQ(single->metadata().hop_size, 512);
    EXPECT_FALSE(single->ok());

    // Equal timestamps have a median interval of 0, from which no rate can be derived. A manual
    // rate replaces the estimate, so the same samples can then be transformed.
    const std::vector<double> still(64, 3.0);
    std::vector<double> values(64);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(0.3 * static_cast<double>(i));
    EXPECT_EQ(compute_spectrogram(still, values)->reason(), "sample timestamps do not advance");
    auto manual = config_of(256);
    manual.sample_rate_mode = SampleRateMode::Manual;
    manual.manual_sample_rate = 1000.0;
    const auto calibrated = compute_spectrogram(still, values, manual);
    ASSERT_TRUE(calibrated->ok());
    // The manual rate is written back as an interval of 0.001 s, so code that reads the sampling
    // record need not know where the rate came from.
    EXPECT_EQ(calibrated->metadata().sampling.median_interval, 1.0 / 1000.0);
    EXPECT_DOUBLE_EQ(calibrated->frequencies()[1], 1000.0 / 256);
}

TEST(SpectrogramCompute, AgreesWithTheSpectrumOfTheSameSamples) {
    // 1024 samples are exactly one frame, so the spectrogram and the spectrum transform the same
    // data. Both configs must name the same size and window, since their default sizes differ:
    // 1024 here, 2048 for a spectrum.
    const auto tone = kelvara::testing::make_tone(1024, 1.0, 40, 1024);
    SpectrogramConfig sgc = config_of(1024);
    sgc.window = WindowType::Blackman;
    SpectrumConfig sc;
    sc.fft_size = 1024;
    sc.window = WindowType::Blackman;
    const auto sg = compute_spectrogram(tone.times, tone.values, sgc);
    const auto s = compute_spectrum(tone.times, tone.values, sc);
    ASSERT_EQ(sg->frame_count(), 1);
    for (Eigen::Index k = 0; k < sg->amplitudes().cols(); ++k) {
        // The amplitudes are compared without a tolerance, so both routes have to prepare, window
        // and scale a frame with the same arithmetic.
        EXPECT_EQ(sg->amplitudes()(0, k), s->amplitudes()[static_cast<std::size_t>(k)]) << k;
    }
    EXPECT_NEAR(sg->amplitudes()(0, 40), 1.0, 1e-6);
}

TEST(SpectrogramCompute, KeepsComplexBinsOnlyWhenAsked) {
    const auto s = kelvara::testing::make_test_signal(4096, 1.0, 100.0, {});
    const auto plain = compute_spectrogram(s.times, s.values, config_of(512));
    EXPECT_FALSE(plain->has_coefficients());
    EXPECT_EQ(plain->coefficients().size(), 0);
    // Without coefficients, a whole-matrix request gives NaN in the shape of the amplitudes, and a
    // single lookup gives no value. Callers can then draw or skip the result without checking the
    // shape first.
    const auto phases = plain->values(SpectrumQuantity::Phase);
    EXPECT_EQ(phases.rows(), plain->amplitudes().rows());
    EXPECT_TRUE(phases.array().isNaN().all());
    EXPECT_EQ(plain->value_at(plain->times()[0], 100.0, SpectrumQuantity::Real), std::nullopt);

    const auto full = compute_spectrogram(s.times, s.values, config_of(512), true);
    ASSERT_TRUE(full->has_coefficients());
    // Keeping the complex bins must not change the amplitudes, not even in the last bit.
    EXPECT_EQ(full->amplitudes(), plain->amplitudes());
    const auto re = full->values(SpectrumQuantity::Real);
    EXPECT_EQ(re(2, 7), full->coefficients()(2, 7).real());
    EXPECT_EQ(full->values(SpectrumQuantity::Imaginary)(2, 7), full->coefficients()(2, 7).imag());
    // Looking up the axis values of row 2 and bin 7 has to lead back to exactly that cell.
    EXPECT_EQ(*full->value_at(full->times()[2], full->frequencies()[7], SpectrumQuantity::Phase),
              std::arg(full->coefficients()(2, 7)));
}

TEST(SpectrogramLookups, PickTheNearestFrameAndBin) {
    const std::vector<double> axis{0.0, 1.0, 2.0};
    struct Case {
        double x;
        std::optional<std::size_t> index;
    };
    // A tie goes to the lower index, so 0.5 gives 0 and 1.5 gives 1. Finite values beyond the axis
    // are clamped to its ends, while NaN and infinity have no nearest entry.
    for (const Case& c : {Case{-5.0, 0}, Case{0.5, 0}, Case{0.51, 1}, Case{1.0, 1}, Case{1.5, 1}, Case{9.0, 2},
                          Case{NaN, std::nullopt}, Case{std::numeric_limits<double>::infinity(), std::nullopt}}) {
        EXPECT_EQ(nearest_index(axis, c.x), c.index) << c.x;
    }
    EXPECT_EQ(nearest_index({}, 1.0), std::nullopt);

    // Whole-second timestamps, so the halfway point is exact.
    const auto s = kelvara::testing::make_tone(2048, 1.0, 7, 1024, false, 1.0);
    const auto sg = compute_spectrogram(s.times, s.values, config_of(1024));
    // The centres are samples 512 and 1024, so this is the time of sample 768, equally far from
    // both. The tie goes to the earlier frame, as in nearest_index.
    const double mid = (sg->times()[0] + sg->times()[1]) / 2;
    EXPECT_EQ(sg->frame_at(mid), 0u);
    EXPECT_EQ(sg->amplitude_at(sg->times()[1], sg->frequencies()[3]), sg->amplitudes()(1, 3));
    EXPECT_EQ(sg->amplitude_at(NaN, 3.0), std::nullopt);

    // The window reaches 512 sample intervals to each side of the centre, 1024 in all, which is
    // the length of the frame. With three frames the valid indices are 0 to 2; others give no
    // window.
    const auto window = sg->frame_window(1);
    ASSERT_TRUE(window);
    const double d = *sg->metadata().sampling.median_interval;
    EXPECT_DOUBLE_EQ(window->first, sg->times()[1] - d * 512);
    EXPECT_DOUBLE_EQ(window->second, sg->times()[1] + d * 512);
    EXPECT_EQ(sg->frame_window(3), std::nullopt);
    EXPECT_EQ(sg->frame_window(-1), std::nullopt);
}

TEST(SpectrogramFrameSpectrum, ReusesOneRowWithItsPeaks) {
    const auto s = kelvara::testing::make_test_signal(2048, 1.0, 100.0, {});
    const auto sg = compute_spectrogram(s.times, s.values, config_of(1024), true);
    // A bad index and an absent spectrogram have separate reasons. A null pointer is treated like
    // the empty spectrogram, so callers may pass either.
    EXPECT_EQ(frame_spectrum(sg, 3)->reason(), "no such frame");
    EXPECT_EQ(frame_spectrum(sg, -1)->reason(), "no such frame");
    EXPECT_EQ(frame_spectrum(empty_spectrogram(), 0)->reason(), "no spectrogram");
    EXPECT_EQ(frame_spectrum(nullptr, 0)->reason(), "no spectrogram");

    // The last argument limits the number of peaks. They are found again from the stored row, so
    // they match what find_peaks gives for the same amplitudes.
    const auto frame = frame_spectrum(sg, 0, 3);
    ASSERT_TRUE(frame->ok());
    EXPECT_EQ(frame->amplitudes().size(), 513u);
    for (std::size_t k = 0; k < 513; ++k)
        EXPECT_EQ(frame->amplitudes()[k], sg->amplitudes()(0, static_cast<Eigen::Index>(k)));
    EXPECT_EQ(frame->peaks(), find_peaks(sg->frequencies(), frame->amplitudes(), 3));
    EXPECT_EQ(frame->peaks().size(), 3u);
    // Phases are NaN even though this spectrogram kept its coefficients: the frame spectrum is
    // built from the amplitudes alone.
    EXPECT_TRUE(std::isnan(frame->phases()[5]));
    EXPECT_EQ(frame->metadata().used_samples, 1024);
    EXPECT_EQ(frame->metadata().non_finite_samples, 0);
}

TEST(SpectrogramConfigRecord, ResolvesHopsAndReadsTolerantly) {
    // The hop is the part of the frame that is not shared: three quarters overlap of 256 leaves
    // 64, a quarter of 1024 leaves 768, and no overlap leaves the full 1024.
    EXPECT_EQ(config_of(256, Overlap::ThreeQuarters).hop_size(), 64);
    EXPECT_EQ(config_of(1024, Overlap::Quarter).hop_size(), 768);
    EXPECT_EQ(config_of(1024, Overlap::None).hop_size(), 1024);
    // The key uses the resolved size, and 1000 resolves to 1024. Two configs that would compute
    // the same picture thus share a key, while a different overlap changes it.
    EXPECT_EQ(config_of(1000).cache_key(), config_of(1024).cache_key());
    EXPECT_NE(config_of(1024, Overlap::Quarter).cache_key(), config_of(1024).cache_key());

    auto read = [](const char* json) {
        rapidjson::Document d;
        d.Parse(json);
        return SpectrogramConfig::from_dict(d);
    };
    // Numbers and numeric strings are both read, and fractions are cut off, so 75.9 becomes 75. A
    // percentage that is not offered, such as 33, falls back to half.
    EXPECT_EQ(read(R"({"overlap":33})").overlap, Overlap::Half);
    EXPECT_EQ(read(R"({"overlap":"25"})").overlap, Overlap::Quarter);
    EXPECT_EQ(read(R"({"overlap":75.9})").overlap, Overlap::ThreeQuarters);
    EXPECT_EQ(read(R"({"overlap":"a lot"})").overlap, Overlap::Half);
    EXPECT_EQ(read(R"({"fft_size":"big"})").fft_size, 1024);
    EXPECT_EQ(read(R"({"fft_size":"bad"})").resolved_fft_size(), 1024);
    // A max_peaks entry is ignored, since this record has no such field, and it does not disturb
    // the fields beside it.
    EXPECT_EQ(read(R"({"window":"hamming","max_peaks":4})").window, WindowType::Hamming);
    EXPECT_EQ(read("null"), SpectrogramConfig{});

    SpectrogramConfig stored;
    stored.window = WindowType::Rectangular;
    // 999 is not a usable size, and that is the point: the record has to keep the number as
    // stored. Writing the resolved size instead would break the equality after the round trip.
    stored.fft_size = 999;
    stored.overlap = Overlap::None;
    stored.sample_rate_mode = SampleRateMode::Manual;
    stored.manual_sample_rate = 48000.0;
    rapidjson::Document doc;
    // The value d may hold memory from doc's allocator, so doc has to outlive it.
    const auto d = stored.to_dict(doc.GetAllocator());
    EXPECT_EQ(d["overlap"].GetInt(), 0);
    EXPECT_FALSE(d.HasMember("max_peaks"));
    EXPECT_EQ(SpectrogramConfig::from_dict(d), stored);
    EXPECT_EQ(label(Overlap::ThreeQuarters), "75%");
}

}  // namespace
}  // namespace kelvara::analysis
