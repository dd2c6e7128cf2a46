/*
 * Turns the follow state into a time range: begin() or relock() fixes the width, and range_at()
 * applies it to the current time on demand.
 */
#include "ui/dashboard/widgets/time_plot/analog_plot_follow.h"

#include "ui/dashboard/widgets/common/analog_plot_constants.h"

#include <algorithm>

namespace kelvara::ui {

namespace {
constexpr double RELOCK_MIN_WINDOW_S = 0.001;
}  // namespace

void AnalogFollow::begin(std::optional<double> window_seconds) {
    window_.reset();
    if (window_seconds && *window_seconds > 0.0)
        window_ = std::clamp(*window_seconds, MIN_ZOOM_SPAN_S, MAX_ZOOM_SPAN_S);
    following_ = true;
    auto_fit_y_ = true;
}

void AnalogFollow::relock(double shown_span) {
    window_ = std::max(RELOCK_MIN_WINDOW_S, shown_span);
    following_ = true;
}

// A set window may reach back before `earliest`; only the whole-run case is bounded by it.
std::pair<double, double> AnalogFollow::range_at(double now, double earliest) const {
    return {window_ ? now - *window_ : std::max(earliest, now - MAX_ZOOM_SPAN_S), now};
}

}  // namespace kelvara::ui
