#include "processing/analysis/spectral/spectrum.h"

#include "shared/threading/recycling_pool.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kelvara {

// A spectrum returns to its pool emptied, with the capacity of its arrays.
template <>
struct PoolTraits<analysis::Spectrum> {
    static void reset(analysis::Spectrum& spectrum) { spectrum.clear(); }
    static std::size_t bytes(const analysis::Spectrum& spectrum) { return spectrum.capacity_bytes(); }
};

}  // namespace kelvara

namespace kelvara::analysis {

SpectrumPtr compute_spectrum(std::span<const double> times, std::span<const double> values,
                             const std::optional<SpectrumConfig>& maybe_config, std::int64_t available) {
    const SpectrumConfig config = maybe_config.value_or(SpectrumConfig{});
    const std::size_t n = std::min(times.size(), values.size());
    times = times.first(n);
    values = values.first(n);

    const int fft_size = config.resolved_fft_size();
    const auto manual_rate = config.resolved_sample_rate();

    SpectrumMetadata meta;
    meta.sampling = estimate_sampling(times);
    meta.window = config.window;
    meta.mean_removal = config.mean_removal;
    meta.fft_size = fft_size;
    meta.sample_count = std::max(static_cast<std::int64_t>(n), available);
    meta.manual_sample_rate = manual_rate;

    if (n < static_cast<std::size_t>(MIN_SPECTRUM_SAMPLES)) {
        return Spectrum::refused(meta, fmt::format("needs at least {} samples", MIN_SPECTRUM_SAMPLES));
    }
    if (!manual_rate && !meta.sampling.is_usable()) {
        return Spectrum::refused(meta, "sample timestamps do not advance");
    }

    // A live spectrum describes now: the newest samples.
    const std::size_t used = std::min(n, static_cast<std::size_t>(fft_size));
    // Working buffers are kept per thread.
    thread_local std::vector<double> segment;
    thread_local std::vector<double> scratch;
    segment.assign(values.end() - static_cast<std::ptrdiff_t>(used), values.end());
    meta.non_finite_samples = prepare_frame(segment, config.mean_removal);
    meta.used_samples = static_cast<std::int64_t>(used);
    meta.zero_padded = used < static_cast<std::size_t>(fft_size);

    const auto coefficients = cached_window(config.window, static_cast<std::int64_t>(used));
    // The result is filled into a recycled spectrum: one whose last holder let
    // it go comes back with its arrays' capacity, so a steady stream of
    // transforms allocates nothing. It is never one still held anywhere, so a
    // new result is still a new object to everyone holding an older one.
    auto spectrum = RecyclingPool<Spectrum>::instance().take();
    ComplexVector& bins = spectrum->complex_storage();
    bins.resize(static_cast<std::size_t>(fft_size / 2 + 1));
    scaled_bins(segment, *coefficients, coherent_gain(*coefficients, static_cast<double>(used)), fft_size, scratch,
                bins.data());

    std::vector<double>& amplitudes = spectrum->amplitudes_storage();
    amplitudes.resize(bins.size());
    std::transform(bins.begin(), bins.end(), amplitudes.begin(), [](const auto& c) { return magnitude(c); });
    const double interval = manual_rate ? 1.0 / *manual_rate : *meta.sampling.median_interval;
    bin_frequencies(fft_size, interval, spectrum->frequencies_storage());
    find_peaks(spectrum->frequencies_storage(), amplitudes, config.max_peaks, spectrum->peaks_storage());
    spectrum->set_metadata(meta);
    return RecyclingPool<Spectrum>::share(std::move(spectrum));
}

}  // namespace kelvara::analysis
