/*
 * Converts fit definitions to and from JSON, applies partial edits and pairs definitions with
 * computed results to make drawable curves. Reading is forgiving: a missing field or an unknown
 * word takes a default, and only a record that is not an object is refused. An empty colour or
 * line style stays empty in the definition and is filled in when curves are resolved.
 */
#include "processing/analysis/regression/regression_fit.h"

#include "processing/analysis/dict_values.h"

#include <QUuid>

#include <algorithm>
#include <limits>

namespace kelvara::analysis {

namespace {

std::string fresh_fit_id() {
    // Id128 prints 32 digits without braces or dashes, so the first 12 are plain hexadecimal: 48
    // random bits that end just before the version digit.
    return QUuid::createUuid().toString(QUuid::Id128).left(12).toLower().toStdString();
}

// A plain cast would wrap: with a 32-bit int, 3000000000 would become -1294967296, while the clamp
// gives 2147483647.
int saturated_int(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

}  // namespace

RegressionFit RegressionFit::with_id() const {
    if (!fit_id.empty()) return *this;
    RegressionFit copy = *this;
    copy.fit_id = fresh_fit_id();
    return copy;
}

JsonValue RegressionFit::to_dict() const {
    JsonValue::Object out;
    out.insert_or_assign("fit_id", fit_id);
    out.insert_or_assign("enabled", enabled);
    out.insert_or_assign("x_channel", x_channel);
    out.insert_or_assign("y_channel", y_channel);
    // The enums go out as words that from_dict() maps back, so the words and keys must stay in
    // step with it.
    out.insert_or_assign("fit_type", std::string(fit_type_value(fit_type)));
    out.insert_or_assign("scope", std::string(range_value(scope)));
    out.insert_or_assign("visible", visible);
    out.insert_or_assign("color", color);
    out.insert_or_assign("width", width);
    out.insert_or_assign("line_style", line_style);
    return out;
}

std::optional<RegressionFit> RegressionFit::from_dict(const JsonValue& data) {
    if (!data.is_object()) return std::nullopt;
    const auto text = [&](const char* key) { return dict::to_text(dict::member(data, key)).value_or(""); };
    // A missing flag reads as true, like the member defaults, so a record without the key is
    // enabled and visible.
    const auto flag = [&](const char* key) {
        const JsonValue* v = dict::member(data, key);
        return v == nullptr || dict::truthy(*v);
    };
    const auto word = [&](const char* key) -> std::string {
        const JsonValue* v = dict::member(data, key);
        return v != nullptr && v->is_string() ? v->as_string() : std::string();
    };
    RegressionFit fit;
    fit.fit_id = text("fit_id");
    fit.enabled = flag("enabled");
    fit.x_channel = text("x_channel");
    fit.y_channel = text("y_channel");
    fit.fit_type = fit_type_from_value(word("fit_type")).value_or(FitType::Linear);
    fit.scope = range_from_value(word("scope")).value_or(AnalysisRange::Visible);
    fit.visible = flag("visible");
    fit.color = text("color");
    fit.width = saturated_int(dict::to_integer(dict::member(data, "width")).value_or(DEFAULT_FIT_WIDTH));
    fit.line_style = text("line_style");
    // A record without an id gets a new random one at each load until it is saved with it.
    return fit.with_id();
}

// A set field replaces the stored one even when its value is empty, so an empty colour goes back
// to the y curve's colour.
RegressionFit FitChanges::applied_to(RegressionFit fit) const {
    if (enabled) fit.enabled = *enabled;
    if (x_channel) fit.x_channel = *x_channel;
    if (y_channel) fit.y_channel = *y_channel;
    if (fit_type) fit.fit_type = *fit_type;
    if (scope) fit.scope = *scope;
    if (visible) fit.visible = *visible;
    if (color) fit.color = *color;
    if (width) fit.width = *width;
    if (line_style) fit.line_style = *line_style;
    return fit;
}

std::vector<RegressionCurve> resolve_regression_curves(const std::vector<RegressionFit>& fits,
                                                       const RegressionResults& results,
                                                       const FitGeometries& geometry, int points) {
    std::vector<RegressionCurve> curves;
    for (const auto& fit : fits) {
        if (!fit.enabled || !fit.is_complete()) continue;
        const auto result = results.find(fit.fit_id);
        if (result == results.end() || !result->second.ok()) continue;
        auto polyline = fit_curve_points(result->second, std::nullopt, std::nullopt, points);
        if (!polyline) continue;
        const auto found = geometry.find(fit.y_channel);
        // For a channel the plot did not describe, the label falls back to the channel id and the
        // colour stays empty unless the fit has its own.
        const FitGeometry shape = found != geometry.end() ? found->second : FitGeometry{};
        const std::string y_label = shape.label.empty() ? fit.y_channel : shape.label;
        RegressionCurve curve;
        curve.fit_id = fit.fit_id;
        curve.y_channel = fit.y_channel;
        curve.label = legend_label(y_label, fit.fit_type);
        curve.xs = std::move(polyline->xs);
        curve.ys = std::move(polyline->ys);
        curve.color = fit.color.empty() ? shape.color : fit.color;
        // The definition may hold any int, so a stored 0 or -3 is drawn as 1.
        curve.width = std::max(1, fit.width);
        curve.line_style = fit.line_style.empty() ? std::string(default_line_style(fit.fit_type)) : fit.line_style;
        curve.visible = fit.visible;
        curve.y_label = y_label;
        curve.model = model_label(fit.fit_type);
        curves.push_back(std::move(curve));
    }
    return curves;
}

}  // namespace kelvara::analysis
