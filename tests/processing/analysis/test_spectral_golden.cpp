// Spectra and spectrogram frames against numpy's rfft of the same windowed
// data (tests/fixtures/spectral/golden.json, written by
// scripts/generators/spectral_golden.py).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fstream>
#include <sstream>

#include "processing/analysis/spectral/spectrogram.h"
#include "processing/analysis/spectral/spectrum.h"
#include "spectral_test_signal.h"
#include "support/test_paths.h"

namespace kelvara::analysis {
namespace {

// The fixture is read and parsed once, when the first test asks for it, because the static is
// initialised by the lambda on first use. Later calls return the same document, so the case
// references and arrays the two tests take from it stay valid for the whole run.
const rapidjson::Document& golden() {
    static const rapidjson::Document doc = [] {
        std::ifstream in(kelvara::testing::fixtures_dir() / "spectral" / "golden.json");
        std::stringstream text;
        text << in.rdbuf();
        rapidjson::Document d;
        // Full precision makes the parser round each number to the nearest double. The spectrogram
        // test compares frame times with plain equality, so a value off by one unit in the last
        // place would fail there.
        d.Parse<rapidjson::kParseFullPrecisionFlag>(text.str().c_str());
        return d;
    }();
    return doc;
}

// GetDouble also converts numbers written without a decimal point, so a 0 or 512 in a fixture
// array is read as well as 0.5.
std::vector<double> doubles(const rapidjson::Value& array) {
    std::vector<double> out;
    for (const auto& v : array.GetArray()) out.push_back(v.GetDouble());
    return out;
}

std::vector<std::int64_t> indices(const rapidjson::Value& array) {
    std::vector<std::int64_t> out;
    for (const auto& v : array.GetArray()) out.push_back(v.GetInt64());
    return out;
}

// The fixture stores the parameters of a signal, and the samples are built again here. The oracle
// and this helper therefore have to produce the same samples, including the gaps at the nan_at
// indices, before any bin can agree.
kelvara::testing::TestSignal signal_of(const rapidjson::Value& c) {
    return kelvara::testing::make_test_signal(c["n"].GetInt64(), c["amp"].GetDouble(), c["freq"].GetDouble(),
                                              indices(c["nan_at"]));
}

// Every bin within 1e-9 of the largest oracle magnitude of the same spectrum.
template <typename Bins>
void expect_bins_match(const Bins& ours, const std::vector<double>& re, const std::vector<double>& im,
                       const std::string& what) {
    // Bins are indexed by the oracle's length below, so the sizes have to agree first. A fatal
    // assertion leaves just this helper; the calling test goes on with its next check.
    ASSERT_EQ(static_cast<std::size_t>(ours.size()), re.size()) << what;
    double scale = 0.0;
    for (std::size_t k = 0; k < re.size(); ++k) scale = std::max(scale, std::abs(std::complex(re[k], im[k])));
    double worst = 0.0;
    for (std::size_t k = 0; k < re.size(); ++k) {
        worst = std::max(worst, std::abs(ours[static_cast<Eigen::Index>(k)] - std::complex(re[k], im[k])));
    }
    // The limit is relative to the peak: with a largest oracle magnitude of 500 a bin may be off
    // by 5e-7. An all-zero oracle gives a scale of 0 and so demands exact zeros.
    EXPECT_LE(worst, 1e-9 * scale) << what << ": worst bin error " << worst << " against peak " << scale;
}

void expect_axis_match(const std::vector<double>& ours, const std::vector<double>& expected, const std::string& what) {
    ASSERT_EQ(ours.size(), expected.size()) << what;
    for (std::size_t k = 0; k < ours.size(); ++k) {
        // The tolerance is relative above 1 and absolute below it: 4e-10 at an expected 400, but
        // 1e-12 at 0, where a purely relative limit would allow no error.
        EXPECT_NEAR(ours[k], expected[k], 1e-12 * std::max(1.0, std::abs(expected[k]))) << what << " at " << k;
    }
}

TEST(SpectralGolden, SpectraMatchNumpyRfft) {
    for (const auto& c : golden()["spectra"].GetArray()) {
        const std::string name = c["name"].GetString();
        const auto s = signal_of(c);
        SpectrumConfig config;
        config.window = window_from_value(c["window"].GetString());
        config.fft_size = c["fft_size"].GetInt();
        config.mean_removal = c["remove_mean"].GetBool() ? MeanRemoval::RemoveMean : MeanRemoval::Disabled;
        // A case without a number here keeps the default mode, in which the axis is calibrated
        // from the timestamps.
        if (c["manual_rate"].IsNumber()) {
            config.sample_rate_mode = SampleRateMode::Manual;
            config.manual_sample_rate = c["manual_rate"].GetDouble();
        }
        const auto spectrum = compute_spectrum(s.times, s.values, config);
        // A refused spectrum has no bins to compare, so the test stops at this case and prints the
        // reason.
        ASSERT_TRUE(spectrum->ok()) << name << ": " << spectrum->reason();
        EXPECT_EQ(spectrum->metadata().used_samples, c["used_samples"].GetInt64()) << name;
        EXPECT_EQ(spectrum->metadata().non_finite_samples, c["non_finite"].GetInt64()) << name;
        const auto& bins = spectrum->complex_values();
        // The map views the vector's storage without copying and gives it the Eigen indexing that
        // the helper shares with the matrix rows of the spectrogram test. It is valid while
        // spectrum is held.
        expect_bins_match(Eigen::Map<const Eigen::VectorXcd>(bins.data(), static_cast<Eigen::Index>(bins.size())),
                          doubles(c["real"]), doubles(c["imag"]), name);
        expect_axis_match(spectrum->frequencies(), doubles(c["frequencies"]), name + " frequencies");
    }
}

TEST(SpectralGolden, SpectrogramFramesMatchNumpyRfft) {
    for (const auto& c : golden()["spectrograms"].GetArray()) {
        const std::string name = c["name"].GetString();
        const auto s = signal_of(c);
        SpectrogramConfig config;
        config.window = window_from_value(c["window"].GetString());
        config.fft_size = c["fft_size"].GetInt();
        config.overlap = overlap_from_value(c["overlap"].GetInt64());
        config.mean_removal = c["remove_mean"].GetBool() ? MeanRemoval::RemoveMean : MeanRemoval::Disabled;
        // Coefficients are dropped unless asked for, and the oracle comparison below needs the
        // complex bins, not just their magnitudes.
        const auto sg = compute_spectrogram(s.times, s.values, config, /*keep_coefficients=*/true);
        ASSERT_TRUE(sg->ok()) << name << ": " << sg->reason();
        const auto& meta = sg->metadata();
        EXPECT_EQ(meta.frames_available, c["frames_available"].GetInt64()) << name;
        EXPECT_EQ(meta.frame_stride, c["frame_stride"].GetInt64()) << name;
        EXPECT_EQ(sg->frame_count(), c["frame_count"].GetInt64()) << name;
        EXPECT_EQ(meta.non_finite_samples, c["non_finite"].GetInt64()) << name;
        // Exact equality is intended: a frame's time is the timestamp of one of the samples, not a
        // computed average, so no rounding may creep in.
        EXPECT_EQ(sg->times(), doubles(c["frame_times"])) << name;
        expect_axis_match(sg->frequencies(), doubles(c["frequencies"]), name + " frequencies");
        // The fixture holds the bins of selected frames. The position i picks the oracle row and
        // rows[i] the frame: with rows of 0 and 5, real[1] belongs to frame 5.
        const auto rows = indices(c["rows"]);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto r = static_cast<Eigen::Index>(rows[i]);
            const std::string what = name + " frame " + std::to_string(rows[i]);
            expect_bins_match(sg->coefficients().row(r), doubles(c["real"][static_cast<rapidjson::SizeType>(i)]),
                              doubles(c["imag"][static_cast<rapidjson::SizeType>(i)]), what);
            // The amplitudes are the magnitudes of the same bins.
            EXPECT_TRUE(sg->amplitudes().row(r).isApprox(sg->coefficients().row(r).cwiseAbs(), 1e-15)) << what;
        }
    }
}

}  // namespace
}  // namespace kelvara::analysis
