/*
 * Arranges a view box, its axes, a legend and a colour bar in one grid and passes plot settings on
 * to them. The view box fills the stretching centre cell, the axes surround it, and the colour bar
 * takes the column beyond the right axis. Items go to the view box, which owns and paints them,
 * while a named item also gets a legend row that goes when the item does. The view box must exist
 * before set_axis() runs, because every new axis is linked to it.
 */
#include "ui/plot/plot_widget.h"

#include "ui/plot/image_item.h"

#include <QGridLayout>
#include <QPalette>

namespace kelvara::plot {
namespace {

struct Cell {
    int row;
    int col;
};

// The view box sits at (1, 1), so each axis takes a cell that shares a side with it and the corner
// cells stay empty.
Cell cell_of(Edge e) {
    switch (e) {
        case Edge::Left: return {1, 0};
        case Edge::Right: return {1, 2};
        case Edge::Top: return {0, 1};
        case Edge::Bottom: return {2, 1};
    }
    return {2, 1};
}

}  // namespace

PlotWidget::PlotWidget(QWidget* parent, ViewBox* view, AxisItem* bottom, AxisItem* left) : QWidget(parent) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(2, 4, 8, 2);
    grid_->setSpacing(0);
    view_ = view != nullptr ? view : new ViewBox();
    grid_->addWidget(view_, 1, 1);
    grid_->setRowStretch(1, 1);
    grid_->setColumnStretch(1, 1);
    set_axis(Edge::Bottom, bottom != nullptr ? bottom : new AxisItem(Edge::Bottom));
    set_axis(Edge::Left, left != nullptr ? left : new AxisItem(Edge::Left));
    set_axis(Edge::Top, new AxisItem(Edge::Top));
    set_axis(Edge::Right, new AxisItem(Edge::Right));
    show_axis(Edge::Top, false);
    show_axis(Edge::Right, false);
}

// A replacement takes over the shown or hidden state of the old axis, and an empty slot counts as
// shown. isHidden() reports the axis's own flag, so the answer is right even while the plot itself
// is not on screen yet.
void PlotWidget::set_axis(Edge edge, AxisItem* axis) {
    auto& slot = axes_[static_cast<std::size_t>(edge)];
    const bool visible = slot == nullptr || !slot->isHidden();
    if (slot != nullptr) {
        grid_->removeWidget(slot);
        delete slot;
    }
    slot = axis;
    if (axis == nullptr) return;
    const Cell c = cell_of(edge);
    grid_->addWidget(axis, c.row, c.col);
    axis->link_to_view(view_);
    axis->setVisible(visible);
    // The view box keeps its own pointers to the bottom and left axes for painting the grid, so
    // they are handed over again after a replacement.
    view_->set_grid_axes(axes_[static_cast<std::size_t>(Edge::Bottom)], axes_[static_cast<std::size_t>(Edge::Left)]);
}

void PlotWidget::show_axis(Edge edge, bool show) {
    if (AxisItem* a = axis(edge)) a->setVisible(show);
}

void PlotWidget::add_item(PlotItem* item, bool ignore_bounds) {
    if (item == nullptr) return;
    view_->add_item(item, ignore_bounds);
    if (legend_ && !item->name().isEmpty()) legend_->add_item(legend_->make_sample(item), item->name());
    // an item deleted by its owner takes its legend rows along
    connect(item, &QObject::destroyed, this, [this](QObject* gone) {
        if (legend_) legend_->remove_item(static_cast<const void*>(gone));
    });
}

void PlotWidget::remove_item(PlotItem* item) {
    if (item == nullptr) return;
    if (legend_) legend_->remove_item(item);
    view_->remove_item(item);
}

// The name is set before add_item(), which reads it to decide on a legend row, and the data before
// it too, so the view fits its range once. The view box owns the returned curve.
CurveItem* PlotWidget::plot(std::vector<double> x, std::vector<double> y, const QPen& pen, const QString& name) {
    auto* curve = new CurveItem();
    curve->set_pen(pen);
    curve->set_name(name);
    curve->set_data(std::move(x), std::move(y));
    add_item(curve);
    return curve;
}

// Items added before this call get no rows here, since rows are made in add_item().
LegendItem* PlotWidget::set_legend(std::unique_ptr<LegendItem> legend) {
    delete legend_.data();
    legend_ = legend.release();
    if (legend_) legend_->setParent(this);
    view_->set_legend(legend_);
    return legend_;
}

void PlotWidget::set_log_mode(bool x, bool y) {
    view_->set_log_mode({x, y});
    for (Edge e : {Edge::Top, Edge::Bottom})
        if (axis(e)) axis(e)->set_log_mode(x);
    for (Edge e : {Edge::Left, Edge::Right})
        if (axis(e)) axis(e)->set_log_mode(y);
}

// The axes stand on the canvas's background too, so that their lines and
// labels, drawn in the theme's axis colour, read on it whatever the window's
// own colours are.
void PlotWidget::set_background(const QColor& color) {
    view_->set_background(color);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, color);
    setPalette(colors);
    setAutoFillBackground(true);
}

void PlotWidget::show_grid(bool visible, const QColor& color, int opacity_percent) {
    if (axis(Edge::Bottom)) axis(Edge::Bottom)->set_grid(visible, color, opacity_percent);
    if (axis(Edge::Left)) axis(Edge::Left)->set_grid(visible, color, opacity_percent);
}

void PlotWidget::set_axis_colors(const QColor& pen, const QColor& text) {
    for (AxisItem* a : axes_)
        if (a != nullptr) {
            a->set_pen_color(pen);
            a->set_text_color(text);
        }
    // Controls placed beside the axes (the value axis's corner button) write
    // in the axis text colour, on the plot's background.
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, text);
    colors.setColor(QPalette::ButtonText, text);
    setPalette(colors);
}

void PlotWidget::set_color_bar(ColorBar* bar) {
    if (color_bar_) {
        grid_->removeWidget(color_bar_);
        delete color_bar_.data();
    }
    color_bar_ = bar;
    if (bar != nullptr) grid_->addWidget(bar, 1, 3);
}

ColorBar* PlotWidget::color_bar() const { return color_bar_.data(); }

QRectF PlotWidget::view_rect() const { return QRectF(view_->geometry()); }

}  // namespace kelvara::plot
