/*
 * Translates spectrogram settings between their stored form and the numbers the transform uses.
 * The stored size is kept as given and matched to an offered one only when read through
 * resolved_fft_size, which hop_size and cache_key both use. Reading stored settings falls back to
 * defaults instead of failing.
 */
#include "processing/analysis/spectral/spectrogram_config.h"

#include <algorithm>
#include <cmath>

namespace kelvara::analysis {

int value(Overlap o) { return static_cast<int>(o); }
std::string label(Overlap o) { return std::to_string(value(o)) + "%"; }
double fraction(Overlap o) { return value(o) / 100.0; }

std::string_view tooltip(Overlap o) {
    switch (o) {
        case Overlap::None:
            return "Windows do not repeat any samples — fewest transforms, coarsest time detail";
        case Overlap::Quarter:
            return "Each window repeats a quarter of the previous one";
        case Overlap::Half:
            return "Each window repeats half of the previous one (the default — every sample falls in the body of "
                   "some frame)";
        case Overlap::ThreeQuarters:
            return "Each window repeats three quarters of the previous one — smoothest picture, four times the "
                   "transforms";
    }
    return "";
}

// Only an exact match counts: 50 gives Half, while 30 gives the fallback and not the nearest
// overlap.
Overlap overlap_from_value(std::int64_t v, Overlap fallback) {
    for (Overlap o : OVERLAPS) {
        if (value(o) == v) return o;
    }
    return fallback;
}

Overlap overlap_from_value(const rapidjson::Value* v, Overlap fallback) {
    const auto number = dict::to_integer(v);
    return number ? overlap_from_value(*number, fallback) : fallback;
}

int SpectrogramConfig::resolved_fft_size() const { return nearest_offered_size(fft_size, SPECTROGRAM_FFT_SIZES); }

std::optional<double> SpectrogramConfig::resolved_sample_rate() const {
    return resolve_manual_rate(sample_rate_mode, manual_sample_rate);
}

// Built on the resolved size, so hop and transform length agree: 1024 points at 75% overlap
// advance by 256 samples. The lower bound of 1 keeps plan_frames from dividing by zero.
int SpectrogramConfig::hop_size() const {
    const double hop = std::nearbyint(resolved_fft_size() * (1.0 - fraction(overlap)));
    return std::max(1, static_cast<int>(hop));
}

// Uses resolved values, so two configs whose stored sizes resolve to the same offered size share a
// key.
SpectrogramCacheKey SpectrogramConfig::cache_key() const {
    return {std::string(value(window)), resolved_fft_size(), value(overlap), std::string(value(mean_removal)),
            resolved_sample_rate()};
}

// Writes the size unresolved and the manual rate whenever one is set, whatever the mode, so a
// round trip does not lose them. The allocator must outlive the returned value.
rapidjson::Value SpectrogramConfig::to_dict(dict::Allocator& a) const {
    rapidjson::Value d(rapidjson::kObjectType);
    dict::write_text(d, "window", value(window), a);
    d.AddMember("fft_size", rapidjson::Value(fft_size), a);
    d.AddMember("overlap", rapidjson::Value(value(overlap)), a);
    dict::write_text(d, "mean_removal", value(mean_removal), a);
    dict::write_text(d, "sample_rate_mode", value(sample_rate_mode), a);
    if (manual_sample_rate) d.AddMember("manual_sample_rate", rapidjson::Value(*manual_sample_rate), a);
    return d;
}

SpectrogramConfig SpectrogramConfig::from_dict(const rapidjson::Value& d) {
    SpectrogramConfig config;
    if (!d.IsObject()) return config;
    config.window = dict::read_window(d);
    // Any integer is accepted here, since resolved_fft_size maps it to an offered size on use.
    config.fft_size = dict::to_integer(dict::member(d, "fft_size")).value_or(DEFAULT_SPECTROGRAM_FFT_SIZE);
    config.overlap = overlap_from_value(dict::member(d, "overlap"));
    config.mean_removal = dict::read_mean_removal(d);
    config.sample_rate_mode = dict::read_sample_rate_mode(d);
    config.manual_sample_rate = dict::read_manual_rate(d);
    return config;
}

}  // namespace kelvara::analysis
