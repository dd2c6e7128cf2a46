/*
 * Draws and drags two kinds of marker: a line across the view at one value, and a band between two
 * values. Both store data values; painting and hit testing take them through to_view to the axis
 * scale and then to pixels, and dragging runs the same path backwards. A drag goes from drag_start
 * through drag_move to drag_end, and relies on what drag_start recorded. Moves pass through
 * set_pos or set_region, which emit only on a real change, while the finished signals come once
 * from drag_end.
 */
#include "ui/plot/line_items.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelvara::plot {

InfiniteLine::InfiniteLine(Orientation orientation, double pos, QObject* parent)
    : PlotItem(parent), orientation_(orientation), pos_(pos) {
    // A cosmetic pen keeps its width in pixels under any painter scaling; the pen setters apply it
    // again because they replace the whole pen.
    pen_.setCosmetic(true);
}

void InfiniteLine::set_pos(double pos) {
    // With limits 0 and 10, a request for 12 stores 10, and a repeat of it emits nothing. If the
    // limits contradict each other the upper one wins, as it is applied last.
    if (min_) pos = std::max(pos, *min_);
    if (max_) pos = std::min(pos, *max_);
    // NaN passes through both limits unchanged and is dropped here. The equality test also lets
    // two lines that follow each other's position_changed come to rest.
    if (pos == pos_ || std::isnan(pos)) return;
    pos_ = pos;
    emit position_changed(pos_);
    emit changed();
}

// The flag answers hit() and the accepted buttons tell the item's base, so both have to change
// together.
void InfiniteLine::set_movable(bool movable) {
    movable_ = movable;
    set_accepted_buttons(movable ? Qt::LeftButton : Qt::NoButton);
}

void InfiniteLine::set_bounds(std::optional<double> min, std::optional<double> max) {
    min_ = min;
    max_ = max;
}

void InfiniteLine::set_pen(const QPen& pen) {
    pen_ = pen;
    pen_.setCosmetic(true);
    emit changed();
}

void InfiniteLine::set_hover_pen(const QPen& pen) {
    hover_pen_ = pen;
    hover_pen_->setCosmetic(true);
    emit changed();
}

void InfiniteLine::set_label(const TextPlate& plate, double position) {
    label_ = plate;
    label_position_ = std::clamp(position, 0.0, 1.0);
    emit changed();
}

void InfiniteLine::set_label_fallback_anchor(std::optional<QPointF> anchor) {
    label_fallback_anchor_ = anchor;
    emit changed();
}

void InfiniteLine::clear_label() {
    label_.reset();
    emit changed();
}

// The result may be infinite or NaN when the value has no place on the axis. paint and
// placed_label test for that; in hit the comparison simply fails.
double InfiniteLine::pixel_pos(const ViewTransform& t) const {
    const LogMode lm = log_mode();
    return orientation_ == Orientation::Vertical ? t.map_x(to_view(pos_, lm.x)) : t.map_y(to_view(pos_, lm.y));
}

void InfiniteLine::paint(QPainter& painter, const ViewTransform& t) {
    const double p = pixel_pos(t);
    if (!std::isfinite(p)) return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity());
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The hover pen stays on during a drag even if the pointer leaves the line, as it can when a
    // limit holds the line back.
    painter.setPen((hovered_ || dragging_) && hover_pen_ ? *hover_pen_ : pen_);
    const QRectF& r = t.rect;
    if (orientation_ == Orientation::Vertical) painter.drawLine(QPointF(p, r.top()), QPointF(p, r.bottom()));
    else painter.drawLine(QPointF(r.left(), p), QPointF(r.right(), p));
    if (const auto placed = placed_label(t, painter.font())) draw_plate(painter, placed->first, placed->second);
    painter.restore();
}

std::optional<std::pair<TextPlate, QPointF>> InfiniteLine::placed_label(const ViewTransform& t,
                                                                         const QFont& font) const {
    const double p = pixel_pos(t);
    if (!label_ || !std::isfinite(p)) return std::nullopt;
    const QRectF& r = t.rect;
    // The position is a fraction from the bottom or from the left. Pixel y grows downwards, hence
    // the subtraction: 0.9 in a view from 0 to 200 gives y = 20.
    const QPointF at = orientation_ == Orientation::Vertical ? QPointF(p, r.bottom() - label_position_ * r.height())
                                                             : QPointF(r.left() + label_position_ * r.width(), p);
    TextPlate plate = *label_;
    if (label_fallback_anchor_) {
        const QRectF placed = plate_rect(plate, at, font);
        // Only the top and bottom are tested, and the fallback anchor is taken without a second
        // test. The plate's size depends on the font, so label_rect matches the drawing only when
        // given the painter's font.
        if (placed.top() < r.top() || placed.bottom() > r.bottom()) plate.anchor = *label_fallback_anchor_;
    }
    return std::make_pair(std::move(plate), at);
}

QRectF InfiniteLine::label_rect(const ViewTransform& t, const QFont& font) const {
    const auto placed = placed_label(t, font);
    return placed ? plate_rect(placed->first, placed->second, font) : QRectF();
}

void InfiniteLine::paint_swatch(QPainter& painter) const {
    painter.save();
    painter.setPen(pen_);
    // Swatch coordinates: y = 10 is the middle of the legend's stock 20 px square.
    painter.drawLine(QPointF(1, 10), QPointF(19, 10));
    painter.restore();
}

bool InfiniteLine::hit(QPointF px, const ViewTransform& t) const {
    if (!movable_) return false;
    const double p = pixel_pos(t);
    const double d = orientation_ == Orientation::Vertical ? px.x() - p : px.y() - p;
    return std::fabs(d) <= GRAB_PX;
}

void InfiniteLine::drag_start(QPointF px, const ViewTransform& t) {
    dragging_ = true;
    const double along = orientation_ == Orientation::Vertical ? px.x() : px.y();
    // Remembers how far from the line it was grabbed, so it doesn't jump to the pointer. Grabbed
    // at 103 with the line at 100, the offset is 3, and a pointer at 153 puts the line at 150.
    grab_offset_ = along - pixel_pos(t);
    emit changed();
}

void InfiniteLine::drag_move(QPointF px, const ViewTransform& t) {
    const LogMode lm = log_mode();
    // The offset is in pixels, so it is taken off before the way back to data units; set_pos then
    // applies the limits.
    if (orientation_ == Orientation::Vertical) set_pos(from_view(t.unmap_x(px.x() - grab_offset_), lm.x));
    else set_pos(from_view(t.unmap_y(px.y() - grab_offset_), lm.y));
}

void InfiniteLine::drag_end() {
    dragging_ = false;
    // Emitted at the end of every drag, even one that left the position as it was.
    emit position_change_finished(pos_);
    emit changed();
}

void InfiniteLine::set_hovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    emit hover_changed(hovered);
    emit changed();
}

// The edges are sorted here and in set_region, so lo_ is the lower value whichever order the
// caller gives.
RegionItem::RegionItem(Orientation orientation, double lo, double hi, QObject* parent)
    : PlotItem(parent), orientation_(orientation), lo_(std::min(lo, hi)), hi_(std::max(lo, hi)) {
    bound_pen_.setCosmetic(true);
}

void RegionItem::set_region(double lo, double hi) {
    if (lo > hi) std::swap(lo, hi);
    if (lo == lo_ && hi == hi_) return;
    lo_ = lo;
    hi_ = hi;
    emit region_changed(lo_, hi_);
    emit changed();
}

void RegionItem::set_brush(const QBrush& brush) {
    brush_ = brush;
    emit changed();
}

void RegionItem::set_bound_pen(const QPen& pen) {
    bound_pen_ = pen;
    bound_pen_.setCosmetic(true);
    emit changed();
}

void RegionItem::set_movable(bool movable) {
    movable_ = movable;
    set_accepted_buttons(movable ? Qt::LeftButton : Qt::NoButton);
}

void RegionItem::paint(QPainter& painter, const ViewTransform& t) {
    const LogMode lm = log_mode();
    const bool vertical = orientation_ == Orientation::Vertical;
    const double a = vertical ? t.map_x(to_view(lo_, lm.x)) : t.map_y(to_view(lo_, lm.y));
    const double b = vertical ? t.map_x(to_view(hi_, lm.x)) : t.map_y(to_view(hi_, lm.y));
    if (!std::isfinite(a) || !std::isfinite(b)) return;
    const QRectF& r = t.rect;
    // Data order and pixel order can differ, since y pixels grow downwards, so the edges are
    // sorted again in pixels. The clamp keeps coordinates manageable at deep zoom: an edge at -5e7
    // is drawn from -1e6, still far outside an ordinary view.
    const double lo = std::clamp(std::min(a, b), -1e6, 1e6);
    const double hi = std::clamp(std::max(a, b), -1e6, 1e6);
    const QRectF band = vertical ? QRectF(lo, r.top(), hi - lo, r.height()) : QRectF(r.left(), lo, r.width(), hi - lo);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity());
    painter.fillRect(band, brush_);
    painter.setPen(bound_pen_);
    if (vertical) {
        painter.drawLine(QPointF(lo, r.top()), QPointF(lo, r.bottom()));
        painter.drawLine(QPointF(hi, r.top()), QPointF(hi, r.bottom()));
    } else {
        painter.drawLine(QPointF(r.left(), lo), QPointF(r.right(), lo));
        painter.drawLine(QPointF(r.left(), hi), QPointF(r.right(), hi));
    }
    painter.restore();
}

void RegionItem::paint_swatch(QPainter& painter) const {
    painter.save();
    painter.fillRect(QRectF(2, 4, 16, 12), brush_);
    painter.setPen(bound_pen_);
    painter.drawLine(QPointF(2, 4), QPointF(18, 4));
    painter.drawLine(QPointF(2, 16), QPointF(18, 16));
    painter.restore();
}

bool RegionItem::hit(QPointF px, const ViewTransform& t) const {
    if (!movable_) return false;
    const LogMode lm = log_mode();
    const bool vertical = orientation_ == Orientation::Vertical;
    const double a = vertical ? t.map_x(to_view(lo_, lm.x)) : t.map_y(to_view(lo_, lm.y));
    const double b = vertical ? t.map_x(to_view(hi_, lm.x)) : t.map_y(to_view(hi_, lm.y));
    const double p = vertical ? px.x() : px.y();
    // The whole band can be grabbed, plus the grab distance beyond each edge, so a band too thin
    // to see well can still be caught.
    return p >= std::min(a, b) - InfiniteLine::GRAB_PX && p <= std::max(a, b) + InfiniteLine::GRAB_PX;
}

void RegionItem::drag_start(QPointF px, const ViewTransform& t) {
    const LogMode lm = log_mode();
    const bool vertical = orientation_ == Orientation::Vertical;
    const double a = vertical ? t.map_x(to_view(lo_, lm.x)) : t.map_y(to_view(lo_, lm.y));
    const double b = vertical ? t.map_x(to_view(hi_, lm.x)) : t.map_y(to_view(hi_, lm.y));
    const double p = vertical ? px.x() : px.y();
    // Part 1 is the lower edge, 2 the upper, 3 the body. The lower edge is tested first and so
    // wins when both are within reach.
    if (std::fabs(p - a) <= InfiniteLine::GRAB_PX) drag_part_ = 1;
    else if (std::fabs(p - b) <= InfiniteLine::GRAB_PX) drag_part_ = 2;
    else drag_part_ = 3;
    // The anchor is kept in axis units, before from_view, because drag_move adds its differences
    // on that scale.
    drag_anchor_ = vertical ? t.unmap_x(p) : t.unmap_y(p);
}

void RegionItem::drag_move(QPointF px, const ViewTransform& t) {
    const LogMode lm = log_mode();
    const bool vertical = orientation_ == Orientation::Vertical;
    const bool log = vertical ? lm.x : lm.y;
    const double v = vertical ? t.unmap_x(px.x()) : t.unmap_y(px.y());
    if (drag_part_ == 1) set_region(from_view(v, log), hi_);
    else if (drag_part_ == 2) set_region(lo_, from_view(v, log));
    else {
        const double d = v - drag_anchor_;
        drag_anchor_ = v;
        // Both edges shift by the same step on the axis scale, which keeps the band's width in
        // pixels; on a log axis that preserves their ratio. On a linear axis, moving the pointer
        // from 3 to 4 takes 2..5 to 3..6. The anchor advances with each move because the step is
        // already in the stored edges.
        set_region(from_view(to_view(lo_, log) + d, log), from_view(to_view(hi_, log) + d, log));
    }
}

void RegionItem::drag_end() {
    drag_part_ = 0;
    emit region_change_finished(lo_, hi_);
}

}  // namespace kelvara::plot
