#pragma once
// A plot: a view box framed by up to four axes, an optional legend drawn
// over the canvas and an optional colour bar at the right.
#include "ui/plot/axis_item.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/legend_item.h"
#include "ui/plot/view_box.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class QGridLayout;

namespace kelvara::plot {

class ColorBar;

class PlotWidget : public QWidget {
    Q_OBJECT
public:
    // Null arguments get stock pieces: a plain view box, a bottom and a left
    // axis (the top and right axes start hidden).
    explicit PlotWidget(QWidget* parent = nullptr, ViewBox* view = nullptr, AxisItem* bottom = nullptr,
                        AxisItem* left = nullptr);

    ViewBox* view_box() const { return view_; }
    AxisItem* axis(Edge edge) const { return axes_[static_cast<std::size_t>(edge)]; }
    // Replaces the axis on that edge (the old one is deleted).
    void set_axis(Edge edge, AxisItem* axis);
    void show_axis(Edge edge, bool show = true);

    // Adds an item to the view; a named item gets a legend row.
    void add_item(PlotItem* item, bool ignore_bounds = false);
    // Removes and deletes an item and its legend row.
    void remove_item(PlotItem* item);
    // A new curve with the data and pen, named for the legend.
    CurveItem* plot(std::vector<double> x, std::vector<double> y, const QPen& pen, const QString& name = {});

    // Installs the legend drawn over the canvas (owned by the plot).
    LegendItem* set_legend(std::unique_ptr<LegendItem> legend);
    LegendItem* legend() const { return legend_.data(); }

    void set_log_mode(bool x, bool y);
    LogMode log_mode() const { return view_->log_mode(); }
    void set_background(const QColor& color);
    // Grid of both axes: visibility, colour and opacity (percent).
    void show_grid(bool visible, const QColor& color, int opacity_percent);
    // Axis lines, tick marks and tick labels.
    void set_axis_colors(const QColor& pen, const QColor& text);

    void set_color_bar(ColorBar* bar);
    ColorBar* color_bar() const;

    // The view box's rectangle in this widget's coordinates.
    QRectF view_rect() const;

private:
    QGridLayout* grid_;
    ViewBox* view_;
    std::array<AxisItem*, 4> axes_{};
    QPointer<LegendItem> legend_;
    QPointer<ColorBar> color_bar_;
};

}  // namespace kelvara::plot
