#pragma once
// How a view style looks on a time-plot curve: pen from colour, width and
// line-style key, marker symbol from the marker key, whole-curve opacity.
#include "shared/dashboard_records.h"

#include <QPen>

namespace kelvara::plot {
class CurveItem;
}

namespace kelvara::ui {

// Dash and gap lengths, in pen widths, of the "longdash" key.
inline constexpr double LONG_DASH_ON = 8.0;
inline constexpr double LONG_DASH_OFF = 4.0;

// Pen style of a line-style key; an unknown key draws solid.
Qt::PenStyle pen_style_for(const std::string& line_style);
QPen curve_pen(const ViewStyle& style);
// Pen, marker and opacity (clamped to 0..100 percent) of the style.
void apply_curve_style(plot::CurveItem& curve, const ViewStyle& style);

}  // namespace kelvara::ui
