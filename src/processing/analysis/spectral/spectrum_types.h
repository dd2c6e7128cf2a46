#pragma once
// Immutable records of a computed amplitude spectrum.

#include <complex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "processing/analysis/spectral/spectrum_config.h"

namespace kelvara::analysis {

using ComplexVector = std::vector<std::complex<double>>;

// Sample rate measured from timestamps; undefined values are absent.
struct SamplingEstimate {
    std::optional<double> sample_rate;
    std::optional<double> median_interval;

    bool is_usable() const { return sample_rate.has_value() && median_interval.has_value() && *median_interval > 0.0; }
    bool operator==(const SamplingEstimate&) const = default;
};

struct SpectrumMetadata {
    SamplingEstimate sampling;
    WindowType window = WindowType::Hann;
    MeanRemoval mean_removal = MeanRemoval::RemoveMean;
    int fft_size = DEFAULT_FFT_SIZE;
    std::int64_t sample_count = 0;
    std::int64_t used_samples = 0;
    bool zero_padded = false;
    std::int64_t non_finite_samples = 0;
    std::optional<double> manual_sample_rate;

    // The manual rate when present, else the measured one.
    std::optional<double> sample_rate() const;
    // Rate / transform size; zero padding does not change it.
    std::optional<double> frequency_resolution() const;
};

struct SpectrumPeak {
    double frequency = 0.0;
    double amplitude = 0.0;
    std::size_t bin = 0;
    bool operator==(const SpectrumPeak&) const = default;
};

class Spectrum;
// Spectra are shared immutably and compared by identity: a new object means
// a recomputation happened.
using SpectrumPtr = std::shared_ptr<const Spectrum>;

class Spectrum {
public:
    Spectrum() = default;
    Spectrum(std::vector<double> frequencies, std::vector<double> amplitudes, ComplexVector complex_values,
             std::vector<SpectrumPeak> peaks, SpectrumMetadata metadata, std::string reason = {});
    // A spectrum that could not be computed, with the reason why.
    static SpectrumPtr refused(SpectrumMetadata metadata, std::string reason);

    const std::vector<double>& frequencies() const { return frequencies_; }
    const std::vector<double>& amplitudes() const { return amplitudes_; }
    const ComplexVector& complex_values() const { return complex_values_; }
    const std::vector<SpectrumPeak>& peaks() const { return peaks_; }
    const SpectrumMetadata& metadata() const { return metadata_; }
    const std::string& reason() const { return reason_; }

    bool ok() const { return reason_.empty() && !amplitudes_.empty(); }
    std::optional<SpectrumPeak> dominant() const;
    bool has_phase() const { return !amplitudes_.empty() && complex_values_.size() == amplitudes_.size(); }
    // Projections of the complex bins; all NaN when there are none.
    std::vector<double> phases() const;
    std::vector<double> real() const;
    std::vector<double> imaginary() const;
    std::vector<double> values(SpectrumQuantity quantity) const;

    // Filling a spectrum before it is shared. A recycled one (see
    // compute_spectrum) keeps the capacity of its arrays, so filling it again
    // allocates nothing.
    std::vector<double>& frequencies_storage() { return frequencies_; }
    std::vector<double>& amplitudes_storage() { return amplitudes_; }
    ComplexVector& complex_storage() { return complex_values_; }
    std::vector<SpectrumPeak>& peaks_storage() { return peaks_; }
    void set_metadata(const SpectrumMetadata& metadata) { metadata_ = metadata; }
    // Empties the arrays (keeping their capacity), the metadata and the reason.
    void clear();
    // Bytes the arrays hold in reserve.
    std::size_t capacity_bytes() const;

private:
    std::vector<double> frequencies_;
    std::vector<double> amplitudes_;
    ComplexVector complex_values_;
    std::vector<SpectrumPeak> peaks_;
    SpectrumMetadata metadata_;
    std::string reason_;
};

// Empty arrays, no peaks and no reason: not ok.
const SpectrumPtr& empty_spectrum();

}  // namespace kelvara::analysis
