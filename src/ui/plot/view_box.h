#pragma once
// The canvas of a plot: holds the items, the visible range of both axes and
// the mouse navigation (drag to pan, wheel to zoom about the pointer), with
// range limits, automatic ranging per axis and a clear split between ranges
// the user changed by hand and ranges set by the program.
#include "ui/plot/legend_item.h"
#include "ui/plot/plot_item.h"

#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <limits>
#include <memory>
#include <vector>

namespace kelvara::plot {

class AxisItem;


// Limits of one axis in view units: the range stays inside [min, max] and
// its span inside [min_span, max_span].
struct AxisLimits {
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    double min_span = 0.0;
    double max_span = std::numeric_limits<double>::infinity();
};

// Applies limits to a requested range: a zero-width request keeps `previous`
// span centred on it, the span is clamped about the centre, then the range is
// shifted inside the bounds.
Range constrain_range(Range requested, Range previous, const AxisLimits& limits);
// The range scaled by `factor` about `center` (view units).
Range scale_range(Range r, double factor, double center);

class ViewBox : public QWidget {
    Q_OBJECT
public:
    explicit ViewBox(QWidget* parent = nullptr);
    ~ViewBox() override;

    // Items: the view owns them (they become its children).
    void add_item(PlotItem* item, bool ignore_bounds = false);
    // Removes and deletes the item.
    void remove_item(PlotItem* item);
    // Removes the item and hands it back to the caller (unparented).
    PlotItem* take_item(PlotItem* item);
    const std::vector<PlotItem*>& items() const { return items_; }
    bool ignores_bounds(const PlotItem* item) const;

    Range x_range() const { return x_; }
    Range y_range() const { return y_; }
    Range range(Axis a) const { return a == Axis::X ? x_ : y_; }
    // Programmatic range changes (never reported as the user's); they turn
    // automatic ranging of that axis off. `padding` is a fraction of the span.
    void set_x_range(double min, double max, double padding = 0.0);
    void set_y_range(double min, double max, double padding = 0.0);
    void set_range(Axis a, double min, double max, double padding = 0.0);
    void set_limits(Axis a, const AxisLimits& limits);
    const AxisLimits& limits(Axis a) const { return limits_[idx(a)]; }

    void enable_auto_range(Axis a, bool enable = true);
    bool auto_range_enabled(Axis a) const { return auto_[idx(a)]; }
    // Fraction of the data span added on each side by automatic ranging.
    void set_auto_padding(double fraction) { padding_ = fraction; }
    // Fits the axes whose automatic ranging is on to the items' bounds now.
    void update_auto_range();
    // Fits both axes to the items' bounds once (automatic ranging unchanged).
    void auto_range(double padding = 0.02);
    // The bounds of the items that take part in automatic ranging.
    std::optional<Range> items_bounds(Axis a) const;

    void set_mouse_enabled(bool x, bool y);
    bool mouse_enabled(Axis a) const { return mouse_[idx(a)]; }
    // Wheel strength: one wheel notch (120) zooms by 1.02^(120 x factor).
    void set_wheel_scale_factor(double factor) { wheel_factor_ = factor; }
    double wheel_scale_factor() const { return wheel_factor_; }

    // Logarithmic axes: items and ranges are then in decades.
    void set_log_mode(LogMode mode);
    LogMode log_mode() const { return log_; }

    void set_background(const QColor& color);
    const QColor& background() const { return background_; }
    // Axes whose grid settings draw lines across the canvas.
    void set_grid_axes(AxisItem* x_axis, AxisItem* y_axis);
    void set_legend(LegendItem* legend);
    LegendItem* legend() const { return legend_; }

    ViewTransform transform() const;
    QPointF map_to_view(QPointF data) const;
    QPointF map_from_view(QPointF px) const;
    // Paints the whole canvas (background, grid, items, legend) into `rect`.
    void render_canvas(QPainter& painter, const QRectF& rect);

    // User gestures: scale about a point, or translate, on the given axes,
    // then report the change as the user's.
    void user_scale(bool x, bool y, double factor, QPointF center_px);
    // One wheel turn of `delta` (120 per notch) over the canvas (both axes)
    // or over one axis; derived views replace the zoom rule.
    virtual void zoom_by_wheel(bool x, bool y, double delta, QPointF center_px);
    void user_translate(bool x, bool y, QPointF delta_px);
    // Reports a range change made by the user's hand (emits range_changed_manually).
    void report_manual_change(bool x, bool y);
    // Rate of the relayed pointer moves (per second).
    static constexpr int MOUSE_RELAY_HZ = 60;

signals:
    void range_changed(kelvara::plot::Range x, kelvara::plot::Range y);
    void x_range_changed(double min, double max);
    void y_range_changed(double min, double max);
    // The user changed the range by hand on these axes.
    void range_changed_manually(bool x, bool y);
    // A press and release without a drag: data position in view units.
    void clicked(QPointF view_pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF px);
    void double_clicked(QPointF view_pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF px);
    // Pointer moves, at most MOUSE_RELAY_HZ a second, the latest position wins.
    void mouse_moved(QPointF px);
    void mouse_left();
    // A right click that no item took.
    void context_menu_requested(QPoint global_pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The wheel over the canvas: zoom_by_wheel on the mouse-enabled axes.
    void wheel_zoom(QWheelEvent* event);
    // Scales the axes about a pixel (automatic ranging off on those axes)
    // without reporting the change as the user's.
    void scale_axes(bool x, bool y, double factor, QPointF center_px);

private:
    static std::size_t idx(Axis a) { return a == Axis::X ? 0 : 1; }
    void apply(Range x, Range y, bool manual_x, bool manual_y);
    void on_item_bounds_changed();
    PlotItem* item_at(QPointF px) const;
    void flush_mouse_relay();

    std::vector<PlotItem*> items_;
    std::vector<PlotItem*> paint_order_;  // reused by every frame
    std::vector<const PlotItem*> ignored_;
    Range x_{0, 1};
    Range y_{0, 1};
    std::array<AxisLimits, 2> limits_{};
    std::array<bool, 2> auto_{true, true};
    std::array<bool, 2> mouse_{true, true};
    double padding_ = 0.02;
    double wheel_factor_ = -0.125;
    LogMode log_;
    QColor background_{Qt::black};
    QPointer<AxisItem> grid_x_;
    QPointer<AxisItem> grid_y_;
    QPointer<LegendItem> legend_;
    // Press state tracked here, not read from the event's button state.
    Qt::MouseButton pressed_ = Qt::NoButton;
    QPointF press_px_;
    QPointF last_px_;
    bool dragging_ = false;
    QPointer<PlotItem> drag_item_;
    QPointer<PlotItem> hover_item_;
    QTimer relay_timer_;
    QPointF relay_pos_;
    bool relay_pending_ = false;
    QElapsedTimer relay_clock_;
};

}  // namespace kelvara::plot
