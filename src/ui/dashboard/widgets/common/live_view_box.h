#pragma once
// The time plot's canvas: the stock view box with a wheel zoom that stops
// cleanly at the X span limits, and the signals the plot's navigation reads
// (a hand-made range change, plain left clicks and double clicks).
#include "ui/plot/view_box.h"

namespace kelvara::ui {

// The factor one wheel turn of `delta` (120 per notch) scales spans by.
double wheel_scale(double delta, double wheel_scale_factor);

// Whether a wheel zoom by `factor` moves an X range of [x0, x1] whose span
// must stay within [min_span, max_span]: false when the clamped target span
// is, to rounding, the span already shown (a wheel pushed against a limit).
bool wheel_moves_x(double x0, double x1, double factor, double min_span, double max_span);

class LiveViewBox : public plot::ViewBox {
    Q_OBJECT
public:
    // The wheel strength is STOCK_WHEEL_SCALE x the zoom factor (taken as at
    // least 0.1).
    explicit LiveViewBox(double zoom_factor, QWidget* parent = nullptr);

    void set_zoom_factor(double factor);
    void zoom_by_wheel(bool x, bool y, double delta, QPointF center_px) override;

signals:
    // Every wheel zoom and every mouse drag on the canvas or an axis.
    void interacted();
    // A plain left click / the second half of a left double click, in data
    // units and in view pixels.
    void left_clicked(QPointF data, QPointF px);
    void left_double_clicked(QPointF data, QPointF px);
};

}  // namespace kelvara::ui
