// Zoom to fit: frames all visible data of the time plot on both axes, read
// from the data (live buffers, or the drawn review series), not from the
// decimated curves.
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/analog_plot_member.h"
#include "ui/plot/curve_item.h"
#include "ui/dashboard/widgets/live_view_box.h"
#include "ui/plot/view_box.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvara::ui {

namespace {

constexpr double FIT_X_MARGIN = 0.02;
constexpr double FIT_Y_MARGIN = 0.05;

std::span<const double> span_of(const Samples& a) {
    return a ? std::span<const double>(a->data(), a->size()) : std::span<const double>();
}

// Lowest and highest finite display value of the samples timed within
// [lo, hi] (both ends inclusive), after the transform and, on a logarithmic
// axis, in decades with values not above zero left out.
void widen_extent(std::span<const double> times, std::span<const double> values, double lo, double hi,
                  ValueTransform transform, bool log_axis, double& low, double& high) {
    const std::size_t n = std::min(times.size(), values.size());
    const auto t = times.first(n);
    const auto first = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), lo) - t.begin());
    const auto last = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), hi) - t.begin());
    for (std::size_t i = first; i < last; ++i) {
        double v = transform(values[i]);
        if (log_axis) {
            if (!(v > 0.0)) continue;
            v = std::log10(v);
        }
        if (!std::isfinite(v)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
}

}  // namespace

std::pair<std::span<const double>, std::span<const double>> AnalogPlotWidget::fit_series(const Member& m) const {
    if (m.drawn) return {span_of(m.drawn->times), span_of(m.drawn->values)};
    return m.buffer.arrays();
}

void AnalogPlotWidget::zoom_to_fit() {
    double x_min = std::numeric_limits<double>::infinity();
    double x_max = -x_min;
    for (const auto& m : members_) {
        if (!m->curve->is_visible()) continue;
        const auto [t, v] = fit_series(*m);
        const std::size_t n = std::min(t.size(), v.size());
        if (n == 0) continue;
        x_min = std::min(x_min, t.front());
        x_max = std::max(x_max, t[n - 1]);
    }
    if (!(x_min <= x_max)) return;  // nothing visible holds data (or only NaN times)
    following_ = false;
    follow_window_.reset();
    const bool cut = x_max - x_min > MAX_ZOOM_SPAN_S;
    const double left = cut ? x_max - MAX_ZOOM_SPAN_S : x_min;

    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const auto& m : members_) {
        if (!m->curve->is_visible()) continue;
        const auto [t, v] = fit_series(*m);
        widen_extent(t, v, left, x_max, m->transform(), log_y_, low, high);
    }
    if (low > high) {
        low = -1.0;
        high = 1.0;
    } else if (low == high) {
        const double pad = low == 0.0 ? 1.0 : std::abs(low) / 10.0;
        low -= pad;
        high += pad;
    }
    if (!review_) {
        for (auto& m : members_) draw_member(*m, left, x_max);
    }
    view_box()->enable_auto_range(plot::Axis::X, false);
    view_box()->enable_auto_range(plot::Axis::Y, false);
    const double x_pad = cut ? 0.0 : (x_max - left) * FIT_X_MARGIN;
    const double y_pad = (high - low) * FIT_Y_MARGIN;
    view_box()->set_x_range(left - x_pad, x_max + x_pad, 0.0);
    view_box()->set_y_range(low - y_pad, high + y_pad, 0.0);
}

}  // namespace kelvara::ui
