/*
 * Turns the overlay configuration and the measurements into a flat list of levels, bands and
 * curves with their colours and labels filled in. resolve_overlays walks the signals and their
 * visible kinds and picks the item type by the kind's geometry, while band_bounds and the label
 * formatters supply the parts of one item. An overlay without a usable number is left out of the
 * list. Nothing is kept between calls.
 */
#include "processing/analysis/statistics/overlay_resolve.h"

#include "shared/text/number_format.h"

#include <cmath>

namespace kelvara::analysis {
namespace {

const char* const kSeparator = " \u00b7 ";

// For the two band kinds the result is a width around the mean, not a level, so band_bounds pairs
// it with the mean.
std::optional<double> statistic(const SignalStatistics& s, OverlayKind kind) {
    switch (kind) {
        case OverlayKind::MEAN: return s.mean;
        case OverlayKind::MINIMUM: return s.minimum;
        case OverlayKind::MAXIMUM: return s.maximum;
        case OverlayKind::STDDEV_BAND: return s.stddev;
        case OverlayKind::SEM_BAND: return s.sem;
        case OverlayKind::RMS: return s.rms;
        case OverlayKind::INTEGRAL_CURVE: return s.integral;
    }
    return std::nullopt;
}

std::string with_signal(const std::string& signal_label, const std::string& text) {
    return signal_label.empty() ? text : signal_label + kSeparator + text;
}

}  // namespace

std::optional<std::tuple<double, double, double>> band_bounds(OverlayKind kind, const SignalStatistics& statistics) {
    if (!kind_is_band(kind)) return std::nullopt;
    const auto center = statistics.mean;
    auto spread = statistic(statistics, kind);
    if (!center || !spread || !std::isfinite(*center) || !std::isfinite(*spread)) return std::nullopt;
    // The absolute value keeps lower at or below upper: a mean of 5 with a spread of 2 or -2 gives
    // (3, 7, 5).
    const double s = std::fabs(*spread);
    return std::make_tuple(*center - s, *center + s, *center);
}

std::string format_overlay_label(const std::string& signal_label, OverlayKind kind, double value) {
    return with_signal(signal_label, std::string(kind_label(kind)) + " " + format_number(value));
}

std::string format_band_label(const std::string& signal_label, OverlayKind kind, double center, double spread) {
    return with_signal(signal_label,
                       std::string(kind_label(kind)) + " " + format_number(center) + " \u00b1 " + format_number(spread));
}

std::string format_curve_label(const std::string& signal_label, OverlayKind kind) {
    return curve_title(kind, signal_label);
}

std::vector<OverlayItem> resolve_overlays(const StatisticsVisualizationConfig& config,
                                          const std::unordered_map<std::string, OverlayMeasurement>& measurements,
                                          const std::unordered_map<std::string, SignalGeometry>& geometry,
                                          const std::optional<std::vector<std::string>>& signal_ids) {
    std::vector<OverlayItem> out;
    // Without `signal_ids` the order is the one in which the configuration holds its entries. An
    // id given twice yields its items twice.
    const auto ids = signal_ids ? *signal_ids : config.configured_signals();
    for (const auto& id : ids) {
        const auto found = measurements.find(id);
        if (found == measurements.end()) continue;
        // `full` is null for bare statistics. Levels and bands need only `stats`, but a curve
        // needs the sample arrays that the full measurements carry.
        const SignalMeasurements* full = std::get_if<SignalMeasurements>(&found->second);
        const SignalStatistics& stats = full ? full->statistics : std::get<SignalStatistics>(found->second);
        if (stats.count == 0) continue;

        // A signal without geometry keeps an empty label, which with_signal answers by dropping
        // the separator as well.
        SignalGeometry geo;
        if (auto g = geometry.find(id); g != geometry.end()) geo = g->second;

        for (auto kind : config.visible_kinds(id)) {
            const OverlayStyle style = config.style(id, kind);
            const std::string color = style.color.empty() ? geo.color : style.color;
            if (kind_is_band(kind)) {
                const auto bounds = band_bounds(kind, stats);
                if (!bounds) continue;
                const auto [lower, upper, center] = *bounds;
                // Recovers the half-width from the bounds, so the label shows it without a sign:
                // (7 - 3) / 2 = 2.
                const double spread = (upper - lower) / 2;
                out.push_back(OverlayBand{id, kind, lower, upper, center, spread, style, color,
                                          format_band_label(geo.label, kind, center, spread)});
            } else if (kind_is_curve(kind)) {
                if (!full || !full->integral_curve) continue;
                const auto& series = *full->integral_curve;
                // A line needs two points, so a shorter series is skipped.
                if (!series.times || !series.values || series.values->size() < 2 || series.times->size() < 2) {
                    continue;
                }
                std::optional<double> total = series.total;
                if (total && !std::isfinite(*total)) total.reset();
                out.push_back(OverlayCurve{id, kind, series.times, series.values, total, style, color,
                                           format_curve_label(geo.label, kind)});
            } else {
                const auto value = statistic(stats, kind);
                if (!value || !std::isfinite(*value)) continue;
                out.push_back(
                    OverlayLevel{id, kind, *value, style, color, format_overlay_label(geo.label, kind, *value)});
            }
        }
    }
    return out;
}

}  // namespace kelvara::analysis
