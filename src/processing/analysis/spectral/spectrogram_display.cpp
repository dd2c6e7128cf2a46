/*
 * Converts a computed spectrogram into a matrix in display units plus the two levels that bound
 * its colours. resolve_display picks the quantity, converts amplitudes with to_display, and only
 * then calls resolve_levels, because the levels are measured on the converted values. The
 * remaining functions map the scale and range settings to texts and to their stored form. The
 * spectrogram itself is only read, so one result can be shown under many settings.
 */
#include "processing/analysis/spectral/spectrogram_display.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "processing/analysis/enum_table.h"

namespace kelvara::analysis {
namespace {

// The first text of each entry is the stored form that to_dict writes and from_dict looks up, so
// changing it makes saved settings fall back to the default. The other two are for display.
constexpr std::array<EnumText<AmplitudeScale>, 2> kScales{{
    {AmplitudeScale::Linear, "linear", "Linear",
     "Colour proportional to amplitude — compares levels directly, but hides everything far below the peak"},
    {AmplitudeScale::Logarithmic, "logarithmic", "Logarithmic (dB)",
     "Colour proportional to dB (the default) — shows harmonics, sidebands and the noise floor alongside a strong "
     "tone"},
}};

constexpr std::array<EnumText<DynamicRangeMode>, 2> kRangeModes{{
    {DynamicRangeMode::Auto, "auto", "Auto", "Scale the colours to each result — always a full-contrast picture"},
    {DynamicRangeMode::Manual, "manual", "Manual",
     "Hold the colour limits fixed — how two acquisitions are compared, since auto would make them look alike"},
}};

// Infinite and NaN levels are rejected along with unreadable ones, because resolve_levels passes
// manual limits on without a finiteness test.
double level_or(const rapidjson::Value& d, const char* key, double fallback) {
    const auto v = dict::to_real(dict::member(d, key));
    return (v && std::isfinite(*v)) ? *v : fallback;
}

}  // namespace

std::string_view value(AmplitudeScale s) { return enum_entry(kScales, s).value; }
std::string_view label(AmplitudeScale s) { return enum_entry(kScales, s).label; }
std::string_view tooltip(AmplitudeScale s) { return enum_entry(kScales, s).tooltip; }
std::string_view unit(AmplitudeScale s) { return s == AmplitudeScale::Logarithmic ? "dB" : ""; }
AmplitudeScale amplitude_scale_from_value(std::string_view v, AmplitudeScale fallback) {
    return enum_lookup(kScales, v).value_or(fallback);
}

std::string_view value(DynamicRangeMode m) { return enum_entry(kRangeModes, m).value; }
std::string_view label(DynamicRangeMode m) { return enum_entry(kRangeModes, m).label; }
std::string_view tooltip(DynamicRangeMode m) { return enum_entry(kRangeModes, m).tooltip; }
DynamicRangeMode range_mode_from_value(std::string_view v, DynamicRangeMode fallback) {
    return enum_lookup(kRangeModes, v).value_or(fallback);
}

// Scales with the peak so that quiet signals keep their detail: a peak of 2.0 gives 2e-12. A peak
// of 1e-20 would give 1e-32 and is raised to 1e-30, as is a matrix with no finite value.
double picture_floor(const RealMatrix& amplitudes) {
    double peak = 0.0;
    bool any = false;
    for (Eigen::Index i = 0; i < amplitudes.size(); ++i) {
        const double a = amplitudes.data()[i];
        if (std::isfinite(a) && (!any || a > peak)) {
            peak = a;
            any = true;
        }
    }
    return std::max(peak * DB_FLOOR_RATIO, DB_ABSOLUTE_FLOOR);
}

RealMatrix to_display(AmplitudeScale scale, const RealMatrix& amplitudes, std::optional<double> floor) {
    if (scale == AmplitudeScale::Linear) return amplitudes;
    // A floor passed in is used as it stands, so it must be positive for the logarithm to stay
    // finite.
    const double f = floor ? *floor : picture_floor(amplitudes);
    return amplitudes.unaryExpr([f](double a) {
        if (std::isnan(a)) return a;
        // Clamping first keeps a zero amplitude from becoming minus infinity. With a peak of 1 the
        // floor is 1e-12, so zero is drawn at -240 dB.
        return 20.0 * std::log10(std::max(a, f));
    });
}

std::optional<double> value_to_display(AmplitudeScale scale, std::optional<double> amplitude,
                                       std::optional<double> floor) {
    if (!amplitude) return std::nullopt;
    if (scale == AmplitudeScale::Linear) return *amplitude;
    // A single value has no picture to take a peak from, so without a floor the limit is 1e-30 and
    // zero reads as -600 dB. Pass the picture's floor to make a readout agree with the drawn
    // matrix.
    const double limit = floor ? std::max(*floor, DB_ABSOLUTE_FLOOR) : DB_ABSOLUTE_FLOOR;
    if (std::isnan(*amplitude)) return *amplitude;
    return 20.0 * std::log10(std::max(*amplitude, limit));
}

rapidjson::Value SpectrogramDisplay::to_dict(dict::Allocator& a) const {
    rapidjson::Value d(rapidjson::kObjectType);
    dict::write_text(d, "scale", value(scale), a);
    dict::write_text(d, "range_mode", value(range_mode), a);
    d.AddMember("range_min", rapidjson::Value(range_min), a);
    d.AddMember("range_max", rapidjson::Value(range_max), a);
    dict::write_text(d, "color_map", color_map, a);
    return d;
}

// Each field falls back on its own, so one unreadable entry does not discard the rest.
SpectrogramDisplay SpectrogramDisplay::from_dict(const rapidjson::Value& d) {
    SpectrogramDisplay display;
    if (!d.IsObject()) return display;
    if (const auto s = dict::to_text(dict::member(d, "scale"))) display.scale = amplitude_scale_from_value(*s);
    if (const auto m = dict::to_text(dict::member(d, "range_mode"))) display.range_mode = range_mode_from_value(*m);
    display.range_min = level_or(d, "range_min", -100.0);
    display.range_max = level_or(d, "range_max", 0.0);
    const auto map = dict::to_text(dict::member(d, "color_map"));
    // Any non-empty name is kept as it is, without a comparison against COLOR_MAPS.
    display.color_map = (map && !map->empty()) ? *map : std::string(DEFAULT_COLOR_MAP);
    return display;
}

const DisplayImagePtr& empty_image() {
    static const DisplayImagePtr instance = std::make_shared<const DisplayImage>();
    return instance;
}

// Expects the matrix in display units already, and returns low strictly below high for ordinary
// magnitudes so that the colour range has a width.
std::pair<double, double> resolve_levels(const RealMatrix& matrix, const SpectrogramDisplay& display) {
    if (display.range_mode == DynamicRangeMode::Manual) {
        // Limits entered in reverse are swapped, so 0 and -100 become -100 and 0. Equal limits of
        // 5 become 5 and 6.
        double low = std::min(display.range_min, display.range_max);
        double high = std::max(display.range_min, display.range_max);
        if (high == low) high = low + 1.0;
        return {low, high};
    }
    bool any = false;
    double low = 0.0;
    double high = 0.0;
    for (Eigen::Index i = 0; i < matrix.size(); ++i) {
        const double v = matrix.data()[i];
        // One NaN or infinity would otherwise spoil the range for the whole picture.
        if (!std::isfinite(v)) continue;
        if (!any) {
            low = high = v;
            any = true;
        } else {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    if (!any) return {0.0, 1.0};
    // Keeps near-silent cells from stretching the colours: values from -240 to -10 dB give levels
    // -90 and -10. On a linear scale the full range stays.
    if (display.scale == AmplitudeScale::Logarithmic) low = std::max(low, high - AUTO_LOG_SPAN_DB);
    if (!(high > low)) high = low + 1.0;
    return {low, high};
}

DisplayImagePtr resolve_display(const SpectrogramPtr& spectrogram, const std::optional<SpectrogramDisplay>& maybe,
                                std::optional<SpectrumQuantity> quantity) {
    const SpectrogramDisplay display = maybe.value_or(SpectrogramDisplay{});
    if (!spectrogram || spectrogram->amplitudes().size() == 0 || !spectrogram->ok()) {
        return std::make_shared<const DisplayImage>(RealMatrix{}, std::pair{0.0, 1.0}, std::string(unit(display.scale)),
                                                    display.scale);
    }
    const SpectrumQuantity q = quantity.value_or(SpectrumQuantity::Amplitude);
    if (q != SpectrumQuantity::Amplitude) {
        // Signed values and angles are drawn linearly, whatever the stored scale.
        RealMatrix matrix = spectrogram->values(q);
        // The copy is switched to linear so that the 80 dB limit is not applied to angles or
        // signed values. Manual limits still hold and are then read in the quantity's own unit. If
        // the complex bins were not kept, the matrix is all NaN and automatic levels become 0 and
        // 1.
        SpectrogramDisplay linear = display;
        linear.scale = AmplitudeScale::Linear;
        const auto levels = resolve_levels(matrix, linear);
        return std::make_shared<const DisplayImage>(std::move(matrix), levels, std::string(unit(q)),
                                                    AmplitudeScale::Linear);
    }
    RealMatrix matrix = to_display(display.scale, spectrogram->amplitudes());
    // The levels have to be taken before the matrix is moved into the image on the next line.
    const auto levels = resolve_levels(matrix, display);
    return std::make_shared<const DisplayImage>(std::move(matrix), levels, std::string(unit(display.scale)),
                                                display.scale);
}

}  // namespace kelvara::analysis
