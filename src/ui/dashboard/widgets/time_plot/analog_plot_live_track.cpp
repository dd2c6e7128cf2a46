/*
 * Keeps one member's samples in plot seconds and turns them into drawn points and value extents
 * for a window. Times from outside have t0 subtracted on the way in and added back by history, so
 * callers must pass the same t0 until the track is cleared. The decimation states describe the
 * buffered samples and are reset whenever samples are taken out.
 */
#include "ui/dashboard/widgets/time_plot/analog_plot_live_track.h"

#include "ui/plot/curve_item.h"

#include <algorithm>
#include <cstddef>

namespace kelvara::ui {

void AnalogLiveTrack::mark_break() {
    if (empty()) return;
    const double last = buffer_.arrays().first.back();
    if (breaks_.empty() || breaks_.back() != last) breaks_.push_back(last);
}

void AnalogLiveTrack::clear() {
    buffer_.clear();
    breaks_.clear();
    peaks_.reset();
    extremes_.reset();
}

ChannelHistory AnalogLiveTrack::history(double t0) const {
    const auto [t, v] = buffer_.arrays();
    std::vector<double> times(t.size());
    std::transform(t.begin(), t.end(), times.begin(), [t0](double x) { return x + t0; });
    ChannelHistory h;
    h.timestamps = make_shared_array(std::move(times));
    h.values = make_shared_array(std::vector<double>(v.begin(), v.end()));
    h.break_times.reserve(breaks_.size());
    for (double b : breaks_) h.break_times.push_back(b + t0);
    return h;
}

void AnalogLiveTrack::take_breaks(const std::vector<double>& break_times, double t0) {
    breaks_.clear();
    for (double b : break_times) breaks_.push_back(b - t0);
}

void AnalogLiveTrack::replace_from(std::span<const double> times, std::span<const double> values, double t0) {
    const double first_new = times.front() - t0;
    const auto [t, v] = buffer_.arrays();
    const auto cut = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), first_new) - t.begin());
    // Copied because t and v view the buffer that is cleared next. With samples at 1, 2, 3, 4 and
    // first_new 3, cut is 2 and the samples at 1 and 2 are kept.
    const std::vector<double> keep_t(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::vector<double> keep_v(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(cut));
    buffer_.clear();
    buffer_.extend(keep_t, keep_v);
    buffer_.extend(times, values, t0);
    // A break exactly at first_new goes too, since the sample it followed has been replaced.
    std::erase_if(breaks_, [first_new](double b) { return b >= first_new; });
    peaks_.reset();
    extremes_.reset();
}

void AnalogLiveTrack::draw(plot::CurveItem& curve, double x_min, double x_max, ValueTransform transform) {
    auto& x = point_x_[point_pair_];
    auto& y = point_y_[point_pair_];
    // A count above one means the curve or another holder still reads this array, so a fresh one
    // is made rather than changing its points.
    if (!x || x.use_count() > 1) x = std::make_shared<std::vector<double>>();
    if (!y || y.use_count() > 1) y = std::make_shared<std::vector<double>>();
    draw_window(buffer_, peaks_, x_min, x_max, transform, breaks_, *x, *y, point_indices_);
    if (x->empty()) {
        curve.clear();
        return;
    }
    curve.set_data(x, y);
    // Switched only after a hand-over; an empty window gave the curve nothing, so the same pair is
    // used again.
    point_pair_ = 1 - point_pair_;
}

std::optional<std::pair<double, double>> AnalogLiveTrack::value_extent(double x_min, double x_max,
                                                                       ValueTransform transform, bool log_axis) {
    return window_value_extent(buffer_, extremes_, x_min, x_max, transform, log_axis);
}

}  // namespace kelvara::ui
