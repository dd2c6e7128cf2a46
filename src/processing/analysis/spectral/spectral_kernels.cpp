#include "processing/analysis/spectral/spectral_kernels.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

#include "processing/analysis/spectral/real_fft.h"
#include "shared/threading/synchronized.h"

namespace kelvara::analysis {

std::vector<double> window_values(WindowType window, std::int64_t n) {
    if (n <= 0) return {};
    std::vector<double> w(static_cast<std::size_t>(n), 1.0);
    if (n == 1 || window == WindowType::Rectangular) return w;
    const double period = static_cast<double>(n - 1);
    for (std::int64_t k = 0; k < n; ++k) {
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(k) / period;
        double v = 1.0;
        switch (window) {
            case WindowType::Hann:
                v = 0.5 - 0.5 * std::cos(phase);
                break;
            case WindowType::Hamming:
                v = 0.54 - 0.46 * std::cos(phase);
                break;
            case WindowType::Blackman:
                v = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
                break;
            case WindowType::Rectangular:
                break;
        }
        w[static_cast<std::size_t>(k)] = v;
    }
    return w;
}

std::shared_ptr<const std::vector<double>> cached_window(WindowType window, std::int64_t n) {
    struct Entry {
        WindowType window;
        std::int64_t n;
        std::shared_ptr<const std::vector<double>> values;
    };
    static Synchronized<std::deque<Entry>> cache;  // most recent first, a handful at most
    constexpr std::size_t kCapacity = 16;
    {
        const auto entries = cache.lock();
        for (const auto& e : *entries) {
            if (e.window == window && e.n == n) return e.values;
        }
    }
    auto values = std::make_shared<const std::vector<double>>(window_values(window, n));
    const auto entries = cache.lock();
    entries->push_front({window, n, values});
    if (entries->size() > kCapacity) entries->pop_back();
    return values;
}

double coherent_gain(std::span<const double> coefficients, double fallback) {
    double sum = 0.0;
    for (double c : coefficients) sum += c;
    return sum > 0.0 ? sum : fallback;
}

std::int64_t prepare_frame(std::span<double> frame, MeanRemoval mean_removal) {
    std::int64_t gaps = 0;
    double sum = 0.0;
    for (double v : frame) {
        if (std::isfinite(v))
            sum += v;
        else
            ++gaps;
    }
    const auto finite = static_cast<std::int64_t>(frame.size()) - gaps;
    const double mean =
        (mean_removal == MeanRemoval::RemoveMean && finite > 0) ? sum / static_cast<double>(finite) : 0.0;
    // A gap contributes no energy: it is zero after the mean is removed too.
    for (double& v : frame) v = std::isfinite(v) ? v - mean : 0.0;
    return gaps;
}

PreparedFrames prepare_frames(std::span<const double> values, MeanRemoval mean_removal) {
    PreparedFrames out;
    out.values = Eigen::Map<const RealMatrix>(values.data(), 1, static_cast<Eigen::Index>(values.size()));
    out.non_finite = prepare_frame({out.values.data(), values.size()}, mean_removal);
    return out;
}

PreparedFrames prepare_frames(const RealMatrix& frames, MeanRemoval mean_removal) {
    PreparedFrames out;
    out.values = frames;
    const auto cols = static_cast<std::size_t>(frames.cols());
    for (Eigen::Index r = 0; r < frames.rows(); ++r) {
        out.non_finite += prepare_frame({out.values.row(r).data(), cols}, mean_removal);
    }
    return out;
}

void scaled_bins(std::span<const double> prepared, std::span<const double> coefficients, double gain, int fft_size,
                 std::vector<double>& scratch, std::complex<double>* out) {
    const auto n = static_cast<std::size_t>(fft_size);
    scratch.assign(n, 0.0);
    const std::size_t used = std::min({prepared.size(), coefficients.size(), n});
    for (std::size_t i = 0; i < used; ++i) scratch[i] = prepared[i] * coefficients[i];
    real_fft(scratch.data(), n, out);
    const double scale = 2.0 / gain;
    const std::size_t bins = n / 2 + 1;
    for (std::size_t k = 0; k < bins; ++k) out[k] *= scale;
    // DC and Nyquist have no mirror twin.
    out[0] *= 0.5;
    if (n % 2 == 0) out[bins - 1] *= 0.5;
}

ComplexVector complex_spectrum(std::span<const double> prepared, std::span<const double> coefficients, int fft_size) {
    ComplexVector out(static_cast<std::size_t>(fft_size / 2 + 1));
    std::vector<double> scratch;
    const double gain = coherent_gain(coefficients, static_cast<double>(prepared.size()));
    scaled_bins(prepared, coefficients, gain, fft_size, scratch, out.data());
    return out;
}

ComplexMatrix complex_spectrum(const RealMatrix& prepared, std::span<const double> coefficients, int fft_size) {
    ComplexMatrix out(prepared.rows(), fft_size / 2 + 1);
    std::vector<double> scratch;
    const auto cols = static_cast<std::size_t>(prepared.cols());
    const double gain = coherent_gain(coefficients, static_cast<double>(cols));
    for (Eigen::Index r = 0; r < prepared.rows(); ++r) {
        scaled_bins({prepared.row(r).data(), cols}, coefficients, gain, fft_size, scratch, out.row(r).data());
    }
    return out;
}

namespace {

// The two middle order statistics (lower and upper; equal for an odd count)
// of m values read through get(i), by sorting a copy in place.
template <typename Get>
std::pair<double, double> middle_by_selection(std::size_t m, Get get) {
    // Short inputs reuse one buffer per thread: no allocation per spectrum.
    constexpr std::size_t kReused = 1 << 16;
    thread_local std::vector<double> reused;
    std::vector<double> own;
    std::vector<double>& v = m <= kReused ? reused : own;
    v.resize(m);
    for (std::size_t i = 0; i < m; ++i) v[i] = get(i);
    const std::size_t half = m / 2;
    const auto upper = v.begin() + static_cast<std::ptrdiff_t>(half);
    std::nth_element(v.begin(), upper, v.end());
    const double lower = m % 2 == 1 ? *upper : *std::max_element(v.begin(), upper);
    return {lower, *upper};
}

// The same, for long inputs without a full copy: an evenly spaced sample
// brackets the middle, one pass counts the values below the bracket and
// keeps those inside it, and only those are selected from. When the bracket
// misses the middle, falls back to the full selection.
template <typename Get>
std::pair<double, double> middle_pair(std::size_t m, Get get) {
    constexpr std::size_t kDirect = 1 << 16;
    // The sample's middle is within about 0.6 % of the true middle rank
    // (one standard error); the bracket spans about three of those each way.
    constexpr std::size_t kSample = 8192;
    constexpr std::size_t kMargin = 160;
    if (m <= kDirect) return middle_by_selection(m, get);
    const std::size_t k_high = m / 2;
    const std::size_t k_low = m % 2 == 1 ? k_high : k_high - 1;

    std::vector<double> sample(kSample);
    for (std::size_t i = 0; i < kSample; ++i) sample[i] = get(i * (m / kSample));
    std::sort(sample.begin(), sample.end());
    const std::size_t at = kSample / 2;
    const double lo = sample[at - kMargin];
    const double hi = sample[at + kMargin];
    // One pass counts the values below the bracket and keeps those inside it
    // (a bracket of one value, as on a perfectly regular clock, only counts).
    std::size_t below = 0;
    std::size_t inside = 0;
    std::vector<double> near;
    if (lo < hi) near.reserve(m / 16);
    for (std::size_t i = 0; i < m; ++i) {
        const double x = get(i);
        if (x < lo) {
            ++below;
        } else if (x <= hi) {
            ++inside;
            if (lo < hi) near.push_back(x);
        }
    }
    const bool bracketed = below <= k_low && k_high < below + inside;
    if (!bracketed) return middle_by_selection(m, get);
    if (lo == hi) return {lo, lo};

    const auto upper = near.begin() + static_cast<std::ptrdiff_t>(k_high - below);
    std::nth_element(near.begin(), upper, near.end());
    const double lower = k_low == k_high ? *upper : *std::max_element(near.begin(), upper);
    return {lower, *upper};
}

double middle_mean(std::pair<double, double> middle) {
    return middle.first == middle.second ? middle.first : (middle.first + middle.second) / 2.0;
}

}  // namespace

double median_of(std::span<const double> values) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    return middle_mean(middle_pair(values.size(), [&](std::size_t i) { return values[i]; }));
}

SamplingEstimate estimate_sampling(std::span<const double> times) {
    // Usual case: every timestamp and every interval finite. The intervals
    // are then read straight from the timestamps, never stored.
    bool clean = true;
    for (std::size_t i = 0; i < times.size() && clean; ++i) {
        clean = std::isfinite(times[i]) && (i == 0 || std::isfinite(times[i] - times[i - 1]));
    }
    double median = 0.0;
    if (clean) {
        if (times.size() < 2) return {};
        median = middle_mean(middle_pair(times.size() - 1, [&](std::size_t i) { return times[i + 1] - times[i]; }));
    } else {
        // Non-finite timestamps are left out; intervals follow the given order.
        std::vector<double> intervals;
        intervals.reserve(times.size());
        bool have_previous = false;
        double previous = 0.0;
        for (double t : times) {
            if (!std::isfinite(t)) continue;
            if (have_previous) {
                const double d = t - previous;
                if (std::isfinite(d)) intervals.push_back(d);
            }
            previous = t;
            have_previous = true;
        }
        if (intervals.empty()) return {};
        median = median_of(intervals);
    }
    SamplingEstimate estimate;
    estimate.median_interval = median;
    if (median > 0.0) estimate.sample_rate = 1.0 / median;
    return estimate;
}

void find_peaks(std::span<const double> frequencies, std::span<const double> amplitudes, std::int64_t limit,
                std::vector<SpectrumPeak>& out) {
    out.clear();
    const std::size_t n = std::min(frequencies.size(), amplitudes.size());
    if (n == 0 || limit <= 0) return;
    // The candidates gather in a buffer kept per thread (a noisy spectrum has
    // thousands); only the kept peaks go into the result.
    thread_local std::vector<SpectrumPeak> candidates;
    candidates.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const double a = amplitudes[i];
        const bool above_left = i == 0 || a > amplitudes[i - 1];
        const bool not_below_right = i + 1 == n || a >= amplitudes[i + 1];
        if (above_left && not_below_right && a > 0.0) candidates.push_back({frequencies[i], a, i});
    }
    const auto stronger = [](const SpectrumPeak& x, const SpectrumPeak& y) {
        if (x.amplitude != y.amplitude) return x.amplitude > y.amplitude;
        if (x.frequency != y.frequency) return x.frequency < y.frequency;
        return x.bin < y.bin;
    };
    // Orders only the kept ones.
    if (candidates.size() > static_cast<std::uint64_t>(limit)) {
        const auto keep = static_cast<std::ptrdiff_t>(limit);
        std::nth_element(candidates.begin(), candidates.begin() + keep, candidates.end(), stronger);
        candidates.resize(static_cast<std::size_t>(limit));
    }
    std::sort(candidates.begin(), candidates.end(), stronger);
    out.assign(candidates.begin(), candidates.end());
}

std::vector<SpectrumPeak> find_peaks(std::span<const double> frequencies, std::span<const double> amplitudes,
                                     std::int64_t limit) {
    std::vector<SpectrumPeak> out;
    find_peaks(frequencies, amplitudes, limit, out);
    return out;
}

void bin_frequencies(int fft_size, double interval, std::vector<double>& out) {
    const std::size_t bins = static_cast<std::size_t>(fft_size / 2 + 1);
    out.resize(bins);
    const double span = static_cast<double>(fft_size) * interval;
    for (std::size_t k = 0; k < bins; ++k) out[k] = static_cast<double>(k) / span;
}

std::vector<double> bin_frequencies(int fft_size, double interval) {
    std::vector<double> f;
    bin_frequencies(fft_size, interval, f);
    return f;
}

}  // namespace kelvara::analysis
