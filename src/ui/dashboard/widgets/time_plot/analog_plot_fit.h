#pragma once
// Zoom to fit of the time plot: the view that frames the visible members'
// data, read from the data (live buffers or drawn review series), not from
// the decimated curves.
#include "ui/dashboard/widgets/time_plot/live_curve_points.h"

#include <optional>
#include <span>
#include <utility>

namespace kelvara::ui {

// A visible member's samples and how its values are drawn.
struct FitSeries {
    std::span<const double> times;
    std::span<const double> values;
    ValueTransform transform;
};

struct FitFrame {
    // The data window framed: the whole time extent, or its newest
    // MAX_ZOOM_SPAN_S when it is longer.
    double data_start = 0.0;
    double data_end = 0.0;
    // The view: the data window with a small margin (none when cut), and the
    // display values within it with a margin (a flat line widened by a tenth
    // of its value, or 1 at zero; -1..1 without finite values).
    std::pair<double, double> x;
    std::pair<double, double> y;
};

// Absent when no series holds data (or only NaN times).
std::optional<FitFrame> frame_to_fit(std::span<const FitSeries> series, bool log_axis);

}  // namespace kelvara::ui
