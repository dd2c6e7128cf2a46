// The time plot's hover read-out (a line at the pointer, the nearest drawn
// point of every curve circled, the time and values in the legend), the
// legend gestures taken from the canvas before it navigates, and the curve
// highlight.
#include "shared/number_format.h"
#include "ui/dashboard/widgets/analog_curve_style.h"
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/analog_plot_member.h"
#include "ui/dashboard/widgets/compact_legend.h"
#include "ui/dashboard/widgets/live_view_box.h"
#include "ui/dashboard/widgets/nearest_point.h"
#include "ui/dashboard/widgets/plot_theme_colors.h"
#include "ui/dashboard/widgets/statistics_overlay.h"
#include "ui/dashboard/widgets/time_format.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/line_items.h"
#include "ui/plot/marker_items.h"
#include "ui/plot/plot_widget.h"
#include "ui/text_convert.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvara::ui {

namespace {

// Turns a time, from the pointer or from a synchronized plot, into a read-out: show_hover_at
// stores the time in hover_pos_ and the readings in cursor_values_, and the row writers build the
// legend text from that state. clear_hover resets the same state and rewrites the rows. State
// therefore has to be updated before a row is written. Presses on the canvas pass through
// eventFilter to legend_press, which either consumes them or leaves them to the view. The
// highlight follows the same pattern, with highlighted_ set first and pens and rows derived from
// it.
constexpr double HOVER_CIRCLE_SIZE = 13.0;
constexpr double HOVER_LINE_Z = 100;
constexpr double HOVER_CIRCLES_Z = 101;
constexpr double ICON_SLACK_PX = 2.0;
constexpr double NAME_SLACK_PX = 4.0;
constexpr int NEARBY_POINTS = 4;

}  // namespace

// ---- read-out ------------------------------------------------------------------

void AnalogPlotWidget::build_hover() {
    const QColor axis = theme_color(theme_.axis_color).value_or(QColor(Qt::gray));
    QPen line_pen(axis, 1, Qt::DashLine);
    hover_line_ = new plot::InfiniteLine(plot::Orientation::Vertical, 0.0);
    hover_line_->set_pen(line_pen);
    hover_line_->set_z(HOVER_LINE_Z);
    hover_line_->set_visible(false);
    plot_->add_item(hover_line_, true);
    hover_circles_ = new plot::ScatterItem;
    hover_circles_->set_symbol(QStringLiteral("o"), HOVER_CIRCLE_SIZE);
    hover_circles_->set_pen(QPen(axis, HOVER_CIRCLE_PEN_WIDTH));
    hover_circles_->set_brush(Qt::NoBrush);
    // The circles accept no mouse button, so they do not take presses meant for the canvas beneath
    // them.
    hover_circles_->set_accepted_buttons(Qt::NoButton);
    hover_circles_->set_z(HOVER_CIRCLES_Z);
    hover_circles_->set_visible(false);
    plot_->add_item(hover_circles_, true);
    plot::ViewBox* view = view_box();
    // As an event filter this widget sees the view's events first and can withhold them from it.
    view->installEventFilter(this);
    connect(view, &plot::ViewBox::mouse_moved, this, &AnalogPlotWidget::on_pointer_moved);
    connect(view, &plot::ViewBox::mouse_left, this, &AnalogPlotWidget::on_pointer_left);
}

// Without members, or with the pointer outside the view, the read-out is removed and listeners
// receive an empty time.
void AnalogPlotWidget::on_pointer_moved(QPointF px) {
    if (members_.empty() || !QRectF(view_box()->rect()).contains(px)) {
        clear_hover();
        emit cursor_time_changed(std::nullopt);
        return;
    }
    const double x = view_box()->map_from_view(px).x();
    show_hover_at(x);
    emit cursor_time_changed(x);
}

void AnalogPlotWidget::on_pointer_left() {
    clear_hover();
    emit cursor_time_changed(std::nullopt);
}

// Draws or clears the read-out without emitting cursor_time_changed, so a time received from
// elsewhere is not sent out again.
void AnalogPlotWidget::set_synced_cursor(std::optional<double> time) {
    if (time) show_hover_at(*time);
    else clear_hover();
}

void AnalogPlotWidget::show_hover_at(double x) {
    if (!hover_line_) return;
    hover_pos_ = x;
    // Unlike hover_pos_, this survives clear_hover; save_image uses it to restore the read-out for
    // the picture.
    export_cursor_pos_ = x;
    hover_line_->set_pos(x);
    hover_line_->set_visible(true);
    const bool values = legend_settings_.shows_values();
    std::vector<plot::ScatterPoint> circles;
    circles.reserve(members_.size());
    // Emptied before the loop, which adds each member's reading before writing its row, because
    // the row looks the reading up here.
    cursor_values_.clear();
    for (const auto& m : members_) {
        const auto xs = m->curve->x_data();
        const auto ys = m->curve->y_data();
        const std::size_t n = std::min(xs.size(), ys.size());
        std::optional<double> value;
        if (n > 0) {
            // Readings are not interpolated: the value shown belongs to the drawn point nearest in
            // time.
            const std::size_t i = nearest_index(xs.first(n), x);
            const double y = ys[i];
            // NaN marks a gap, which leaves the reading empty and draws no circle. A hidden curve
            // still gets a reading, but no circle either.
            if (!std::isnan(y)) {
                value = from_display_value(y);
                if (m->curve->is_visible()) {
                    circles.push_back({xs[i], y, theme_color(m->style.color).value_or(QColor(Qt::gray))});
                }
            }
        }
        if (values) {
            cursor_values_.emplace_back(m->id, value);
            write_member_row(*m);
        }
    }
    hover_circles_->set_points(std::move(circles));
    hover_circles_->set_visible(true);
    write_time_row();
}

void AnalogPlotWidget::clear_hover() {
    if (!hover_line_) return;
    // Reset before write_time_row, which then shows "--".
    hover_pos_.reset();
    hover_line_->set_visible(false);
    hover_circles_->clear();
    hover_circles_->set_visible(false);
    write_time_row();
    // Remembered before the list is emptied, and the rows are written afterwards, so they lose
    // their values. If no readings were held, the member rows need no rewriting.
    const bool had_values = !cursor_values_.empty();
    cursor_values_.clear();
    if (had_values) {
        for (const auto& m : members_) write_member_row(*m);
    }
}

// Gives an empty result both for a member without an entry and for one whose nearest point is a
// gap.
std::optional<double> AnalogPlotWidget::cursor_value(const QString& channel_id) const {
    for (const auto& [id, value] : cursor_values_) {
        if (id == channel_id) return value;
    }
    return std::nullopt;
}

// ---- legend rows -----------------------------------------------------------------

QString AnalogPlotWidget::time_row_text() const {
    QString text = QStringLiteral("t: ");
    // Absolute time needs wall_origin_: with origin 1000 and a hover at 2.5, 1002.5 is formatted.
    // Without an origin it falls back to the h:m:s form. In seconds, 1.23456 becomes "1.2346 s".
    if (!hover_pos_) {
        text += QStringLiteral("--");
    } else if (theme_.time_format == TIME_ABSOLUTE && wall_origin_) {
        text += qtext(format_absolute(*wall_origin_ + *hover_pos_, 3));
    } else if (theme_.time_format == TIME_ABSOLUTE || theme_.time_format == TIME_HMS) {
        text += qtext(format_hms(*hover_pos_, 3));
    } else {
        text += QString::number(*hover_pos_, 'f', 4) + QStringLiteral(" s");
    }
    // The cursor interval is appended whether or not the pointer is over the plot.
    if (const auto d = measurement_interval().duration()) {
        text += QStringLiteral("  Δt: ") + qtext(sig3(*d)) + QStringLiteral(" s");
        if (const auto f = measurement_interval().frequency()) {
            text += QStringLiteral("  f: ") + qtext(sig3(*f)) + QStringLiteral(" Hz");
        }
    }
    return text;
}

void AnalogPlotWidget::write_time_row() {
    plot::LegendItem* box = plot_->legend();
    if (!box || box->row_count() == 0) return;
    box->set_row_label(0, time_row_text(), false, false, theme_color(theme_.legend_text));
}

std::optional<std::size_t> AnalogPlotWidget::legend_row_of(const Member& m) const {
    const plot::LegendItem* box = plot_->legend();
    if (!box) return std::nullopt;
    // Row 0 is the time row, so the search starts at 1. The row is found through the curve its
    // sample represents, so no stored index can go stale.
    for (std::size_t i = 1; i < box->row_count(); ++i) {
        const auto& sample = box->row(i).sample;
        if (sample && sample->represents(m.curve)) return i;
    }
    return std::nullopt;
}

// A note takes the place of the reading and brings its own colour. A member without a legend row
// is skipped.
void AnalogPlotWidget::write_member_row(const Member& m) {
    const auto row = legend_row_of(m);
    if (!row) return;
    QString text = legend_name_of(const_cast<Member&>(m));
    std::optional<QColor> color = theme_color(theme_.legend_text);
    const auto note = row_note(m.id);
    if (note) {
        text += QStringLiteral(" = ") + note->first;
        color = note->second;
    } else if (legend_settings_.shows_values()) {
        const auto value = cursor_value(m.id);
        if (value && !std::isnan(*value)) text += QStringLiteral(" = ") + qtext(format_number(*value));
    }
    plot_->legend()->set_row_label(*row, text, highlighted_ == m.id, note.has_value(), color);
}

// ---- legend gestures ---------------------------------------------------------------

bool AnalogPlotWidget::eventFilter(QObject* watched, QEvent* event) {
    // Only events of the view box are examined here; those of other objects go to the base class.
    if (!plot_ || watched != plot_->view_box()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonPress:
        return legend_press(event);
    default:
        return false;
    }
}

// Returns true when the press belongs to the legend, which keeps the view from navigating.
// Swatches are tested before names, and the first match wins, so the order of the tests decides
// where padded areas overlap.
bool AnalogPlotWidget::legend_press(QEvent* event) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    plot::LegendItem* box = plot_->legend();
    if (!box || !box->is_visible() || box->row_count() == 0) return false;
    const QRectF view_rect(view_box()->rect());
    const QRectF frame = box->geometry(view_rect);
    const QPointF at = mouse->position();
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (!frame.contains(at)) return false;
        emit configure_requested();
        return true;
    }
    // Extends the swatch to the frame's left edge and by 2 px up and down: a swatch starting at 12
    // in a frame starting at 5 responds from 5. A null rectangle is returned as it is, since
    // padding would give it a height.
    auto icon_area = [&](std::size_t row) {
        QRectF r = box->sample_rect(row, view_rect);
        if (r.isNull()) return r;
        r.setLeft(std::min(r.left(), frame.left()));
        return r.adjusted(0, -ICON_SLACK_PX, 0, ICON_SLACK_PX);
    };
    // Runs from the start of the label to the frame's right edge, so the empty space after a short
    // name also responds.
    auto name_area = [&](std::size_t row) {
        const QRectF label = box->label_rect(row, view_rect);
        if (label.isNull()) return label;
        return QRectF(QPointF(label.left(), label.top() - NAME_SLACK_PX),
                      QPointF(frame.right(), label.bottom() + NAME_SLACK_PX));
    };
    if (mouse->button() == Qt::LeftButton) {
        // The time row has no curve to hide; its swatch area opens the legend menu.
        if (icon_area(0).contains(at)) {
            emit legend_menu_requested(mouse->globalPosition().toPoint());
            return true;
        }
        for (const auto& m : members_) {
            const auto row = legend_row_of(*m);
            if (row && icon_area(*row).contains(at)) {
                set_channel_visible(m->id, !m->curve->is_visible());
                return true;
            }
        }
        // An overlay row's swatch hides or shows its drawing; the row stays.
        for (const auto& [key, row] : std::vector(overlay_rows_)) {
            if (!icon_area(row).contains(at)) continue;
            // An unrecognised kind changes nothing, but the press still counts as handled.
            if (const auto kind = analysis::kind_from_value(key.second)) {
                const QString id = QString::fromStdString(key.first);
                set_overlay_drawn(id, *kind, !is_overlay_drawn(id, *kind));
            }
            return true;
        }
    }
    // Walks a copy, so the key stays valid even if the handler rewrites overlay_rows_.
    for (const auto& [key, row] : std::vector(overlay_rows_)) {
        if (!name_area(row).contains(at)) continue;
        toggle_overlay_highlight(key);
        return true;
    }
    for (const auto& m : members_) {
        const auto row = legend_row_of(*m);
        if (row && name_area(*row).contains(at)) {
            toggle_highlight(m->id);
            return true;
        }
    }
    return false;
}

// ---- highlight and hit-testing -------------------------------------------------------

void AnalogPlotWidget::toggle_highlight(const QString& channel_id) {
    // Choosing the highlighted member again removes the highlight. With A highlighted, choosing B
    // returns A to its normal pen and widens B. An unknown id changes nothing.
    Member* target = find(channel_id);
    if (!target) return;
    const std::optional<QString> previous = highlighted_;
    highlighted_ = previous == channel_id ? std::nullopt : std::optional<QString>(channel_id);
    // One highlight at a time: a member takes it over from a statistics curve.
    if (highlighted_ && overlay_renderer_ && overlay_renderer_->set_highlighted(std::nullopt)) write_overlay_rows();
    if (previous) {
        if (Member* old = find(*previous)) {
            // highlighted_ no longer names this member, so the call gives it back its plain width.
            apply_highlight_pen(*old);
            write_member_row(*old);
        }
    }
    if (highlighted_) {
        apply_highlight_pen(*target);
        write_member_row(*target);
    }
}

void AnalogPlotWidget::apply_highlight_pen(Member& m) {
    if (!m.curve) return;
    // Built afresh from the style each time, so the extra width never adds up over repeated calls.
    QPen pen = curve_pen(m.style);
    if (highlighted_ == m.id) pen.setWidthF(pen.widthF() + HIGHLIGHT_WIDTH_EXTRA);
    m.curve->set_pen(pen);
}

// Distances are measured in pixels, so time and value count alike on screen. The comparison is
// strict: a point exactly at the radius does not count, and on a tie the earlier member is kept.
std::optional<QString> AnalogPlotWidget::curve_near(QPointF px) const {
    const plot::ViewTransform t = view_box()->transform();
    const double x = t.unmap_x(px.x());
    std::optional<QString> best;
    double best_distance = CURVE_SELECT_RADIUS_PX;
    for (const auto& m : members_) {
        if (!m->curve->is_visible()) continue;
        const auto xs = m->curve->x_data();
        const auto ys = m->curve->y_data();
        const std::size_t n = std::min(xs.size(), ys.size());
        if (n == 0) continue;
        const std::size_t i = nearest_index(xs.first(n), x);
        // Also looks at up to four neighbours on each side, since on a steep curve the point
        // nearest in time may not be the nearest on screen. The test avoids unsigned wrap-around:
        // index 2 starts at 0, and with 10 points index 8 ends at 9.
        const std::size_t from = i >= NEARBY_POINTS ? i - NEARBY_POINTS : 0;
        const std::size_t to = std::min(n - 1, i + NEARBY_POINTS);
        for (std::size_t k = from; k <= to; ++k) {
            if (std::isnan(ys[k])) continue;
            const QPointF p = t.map(QPointF(xs[k], ys[k]));
            const double d = std::hypot(p.x() - px.x(), p.y() - px.y());
            if (d < best_distance) {
                best_distance = d;
                best = m->id;
            }
        }
    }
    return best;
}

}  // namespace kelvara::ui
