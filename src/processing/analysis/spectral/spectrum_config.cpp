/*
 * Maps the settings enums to their stored and displayed texts, snaps a requested transform size to
 * an offered one, and converts a spectrum configuration to and from a JSON object. Each enum has
 * one table, used for writing its text and for looking it up again, so both directions agree. The
 * configuration keeps its fields as entered; the resolved_ methods and cache_key derive what the
 * computation uses.
 */
#include "processing/analysis/spectral/spectrum_config.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "processing/analysis/enum_table.h"

namespace kelvara::analysis {
namespace {

// The lower-case text is what to_dict stores and cache_key carries. Changing one makes settings
// saved with the old text read back as the fallback.
constexpr std::array<EnumText<WindowType>, 4> kWindows{{
    {WindowType::Rectangular, "rectangular", "Rectangular", "No windowing — sharpest peaks, worst spectral leakage"},
    {WindowType::Hann, "hann", "Hann", "Balanced resolution and leakage (the default)"},
    {WindowType::Hamming, "hamming", "Hamming", "Lower nearby side lobes than Hann, poorer far-out roll-off"},
    {WindowType::Blackman, "blackman", "Blackman",
     "Lowest leakage, widest peaks — for a weak tone beside a strong one"},
}};

constexpr std::array<EnumText<MeanRemoval>, 2> kMeanRemovals{{
    {MeanRemoval::Disabled, "disabled", "Disabled", ""},
    {MeanRemoval::RemoveMean, "remove_mean", "Remove mean", ""},
}};

constexpr std::array<EnumText<SpectrumQuantity>, 4> kQuantities{{
    {SpectrumQuantity::Amplitude, "amplitude", "Amplitude",
     "The magnitude of each bin — how strong each tone is (the default)"},
    {SpectrumQuantity::Phase, "phase", "Phase", "The phase angle of each bin, in radians"},
    {SpectrumQuantity::Real, "real", "Real", "The in-phase (cosine) component of each bin"},
    {SpectrumQuantity::Imaginary, "imaginary", "Imaginary", "The quadrature (sine) component of each bin"},
}};

constexpr std::array<EnumText<SampleRateMode>, 2> kRateModes{{
    {SampleRateMode::Auto, "auto", "Auto", "Calibrate the frequency axis from the measured median sample interval"},
    {SampleRateMode::Manual, "manual", "Manual",
     "Calibrate the frequency axis from the rate entered beside this — use it when the true acquisition rate is "
     "known more precisely than the timestamps show"},
}};

// Two cases lead to the fallback: no text under the key, and a text that matches no row of the
// table.
template <typename E, std::size_t N>
E read_enum(const std::array<EnumText<E>, N>& table, const rapidjson::Value& d, const char* key, E fallback) {
    const auto text = dict::to_text(dict::member(d, key));
    if (!text) return fallback;
    return enum_lookup(table, *text).value_or(fallback);
}

}  // namespace

std::string_view value(WindowType w) { return enum_entry(kWindows, w).value; }
std::string_view label(WindowType w) { return enum_entry(kWindows, w).label; }
std::string_view tooltip(WindowType w) { return enum_entry(kWindows, w).tooltip; }
WindowType window_from_value(std::string_view v, WindowType fallback) {
    return enum_lookup(kWindows, v).value_or(fallback);
}

std::string_view value(MeanRemoval m) { return enum_entry(kMeanRemovals, m).value; }
std::string_view label(MeanRemoval m) { return enum_entry(kMeanRemovals, m).label; }
MeanRemoval mean_removal_from_value(std::string_view v, MeanRemoval fallback) {
    return enum_lookup(kMeanRemovals, v).value_or(fallback);
}

std::string_view value(SpectrumQuantity q) { return enum_entry(kQuantities, q).value; }
std::string_view label(SpectrumQuantity q) { return enum_entry(kQuantities, q).label; }
std::string_view tooltip(SpectrumQuantity q) { return enum_entry(kQuantities, q).tooltip; }
std::string_view unit(SpectrumQuantity q) { return q == SpectrumQuantity::Phase ? "rad" : ""; }
// Phase, real and imaginary parts can be negative, where a logarithm is undefined; a magnitude
// cannot.
bool supports_log(SpectrumQuantity q) { return q == SpectrumQuantity::Amplitude; }
SpectrumQuantity quantity_from_value(std::string_view v, SpectrumQuantity fallback) {
    return enum_lookup(kQuantities, v).value_or(fallback);
}

std::string_view value(SampleRateMode m) { return enum_entry(kRateModes, m).value; }
std::string_view label(SampleRateMode m) { return enum_entry(kRateModes, m).label; }
std::string_view tooltip(SampleRateMode m) { return enum_entry(kRateModes, m).tooltip; }
SampleRateMode sample_rate_mode_from_value(std::string_view v) {
    return enum_lookup(kRateModes, v).value_or(SampleRateMode::Auto);
}

// `offered` must not be empty, since its front is read first, and must ascend for a tie to give
// the smaller size. With FFT_SIZES, 3000 lies 952 from 2048 and 1096 from 4096, so 2048 wins; 1536
// lies 512 from both 1024 and 2048 and gives 1024. A negative size gives 256, and one above 32768
// gives 32768.
int nearest_offered_size(std::int64_t size, std::span<const int> offered) {
    int best = offered.front();
    std::uint64_t best_distance = UINT64_MAX;
    for (int candidate : offered) {
        // For the lowest 64-bit size and candidate 256 the distance is 2^63 + 256, which fits
        // unsigned but would overflow a signed subtraction.
        const auto c = static_cast<std::int64_t>(candidate);
        // Distances in unsigned arithmetic: `size` may be any 64-bit value.
        const std::uint64_t distance = size >= c ? static_cast<std::uint64_t>(size) - static_cast<std::uint64_t>(c)
                                                 : static_cast<std::uint64_t>(c) - static_cast<std::uint64_t>(size);
        if (distance < best_distance) {  // strict: a tie keeps the smaller size
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

std::optional<double> resolve_manual_rate(SampleRateMode mode, std::optional<double> manual_rate) {
    if (mode != SampleRateMode::Manual || !manual_rate) return std::nullopt;
    // compute_spectrum divides 1.0 by this rate to get the sample interval, so zero must not pass.
    // NaN compares false with `<= 0.0`, which is why the finite test is needed as well.
    if (!std::isfinite(*manual_rate) || *manual_rate <= 0.0) return std::nullopt;
    return manual_rate;
}

int SpectrumConfig::resolved_fft_size() const { return nearest_offered_size(fft_size, FFT_SIZES); }

std::optional<double> SpectrumConfig::resolved_sample_rate() const {
    return resolve_manual_rate(sample_rate_mode, manual_sample_rate);
}

// Built from resolved values, so configurations that compute the same spectrum share a key: sizes
// 2000 and 2048 both enter as 2048, and a manual rate left over in Auto mode enters as absent.
SpectrumCacheKey SpectrumConfig::cache_key() const {
    return {std::string(value(window)), resolved_fft_size(), std::string(value(mean_removal)), max_peaks,
            resolved_sample_rate()};
}

namespace dict {

WindowType read_window(const rapidjson::Value& d) { return read_enum(kWindows, d, "window", WindowType::Hann); }
MeanRemoval read_mean_removal(const rapidjson::Value& d) {
    return read_enum(kMeanRemovals, d, "mean_removal", MeanRemoval::RemoveMean);
}
SampleRateMode read_sample_rate_mode(const rapidjson::Value& d) {
    return read_enum(kRateModes, d, "sample_rate_mode", SampleRateMode::Auto);
}
// Zero and negative rates pass here and stay in the configuration; resolve_manual_rate keeps them
// out of the computation.
std::optional<double> read_manual_rate(const rapidjson::Value& d) {
    const auto rate = to_real(member(d, "manual_sample_rate"));
    if (!rate || !std::isfinite(*rate)) return std::nullopt;
    return rate;
}
// The key is held by reference and must outlive the document, as a string literal does. The text
// is copied into the allocator, so the view may end after the call.
void write_text(rapidjson::Value& d, const char* key, std::string_view text, Allocator& a) {
    d.AddMember(rapidjson::StringRef(key),
                rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), a), a);
}

}  // namespace dict

// Writes the fields as entered, not the resolved ones, so a size off the offered list or a manual
// rate set aside in Auto mode survives saving. An absent manual rate leaves no member at all.
rapidjson::Value SpectrumConfig::to_dict(dict::Allocator& a) const {
    rapidjson::Value d(rapidjson::kObjectType);
    dict::write_text(d, "window", value(window), a);
    d.AddMember("fft_size", rapidjson::Value(fft_size), a);
    dict::write_text(d, "mean_removal", value(mean_removal), a);
    d.AddMember("max_peaks", rapidjson::Value(max_peaks), a);
    dict::write_text(d, "sample_rate_mode", value(sample_rate_mode), a);
    if (manual_sample_rate) d.AddMember("manual_sample_rate", rapidjson::Value(*manual_sample_rate), a);
    return d;
}

SpectrumConfig SpectrumConfig::from_dict(const rapidjson::Value& d) {
    SpectrumConfig config;
    if (!d.IsObject()) return config;
    config.window = dict::read_window(d);
    // Not snapped to an offered size here; resolved_fft_size does that on use.
    config.fft_size = dict::to_integer(dict::member(d, "fft_size")).value_or(DEFAULT_FFT_SIZE);
    config.mean_removal = dict::read_mean_removal(d);
    const auto peaks = dict::to_integer(dict::member(d, "max_peaks"));
    // An absent count means MAX_PEAKS, while a negative one is raised to zero: -3 becomes 0. There
    // is no upper limit.
    config.max_peaks = peaks ? std::max<std::int64_t>(*peaks, 0) : MAX_PEAKS;
    config.sample_rate_mode = dict::read_sample_rate_mode(d);
    config.manual_sample_rate = dict::read_manual_rate(d);
    return config;
}

}  // namespace kelvara::analysis
