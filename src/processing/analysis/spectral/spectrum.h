#pragma once
// One signal's timestamped samples as a scaled one-sided amplitude spectrum
// with its dominant peaks. Pure: arrays in, an immutable Spectrum out.

#include <cstdint>
#include <optional>
#include <span>

#include "processing/analysis/spectral/spectral_kernels.h"
#include "processing/analysis/spectral/spectrum_config.h"
#include "processing/analysis/spectral/spectrum_types.h"

namespace kelvara::analysis {

// The newest `fft_size` samples are transformed. `available` is how many
// samples the selection held when only its newest part was handed in.
SpectrumPtr compute_spectrum(std::span<const double> times, std::span<const double> values,
                             const std::optional<SpectrumConfig>& config = std::nullopt, std::int64_t available = 0);

}  // namespace kelvara::analysis
