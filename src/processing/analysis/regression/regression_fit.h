#pragma once
// Fit definitions as the user creates, edits and enables them, and the
// drawable curves an XY plot is handed for the ok ones. Definitions are
// persisted; coefficients never are.

#include "processing/analysis/engine_base.h"
#include "processing/analysis/regression/regression.h"
#include "processing/analysis/source.h"
#include "shared/json/json_value.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvara::analysis {

struct RegressionFit {
    std::string fit_id;  // minted by with_id() when empty
    bool enabled = true;
    std::string x_channel;
    std::string y_channel;
    FitType fit_type = FitType::Linear;
    AnalysisRange scope = AnalysisRange::Visible;
    bool visible = true;
    std::string color;  // empty: the y curve's colour
    int width = DEFAULT_FIT_WIDTH;
    std::string line_style;  // empty: the fit type's default

    // Unchanged when it has an id, else a copy with a fresh one: the first 12
    // lower-case hexadecimal digits of a random UUID.
    RegressionFit with_id() const;
    bool is_complete() const { return !x_channel.empty() && !y_channel.empty(); }

    // Every key, always.
    JsonValue to_dict() const;
    // Absent for a value that is not an object; each field falls back on its
    // own; a missing id is minted.
    static std::optional<RegressionFit> from_dict(const JsonValue& data);

    bool operator==(const RegressionFit&) const = default;
};

// Named fields to replace in a stored definition (the id is not one of them).
struct FitChanges {
    std::optional<bool> enabled = std::nullopt;
    std::optional<std::string> x_channel = std::nullopt;
    std::optional<std::string> y_channel = std::nullopt;
    std::optional<FitType> fit_type = std::nullopt;
    std::optional<AnalysisRange> scope = std::nullopt;
    std::optional<bool> visible = std::nullopt;
    std::optional<std::string> color = std::nullopt;
    std::optional<int> width = std::nullopt;
    std::optional<std::string> line_style = std::nullopt;

    RegressionFit applied_to(RegressionFit fit) const;
};

// What the XY plot tells about the y signal a fit models.
struct FitGeometry {
    std::string label;
    std::string color;
};

// One fit ready to draw: the plot's only input for it.
struct RegressionCurve {
    std::string fit_id;
    std::string y_channel;
    std::string label;  // legend text
    std::vector<double> xs;
    std::vector<double> ys;
    std::string color;
    int width = 1;
    std::string line_style;
    bool visible = true;
    std::string y_label;
    std::string model;
};

using RegressionResults = ResultMap<RegressionResult>;
using FitGeometries = std::unordered_map<std::string, FitGeometry>;

// The curves of the enabled, complete fits that have an ok result, in
// definition order; a hidden fit still yields a curve, marked not visible.
std::vector<RegressionCurve> resolve_regression_curves(const std::vector<RegressionFit>& fits,
                                                       const RegressionResults& results,
                                                       const FitGeometries& geometry,
                                                       int points = FIT_CURVE_POINTS);

}  // namespace kelvara::analysis
