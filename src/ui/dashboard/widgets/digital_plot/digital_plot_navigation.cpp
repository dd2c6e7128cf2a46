/*
 * Turns pixels into times and back, and decides which time range the plot shows. The free
 * functions compute a new range from an old one and return nothing when there is nothing to
 * compute; DigitalTimeNavigator holds the current range and applies their results. Its changes of
 * range pass through set_range, which stores the value before calling on_range_.
 */
#include "ui/dashboard/widgets/digital_plot/digital_plot_navigation.h"

#include <algorithm>
#include <cmath>

#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"

namespace kelvara::ui {

double pixel_to_x(double px, const TimeRange& range, double left, double width) {
    // The negated test also catches a NaN width. With range 10 to 20, left 100 and width 200,
    // pixel 150 gives 12.5.
    if (!(width > 0)) return range.first;
    return range.first + (px - left) / width * (range.second - range.first);
}

std::optional<TimeRange> wheel_zoom_range(const TimeRange& range, double t_c, double delta, double zoom_factor) {
    const auto [x_min, x_max] = range;
    if (!(x_max > x_min) || delta == 0 || !std::isfinite(delta)) return std::nullopt;
    const double old_span = x_max - x_min;
    // With factor 1.2 a delta of 120 gives the exponent -18 and a scale of about 0.70, so 10 s
    // shrink to about 7 s.
    const double scale = std::pow(WHEEL_ZOOM_BASE, delta * WHEEL_SCALE_PER_NOTCH * zoom_factor);
    const double span = std::clamp(old_span * scale, MIN_ZOOM_SPAN_S, MAX_TIMELINE_SPAN_S);
    // The pointer's fraction of the old span places the new one, so the time under it holds still
    // even when the span was clamped.
    const double f = (t_c - x_min) / old_span;
    const double lo = t_c - f * span;
    return TimeRange{lo, lo + span};
}

std::optional<TimeRange> pan_range(const TimeRange& anchor, double anchor_px, double px, double width) {
    if (!(width > 0)) return std::nullopt;
    // The minus sign makes the content follow the pointer: 50 px to the right on a 500 px timeline
    // showing 0 to 10 gives -1 to 9.
    const double dt = -(px - anchor_px) * (anchor.second - anchor.first) / width;
    return TimeRange{anchor.first + dt, anchor.second + dt};
}

double TimelineMap::x_to_pixel(double t) const {
    const auto [x_min, x_max] = range;
    if (!(x_max > x_min) || width <= 0) return left;
    return left + (t - x_min) / (x_max - x_min) * width;
}

void TimelineMap::to_pixels(std::span<const double> times, std::vector<double>& xs) const {
    xs.resize(times.size());
    const auto [x_min, x_max] = range;
    if (!(x_max > x_min) || width <= 0) {
        std::fill(xs.begin(), xs.end(), left);
        return;
    }
    const double k = width / (x_max - x_min);
    for (std::size_t i = 0; i < times.size(); ++i) xs[i] = left + (times[i] - x_min) * k;
}

DigitalTimeNavigator::DigitalTimeNavigator(Extent extent, std::function<void(const TimeRange&)> on_range)
    : extent_(std::move(extent)), on_range_(std::move(on_range)) {}

void DigitalTimeNavigator::set_range(const TimeRange& range) {
    range_ = range;
    on_range_(range_);
}

void DigitalTimeNavigator::set_zoom_factor(double factor) { zoom_factor_ = std::max(0.1, factor); }

void DigitalTimeNavigator::follow() {
    const auto extent = extent_();
    if (!extent) return;
    const double newest = extent->second;
    const TimeRange wanted = window_ ? TimeRange{newest - *window_, newest} : TimeRange{extent->first, newest};
    // An unchanged range is not set again, so ticks without new samples do not call on_range_.
    if (wanted != range_) set_range(wanted);
}

void DigitalTimeNavigator::tick(bool reviewing) {
    if (following_ && !synchronized_ && !reviewing) follow();
}

void DigitalTimeNavigator::begin_follow(std::optional<double> window) {
    window_ = window && *window > 0 ? window : std::nullopt;
    following_ = true;
    // While linked, the request is just remembered; set_synchronized acts on it when the link
    // ends.
    if (!synchronized_) follow();
}

void DigitalTimeNavigator::resume_follow() {
    following_ = true;
    window_.reset();
}

bool DigitalTimeNavigator::set_synchronized(bool synchronized, bool reviewing) {
    if (synchronized == synchronized_) return false;
    synchronized_ = synchronized;
    if (!synchronized) {
        if (reviewing) {
            fit();
        } else if (following_) {
            follow();
        }
    }
    return true;
}

void DigitalTimeNavigator::fit() {
    if (const auto extent = extent_()) set_range(*extent);
}

void DigitalTimeNavigator::zoom_to_fit() {
    if (const auto extent = extent_()) choose(*extent);
}

void DigitalTimeNavigator::choose(const TimeRange& range) {
    following_ = false;
    window_.reset();
    set_range(range);
}

bool DigitalTimeNavigator::wheel(double t_c, double delta, double width) {
    if (width <= 0) return false;
    const auto zoomed = wheel_zoom_range(range_, t_c, delta, zoom_factor_);
    if (!zoomed) return false;
    // Live follow ends only once a zoom has resulted, so a delta of 0 leaves it running.
    following_ = false;
    set_range(*zoomed);
    return true;
}

void DigitalTimeNavigator::start_pan(double px) {
    pan_px_ = px;
    pan_range_ = range_;
}

void DigitalTimeNavigator::pan_to(double px, double width) {
    if (!pan_px_) return;
    // The shift starts from the range at the press, not the current one, so successive moves do
    // not add up.
    if (const auto panned = pan_range(pan_range_, *pan_px_, px, width)) {
        following_ = false;
        set_range(*panned);
    }
}

bool DigitalTimeNavigator::end_pan() {
    if (!pan_px_) return false;
    pan_px_.reset();
    return true;
}

}  // namespace kelvara::ui
