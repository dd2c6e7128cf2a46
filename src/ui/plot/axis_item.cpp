/*
 * Draws the axis along one edge of a ViewBox: line, ticks, tick texts, label and, through
 * paint_grid(), grid lines in the view. A range change in the view updates the SI prefix, then the
 * widget's size, then repaints; drags and wheel turns go back to the view. Ticks are chosen on the
 * range multiplied by scale_ and divided by it again to find their pixel position, while si_scale_
 * only affects texts. paint_levels_ is scratch shared by layout_labels(), paintEvent() and
 * paint_grid(), each of which refills it before reading.
 */
#include "ui/plot/axis_item.h"

#include "ui/plot/view_box.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kelvara::plot {

AxisItem::AxisItem(Edge edge, QWidget* parent) : QWidget(parent), edge_(edge) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    recompute_size();
}

void AxisItem::link_to_view(ViewBox* view) {
    // Drops the old view's connections to this axis first; otherwise both views would drive it.
    // Null just unlinks, after which range() is empty and no ticks are drawn.
    if (view_) disconnect(view_, nullptr, this, nullptr);
    view_ = view;
    if (view != nullptr) connect(view, &ViewBox::range_changed, this, &AxisItem::on_range_changed);
    on_range_changed();
}

ViewBox* AxisItem::linked_view() const { return view_.data(); }

void AxisItem::on_range_changed() {
    // The prefix comes first because it changes the tick texts, whose width decides the size of a
    // vertical axis.
    update_auto_si_prefix();
    recompute_size();
    update();
}

void AxisItem::set_label(const QString& text, const QString& units) {
    label_text_ = text;
    units_ = units;
    // Overrides an earlier show_label(): a text or a unit turns the label on, both empty turn it
    // off.
    label_visible_ = !text.isEmpty() || !units.isEmpty();
    update_auto_si_prefix();
    recompute_size();
    place_label();
    update();
}

void AxisItem::show_label(bool show) {
    label_visible_ = show;
    recompute_size();
    place_label();
    update();
}

void AxisItem::set_label_style(const QString& name, const QString& value) {
    for (auto& [n, v] : label_style_)
        if (n == name) {
            v = value;
            update();
            return;
        }
    label_style_.emplace_back(name, value);
    update();
}

QString AxisItem::label_style_text() const {
    QStringList parts;
    for (const auto& [n, v] : label_style_) parts << n + QStringLiteral(": ") + v;
    return parts.join(QStringLiteral("; "));
}

// With text "Speed", units "Hz" and prefix "k" this gives "Speed (kHz)"; without the text it gives
// "(kHz)", without units just "Speed".
QString AxisItem::label_string() const {
    QString unit = units_;
    if (!unit.isEmpty() && auto_si_) unit = si_prefix_ + unit;
    if (label_text_.isEmpty()) return unit.isEmpty() ? QString() : QStringLiteral("(") + unit + QStringLiteral(")");
    return unit.isEmpty() ? label_text_ : label_text_ + QStringLiteral(" (") + unit + QStringLiteral(")");
}

QSizeF AxisItem::label_size() const {
    const QString s = label_string();
    if (s.isEmpty()) return {0, 0};
    const QFontMetricsF fm(font());
    return {fm.horizontalAdvance(s), fm.height()};
}

void AxisItem::enable_auto_si_prefix(bool enable) {
    auto_si_ = enable;
    update_auto_si_prefix();
    invalidate();
}

void AxisItem::set_scale(double scale) {
    // Tick positions are divided by scale_, so zero and non-finite values fall back to 1.0.
    scale_ = scale != 0 && std::isfinite(scale) ? scale : 1.0;
    update_auto_si_prefix();
    invalidate();
}

void AxisItem::set_log_mode(bool log) {
    log_ = log;
    update_auto_si_prefix();
    invalidate();
}

void AxisItem::set_pen_color(const QColor& color) {
    pen_color_ = color;
    update();
}

void AxisItem::set_text_color(const QColor& color) {
    text_color_ = color;
    update();
}

void AxisItem::set_tick_font(const std::optional<QFont>& font) {
    tick_font_ = font;
    invalidate();
}

void AxisItem::set_grid(bool visible, const QColor& color, int opacity_percent) {
    grid_ = visible;
    grid_color_ = color;
    grid_opacity_ = std::clamp(opacity_percent, 0, 100);
    // The grid is painted inside the view, so the view needs the repaint and not this widget.
    if (view_) view_->update();
}

std::optional<Range> AxisItem::range() const {
    if (!view_) return std::nullopt;
    return view_->range(axis());
}

// Reports whether anything changed, so update_auto_si_prefix() re-centres the label only when its
// text may have a new width.
bool AxisItem::set_si(double scale, const QString& prefix) {
    if (scale == si_scale_ && prefix == si_prefix_) return false;
    si_scale_ = scale;
    si_prefix_ = prefix;
    return true;
}

void AxisItem::update_auto_si_prefix() {
    const auto r = range();
    bool changed = false;
    // No prefix without units, without a view, in log mode or when switched off; the factor then
    // goes back to 1.0.
    if (!auto_si_ || log_ || units_.isEmpty() || !r) {
        changed = set_si(1.0, QString());
    } else {
        // The end farther from zero sets the prefix: a scaled range of -5000 to 2000 is judged by
        // 5000.
        const double mag = std::max(std::fabs(r->min * scale_), std::fabs(r->max * scale_));
        const auto [s, p] = si_scale(mag);
        changed = set_si(s, p);
    }
    if (changed) place_label();
}

std::vector<TickLevel> AxisItem::tick_values(Range r, double length) const {
    std::vector<TickLevel> levels;
    tick_values(r, length, levels);
    return levels;
}

void AxisItem::tick_values(Range r, double length, std::vector<TickLevel>& levels) const {
    if (log_)
        log_ticks(r, length, horizontal() ? 40.0 : 20.0, levels);
    else
        linear_ticks(r, length, horizontal() ? 80.0 : 40.0, levels);
}

std::vector<QString> AxisItem::tick_strings(std::span<const double> values, double scale, double spacing) const {
    if (log_) return log_tick_texts(values);
    return numeric_tick_texts(values, scale, spacing);
}

std::vector<TickLabel> AxisItem::layout_labels() const {
    std::vector<TickLabel> out;
    const auto r = range();
    const double len = length_px();
    // Written as !(x > 0) so that NaN is rejected along with zero and negative values.
    if (!r || !(len > 0) || !(r->span() > 0)) return out;
    const Range scaled{r->min * scale_, r->max * scale_};
    const QFontMetricsF fm(effective_tick_font());
    std::vector<TickLevel>& levels = paint_levels_;
    tick_values(scaled, len, levels);
    for (std::size_t li = 0; li < levels.size(); ++li) {
        const TickLevel& level = levels[li];
        const bool labelled = li == 0 || level.spacing == 0.0;
        if (!labelled || level.values.empty()) continue;
        const auto texts = tick_strings(level.values, si_scale_, level.spacing);
        for (std::size_t i = 0; i < level.values.size() && i < texts.size(); ++i) {
            const double v = level.values[i] / scale_;
            const double frac = (v - r->min) / r->span();
            const QSizeF size(fm.horizontalAdvance(texts[i]), fm.height());
            QRectF rect;
            if (horizontal()) {
                // Centred on the tick but kept inside the widget. On a 200 px axis over 0 to 10, a
                // 20 px text for 5 starts at 90; for 10 it would start at 190 and is clamped to
                // 180. The inner max() keeps clamp()'s bounds ordered when the text is wider than
                // the axis.
                const double x = std::clamp(frac * len - size.width() / 2.0, 0.0, std::max(0.0, len - size.width()));
                const double y = edge_ == Edge::Bottom ? TICK_LENGTH + TEXT_OFFSET
                                                       : height() - TICK_LENGTH - TEXT_OFFSET - size.height();
                rect = QRectF(QPointF(x, y), size);
            } else {
                // Pixel y grows downwards, so the fraction is flipped to put the maximum at the
                // top.
                const double y = std::clamp((1.0 - frac) * len - size.height() / 2.0, 0.0,
                                            std::max(0.0, len - size.height()));
                const double x = edge_ == Edge::Left ? width() - TICK_LENGTH - TEXT_OFFSET - size.width()
                                                     : TICK_LENGTH + TEXT_OFFSET;
                rect = QRectF(QPointF(x, y), size);
            }
            out.push_back({rect, texts[i], v, static_cast<int>(li)});
        }
    }
    return out;
}

// Drops overlapping labels greedily: a label is kept only if it clears those already kept.
// layout_labels() lists the first level first, so its texts win over those of later levels.
std::vector<TickLabel> AxisItem::tick_labels() const {
    std::vector<TickLabel> all = layout_labels();
    std::vector<TickLabel> kept;
    for (TickLabel& l : all) {
        const QRectF grown = l.rect.adjusted(-2, -1, 2, 1);
        bool clash = false;
        for (const TickLabel& k : kept)
            if (k.rect.intersects(grown)) {
                clash = true;
                break;
            }
        if (!clash) kept.push_back(std::move(l));
    }
    filter_tick_labels(kept);
    return kept;
}

// A horizontal axis needs a height that depends on fonts alone; a vertical one needs the widest
// tick text, so its width can change as the range moves. The label adds its text height in both
// cases because it is rotated on vertical axes.
int AxisItem::content_size() const {
    const QFontMetricsF fm(effective_tick_font());
    const double label = label_visible_ ? label_size().height() + 2 : 0.0;
    if (horizontal()) return static_cast<int>(std::ceil(TICK_LENGTH + TEXT_OFFSET + fm.height() + label + 2));
    return static_cast<int>(std::ceil(TICK_LENGTH + TEXT_OFFSET + widest_tick_text() + 2 + label));
}

double AxisItem::widest_tick_text() const {
    const auto r = range();
    const double len = length_px();
    if (!r || !(len > 0) || !(r->span() > 0)) return 0.0;
    const Range scaled{r->min * scale_, r->max * scale_};
    std::vector<TickLevel>& levels = widest_scratch_;
    tick_values(scaled, len, levels);
    const QFont font = effective_tick_font();
    // Only the labelled levels (the first, and unspaced ones) carry texts.
    const auto labelled = [&levels](std::size_t li) { return li == 0 || levels[li].spacing == 0.0; };
    // The ticks are recomputed even on a hit; the cache saves formatting and measuring their
    // texts. It holds while prefix factor, log mode, font and the labelled levels' spacings and
    // values are unchanged.
    if (widest_valid_ && widest_si_ == si_scale_ && widest_log_ == log_ && widest_font_ == font) {
        std::size_t k = 0;
        bool same = true;
        for (std::size_t li = 0; li < levels.size() && same; ++li) {
            if (!labelled(li)) continue;
            same = k < widest_levels_.size() && widest_levels_[k].spacing == levels[li].spacing &&
                   widest_levels_[k].values == levels[li].values;
            ++k;
        }
        // Also requires that no cached level is left over, which the loop alone would not notice.
        if (same && k == widest_levels_.size()) return widest_;
    }
    const QFontMetricsF fm(font);
    double widest = 0.0;
    std::size_t k = 0;
    for (std::size_t li = 0; li < levels.size(); ++li) {
        if (!labelled(li)) continue;
        const TickLevel& level = levels[li];
        // Overwrites existing entries so their buffers can be reused. k also counts levels without
        // values, to keep this list in step with the comparison above.
        if (widest_levels_.size() <= k) widest_levels_.emplace_back();
        widest_levels_[k].spacing = level.spacing;
        widest_levels_[k].values.assign(level.values.begin(), level.values.end());
        ++k;
        if (level.values.empty()) continue;
        const auto texts = tick_strings(level.values, si_scale_, level.spacing);
        for (std::size_t i = 0; i < level.values.size() && i < texts.size(); ++i)
            widest = std::max(widest, fm.horizontalAdvance(texts[i]));
    }
    widest_levels_.resize(k);
    widest_si_ = si_scale_;
    widest_log_ = log_;
    widest_font_ = font;
    widest_ = widest;
    widest_valid_ = true;
    return widest;
}

void AxisItem::recompute_size() { apply_size(content_size()); }

// Sets the size only when it differs. resizeEvent() calls recompute_size() again, and this check
// is where that round trip ends.
void AxisItem::apply_size(int natural) {
    if (horizontal()) {
        if (minimumHeight() != natural || maximumHeight() != natural) setFixedHeight(natural);
    } else if (minimumWidth() != natural || maximumWidth() != natural) {
        setFixedWidth(natural);
    }
}

// For changes that alter tick texts or their metrics: drops the width cache, then sizes before
// placing the label, since place_label() reads width() and height().
void AxisItem::invalidate() {
    widest_valid_ = false;
    recompute_size();
    place_label();
    update();
}

void AxisItem::place_label() {
    const QSizeF s = label_size();
    if (horizontal()) {
        const QFontMetricsF fm(effective_tick_font());
        const double y = edge_ == Edge::Bottom ? TICK_LENGTH + TEXT_OFFSET + fm.height() : 0.0;
        label_rect_ = QRectF((width() - s.width()) / 2.0, y, s.width(), s.height());
    } else {
        const double x = edge_ == Edge::Left ? 0.0 : width() - s.height();
        // label_rect_ is in widget coordinates, so a text 60 wide and 14 high occupies 14 by 60
        // here.
        label_rect_ = QRectF(x, (height() - s.width()) / 2.0, s.height(), s.width());
    }
}

void AxisItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    recompute_size();
    place_label();
}

void AxisItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto r = range();
    p.setPen(QPen(pen_color_, 1));
    const double len = length_px();
    // axis line
    switch (edge_) {
        // The half pixel puts a 1 px line on the centre of a pixel row or column.
        case Edge::Bottom: p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5)); break;
        case Edge::Top: p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5)); break;
        case Edge::Left: p.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height())); break;
        case Edge::Right: p.drawLine(QPointF(0.5, 0), QPointF(0.5, height())); break;
    }
    if (r && r->span() > 0 && len > 0) {
        const Range scaled{r->min * scale_, r->max * scale_};
        std::vector<TickLevel>& levels = paint_levels_;
        tick_values(scaled, len, levels);
        for (std::size_t li = 0; li < levels.size(); ++li) {
            const int tick = li == 0 ? TICK_LENGTH : TICK_LENGTH - 2;
            for (double sv : levels[li].values) {
                const double frac = (sv / scale_ - r->min) / r->span();
                const double pos = horizontal() ? std::round(frac * len) + 0.5 : std::round((1 - frac) * len) + 0.5;
                switch (edge_) {
                    case Edge::Bottom: p.drawLine(QPointF(pos, 0), QPointF(pos, tick)); break;
                    case Edge::Top: p.drawLine(QPointF(pos, height() - tick), QPointF(pos, height())); break;
                    case Edge::Left: p.drawLine(QPointF(width() - tick, pos), QPointF(width(), pos)); break;
                    case Edge::Right: p.drawLine(QPointF(0, pos), QPointF(tick, pos)); break;
                }
            }
        }
        p.setFont(effective_tick_font());
        p.setPen(text_color_);
        // tick_labels() refills paint_levels_, which levels refers to, so it may only run once the
        // tick loop is done.
        for (const TickLabel& l : tick_labels()) p.drawText(l.rect, Qt::AlignCenter, l.text);
    }
    if (label_visible_) {
        const QString s = label_string();
        if (!s.isEmpty()) {
            QColor c = text_color_;
            // "color" is the only style entry used in painting, and an invalid name leaves the
            // text colour in place.
            for (const auto& [n, v] : label_style_)
                if (n == u"color" && QColor::isValidColorName(v)) c = QColor::fromString(v);
            p.setFont(font());
            p.setPen(c);
            if (horizontal()) {
                p.drawText(label_rect_, Qt::AlignCenter, s);
            } else {
                p.save();
                // Origin at the label's centre, then a quarter turn anticlockwise: the text reads
                // upwards, and the rectangle swaps width and height back to the unrotated layout.
                p.translate(label_rect_.center());
                p.rotate(-90);
                p.drawText(QRectF(-label_rect_.height() / 2, -label_rect_.width() / 2, label_rect_.height(),
                                  label_rect_.width()),
                           Qt::AlignCenter, s);
                p.restore();
            }
        }
    }
}

void AxisItem::paint_grid(QPainter& painter, const ViewTransform& t) const {
    if (!grid_) return;
    const auto r = range();
    // The length comes from the view's rectangle, not this widget, so the grid lines are sure to
    // match the axis ticks only while both are equally long.
    const double len = horizontal() ? t.rect.width() : t.rect.height();
    if (!r || !(r->span() > 0) || !(len > 0)) return;
    const Range scaled{r->min * scale_, r->max * scale_};
    std::vector<TickLevel>& levels = paint_levels_;
    tick_values(scaled, len, levels);
    for (std::size_t li = 0; li < levels.size(); ++li) {
        QColor c = grid_color_;
        // At 40 percent opacity the first level is drawn with alpha 0.4 and the others with 0.2.
        c.setAlphaF(grid_opacity_ / 100.0 * (li == 0 ? 1.0 : 0.5));
        painter.setPen(QPen(c, 1));
        for (double sv : levels[li].values) {
            const double v = sv / scale_;
            if (horizontal()) {
                const double x = std::round(t.map_x(v)) + 0.5;
                painter.drawLine(QPointF(x, t.rect.top()), QPointF(x, t.rect.bottom()));
            } else {
                const double y = std::round(t.map_y(v)) + 0.5;
                painter.drawLine(QPointF(t.rect.left(), y), QPointF(t.rect.right(), y));
            }
        }
    }
}

void AxisItem::mousePressEvent(QMouseEvent* event) {
    if (context_press(event)) return;
    pressed_ = event->button();
    last_px_ = event->position();
    event->accept();
}

void AxisItem::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_ != Qt::LeftButton || !view_) return;
    const QPointF d = event->position() - last_px_;
    // Each move sends only the step since the last one, so the reference point advances every
    // time.
    last_px_ = event->position();
    if (horizontal()) view_->user_translate(true, false, QPointF(d.x(), 0));
    else view_->user_translate(false, true, QPointF(0, d.y()));
}

void AxisItem::mouseReleaseEvent(QMouseEvent*) { pressed_ = Qt::NoButton; }

void AxisItem::wheelEvent(QWheelEvent* event) {
    if (!view_) return;
    const double delta = event->angleDelta().y();
    if (delta == 0) return;
    // the pointer's position along the axis, in view pixels
    const QPointF in_view = view_->mapFromGlobal(mapToGlobal(event->position().toPoint()));
    view_->zoom_by_wheel(horizontal(), !horizontal(), delta, in_view);
    event->accept();
}

}  // namespace kelvara::plot
