/*
 * Passes the zoom preference to the plotting layer, floored so that a zero or negative factor
 * cannot stop or reverse the wheel.
 */
#include "ui/dashboard/widgets/histogram/histogram_view_box.h"

#include <algorithm>

namespace kelvara::ui {

HistogramViewBox::HistogramViewBox(double zoom_factor, QWidget* parent) : plot::ViewBox(parent) {
    set_zoom_factor(zoom_factor);
}

void HistogramViewBox::set_zoom_factor(double factor) {
    set_wheel_scale_factor(STOCK_WHEEL_SCALE * std::max(MIN_ZOOM_FACTOR, factor));
}

}  // namespace kelvara::ui
