#pragma once
// The histogram's canvas: the plotting layer's own pan and wheel zoom over a
// value axis, with a wheel strength taken from the user's preference. Left
// clicks and the context menu reach the instrument through the view's
// clicked and context_menu_requested signals.
#include "ui/plot/view_box.h"

namespace kelvara::ui {

class HistogramViewBox : public plot::ViewBox {
    Q_OBJECT
public:
    static constexpr double STOCK_WHEEL_SCALE = -0.125;
    static constexpr double MIN_ZOOM_FACTOR = 0.1;

    explicit HistogramViewBox(double zoom_factor, QWidget* parent = nullptr);
    // Wheel strength = stock scale x max(0.1, factor).
    void set_zoom_factor(double factor);
};

}  // namespace kelvara::ui
