/*
 * Works out the view that shows a set of series: first their common time span, cut to the newest
 * MAX_ZOOM_SPAN_S if longer, then the extent of the values inside it, then the margins. Times must
 * ascend within each series, since its ends are taken as its earliest and latest times and the
 * window is found by binary search. If no series has samples, there is no frame.
 */
#include "ui/dashboard/widgets/time_plot/analog_plot_fit.h"

#include "ui/dashboard/widgets/common/analog_plot_constants.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace kelvara::ui {

namespace {

constexpr double FIT_X_MARGIN = 0.02;
constexpr double FIT_Y_MARGIN = 0.05;

// Lowest and highest finite display value of the samples timed within
// [lo, hi] (both ends inclusive), after the transform and, on a logarithmic
// axis, in decades with values not above zero left out.
void widen_extent(const FitSeries& s, double lo, double hi, bool log_axis, double& low, double& high) {
    // A time without a value, or a value without a time, is ignored.
    const std::size_t n = std::min(s.times.size(), s.values.size());
    const auto t = s.times.first(n);
    const auto first = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), lo) - t.begin());
    const auto last = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), hi) - t.begin());
    for (std::size_t i = first; i < last; ++i) {
        double v = s.transform(s.values[i]);
        if (log_axis) {
            // Written as a negation so that NaN is skipped too.
            if (!(v > 0.0)) continue;
            v = std::log10(v);
        }
        if (!std::isfinite(v)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
}

}  // namespace

std::optional<FitFrame> frame_to_fit(std::span<const FitSeries> series, bool log_axis) {
    double x_min = std::numeric_limits<double>::infinity();
    double x_max = -x_min;
    for (const FitSeries& s : series) {
        const std::size_t n = std::min(s.times.size(), s.values.size());
        if (n == 0) continue;
        x_min = std::min(x_min, s.times.front());
        x_max = std::max(x_max, s.times[n - 1]);
    }
    // With no samples the limits are still +infinity and -infinity, so the comparison fails.
    if (!(x_min <= x_max)) return std::nullopt;
    const bool cut = x_max - x_min > MAX_ZOOM_SPAN_S;
    const double left = cut ? x_max - MAX_ZOOM_SPAN_S : x_min;

    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const FitSeries& s : series) widen_extent(s, left, x_max, log_axis, low, high);
    if (low > high) {
        low = -1.0;
        high = 1.0;
    } else if (low == high) {
        // A flat line needs some height: 50 gets a pad of 5 and spans 45 to 55, which the margin
        // below widens to 44.5 to 55.5. Zero has no tenth to use, so it gets 1.
        const double pad = low == 0.0 ? 1.0 : std::abs(low) / 10.0;
        low -= pad;
        high += pad;
    }
    // A cut span already has the maximum length, and a margin would push it past that limit.
    const double x_pad = cut ? 0.0 : (x_max - left) * FIT_X_MARGIN;
    const double y_pad = (high - low) * FIT_Y_MARGIN;
    return FitFrame{left, x_max, {left - x_pad, x_max + x_pad}, {low - y_pad, high + y_pad}};
}

}  // namespace kelvara::ui
