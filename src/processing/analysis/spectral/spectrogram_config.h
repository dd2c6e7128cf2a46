#pragma once
// How a spectrogram is framed and transformed. Window, mean removal and rate
// settings are the spectrum's own enumerations.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "processing/analysis/spectral/spectrum_config.h"

namespace kelvara::analysis {

inline constexpr int MIN_SPECTROGRAM_SAMPLES = 2;
inline constexpr std::array<int, 8> SPECTROGRAM_FFT_SIZES{256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
inline constexpr int DEFAULT_SPECTROGRAM_FFT_SIZE = 1024;
inline constexpr std::int64_t MAX_FRAMES = 2000;

// How much of each frame the next one repeats, in percent.
enum class Overlap : int { None = 0, Quarter = 25, Half = 50, ThreeQuarters = 75 };
inline constexpr std::array<Overlap, 4> OVERLAPS{Overlap::None, Overlap::Quarter, Overlap::Half,
                                                 Overlap::ThreeQuarters};

int value(Overlap o);
std::string label(Overlap o);
std::string_view tooltip(Overlap o);
double fraction(Overlap o);
Overlap overlap_from_value(std::int64_t v, Overlap fallback = Overlap::Half);
// A stored value: integer text or a number (truncated toward zero).
Overlap overlap_from_value(const rapidjson::Value* v, Overlap fallback = Overlap::Half);

struct SpectrogramCacheKey {
    std::string window;
    int fft_size = DEFAULT_SPECTROGRAM_FFT_SIZE;
    int overlap = 50;
    std::string mean_removal;
    std::optional<double> sample_rate;
    bool operator==(const SpectrogramCacheKey&) const = default;
};

struct SpectrogramConfig {
    WindowType window = WindowType::Hann;
    std::int64_t fft_size = DEFAULT_SPECTROGRAM_FFT_SIZE;
    Overlap overlap = Overlap::Half;
    MeanRemoval mean_removal = MeanRemoval::RemoveMean;
    SampleRateMode sample_rate_mode = SampleRateMode::Auto;
    std::optional<double> manual_sample_rate;

    int resolved_fft_size() const;
    std::optional<double> resolved_sample_rate() const;
    // Frame advance in samples: the size times (1 - overlap), rounded, at least 1.
    int hop_size() const;
    SpectrogramCacheKey cache_key() const;

    rapidjson::Value to_dict(dict::Allocator& allocator) const;
    static SpectrogramConfig from_dict(const rapidjson::Value& dict);

    bool operator==(const SpectrogramConfig&) const = default;
};

}  // namespace kelvara::analysis
