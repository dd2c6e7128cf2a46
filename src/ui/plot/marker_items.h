#pragma once
// Scatter points with a symbol each, and bars.
#include "ui/plot/plot_item.h"

#include <QBrush>
#include <QPen>

#include <optional>
#include <span>
#include <vector>

namespace kelvara::plot {

struct ScatterPoint {
    double x = 0.0;
    double y = 0.0;
    // Outline of this point (the item's pen when absent).
    std::optional<QColor> pen;
};

class ScatterItem : public PlotItem {
    Q_OBJECT
public:
    explicit ScatterItem(QObject* parent = nullptr);
    void set_points(std::vector<ScatterPoint> points);
    // Replaces the points with copies of `points`, reusing the storage.
    void assign_points(std::span<const ScatterPoint> points);
    void clear() { set_points({}); }
    const std::vector<ScatterPoint>& points() const { return points_; }
    void set_symbol(const QString& symbol, double size);
    void set_pen(const QPen& pen);
    void set_brush(const QBrush& brush);
    // Indexes of the points within `radius` pixels of `px`.
    std::vector<std::size_t> points_at(QPointF px, const ViewTransform& t, double radius) const;

    std::optional<Range> bounds(Axis axis) const override;
    void paint(QPainter& painter, const ViewTransform& t) override;
    void paint_swatch(QPainter& painter) const override;

private:
    std::vector<ScatterPoint> points_;
    QString symbol_ = QStringLiteral("o");
    double size_ = 7.0;
    QPen pen_{QColor(200, 200, 200), 1};
    QBrush brush_{Qt::NoBrush};
};

// Vertical bars centred on x values, from a baseline to their heights.
class BarItem : public PlotItem {
    Q_OBJECT
public:
    explicit BarItem(QObject* parent = nullptr);
    // One width for every bar, or one per bar.
    void set_bars(std::vector<double> x, std::vector<double> heights, double width, double baseline = 0.0);
    void set_widths(std::vector<double> widths);
    void set_brush(const QBrush& brush);
    void set_pen(const QPen& pen);
    std::size_t count() const { return x_.size(); }

    std::optional<Range> bounds(Axis axis) const override;
    void paint(QPainter& painter, const ViewTransform& t) override;
    void paint_swatch(QPainter& painter) const override;

private:
    double width_at(std::size_t i) const { return i < widths_.size() ? widths_[i] : width_; }

    std::vector<double> x_;
    std::vector<double> h_;
    std::vector<double> widths_;
    double width_ = 1.0;
    double base_ = 0.0;
    QBrush brush_{QColor(100, 150, 220)};
    QPen pen_{Qt::NoPen};
};

}  // namespace kelvara::plot
