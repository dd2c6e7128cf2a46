/*
 * Derives rate and resolution from a spectrum's metadata, projects its complex bins to phase, real
 * or imaginary arrays, and empties a spectrum for refilling. A result is either filled with arrays
 * or refused with a reason. clear changes the object, so it must run while nobody else holds it.
 */
#include "processing/analysis/spectral/spectrum_types.h"

#include <cmath>
#include <limits>

namespace kelvara::analysis {

std::optional<double> SpectrumMetadata::sample_rate() const {
    return manual_sample_rate ? manual_sample_rate : sampling.sample_rate;
}

// A rate of 1000 Hz and a size of 2048 give 0.48828125 Hz per bin. The size test keeps the
// division from meeting zero.
std::optional<double> SpectrumMetadata::frequency_resolution() const {
    const auto rate = sample_rate();
    if (!rate || fft_size <= 0) return std::nullopt;
    return *rate / fft_size;
}

Spectrum::Spectrum(std::vector<double> frequencies, std::vector<double> amplitudes, ComplexVector complex_values,
                   std::vector<SpectrumPeak> peaks, SpectrumMetadata metadata, std::string reason)
    : frequencies_(std::move(frequencies)),
      amplitudes_(std::move(amplitudes)),
      complex_values_(std::move(complex_values)),
      peaks_(std::move(peaks)),
      metadata_(std::move(metadata)),
      reason_(std::move(reason)) {}

// The reason makes ok() false, while the metadata still tells what was measured before the
// refusal.
SpectrumPtr Spectrum::refused(SpectrumMetadata metadata, std::string reason) {
    return std::make_shared<const Spectrum>(std::vector<double>{}, std::vector<double>{}, ComplexVector{},
                                            std::vector<SpectrumPeak>{}, std::move(metadata), std::move(reason));
}

void Spectrum::clear() {
    frequencies_.clear();
    amplitudes_.clear();
    complex_values_.clear();
    peaks_.clear();
    // Replaced as a whole, so no rate or count from the previous use can show up in the next one.
    metadata_ = SpectrumMetadata{};
    reason_.clear();
}

// Counts capacity and not size, so a cleared spectrum still reports the memory it holds.
std::size_t Spectrum::capacity_bytes() const {
    return frequencies_.capacity() * sizeof(double) + amplitudes_.capacity() * sizeof(double) +
           complex_values_.capacity() * sizeof(std::complex<double>) + peaks_.capacity() * sizeof(SpectrumPeak) +
           reason_.capacity();
}

// Takes the first peak without comparing amplitudes: the order in which peaks_ was filled decides.
std::optional<SpectrumPeak> Spectrum::dominant() const {
    if (peaks_.empty()) return std::nullopt;
    return peaks_.front();
}

namespace {
// The output is as long as the amplitudes either way, so it lines up with the bins even when it is
// all NaN. A spectrum without amplitudes gives an empty vector.
template <typename F>
std::vector<double> project(const Spectrum& s, F f) {
    if (!s.has_phase()) return std::vector<double>(s.amplitudes().size(), std::numeric_limits<double>::quiet_NaN());
    std::vector<double> out;
    out.reserve(s.complex_values().size());
    for (const auto& c : s.complex_values()) out.push_back(f(c));
    return out;
}
}  // namespace

std::vector<double> Spectrum::phases() const {
    // Angles in (-pi, pi]: atan2 answers -pi for a negative real part with a
    // negative zero imaginary part, which is the same angle as pi.
    return project(*this, [](const std::complex<double>& c) {
        const double a = std::arg(c);
        return a == -M_PI ? M_PI : a;
    });
}
std::vector<double> Spectrum::real() const {
    return project(*this, [](const std::complex<double>& c) { return c.real(); });
}
std::vector<double> Spectrum::imaginary() const {
    return project(*this, [](const std::complex<double>& c) { return c.imag(); });
}

std::vector<double> Spectrum::values(SpectrumQuantity quantity) const {
    switch (quantity) {
        case SpectrumQuantity::Phase:
            return phases();
        case SpectrumQuantity::Real:
            return real();
        case SpectrumQuantity::Imaginary:
            return imaginary();
        case SpectrumQuantity::Amplitude:
            break;
    }
    return amplitudes_;
}

// One shared object, so a comparison by identity sees two empty results as the same.
const SpectrumPtr& empty_spectrum() {
    static const SpectrumPtr instance = std::make_shared<const Spectrum>();
    return instance;
}

}  // namespace kelvara::analysis
