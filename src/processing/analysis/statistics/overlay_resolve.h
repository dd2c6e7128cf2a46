#pragma once
// Resolution of a statistics-overlay configuration, the measured statistics
// and how each curve is drawn into the immutable list of things to draw.
// Pure: the renderer draws exactly these items and consults no model.
#include "processing/analysis/source.h"
#include "processing/analysis/statistics/engine.h"
#include "processing/analysis/statistics/overlays.h"

#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kelvara::analysis {

using OverlayKey = std::pair<std::string, std::string>;  // (signal id, kind value)

struct OverlayLevel {
    std::string signal_id;
    OverlayKind kind = OverlayKind::MEAN;
    double value = 0.0;
    OverlayStyle style;
    std::string color;
    std::string label;

    OverlayKey key() const { return {signal_id, std::string(kind_value(kind))}; }
    std::string_view geometry() const { return GEOMETRY_LEVEL; }
    bool operator==(const OverlayLevel&) const = default;
};

struct OverlayBand {
    std::string signal_id;
    OverlayKind kind = OverlayKind::STDDEV_BAND;
    double lower = 0.0, upper = 0.0, center = 0.0, spread = 0.0;
    OverlayStyle style;
    std::string color;
    std::string label;

    OverlayKey key() const { return {signal_id, std::string(kind_value(kind))}; }
    std::string_view geometry() const { return GEOMETRY_BAND; }
    std::pair<double, double> bounds() const { return {std::min(lower, upper), std::max(lower, upper)}; }
    bool operator==(const OverlayBand&) const = default;
};

// Compares its arrays by identity: a fresh array means a recomputation.
struct OverlayCurve {
    std::string signal_id;
    OverlayKind kind = OverlayKind::INTEGRAL_CURVE;
    SampleArray times;
    SampleArray values;
    std::optional<double> total;
    OverlayStyle style;
    std::string color;
    std::string label;

    OverlayKey key() const { return {signal_id, std::string(kind_value(kind))}; }
    std::string_view geometry() const { return GEOMETRY_CURVE; }
    bool operator==(const OverlayCurve& o) const {
        return signal_id == o.signal_id && kind == o.kind && times == o.times && values == o.values &&
               style == o.style && color == o.color && label == o.label;
    }
};

using OverlayItem = std::variant<OverlayLevel, OverlayBand, OverlayCurve>;

// How a drawn curve looks, as far as the overlays need to know.
struct SignalGeometry {
    std::string color;
    std::string label;
};

// A signal's measurement as the analysis panel hands it over: the full
// measurements, or bare statistics.
using OverlayMeasurement = std::variant<SignalMeasurements, SignalStatistics>;

// (lower, upper, centre) of a band kind; absent when the centre or the
// spread is absent or not finite.
std::optional<std::tuple<double, double, double>> band_bounds(OverlayKind kind, const SignalStatistics& statistics);

std::string format_overlay_label(const std::string& signal_label, OverlayKind kind, double value);
std::string format_band_label(const std::string& signal_label, OverlayKind kind, double center, double spread);
std::string format_curve_label(const std::string& signal_label, OverlayKind kind);

// The items to draw, in signal order and within a signal in kind order.
// `signal_ids`, when given, restricts and orders the signals.
std::vector<OverlayItem> resolve_overlays(
    const StatisticsVisualizationConfig& config,
    const std::unordered_map<std::string, OverlayMeasurement>& measurements,
    const std::unordered_map<std::string, SignalGeometry>& geometry = {},
    const std::optional<std::vector<std::string>>& signal_ids = std::nullopt);

}  // namespace kelvara::analysis
