/*
 * Turns a sampled signal into a read-only matrix of windowed transforms and answers lookups on it.
 * compute_spectrogram settles the sampling first, takes the frame starts from plan_frames, then
 * passes a copy of each frame through the shared kernels into one matrix row. Input it cannot
 * transform gives a result with a reason and no matrix, so ok() has to be tested before the data
 * is used. Lookups by time or frequency go through nearest_index to a row and column, and project
 * derives phase, real and imaginary parts from kept complex bins. frame_spectrum reads a stored
 * row back instead of transforming again.
 */
#include "processing/analysis/spectral/spectrogram.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kelvara::analysis {

// Spacing between bins, which follows the transform size even when a short frame was zero-padded:
// 1000 Hz over 1024 points gives about 0.977 Hz.
std::optional<double> SpectrogramMetadata::frequency_resolution() const {
    if (!sampling.sample_rate || fft_size <= 0) return std::nullopt;
    return *sampling.sample_rate / fft_size;
}

// The stride is a factor because skipped starts widen the gap: 0.001 s with hop 512 and stride 3
// gives 1.536 s.
std::optional<double> SpectrogramMetadata::time_resolution() const {
    if (!sampling.median_interval || *sampling.median_interval <= 0.0) return std::nullopt;
    return *sampling.median_interval * hop_size * static_cast<double>(std::max<std::int64_t>(1, frame_stride));
}

// hop must be positive, as it is a divisor. With n 5000, fft_size 1024 and hop 512, 1 + 3976 / 512
// gives 8 whole frames, and the last 392 samples lie past the final one.
FramePlan plan_frames(std::int64_t n, int fft_size, int hop) {
    FramePlan plan;
    if (n < fft_size) {
        plan.starts = {0};
        plan.available = 1;
        return plan;
    }
    plan.available = 1 + (n - fft_size) / hop;
    // Rounding up keeps the count within MAX_FRAMES: 4500 available frames give stride 3 and 1500
    // starts, where rounding down would give stride 2 and 2250.
    plan.stride = plan.available <= MAX_FRAMES ? 1 : (plan.available + MAX_FRAMES - 1) / MAX_FRAMES;
    for (std::int64_t k = 0; k < plan.available; k += plan.stride) plan.starts.push_back(k * hop);
    return plan;
}

Spectrogram::Spectrogram(std::vector<double> times, std::vector<double> frequencies, RealMatrix amplitudes,
                         ComplexMatrix coefficients, SpectrogramMetadata metadata, std::string reason)
    : times_(std::move(times)),
      frequencies_(std::move(frequencies)),
      amplitudes_(std::move(amplitudes)),
      coefficients_(std::move(coefficients)),
      metadata_(std::move(metadata)),
      reason_(std::move(reason)) {}

// Compares shapes so that an index valid in the amplitudes is also valid in the coefficients. Two
// empty matrices match as well.
bool Spectrogram::has_coefficients() const {
    return coefficients_.rows() == amplitudes_.rows() && coefficients_.cols() == amplitudes_.cols();
}

// A value beyond either end snaps to the end entry. On the axis 0, 1, 2 the value 1.5 finds i = 2,
// and the tie then picks index 1.
std::optional<std::size_t> nearest_index(std::span<const double> axis, double x) {
    if (axis.empty() || !std::isfinite(x)) return std::nullopt;
    const auto it = std::lower_bound(axis.begin(), axis.end(), x);
    if (it == axis.begin()) return 0;
    if (it == axis.end()) return axis.size() - 1;
    const auto i = static_cast<std::size_t>(it - axis.begin());
    return (x - axis[i - 1] <= axis[i] - x) ? i - 1 : i;
}

std::optional<std::size_t> Spectrogram::frame_at(double time) const { return nearest_index(times_, time); }
std::optional<std::size_t> Spectrogram::bin_at(double frequency) const {
    return nearest_index(frequencies_, frequency);
}

namespace {

double project(const std::complex<double>& c, SpectrumQuantity q) {
    switch (q) {
        case SpectrumQuantity::Phase: {
            // arg returns -pi for a negative real part with a negative zero imaginary part.
            // Folding it onto +pi keeps equal values from landing at opposite ends of the phase
            // range.
            const double a = std::arg(c);
            return a == -std::numbers::pi ? std::numbers::pi : a;
        }
        case SpectrumQuantity::Real:
            return c.real();
        case SpectrumQuantity::Imaginary:
            return c.imag();
        case SpectrumQuantity::Amplitude:
            break;
    }
    return std::abs(c);
}

}  // namespace

RealMatrix Spectrogram::values(std::optional<SpectrumQuantity> quantity) const {
    const SpectrumQuantity q = quantity.value_or(SpectrumQuantity::Amplitude);
    if (q == SpectrumQuantity::Amplitude) return amplitudes_;
    if (!has_coefficients()) {
        return RealMatrix::Constant(amplitudes_.rows(), amplitudes_.cols(), std::numeric_limits<double>::quiet_NaN());
    }
    return coefficients_.unaryExpr([q](const std::complex<double>& c) { return project(c, q); });
}

std::optional<double> Spectrogram::value_at(double time, double frequency,
                                            std::optional<SpectrumQuantity> quantity) const {
    const auto frame = frame_at(time);
    const auto bin = bin_at(frequency);
    if (!frame || !bin) return std::nullopt;
    const auto r = static_cast<Eigen::Index>(*frame);
    const auto c = static_cast<Eigen::Index>(*bin);
    // The constructor does not compare axis lengths with the matrix, so an index valid on its axis
    // is checked again before the element is read.
    if (r >= amplitudes_.rows() || c >= amplitudes_.cols()) return std::nullopt;
    const SpectrumQuantity q = quantity.value_or(SpectrumQuantity::Amplitude);
    double v = std::numeric_limits<double>::quiet_NaN();
    if (q == SpectrumQuantity::Amplitude)
        v = amplitudes_(r, c);
    else if (has_coefficients())
        v = project(coefficients_(r, c), q);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<double> Spectrogram::amplitude_at(double time, double frequency) const {
    return value_at(time, frequency, SpectrumQuantity::Amplitude);
}

std::optional<std::pair<double, double>> Spectrogram::frame_window(std::int64_t frame) const {
    if (frame < 0 || frame >= static_cast<std::int64_t>(times_.size())) return std::nullopt;
    const double centre = times_[static_cast<std::size_t>(frame)];
    const auto& d = metadata_.sampling.median_interval;
    const auto length = metadata_.frame_samples;
    // Without a usable interval the window collapses to the frame's own time. Otherwise 1024
    // samples at 0.001 s around 2.0 s span 1.488 to 2.512 s.
    if (!d || *d <= 0.0 || length <= 0) return std::pair{centre, centre};
    const double half = *d * static_cast<double>(length) / 2.0;
    return std::pair{centre - half, centre + half};
}

// Built on the first call and shared afterwards. Its reason is empty, so ok() is false only
// because there are no amplitudes.
const SpectrogramPtr& empty_spectrogram() {
    static const SpectrogramPtr instance = std::make_shared<const Spectrogram>();
    return instance;
}

SpectrogramPtr compute_spectrogram(std::span<const double> times, std::span<const double> values,
                                   const std::optional<SpectrogramConfig>& maybe_config, bool keep_coefficients) {
    const SpectrogramConfig config = maybe_config.value_or(SpectrogramConfig{});
    const auto n = static_cast<std::int64_t>(std::min(times.size(), values.size()));
    times = times.first(static_cast<std::size_t>(n));
    values = values.first(static_cast<std::size_t>(n));

    const int fft_size = config.resolved_fft_size();
    const int hop = config.hop_size();
    SpectrogramMetadata meta;
    meta.sampling = estimate_sampling(times);
    // A manual rate replaces both rate and interval, so the frequency axis follows it, while frame
    // times are still read from the given timestamps.
    if (const auto rate = config.resolved_sample_rate()) meta.sampling = {*rate, 1.0 / *rate};
    meta.window = config.window;
    meta.mean_removal = config.mean_removal;
    meta.overlap = config.overlap;
    meta.fft_size = fft_size;
    meta.hop_size = hop;
    meta.sample_count = n;

    // Copies meta as filled so far, so a refusal still reports the sampling and settings, with the
    // frame counts left at their defaults.
    auto refuse = [&](std::string reason) {
        return std::make_shared<const Spectrogram>(std::vector<double>{}, std::vector<double>{}, RealMatrix{},
                                                   ComplexMatrix{}, meta, std::move(reason));
    };
    if (n < MIN_SPECTROGRAM_SAMPLES) return refuse(fmt::format("needs at least {} samples", MIN_SPECTROGRAM_SAMPLES));
    if (!meta.sampling.is_usable()) return refuse("sample timestamps do not advance");

    const FramePlan plan = plan_frames(n, fft_size, hop);
    const std::int64_t length = std::min<std::int64_t>(fft_size, n);
    const auto frames = static_cast<Eigen::Index>(plan.starts.size());
    const Eigen::Index bins = fft_size / 2 + 1;
    // Window and gain are made for the real samples in a frame, not for fft_size, so a short
    // signal is not scaled by its padding.
    const auto coefficients = cached_window(config.window, length);
    const double gain = coherent_gain(*coefficients, static_cast<double>(length));

    RealMatrix amplitudes(frames, bins);
    ComplexMatrix kept = keep_coefficients ? ComplexMatrix(frames, bins) : ComplexMatrix{};
    ComplexVector row_bins(static_cast<std::size_t>(bins));
    std::vector<double> frame(static_cast<std::size_t>(length));
    std::vector<double> scratch;
    std::vector<double> frame_times(plan.starts.size());

    // Frames are copied one at a time for preparation, so the memory beside
    // the result is one frame and one transform.
    for (Eigen::Index r = 0; r < frames; ++r) {
        const std::int64_t start = plan.starts[static_cast<std::size_t>(r)];
        std::copy_n(values.begin() + start, length, frame.begin());
        // Preparation gets the copy because overlapping frames read the same source samples again.
        // The counts add up per frame, so one sample shared by two frames can count twice.
        meta.non_finite_samples += prepare_frame(frame, config.mean_removal);
        // Without kept coefficients each row reuses row_bins. With them the kernel writes straight
        // into the matrix through a bare pointer, which needs contiguous rows, hence row-major
        // storage.
        std::complex<double>* out = keep_coefficients ? kept.row(r).data() : row_bins.data();
        scaled_bins(frame, *coefficients, gain, fft_size, scratch, out);
        for (Eigen::Index k = 0; k < bins; ++k) amplitudes(r, k) = magnitude(out[k]);
        // A frame is stamped with its middle sample: start 512 and length 1024 read times[1024].
        const std::int64_t centre = std::clamp<std::int64_t>(start + length / 2, 0, n - 1);
        frame_times[static_cast<std::size_t>(r)] = times[static_cast<std::size_t>(centre)];
    }

    meta.frame_samples = length;
    meta.frame_count = frames;
    meta.frames_available = plan.available;
    meta.frame_stride = plan.stride;
    meta.zero_padded = length < fft_size;
    // The dereference relies on the is_usable check above, and the interval has to be read before
    // meta is moved.
    auto frequencies = bin_frequencies(fft_size, *meta.sampling.median_interval);
    return std::make_shared<const Spectrogram>(std::move(frame_times), std::move(frequencies), std::move(amplitudes),
                                               std::move(kept), std::move(meta));
}

SpectrumPtr frame_spectrum(const SpectrogramPtr& spectrogram, std::int64_t frame, std::int64_t max_peaks) {
    if (!spectrogram || !spectrogram->ok()) {
        return Spectrum::refused({}, "no spectrogram");
    }
    if (frame < 0 || frame >= spectrogram->frame_count()) {
        return Spectrum::refused({}, "no such frame");
    }
    const auto& amplitudes = spectrogram->amplitudes();
    const auto r = static_cast<Eigen::Index>(frame);
    // Copies the row through its data pointer, so the spectrum owns its values and outlives the
    // spectrogram. This too depends on contiguous rows.
    std::vector<double> row(amplitudes.row(r).data(), amplitudes.row(r).data() + amplitudes.cols());
    const auto& sm = spectrogram->metadata();
    SpectrumMetadata meta;
    meta.sampling = sm.sampling;
    meta.window = sm.window;
    meta.mean_removal = sm.mean_removal;
    meta.fft_size = sm.fft_size;
    // The spectrum describes this frame alone, so its sample count is the frame length and not the
    // length of the whole signal.
    meta.sample_count = sm.frame_samples;
    meta.used_samples = sm.frame_samples;
    meta.zero_padded = sm.zero_padded;
    std::vector<double> frequencies = spectrogram->frequencies();
    auto peaks = find_peaks(frequencies, row, max_peaks);
    return std::make_shared<const Spectrum>(std::move(frequencies), std::move(row), ComplexVector{}, std::move(peaks),
                                            std::move(meta));
}

}  // namespace kelvara::analysis
