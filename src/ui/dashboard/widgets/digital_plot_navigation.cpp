/*
 * Turns pointer positions and wheel deltas into time ranges, keeping no state: the caller passes
 * the current or anchor range in and applies the one it gets back.
 */
#include "ui/dashboard/widgets/digital_plot_navigation.h"

#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/digital_plot_constants.h"

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

double pixel_to_x(double px, const TimeRange& range, double left, double width) {
    if (!(width > 0)) return range.first;
    return range.first + (px - left) / width * (range.second - range.first);
}

std::optional<TimeRange> wheel_zoom_range(const TimeRange& range, double t_c, double delta, double zoom_factor) {
    const auto [x_min, x_max] = range;
    if (!(x_max > x_min) || delta == 0 || !std::isfinite(delta)) return std::nullopt;
    const double old_span = x_max - x_min;
    const double scale = std::pow(WHEEL_ZOOM_BASE, delta * WHEEL_SCALE_PER_NOTCH * zoom_factor);
    const double span = std::clamp(old_span * scale, MIN_ZOOM_SPAN_S, MAX_TIMELINE_SPAN_S);
    // The pointer's share of the old span is kept in the new one. For 0 to 10 with the pointer at
    // 2.5, f is 0.25; a new span of 5 gives 1.25 to 6.25.
    const double f = (t_c - x_min) / old_span;
    const double lo = t_c - f * span;
    return TimeRange{lo, lo + span};
}

std::optional<TimeRange> pan_range(const TimeRange& anchor, double anchor_px, double px, double width) {
    if (!(width > 0)) return std::nullopt;
    const double dt = -(px - anchor_px) * (anchor.second - anchor.first) / width;
    return TimeRange{anchor.first + dt, anchor.second + dt};
}

}  // namespace kelvara::ui
