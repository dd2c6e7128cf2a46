#pragma once
// How a view style looks on a time-plot curve: pen from colour, width and
// line-style key, marker symbol from the marker key, whole-curve opacity.
#include "shared/records/dashboard_records.h"
#include "ui/plot/plot_fwd.h"

#include <QPen>

#include <optional>
#include <string>

namespace kelvara::ui {

// Dash and gap lengths, in pen widths, of the "longdash" key.
inline constexpr double LONG_DASH_ON = 8.0;
inline constexpr double LONG_DASH_OFF = 4.0;

// Pen style of a listed line-style key ("none", "solid", "dash", "dot",
// "dashdot", "longdash" as Qt::CustomDashLine); absent for any other text.
std::optional<Qt::PenStyle> listed_pen_style(const std::string& line_style);
// Pen style of a line-style key; an unknown key draws solid.
Qt::PenStyle pen_style_for(const std::string& line_style);
// Sets the style on a pen; "longdash" becomes the long dash pattern.
void set_pen_style(QPen& pen, Qt::PenStyle style);
QPen curve_pen(const ViewStyle& style);
// Pen, marker and opacity (clamped to 0..100 percent) of the style.
void apply_curve_style(plot::CurveItem& curve, const ViewStyle& style);

}  // namespace kelvara::ui
