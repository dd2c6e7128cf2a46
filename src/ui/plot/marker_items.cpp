/*
 * Draws scatter points and vertical bars. Both items run data through to_view for the current log
 * mode and then through the ViewTransform to pixels, while bounds stops at view units. A value
 * with no place on a logarithmic axis becomes NaN on the way, so bounds, painting and hit tests
 * each pass over it instead of failing. Setters store first and then signal: new points, bars or
 * widths emit bounds_changed before changed, while pens, brushes and symbols emit only changed.
 */
#include "ui/plot/marker_items.h"

#include "ui/plot/symbols.h"

#include <QPainter>

#include <cmath>
#include <limits>

namespace kelvara::plot {
namespace {

// The range stays absent until the first finite value arrives, so data with nothing plottable
// reports no bounds rather than a false 0..0.
void widen(std::optional<Range>& r, double v) {
    if (!std::isfinite(v)) return;
    if (!r) r = Range{v, v};
    else r = Range{std::min(r->min, v), std::max(r->max, v)};
}

}  // namespace

ScatterItem::ScatterItem(QObject* parent) : PlotItem(parent) { pen_.setCosmetic(true); }

void ScatterItem::set_points(std::vector<ScatterPoint> points) {
    points_ = std::move(points);
    emit bounds_changed();
    emit changed();
}

void ScatterItem::assign_points(std::span<const ScatterPoint> points) {
    // assign keeps the vector's capacity for frequent updates. The span must not view this item's
    // own points, because assign may overwrite them while reading.
    points_.assign(points.begin(), points.end());
    emit bounds_changed();
    emit changed();
}

void ScatterItem::set_symbol(const QString& symbol, double size) {
    // An unknown symbol falls back to the circle "o". The bounds cover point centres only, so a
    // new size needs no bounds_changed.
    symbol_ = is_symbol(symbol) ? symbol : QStringLiteral("o");
    size_ = size;
    emit changed();
}

void ScatterItem::set_pen(const QPen& pen) {
    pen_ = pen;
    pen_.setCosmetic(true);
    emit changed();
}

void ScatterItem::set_brush(const QBrush& brush) {
    brush_ = brush;
    emit changed();
}

std::optional<Range> ScatterItem::bounds(Axis axis) const {
    const LogMode lm = log_mode();
    std::optional<Range> r;
    for (const auto& p : points_) widen(r, axis == Axis::X ? to_view(p.x, lm.x) : to_view(p.y, lm.y));
    return r;
}

std::vector<std::size_t> ScatterItem::points_at(QPointF px, const ViewTransform& t, double radius) const {
    const LogMode lm = log_mode();
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const QPointF p(t.map_x(to_view(points_[i].x, lm.x)), t.map_y(to_view(points_[i].y, lm.y)));
        // A NaN coordinate makes this comparison false, so points without a place on the axes are
        // not reported.
        if (std::hypot(p.x() - px.x(), p.y() - px.y()) <= radius) out.push_back(i);
    }
    return out;
}

void ScatterItem::paint(QPainter& painter, const ViewTransform& t) {
    const LogMode lm = log_mode();
    const QPainterPath path = symbol_path(symbol_, size_);
    // Grown by the symbol size, so a point centred just outside the view still shows the part that
    // reaches in.
    const QRectF area = t.rect.adjusted(-size_, -size_, size_, size_);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(brush_);
    for (const auto& pt : points_) {
        const QPointF p(t.map_x(to_view(pt.x, lm.x)), t.map_y(to_view(pt.y, lm.y)));
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !area.contains(p)) continue;
        if (pt.pen) {
            QPen pen = pen_;
            pen.setColor(*pt.pen);
            painter.setPen(pen);
        } else {
            painter.setPen(pen_);
        }
        painter.translate(p);
        painter.drawPath(path);
        painter.translate(-p);
    }
    painter.restore();
}

void ScatterItem::paint_swatch(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen_);
    painter.setBrush(brush_);
    painter.translate(10, 10);
    painter.drawPath(symbol_path(symbol_, std::min(size_, 10.0)));
    painter.restore();
}

BarItem::BarItem(QObject* parent) : PlotItem(parent) {}

void BarItem::set_bars(std::vector<double> x, std::vector<double> heights, double width, double baseline) {
    // Surplus entries of the longer vector are dropped: 5 x values with 3 heights give 3 bars.
    // widths_ is left as it was and still overrides the new common width by index.
    const std::size_t n = std::min(x.size(), heights.size());
    x.resize(n);
    heights.resize(n);
    x_ = std::move(x);
    h_ = std::move(heights);
    width_ = width;
    base_ = baseline;
    emit bounds_changed();
    emit changed();
}

void BarItem::set_widths(std::vector<double> widths) {
    widths_ = std::move(widths);
    emit bounds_changed();
    emit changed();
}

void BarItem::set_brush(const QBrush& brush) {
    brush_ = brush;
    emit changed();
}

void BarItem::set_pen(const QPen& pen) {
    pen_ = pen;
    pen_.setCosmetic(true);
    emit changed();
}

std::optional<Range> BarItem::bounds(Axis axis) const {
    const LogMode lm = log_mode();
    std::optional<Range> r;
    for (std::size_t i = 0; i < x_.size(); ++i) {
        if (axis == Axis::X) {
            // The edges are converted separately because a bar is not symmetric in decades: x 10
            // with width 10 spans 5..15, which is about 0.70..1.18 in view units.
            widen(r, to_view(x_[i] - width_at(i) / 2.0, lm.x));
            widen(r, to_view(x_[i] + width_at(i) / 2.0, lm.x));
        } else {
            widen(r, to_view(h_[i], lm.y));
            // The baseline belongs to the bounds so that bars show in full, but on a logarithmic
            // axis the usual 0 has no position.
            if (!lm.y) widen(r, base_);
        }
    }
    return r;
}

void BarItem::paint(QPainter& painter, const ViewTransform& t) {
    const LogMode lm = log_mode();
    painter.save();
    painter.setOpacity(painter.opacity() * opacity());
    painter.setPen(pen_);
    painter.setBrush(brush_);
    // On a logarithmic axis bars run to one pixel below the view, since no finite position stands
    // for zero.
    const double base_px = lm.y ? t.rect.bottom() + 1 : t.map_y(base_);
    for (std::size_t i = 0; i < x_.size(); ++i) {
        const double x0 = t.map_x(to_view(x_[i] - width_at(i) / 2.0, lm.x));
        const double x1 = t.map_x(to_view(x_[i] + width_at(i) / 2.0, lm.x));
        const double y = t.map_y(to_view(h_[i], lm.y));
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y)) continue;
        if (std::max(x0, x1) < t.rect.left() || std::min(x0, x1) > t.rect.right()) continue;
        // Normalized because a bar below the baseline would otherwise have a negative height.
        const QRectF bar = QRectF(QPointF(x0, std::clamp(y, -1e6, 1e6)), QPointF(x1, std::clamp(base_px, -1e6, 1e6)))
                               .normalized();
        painter.drawRect(bar);
    }
    painter.restore();
}

void BarItem::paint_swatch(QPainter& painter) const {
    painter.save();
    painter.setPen(pen_);
    painter.setBrush(brush_);
    painter.drawRect(QRectF(4, 4, 12, 12));
    painter.restore();
}

}  // namespace kelvara::plot
