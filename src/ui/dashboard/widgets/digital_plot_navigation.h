#pragma once
// How a Digital Plot's visible time range moves under the pointer: the time
// under a pixel column, a wheel zoom about the pointer and a drag-pan. Pure
// arithmetic on the range; the widget supplies the timeline's geometry.
#include <optional>
#include <utility>

namespace kelvara::ui {

using TimeRange = std::pair<double, double>;

// Wheel zoom base per unit of angle delta (raised to delta x
// WHEEL_SCALE_PER_NOTCH x zoom factor).
inline constexpr double WHEEL_ZOOM_BASE = 1.02;

// The time under pixel column `px` of a timeline starting at `left` and
// `width` pixels wide; x_min when the timeline has no width.
double pixel_to_x(double px, const TimeRange& range, double left, double width);

// The range after a vertical wheel delta (eighths of a degree, 120 a notch)
// with the pointer at time `t_c`: the span scales by 1.02^(delta x -0.125 x
// factor), clamped to [MIN_ZOOM_SPAN_S, MAX_TIMELINE_SPAN_S], and the time
// under the pointer stays there. Absent when the range is empty or reversed
// or the delta is 0 (nothing to zoom).
std::optional<TimeRange> wheel_zoom_range(const TimeRange& range, double t_c, double delta, double zoom_factor);

// The range of a drag-pan that started at pixel `anchor_px` with the range
// `anchor` and is now at `px`: the anchor's span shifted so the content
// follows the pointer. Absent when the timeline has no width.
std::optional<TimeRange> pan_range(const TimeRange& anchor, double anchor_px, double px, double width);

}  // namespace kelvara::ui
