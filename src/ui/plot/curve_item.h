#pragma once
// A curve: x/y arrays joined by straight segments (or a staircase), broken at
// non-finite values, with an optional marker at each point. Only the stretch
// inside the view is drawn, reduced per pixel column when it holds more
// points than the view has room for.
#include "ui/plot/plot_item.h"

#include <QBrush>
#include <QPen>

#include <memory>
#include <span>
#include <vector>

namespace kelvara::plot {

using SharedArray = std::shared_ptr<const std::vector<double>>;

class CurveItem : public PlotItem {
    Q_OBJECT
public:
    explicit CurveItem(QObject* parent = nullptr);

    void set_data(std::vector<double> x, std::vector<double> y);
    // Shares the arrays (they must not change while held).
    void set_data(SharedArray x, SharedArray y);
    void clear();
    std::span<const double> x_data() const;
    std::span<const double> y_data() const;
    const SharedArray& x_array() const { return x_; }
    const SharedArray& y_array() const { return y_; }

    const QPen& pen() const { return pen_; }
    void set_pen(const QPen& pen);
    // Marker symbol (see symbols.h), its size in pixels, outline and fill.
    void set_symbol(const QString& symbol, double size = 7.0);
    const QString& symbol() const { return symbol_; }
    double symbol_size() const { return symbol_size_; }
    void set_symbol_pen(const QPen& pen);
    void set_symbol_brush(const QBrush& brush);
    // Staircase drawing: each value holds until the next sample's time.
    void set_step_mode(bool step);
    bool step_mode() const { return step_; }
    // Peak-preserving reduction of dense stretches (on by default).
    void set_downsampling(bool peak);
    void set_antialias(bool on);

    std::optional<Range> bounds(Axis axis) const override;
    void paint(QPainter& painter, const ViewTransform& t) override;
    void paint_swatch(QPainter& painter) const override;
    void log_mode_changed() override;

    // The points as drawn for a view (visible stretch, reduced), in data
    // units; runs are separated by a NaN point.
    std::vector<QPointF> display_points(const ViewTransform& t) const;
    // Distance in pixels from a pixel to the drawn line (infinite when nothing is drawn).
    double pixel_distance(QPointF px, const ViewTransform& t) const;

private:
    void data_changed();
    void ensure_view_data() const;

    SharedArray x_;
    SharedArray y_;
    bool ascending_ = true;
    QPen pen_;
    QString symbol_;
    double symbol_size_ = 7.0;
    QPen symbol_pen_;
    QBrush symbol_brush_;
    bool step_ = false;
    bool peak_ = true;
    bool antialias_ = false;
    // Data in view units (decades on a log axis) and its bounds, made lazily.
    mutable SharedArray vx_;
    mutable SharedArray vy_;
    mutable std::optional<Range> bx_;
    mutable std::optional<Range> by_;
    mutable bool view_valid_ = false;
    std::vector<PixelRun> runs_;
};

}  // namespace kelvara::plot
