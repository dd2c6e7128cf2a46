#pragma once
// Short-time Fourier transform of one signal: overlapping frames, each
// transformed with the spectrum's preparation, window and scaling, stacked
// into a [frame, bin] matrix with one timestamp per frame. At most
// MAX_FRAMES frames are transformed; a longer selection is thinned by
// skipping frame starts, never by skipping samples.
//
// Memory: the amplitude matrix is always kept (it is what is drawn and what
// frame spectra read). The complex matrix is twice as large (524 MB at 32768
// points and 2000 frames) and is kept only when a caller asks for it, to show
// phase, real or imaginary parts; without it those projections read NaN.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "processing/analysis/spectral/spectral_kernels.h"
#include "processing/analysis/spectral/spectrogram_config.h"
#include "processing/analysis/spectral/spectrum_types.h"

namespace kelvara::analysis {

struct SpectrogramMetadata {
    SamplingEstimate sampling;  // the manual rate in place of the measured one when set
    WindowType window = WindowType::Hann;
    MeanRemoval mean_removal = MeanRemoval::RemoveMean;
    Overlap overlap = Overlap::Half;
    int fft_size = DEFAULT_SPECTROGRAM_FFT_SIZE;
    int hop_size = 512;
    std::int64_t sample_count = 0;
    std::int64_t frame_samples = 0;
    std::int64_t frame_count = 0;
    std::int64_t frames_available = 0;
    std::int64_t frame_stride = 1;
    bool zero_padded = false;
    std::int64_t non_finite_samples = 0;

    std::optional<double> sample_rate() const { return sampling.sample_rate; }
    std::optional<double> frequency_resolution() const;
    // Spacing of the transformed frames in seconds.
    std::optional<double> time_resolution() const;
    bool decimated() const { return frame_stride > 1; }
};

// Which frames a sample count yields: the first sample of each transformed
// frame, how many whole frames were available and the stride between the
// transformed ones.
struct FramePlan {
    std::vector<std::int64_t> starts;
    std::int64_t available = 0;
    std::int64_t stride = 1;
};
FramePlan plan_frames(std::int64_t sample_count, int fft_size, int hop);

class Spectrogram;
using SpectrogramPtr = std::shared_ptr<const Spectrogram>;

class Spectrogram {
public:
    Spectrogram() = default;
    Spectrogram(std::vector<double> times, std::vector<double> frequencies, RealMatrix amplitudes,
                ComplexMatrix coefficients, SpectrogramMetadata metadata, std::string reason = {});

    const std::vector<double>& times() const { return times_; }
    const std::vector<double>& frequencies() const { return frequencies_; }
    const RealMatrix& amplitudes() const { return amplitudes_; }
    // Empty unless the complex bins were asked for.
    const ComplexMatrix& coefficients() const { return coefficients_; }
    const SpectrogramMetadata& metadata() const { return metadata_; }
    const std::string& reason() const { return reason_; }

    bool ok() const { return reason_.empty() && amplitudes_.size() > 0; }
    std::int64_t frame_count() const { return amplitudes_.rows(); }
    bool has_coefficients() const;

    // Nearest frame or bin on its ascending axis (equal distance: the lower
    // index); absent for an empty axis or a non-finite value.
    std::optional<std::size_t> frame_at(double time) const;
    std::optional<std::size_t> bin_at(double frequency) const;
    // The [frame, bin] matrix of a quantity (amplitude when absent).
    RealMatrix values(std::optional<SpectrumQuantity> quantity = std::nullopt) const;
    std::optional<double> value_at(double time, double frequency,
                                   std::optional<SpectrumQuantity> quantity = std::nullopt) const;
    std::optional<double> amplitude_at(double time, double frequency) const;
    // Start and end time of the stretch a frame was transformed from.
    std::optional<std::pair<double, double>> frame_window(std::int64_t frame) const;

private:
    std::vector<double> times_;
    std::vector<double> frequencies_;
    RealMatrix amplitudes_;
    ComplexMatrix coefficients_;
    SpectrogramMetadata metadata_;
    std::string reason_;
};

const SpectrogramPtr& empty_spectrogram();

// `keep_coefficients` keeps the complex matrix beside the amplitudes.
SpectrogramPtr compute_spectrogram(std::span<const double> times, std::span<const double> values,
                                   const std::optional<SpectrogramConfig>& config = std::nullopt,
                                   bool keep_coefficients = false);

// One frame as an ordinary spectrum with its peaks; re-transforms nothing.
SpectrumPtr frame_spectrum(const SpectrogramPtr& spectrogram, std::int64_t frame, std::int64_t max_peaks = MAX_PEAKS);

// Index of the entry of an ascending axis nearest to `x`.
std::optional<std::size_t> nearest_index(std::span<const double> axis, double x);

}  // namespace kelvara::analysis
