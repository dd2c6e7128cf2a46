#pragma once
// How a spectrum is computed: window, transform size, mean removal, peak
// count and the sample-rate calibration, plus the display quantities. One
// configuration serves any number of signals.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "processing/analysis/dict_values.h"

namespace kelvara::analysis {

inline constexpr int MIN_SPECTRUM_SAMPLES = 2;
inline constexpr std::array<int, 8> FFT_SIZES{256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
inline constexpr int DEFAULT_FFT_SIZE = 2048;
inline constexpr int MAX_PEAKS = 10;

enum class WindowType { Rectangular, Hann, Hamming, Blackman };
enum class MeanRemoval { Disabled, RemoveMean };
enum class SpectrumQuantity { Amplitude, Phase, Real, Imaginary };
enum class SampleRateMode { Auto, Manual };

inline constexpr std::array<WindowType, 4> WINDOW_TYPES{WindowType::Rectangular, WindowType::Hann, WindowType::Hamming,
                                                        WindowType::Blackman};
inline constexpr std::array<SpectrumQuantity, 4> SPECTRUM_QUANTITIES{
    SpectrumQuantity::Amplitude, SpectrumQuantity::Phase, SpectrumQuantity::Real, SpectrumQuantity::Imaginary};

std::string_view value(WindowType w);
std::string_view label(WindowType w);
std::string_view tooltip(WindowType w);
WindowType window_from_value(std::string_view v, WindowType fallback = WindowType::Hann);

std::string_view value(MeanRemoval m);
std::string_view label(MeanRemoval m);
MeanRemoval mean_removal_from_value(std::string_view v, MeanRemoval fallback = MeanRemoval::RemoveMean);

std::string_view value(SpectrumQuantity q);
std::string_view label(SpectrumQuantity q);
std::string_view tooltip(SpectrumQuantity q);
std::string_view unit(SpectrumQuantity q);
bool supports_log(SpectrumQuantity q);
SpectrumQuantity quantity_from_value(std::string_view v, SpectrumQuantity fallback = SpectrumQuantity::Amplitude);

std::string_view value(SampleRateMode m);
std::string_view label(SampleRateMode m);
std::string_view tooltip(SampleRateMode m);
SampleRateMode sample_rate_mode_from_value(std::string_view v);

// The offered size nearest to `size` (an offered size unchanged; a tie goes
// to the smaller one).
int nearest_offered_size(std::int64_t size, std::span<const int> offered);

// A manual rate that calibrates the frequency axis: present only in manual
// mode with a finite rate above zero.
std::optional<double> resolve_manual_rate(SampleRateMode mode, std::optional<double> manual_rate);

// The five values of a configuration that change a spectrum.
struct SpectrumCacheKey {
    std::string window;
    int fft_size = DEFAULT_FFT_SIZE;
    std::string mean_removal;
    std::int64_t max_peaks = MAX_PEAKS;
    std::optional<double> sample_rate;
    bool operator==(const SpectrumCacheKey&) const = default;
};

struct SpectrumConfig {
    WindowType window = WindowType::Hann;
    std::int64_t fft_size = DEFAULT_FFT_SIZE;
    MeanRemoval mean_removal = MeanRemoval::RemoveMean;
    std::int64_t max_peaks = MAX_PEAKS;
    SampleRateMode sample_rate_mode = SampleRateMode::Auto;
    std::optional<double> manual_sample_rate;

    int resolved_fft_size() const;
    std::optional<double> resolved_sample_rate() const;
    SpectrumCacheKey cache_key() const;

    rapidjson::Value to_dict(dict::Allocator& allocator) const;
    static SpectrumConfig from_dict(const rapidjson::Value& dict);

    bool operator==(const SpectrumConfig&) const = default;
};

// Shared by the spectrum and spectrogram settings: the enumeration members of
// a stored dictionary, each falling back on its own.
namespace dict {
WindowType read_window(const rapidjson::Value& d);
MeanRemoval read_mean_removal(const rapidjson::Value& d);
SampleRateMode read_sample_rate_mode(const rapidjson::Value& d);
std::optional<double> read_manual_rate(const rapidjson::Value& d);
void write_text(rapidjson::Value& d, const char* key, std::string_view text, Allocator& a);
}  // namespace dict

}  // namespace kelvara::analysis
