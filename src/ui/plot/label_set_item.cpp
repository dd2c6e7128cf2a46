#include "ui/plot/label_set_item.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kelvara::plot {

void keep_apart(std::span<const QRectF> rects, std::span<const std::size_t> order, std::vector<std::size_t>& kept) {
    kept.clear();
    for (const std::size_t i : order) {
        if (i >= rects.size() || rects[i].isEmpty()) continue;
        const bool clear = std::none_of(kept.begin(), kept.end(),
                                        [&](std::size_t k) { return rects[k].intersects(rects[i]); });
        if (clear) kept.push_back(i);
    }
}

LabelSetItem::LabelSetItem(const TextPlate& style, QObject* parent) : PlotItem(parent), style_(style) {}

QRectF LabelSetItem::label_rect(std::size_t index, const ViewTransform& t, const QFontMetricsF& metrics) const {
    if (index >= labels_.size()) return {};
    const Label& label = labels_[index];
    const LogMode lm = log_mode();
    const QPointF at(t.map_x(to_view(label.pos.x(), lm.x)), t.map_y(to_view(label.pos.y(), lm.y)));
    if (label.text.isEmpty() || !std::isfinite(at.x()) || !std::isfinite(at.y())) return {};
    const QSizeF size(metrics.horizontalAdvance(label.text) + 2 * style_.padding,
                      metrics.height() + 2 * style_.padding);
    return {at.x() - style_.anchor.x() * size.width(), at.y() - style_.anchor.y() * size.height(), size.width(),
            size.height()};
}

double LabelSetItem::top_below_point(const QRectF& rect) const {
    // The point the plate is anchored to, and the plate mirrored below it.
    const double point_y = rect.top() + style_.anchor.y() * rect.height();
    return point_y + (style_.anchor.y() - 1.0) * rect.height();
}

void LabelSetItem::paint(QPainter& painter, const ViewTransform& t) {
    const QFontMetricsF metrics(painter.font());
    const QRectF keep = keep_out_ ? keep_out_(t.rect) : QRectF();
    rects_.resize(labels_.size());
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        QRectF& rect = rects_[i];
        rect = label_rect(i, t, metrics);
        if (rect.isEmpty()) continue;
        // A label outside the view neither shows nor makes room; one whose
        // point is in view does, even when its plate sticks out.
        const QPointF point(rect.left() + style_.anchor.x() * rect.width(),
                            rect.top() + style_.anchor.y() * rect.height());
        if (!t.rect.intersects(rect) && !t.rect.contains(point)) {
            rect = QRectF();
            continue;
        }
        // One at a side of the view is moved in to read whole.
        if (rect.width() < t.rect.width()) {
            if (rect.left() < t.rect.left()) rect.moveLeft(t.rect.left());
            if (rect.right() > t.rect.right()) rect.moveRight(t.rect.right());
        }
        // Cut off at the top (a peak at the top of the view): below its point.
        const double below = top_below_point(rect);
        if (rect.top() < t.rect.top()) rect.moveTop(below);
        if (!keep.isEmpty() && rect.intersects(keep)) rect.moveTop(std::max(keep.bottom() + 1.0, below));
        if (!t.rect.intersects(rect)) rect = QRectF();
    }
    order_.resize(labels_.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    // Highest rank first; equal ranks keep their listed order.
    std::sort(order_.begin(), order_.end(), [this](std::size_t a, std::size_t b) {
        return labels_[a].rank != labels_[b].rank ? labels_[a].rank > labels_[b].rank : a < b;
    });
    keep_apart(rects_, order_, drawn_);

    painter.save();
    painter.setOpacity(painter.opacity() * opacity());
    TextPlate plate = style_;
    for (const std::size_t i : drawn_) {
        const Label& label = labels_[i];
        plate.text = label.text;
        plate.color = label.color;
        // The rectangle already holds the anchor: draw from its top-left corner.
        plate.anchor = QPointF(0, 0);
        draw_plate(painter, plate, rects_[i].topLeft());
    }
    painter.restore();
}

}  // namespace kelvara::plot
