// The time plot's routing between its parts: the hover read-out under the
// pointer, presses on the legend taken before the canvas navigates, the
// curve highlight, the measurement cursors, the statistics overlays and the
// marker of the shared analysis selection.
#include "processing/analysis/context.h"
#include "ui/dashboard/widgets/common/analog_curve_style.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_cursors.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_hover.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_legend.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_marks.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_overlays.h"
#include "ui/dashboard/widgets/time_plot/statistics_overlay.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/legend_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QMouseEvent>

namespace kelvara::ui {

// ---- hover read-out ------------------------------------------------------------

void AnalogPlotWidget::on_pointer_moved(QPointF px) {
    // Leaving the canvas, or a plot without members, withdraws the read-out and tells listeners
    // there is no time.
    if (members_.empty() || !QRectF(view_box()->rect()).contains(px)) {
        clear_hover();
        emit cursor_time_changed(std::nullopt);
        return;
    }
    const double x = view_box()->map_from_view(px).x();
    show_hover_at(x);
    // The pixel is kept so that follow_hover_pointer() can map it again when the view moves under
    // a resting pointer.
    hover_pointer_ = px;
    emit cursor_time_changed(x);
}

void AnalogPlotWidget::follow_hover_pointer() {
    if (!hover_position()) return;
    // Without a pixel the read-out was placed by time, so it stays at that time and is only
    // redrawn against the current curves.
    if (!hover_pointer_) {
        show_hover_at(*hover_position());
        return;
    }
    const double x = view_box()->map_from_view(*hover_pointer_).x();
    const bool moved = x != *hover_position();
    show_hover_at(x);
    if (moved) emit cursor_time_changed(x);
}

void AnalogPlotWidget::set_synced_cursor(std::optional<double> time) {
    // A time set from outside replaces the pointer's pixel; otherwise follow_hover_pointer() would
    // pull the line back under the pointer. Nothing is emitted on this path, so the time is not
    // sent round again.
    hover_pointer_.reset();
    if (time)
        show_hover_at(*time);
    else
        clear_hover();
}

void AnalogPlotWidget::show_hover_at(double x) {
    const bool values = legend_->settings().shows_values();
    // The read-out comes first: time_row_text() takes its position from it, and the legend rows
    // are written from the state it leaves.
    hover_->show_at(x, members_, log_y_, values);
    if (values) legend_->write_member_rows();
    legend_->write_time_row();
}

void AnalogPlotWidget::clear_hover() {
    hover_pointer_.reset();
    // The result tells whether the member rows showed values that must now be removed; without any
    // they need no rewrite.
    const bool had_values = hover_->clear();
    legend_->write_time_row();
    if (had_values) legend_->write_member_rows();
}

QString AnalogPlotWidget::time_row_text() const {
    // The namespace is spelled out because the plain name would find this method itself.
    return ui::time_row_text(hover_->position(), theme_.time_format, wall_origin_, cursors_->interval());
}

// ---- legend presses ----------------------------------------------------------------

bool AnalogPlotWidget::eventFilter(QObject* watched, QEvent* event) {
    if (!plot_ || watched != plot_->view_box()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonPress:
            // True ends the event here, so the canvas does not see a press the legend took; false
            // lets it navigate.
            return legend_press(event);
        default:
            return false;
    }
}

bool AnalogPlotWidget::legend_press(QEvent* event) {
    using Kind = AnalogLegend::Press::Kind;
    // The cast holds only for the two mouse events that eventFilter() lets through.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const AnalogLegend::Press press = legend_->press_at(mouse->position(), event->type() == QEvent::MouseButtonDblClick,
                                                        mouse->button() == Qt::LeftButton);
    switch (press.kind) {
        case Kind::None:
            return false;
        case Kind::Menu:
            emit legend_menu_requested(mouse->globalPosition().toPoint());
            break;
        case Kind::Configure:
            emit configure_requested();
            break;
        case Kind::ToggleMember:
            set_channel_visible(press.member, !is_channel_visible(press.member));
            break;
        case Kind::ToggleOverlay:
            // The swatch hides or shows the drawing; the row stays.
            if (const auto kind = analysis::kind_from_value(press.overlay.second)) {
                const QString id = QString::fromStdString(press.overlay.first);
                set_overlay_drawn(id, *kind, !is_overlay_drawn(id, *kind));
            }
            break;
        case Kind::HighlightOverlay:
            toggle_overlay_highlight(press.overlay);
            break;
        case Kind::HighlightMember:
            toggle_highlight(press.member);
            break;
    }
    // Reached for each kind but None, even when the overlay's kind is unknown or its highlight is
    // refused, so the press does not fall through to the canvas.
    return true;
}

// ---- highlight -----------------------------------------------------------------------

void AnalogPlotWidget::toggle_highlight(const QString& channel_id) {
    AnalogMember* target = members_.find(channel_id);
    if (!target) return;
    const std::optional<QString> previous = highlighted_;
    // `channel_id` may refer to highlighted_ itself, as in the call from
    // toggle_overlay_highlight(), so it must not be read after this assignment. With A
    // highlighted, pressing B gives previous A and highlighted_ B; pressing B again leaves
    // highlighted_ empty, and only the old pen is restored.
    highlighted_ = previous == channel_id ? std::nullopt : std::optional<QString>(channel_id);
    // One highlight at a time: a member takes it over from a statistics curve.
    if (highlighted_ && overlays_->renderer().set_highlighted(std::nullopt)) legend_->write_overlay_rows();
    if (previous) {
        if (AnalogMember* old = members_.find(*previous)) {
            apply_highlight_pen(*old);
            legend_->write_member_row(*old);
        }
    }
    if (highlighted_) {
        apply_highlight_pen(*target);
        legend_->write_member_row(*target);
    }
}

void AnalogPlotWidget::apply_highlight_pen(AnalogMember& m) {
    if (!m.curve) return;
    QPen pen = curve_pen(m.style);
    // The pen is built from the style each time, so the extra width cannot add up over repeated
    // calls. highlighted_ must be up to date before the call.
    if (highlighted_ == m.id) pen.setWidthF(pen.widthF() + HIGHLIGHT_WIDTH_EXTRA);
    m.curve->set_pen(pen);
}

std::optional<QString> AnalogPlotWidget::curve_near(QPointF px) const {
    return ui::curve_near(members_, view_box()->transform(), px);
}

// ---- measurement cursors ---------------------------------------------------------------

void AnalogPlotWidget::on_cursors_changed() {
    legend_->write_time_row();
    // The time row grows or shrinks with the cursors' interval, so the box is measured again after
    // it.
    if (legend()) legend()->update_size();
    emit cursors_changed();
}

// ---- statistics overlays -----------------------------------------------------------------

void AnalogPlotWidget::show_statistics_overlays(const OverlayMeasurements& measurements) {
    overlays_->set_measurements(measurements);
    redraw_overlays();
}

void AnalogPlotWidget::clear_statistics_overlays() {
    overlays_->clear();
    legend_->sync_overlays();
}

void AnalogPlotWidget::redraw_overlays() {
    // Overlays first: sync_overlays() compares the legend's rows with their items.
    overlays_->redraw(members_);
    legend_->sync_overlays();
}

void AnalogPlotWidget::toggle_overlay_highlight(const analysis::OverlayKey& key) {
    StatisticsOverlayRenderer& renderer = overlays_->renderer();
    const analysis::OverlayItem* item = renderer.resolved_for(key);
    // Only curves can be highlighted, not levels or bands; a key without a resolved item is
    // ignored.
    if (!item || !std::holds_alternative<analysis::OverlayCurve>(*item)) return;
    const bool again = renderer.highlighted() == key;
    // Toggling the highlighted member off leaves highlighted_ empty, so that call does not touch
    // the renderer's highlight.
    if (!again && highlighted_) toggle_highlight(*highlighted_);
    renderer.set_highlighted(again ? std::nullopt : std::optional<analysis::OverlayKey>(key));
    legend_->write_overlay_rows();
}

// ---- shared analysis selection -----------------------------------------------------------

void AnalogPlotWidget::redraw_selection(bool reveal) {
    if (!context_ || !marks_) return;
    std::optional<std::pair<double, double>> window;
    std::optional<double> instant;
    const auto& selection = context_->selection();
    // A selection of a signal that is not a member here leaves both empty, and the marks are told
    // so.
    if (selection && !selection->signal_id.empty() && members_.contains(QString::fromStdString(selection->signal_id))) {
        window = selection->range_on(time_origin());
        instant = selection->time_on(time_origin());
    }
    // Compared before show_selection() takes the new range. Redrawing an unchanged range leaves
    // the view where it is, even with `reveal`.
    const bool changed = window != marks_->selection_range();
    marks_->show_selection(window, instant);
    if (reveal && changed && window) reveal_range(window->first, window->second);
}

}  // namespace kelvara::ui
