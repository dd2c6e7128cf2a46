/*
 * Keeps the visible range of a plot, paints the items in it and turns mouse input into pans,
 * zooms, hovers and clicks. Range changes end in apply(), which limits and stores them and emits
 * range signals when a value really changed. Item bounds drive the axes whose auto flag is on, and
 * setting, panning or scaling an axis turns its flag off. Hit tests, zoom centres and click
 * positions use transform(), built afresh from the current ranges and widget size.
 */
#include "ui/plot/view_box.h"

#include "ui/plot/axis_item.h"
#include "ui/plot/legend_item.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kelvara::plot {
namespace {

// A press and release that stay closer together than this still count as a click.
constexpr double DRAG_THRESHOLD_PX = 3.0;

}  // namespace

// Moves a range back inside the limits instead of cutting it, so the zoom level survives: with
// limits 0..10 and no tighter span limit, -2..3 becomes 0..5. A non-finite end rejects the request
// and keeps the previous range.
Range constrain_range(Range r, Range previous, const AxisLimits& lim) {
    if (!std::isfinite(r.min) || !std::isfinite(r.max)) return previous;
    if (r.min > r.max) std::swap(r.min, r.max);
    double span = r.max - r.min;
    double center = (r.min + r.max) / 2.0;
    if (span == 0.0) {
        // An empty request becomes a move to that value at the old zoom: 4..4 after 0..2 gives
        // 3..5.
        span = previous.span() > 0 ? previous.span() : 1.0;
        center = r.min;
    }
    // std::clamp needs its lower bound not above the upper one, so min_span wins if the two are
    // crossed.
    span = std::clamp(span, lim.min_span, std::max(lim.min_span, lim.max_span));
    const double bounded = lim.max - lim.min;
    // Once the span fits between finite limits, moving the range to one limit cannot push it past
    // the other. This also puts the limits above min_span.
    if (std::isfinite(bounded) && span > bounded) span = bounded;
    Range out{center - span / 2.0, center + span / 2.0};
    if (out.min < lim.min) out = {lim.min, lim.min + span};
    if (out.max > lim.max) out = {lim.max - span, lim.max};
    return out;
}

// The centre keeps its relative place, and a factor below 1 zooms in: 0..10 with factor 0.5 around
// 2 gives 1..6, with 2 still a fifth of the way along.
Range scale_range(Range r, double factor, double center) {
    return {center + (r.min - center) * factor, center + (r.max - center) * factor};
}

ViewBox::ViewBox(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends moves only while a button is held, and hovering and mouse_moved
    // would stop.
    setMouseTracking(true);
    // Qt then skips erasing the background, which holds because render_canvas() fills the whole
    // rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(20, 20);
    relay_timer_.setSingleShot(true);
    connect(&relay_timer_, &QTimer::timeout, this, &ViewBox::flush_mouse_relay);
    relay_clock_.start();
}

ViewBox::~ViewBox() {
    // items go first, while the lists they report their deletion to still exist
    const std::vector<PlotItem*> items = std::move(items_);
    items_.clear();
    ignored_.clear();
    for (PlotItem* item : items) {
        // Otherwise each deletion would run the destroyed handler on a box that is being torn
        // down.
        disconnect(item, nullptr, this, nullptr);
        delete item;
    }
}

// Takes ownership through the QObject parent. Null and an item already in the box are ignored, so
// its signals are not connected twice.
void ViewBox::add_item(PlotItem* item, bool ignore_bounds) {
    if (item == nullptr || std::find(items_.begin(), items_.end(), item) != items_.end()) return;
    item->setParent(this);
    items_.push_back(item);
    if (ignore_bounds) ignored_.push_back(item);
    connect(item, &PlotItem::changed, this, qOverload<>(&QWidget::update));
    connect(item, &PlotItem::bounds_changed, this, &ViewBox::on_item_bounds_changed);
    connect(item, &QObject::destroyed, this, [this](QObject* o) {
        // Only addresses are compared, as the object is no longer a PlotItem by the time this
        // runs.
        std::erase_if(items_, [o](PlotItem* p) { return static_cast<QObject*>(p) == o; });
        std::erase_if(ignored_, [o](const PlotItem* p) { return static_cast<const QObject*>(p) == o; });
        update_auto_range();
        update();
    });
    // The item learns the log mode before its bounds are read, because those bounds feed ranges
    // held in view units.
    item->log_mode_changed();
    if (!ignore_bounds) on_item_bounds_changed();
    update();
}

// Hands ownership back to the caller. The signals are cut, so deleting the item later does not
// reach this box; an item that is not here gives null, which makes remove_item() a no-op.
PlotItem* ViewBox::take_item(PlotItem* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return nullptr;
    items_.erase(it);
    std::erase(ignored_, item);
    disconnect(item, nullptr, this, nullptr);
    item->setParent(nullptr);
    if (legend_) legend_->remove_item(item);
    on_item_bounds_changed();
    update();
    return item;
}

void ViewBox::remove_item(PlotItem* item) { delete take_item(item); }

bool ViewBox::ignores_bounds(const PlotItem* item) const {
    return std::find(ignored_.begin(), ignored_.end(), item) != ignored_.end();
}

// The padding is a fraction of the span on each side: 0..10 with 0.05 asks for -0.5..10.5. The
// auto flag is cleared first, so an item that changes its bounds in answer to the range signals
// cannot pull this axis back.
void ViewBox::set_range(Axis a, double min, double max, double padding) {
    const double pad = (max - min) * padding;
    auto_[idx(a)] = false;
    if (a == Axis::X) apply({min - pad, max + pad}, y_, false, false);
    else apply(x_, {min - pad, max + pad}, false, false);
}

void ViewBox::set_x_range(double min, double max, double padding) { set_range(Axis::X, min, max, padding); }
void ViewBox::set_y_range(double min, double max, double padding) { set_range(Axis::Y, min, max, padding); }

void ViewBox::set_limits(Axis a, const AxisLimits& limits) {
    limits_[idx(a)] = limits;
    // Applying the current ranges again makes the new limits take effect at once.
    apply(x_, y_, false, false);
}

void ViewBox::enable_auto_range(Axis a, bool enable) {
    auto_[idx(a)] = enable;
    if (enable) update_auto_range();
}

// Joins the bounds of visible items that are not marked as ignored; absent when none of them has
// bounds.
std::optional<Range> ViewBox::items_bounds(Axis a) const {
    std::optional<Range> out;
    for (const PlotItem* item : items_) {
        if (!item->is_visible() || ignores_bounds(item)) continue;
        const auto b = item->bounds(a);
        if (!b) continue;
        if (!out) out = b;
        else out = Range{std::min(out->min, b->min), std::max(out->max, b->max)};
    }
    return out;
}

void ViewBox::update_auto_range() {
    if (!auto_[0] && !auto_[1]) return;
    // An axis that is not automatic, or has no bounds to fit, goes through with its current range.
    // Both axes then share one apply() and so one range_changed.
    Range nx = x_;
    Range ny = y_;
    for (Axis a : {Axis::X, Axis::Y}) {
        if (!auto_[idx(a)]) continue;
        const auto b = items_bounds(a);
        if (!b) continue;
        Range r = *b;
        // A single value needs some width to be shown: 5..5 becomes 4.5..5.5, to which the padding
        // is added.
        if (r.span() == 0.0) r = {r.min - 0.5, r.max + 0.5};
        const double pad = r.span() * padding_;
        (a == Axis::X ? nx : ny) = Range{r.min - pad, r.max + pad};
    }
    apply(nx, ny, false, false);
}

// Fits both axes once with the given padding, then puts the auto flags and the stored padding
// back, so later bounds changes behave as before.
void ViewBox::auto_range(double padding) {
    const double saved = padding_;
    const auto saved_auto = auto_;
    padding_ = padding;
    auto_ = {true, true};
    update_auto_range();
    auto_ = saved_auto;
    padding_ = saved;
}

void ViewBox::on_item_bounds_changed() { update_auto_range(); }

// Both ranges are stored before the first signal, so a listener never sees a new x beside an old
// y. A manual change is reported even if the limits left the ranges as they were.
void ViewBox::apply(Range x, Range y, bool manual_x, bool manual_y) {
    const Range nx = constrain_range(x, x_, limits_[0]);
    const Range ny = constrain_range(y, y_, limits_[1]);
    const bool cx = !(nx == x_);
    const bool cy = !(ny == y_);
    x_ = nx;
    y_ = ny;
    if (cx || cy) {
        update();
        emit range_changed(x_, y_);
        if (cx) emit x_range_changed(x_.min, x_.max);
        if (cy) emit y_range_changed(y_.min, y_.max);
    }
    if (manual_x || manual_y) report_manual_change(manual_x, manual_y);
}

void ViewBox::report_manual_change(bool x, bool y) { emit range_changed_manually(x, y); }

void ViewBox::set_mouse_enabled(bool x, bool y) { mouse_ = {x, y}; }

void ViewBox::set_log_mode(LogMode mode) {
    if (mode == log_) return;
    log_ = mode;
    // The items switch first, because the auto range that follows reads their bounds in the new
    // mode.
    for (PlotItem* item : items_) item->log_mode_changed();
    update_auto_range();
    update();
}

void ViewBox::set_background(const QColor& color) {
    background_ = color;
    update();
}

void ViewBox::set_grid_axes(AxisItem* x_axis, AxisItem* y_axis) {
    grid_x_ = x_axis;
    grid_y_ = y_axis;
    update();
}

void ViewBox::set_legend(LegendItem* legend) {
    legend_ = legend;
    if (legend != nullptr) connect(legend, &LegendItem::changed, this, qOverload<>(&QWidget::update));
    update();
}

ViewTransform ViewBox::transform() const { return {x_, y_, QRectF(rect())}; }
QPointF ViewBox::map_to_view(QPointF data) const { return transform().map(data); }
QPointF ViewBox::map_from_view(QPointF px) const { return transform().unmap(px); }

// The mapping is built from the given rectangle rather than the widget's, so the scene scales to
// whatever area the caller paints on.
void ViewBox::render_canvas(QPainter& painter, const QRectF& rect) {
    const ViewTransform t{x_, y_, rect};
    painter.fillRect(rect, background_);
    // Without a clip of its own the painter's settings are put back by hand
    // (save() takes a fresh state from the heap every frame).
    const bool clipped = painter.hasClipping();
    const bool antialias = painter.testRenderHint(QPainter::Antialiasing);
    const QPen pen = painter.pen();
    const QBrush brush = painter.brush();
    const qreal opacity = painter.opacity();
    const QTransform transform = painter.transform();
    // setClipRect() replaces the caller's clip, and restore() is what brings it back.
    if (clipped) painter.save();
    painter.setClipRect(rect);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (grid_x_) grid_x_->paint_grid(painter, t);
    if (grid_y_) grid_y_->paint_grid(painter, t);
    auto& order = paint_order_;
    order.clear();
    for (PlotItem* item : items_)
        if (item->is_visible()) order.push_back(item);
    // By z, items of equal z in the order added (an insertion sort: a stable
    // sort takes a buffer from the heap, and there are only a few items).
    for (std::size_t i = 1; i < order.size(); ++i) {
        PlotItem* item = order[i];
        std::size_t j = i;
        // The strict comparison stops at an equal z: a(1), b(0), c(1) ends as b, a, c.
        for (; j > 0 && item->z() < order[j - 1]->z(); --j) order[j] = order[j - 1];
        order[j] = item;
    }
    for (PlotItem* item : order) item->paint(painter, t);
    if (clipped) {
        painter.restore();
    } else {
        painter.setClipping(false);
        painter.setRenderHint(QPainter::Antialiasing, antialias);
        painter.setPen(pen);
        painter.setBrush(brush);
        painter.setOpacity(opacity);
        painter.setTransform(transform);
    }
    // The legend comes last, over all items and with the painter's settings restored.
    if (legend_) legend_->paint(painter, rect);
}

void ViewBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render_canvas(painter, QRectF(rect()));
}

void ViewBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

// The view point under center_px stays in place unless the limits shift the range. No manual
// change is reported here; user_scale() adds that.
void ViewBox::scale_axes(bool x, bool y, double factor, QPointF center_px) {
    if (!x && !y) return;
    const QPointF c = map_from_view(center_px);
    apply(x ? scale_range(x_, factor, c.x()) : x_, y ? scale_range(y_, factor, c.y()) : y_, false, false);
    if (x) auto_[0] = false;
    if (y) auto_[1] = false;
}

void ViewBox::user_scale(bool x, bool y, double factor, QPointF center_px) {
    scale_axes(x, y, factor, center_px);
    report_manual_change(x, y);
}

void ViewBox::zoom_by_wheel(bool x, bool y, double delta, QPointF center_px) {
    if ((!x && !y) || delta == 0) return;
    // With powers, opposite wheel steps cancel: an exponent of 10 scales by about 1.219 and -10 by
    // about 0.820.
    user_scale(x, y, std::pow(1.02, delta * wheel_factor_), center_px);
}

// The content follows the pointer. At 100 pixels per unit, 50 pixels to the right lower the x
// range by 0.5, while 50 pixels down raise the y range by 0.5, as view y grows upwards. A scale of
// 0 is skipped to avoid dividing by it.
void ViewBox::user_translate(bool x, bool y, QPointF delta_px) {
    const ViewTransform t = transform();
    Range nx = x_;
    Range ny = y_;
    if (x && t.scale_x() != 0) {
        const double d = -delta_px.x() / t.scale_x();
        nx = {x_.min + d, x_.max + d};
        auto_[0] = false;
    }
    if (y && t.scale_y() != 0) {
        const double d = delta_px.y() / t.scale_y();
        ny = {y_.min + d, y_.max + d};
        auto_[1] = false;
    }
    apply(nx, ny, false, false);
    report_manual_change(x, y);
}

PlotItem* ViewBox::item_at(QPointF px) const {
    const ViewTransform t = transform();
    PlotItem* best = nullptr;
    for (PlotItem* item : items_) {
        if (!item->is_visible() || item->accepted_buttons() == Qt::NoButton) continue;
        if (!item->hit(px, t)) continue;
        // Among equal z the later item wins, which is the one painted on top.
        if (best == nullptr || item->z() >= best->z()) best = item;
    }
    return best;
}

void ViewBox::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button();
    press_px_ = last_px_ = event->position();
    dragging_ = false;
    drag_item_ = nullptr;
    // Only the topmost hit is asked: if it does not take this button, the press goes to the box
    // and not to an item below.
    if (PlotItem* item = item_at(event->position()); item != nullptr && (item->accepted_buttons() & event->button())) {
        drag_item_ = item;
        item->drag_start(event->position(), transform());
    }
    event->accept();
}

void ViewBox::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    if (pressed_ != Qt::NoButton) {
        // last_px_ stays at the press point until the drag begins, so the first step includes the
        // distance covered before the threshold.
        if (!dragging_ && QLineF(pos, press_px_).length() >= DRAG_THRESHOLD_PX) dragging_ = true;
        if (dragging_) {
            if (drag_item_) drag_item_->drag_move(pos, transform());
            else if (pressed_ == Qt::LeftButton) user_translate(mouse_[0], mouse_[1], pos - last_px_);
            else if (pressed_ == Qt::RightButton) {
                const QPointF d = pos - last_px_;
                // Each pixel changes the span by about 1%: 10 to the right scale x by about 0.905
                // (zoom in), 10 down scale y by about 1.105 (zoom out). The press point is the
                // centre.
                const double fx = std::pow(1.01, -d.x());
                const double fy = std::pow(1.01, d.y());
                const QPointF c = map_from_view(press_px_);
                apply(mouse_[0] ? scale_range(x_, fx, c.x()) : x_, mouse_[1] ? scale_range(y_, fy, c.y()) : y_, false,
                      false);
                if (mouse_[0]) auto_[0] = false;
                if (mouse_[1]) auto_[1] = false;
                report_manual_change(mouse_[0], mouse_[1]);
            }
            last_px_ = pos;
        }
    } else {
        PlotItem* hovered = item_at(pos);
        if (hovered != hover_item_) {
            if (hover_item_) hover_item_->set_hovered(false);
            hover_item_ = hovered;
            if (hovered != nullptr) hovered->set_hovered(true);
        }
    }
    relay_pos_ = pos;
    relay_pending_ = true;
    // Moves are passed on at a limited rate, and a newer position overwrites a waiting one. At a
    // rate of 50 the interval is 20 ms, so a move 5 ms after the last relay waits 15 ms, and the
    // final position still goes out.
    const qint64 interval = 1000 / MOUSE_RELAY_HZ;
    const qint64 elapsed = relay_clock_.elapsed();
    if (elapsed >= interval) flush_mouse_relay();
    else if (!relay_timer_.isActive()) relay_timer_.start(static_cast<int>(interval - elapsed));
}

void ViewBox::flush_mouse_relay() {
    if (!relay_pending_) return;
    relay_pending_ = false;
    relay_clock_.restart();
    emit mouse_moved(relay_pos_);
}

void ViewBox::mouseReleaseEvent(QMouseEvent* event) {
    // The press state is copied and cleared before any signal, so a handler that opens a menu
    // finds the box idle.
    const Qt::MouseButton button = pressed_;
    const bool was_drag = dragging_;
    pressed_ = Qt::NoButton;
    dragging_ = false;
    if (drag_item_) {
        drag_item_->drag_end();
        drag_item_ = nullptr;
        // A press taken by an item ends here and emits no click, even if the pointer did not move.
        return;
    }
    // The release after a double click also stops here, because mouseDoubleClickEvent() leaves
    // pressed_ at NoButton.
    if (was_drag || button != event->button()) return;
    const QPointF pos = event->position();
    if (button == Qt::RightButton) emit context_menu_requested(event->globalPosition().toPoint());
    emit clicked(map_from_view(pos), button, event->modifiers(), pos);
}

void ViewBox::mouseDoubleClickEvent(QMouseEvent* event) {
    emit double_clicked(map_from_view(event->position()), event->button(), event->modifiers(), event->position());
    event->accept();
}

void ViewBox::wheelEvent(QWheelEvent* event) { wheel_zoom(event); }

void ViewBox::wheel_zoom(QWheelEvent* event) {
    // Horizontal scrolling is used when there is no vertical part.
    const double delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta == 0 || (!mouse_[0] && !mouse_[1])) return;
    zoom_by_wheel(mouse_[0], mouse_[1], delta, event->position());
    event->accept();
}

void ViewBox::leaveEvent(QEvent* event) {
    // A move still waiting for the relay must not bring the pointer back.
    relay_pending_ = false;
    relay_timer_.stop();
    // No further move will arrive to end the hover, so it is ended here.
    if (hover_item_) {
        hover_item_->set_hovered(false);
        hover_item_ = nullptr;
    }
    emit mouse_left();
    QWidget::leaveEvent(event);
}

}  // namespace kelvara::plot
