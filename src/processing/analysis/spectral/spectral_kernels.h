#pragma once
// The arithmetic shared by spectra and spectrograms: window coefficients,
// frame preparation (mean removal and the gap rule), the scaled one-sided
// transform, the sample-rate estimate and peak finding.

#include <Eigen/Core>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "processing/analysis/spectral/spectrum_types.h"

namespace kelvara::analysis {

using RealMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ComplexMatrix = Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The n symmetric coefficients of a window (end points included).
std::vector<double> window_values(WindowType window, std::int64_t n);
// The same coefficients from a small shared cache, for repeated transforms.
std::shared_ptr<const std::vector<double>> cached_window(WindowType window, std::int64_t n);

// Sum of the coefficients when above zero, else `fallback`.
double coherent_gain(std::span<const double> coefficients, double fallback);

struct PreparedFrames {
    RealMatrix values;  // one row per frame
    std::int64_t non_finite = 0;
};

// Prepares one frame in place: gaps (non-finite values) become 0 and, with
// mean removal, the mean of the finite values is subtracted from the others.
// Returns the number of gaps.
std::int64_t prepare_frame(std::span<double> frame, MeanRemoval mean_removal);
// One frame (a single row) or a stack of frames (one per row).
PreparedFrames prepare_frames(std::span<const double> values, MeanRemoval mean_removal = MeanRemoval::RemoveMean);
PreparedFrames prepare_frames(const RealMatrix& frames, MeanRemoval mean_removal = MeanRemoval::RemoveMean);

// Windows a prepared frame, transforms it at `fft_size` (zero-padding a
// shorter frame, cropping a longer one) and scales the fft_size/2 + 1 bins by
// 2 / gain with DC and Nyquist halved, so a sine of amplitude A reads A.
// `scratch` is reused between calls; `gain` is coherent_gain(coefficients).
void scaled_bins(std::span<const double> prepared, std::span<const double> coefficients, double gain, int fft_size,
                 std::vector<double>& scratch, std::complex<double>* out);

ComplexVector complex_spectrum(std::span<const double> prepared, std::span<const double> coefficients, int fft_size);
ComplexMatrix complex_spectrum(const RealMatrix& prepared, std::span<const double> coefficients, int fft_size);

SamplingEstimate estimate_sampling(std::span<const double> times);
// The median of finite values (the mean of the two middle ones for an even
// count); NaN for none.
double median_of(std::span<const double> values);

std::vector<SpectrumPeak> find_peaks(std::span<const double> frequencies, std::span<const double> amplitudes,
                                     std::int64_t limit = MAX_PEAKS);
// The same into `out` (replaced, its capacity reused).
void find_peaks(std::span<const double> frequencies, std::span<const double> amplitudes, std::int64_t limit,
                std::vector<SpectrumPeak>& out);

// |c|: the square root of the squared components where that cannot overflow
// or underflow, else the careful hypot.
inline double magnitude(const std::complex<double>& c) {
    const double n = c.real() * c.real() + c.imag() * c.imag();
    if (n > 1e-290 && n < 1e290) return std::sqrt(n);
    return std::hypot(c.real(), c.imag());
}

// Bin frequencies k / (fft_size * interval), k = 0 .. fft_size/2.
std::vector<double> bin_frequencies(int fft_size, double interval);
// The same into `out` (replaced, its capacity reused).
void bin_frequencies(int fft_size, double interval, std::vector<double>& out);

}  // namespace kelvara::analysis
