/*
 * Turns the stock view box's mouse events into the signals of a live plot and filters its wheel
 * zoom. The constructor forwards manual range changes as interacted() and passes on clicks of the
 * left button only. A wheel turn becomes a scale factor, X is left out if its span limits allow no
 * change, and the rest is scaled and then reported.
 */
#include "ui/dashboard/widgets/common/live_view_box.h"

#include "ui/dashboard/widgets/common/analog_plot_constants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvara::ui {

namespace {
constexpr double MIN_ZOOM_FACTOR = 0.1;
}  // namespace

// The exponent makes turns multiply: a delta of 0 gives 1, and opposite turns cancel out.
double wheel_scale(double delta, double wheel_scale_factor) { return std::pow(1.02, delta * wheel_scale_factor); }

bool wheel_moves_x(double x0, double x1, double factor, double min_span, double max_span) {
    const double span = x1 - x0;
    // The inner max keeps the bounds in order, as std::clamp requires. With a range of 0 to 10, a
    // factor of 2 and a maximum span of 10, the target stays 10 and the result is false.
    const double target = std::clamp(span * factor, min_span, std::max(min_span, max_span));
    // The tolerance grows with the bounds, not just the span: a narrow window at a large time
    // value carries the rounding error of that large value.
    const double tolerance =
        32.0 * std::numeric_limits<double>::epsilon() * std::max({std::abs(x0), std::abs(x1), std::abs(span)});
    return std::abs(target - span) > tolerance;
}

LiveViewBox::LiveViewBox(double zoom_factor, QWidget* parent) : plot::ViewBox(parent) {
    set_zoom_factor(zoom_factor);
    connect(this, &plot::ViewBox::range_changed_manually, this, [this](bool, bool) { emit interacted(); });
    connect(this, &plot::ViewBox::clicked, this,
            [this](QPointF data, Qt::MouseButton button, Qt::KeyboardModifiers, QPointF px) {
                if (button == Qt::LeftButton) emit left_clicked(data, px);
            });
    connect(this, &plot::ViewBox::double_clicked, this,
            [this](QPointF data, Qt::MouseButton button, Qt::KeyboardModifiers, QPointF px) {
                if (button == Qt::LeftButton) emit left_double_clicked(data, px);
            });
}

void LiveViewBox::set_zoom_factor(double factor) {
    set_wheel_scale_factor(STOCK_WHEEL_SCALE * std::max(MIN_ZOOM_FACTOR, factor));
}

void LiveViewBox::zoom_by_wheel(bool x, bool y, double delta, QPointF center_px) {
    if ((!x && !y) || delta == 0) return;
    const double s = wheel_scale(delta, wheel_scale_factor());
    const plot::AxisLimits& lx = limits(plot::Axis::X);
    // Only X is dropped here, so a wheel turn over both axes still zooms Y when X is at its limit.
    if (x && !wheel_moves_x(x_range().min, x_range().max, s, lx.min_span, lx.max_span)) x = false;
    scale_axes(x, y, s, center_px);
    // Reported even when the limit left nothing to scale: the user still
    // took the view over.
    report_manual_change(x, y);
}

}  // namespace kelvara::ui
