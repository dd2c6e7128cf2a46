// The FFT's canvas gestures and look: clicks on peaks, cursors and curves,
// highlighting and hiding curves, the value scale, the theme, the context
// menu, zoom to fit and the image export.
#include "ui/dashboard/widgets/fft/fft_plot.h"

#include "ui/dashboard/widgets/common/plot_theme_colors.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

namespace kelvara::ui {

// The order of the tests is the priority: a peak under the pointer wins over an armed cursor, and
// an armed cursor wins over choosing a curve, so one click has one effect.
void FFTPlotWidget::click_at(QPointF px) {
    if (const auto peak = peaks_->at(px)) {
        select_peak(peak, true);
        return;
    }
    const double frequency = plot_->view_box()->map_from_view(px).x();
    if (cursors_->armed()) {
        place_next_cursor(frequency);
        return;
    }
    // Open space changes nothing; a click on the highlighted curve clears it.
    const std::optional<std::string> nearest = curves_->nearest(px);
    if (nearest) select_curve(nearest == spectra_.highlight() ? std::nullopt : nearest);
}

// Adds a cursor without arming first. It stands back while a placement is armed, on a peak or near
// a cursor line, where a click already has another meaning.
void FFTPlotWidget::double_click_at(QPointF px) {
    if (cursors_->armed() || peaks_->at(px) || cursors_->near_line(px)) return;
    place_next_cursor(plot_->view_box()->map_from_view(px).x());
}

// A wanted peak that is not valid becomes none, which clears the selection. Choosing the selected
// peak again still goes on when `move_cursor` is set, because the cursor may have been moved away
// from it since.
void FFTPlotWidget::select_peak(const std::optional<PeakId>& wanted, bool move_cursor) {
    const std::optional<PeakId> peak = peaks_->valid(wanted);
    if (peak == peaks_->selected() && !(peak && move_cursor)) return;
    peaks_->select(peak);
    if (peak && move_cursor) {
        const auto& own = displayed(peak->first)->peaks();
        // A peak id is a channel and an index into that channel's peaks: {"a", 2} reads the third
        // peak of "a". The index is used unchecked here, so it relies on `valid` above.
        cursors_->model().move_to(own[peak->second].frequency, own);
    }
    render_peaks();
    legend_->update_frequency_row();
    emit peak_selected();
}

void FFTPlotWidget::set_peaks_analysed(const QString& channel_id, bool analysed) {
    if (!peaks_->set_analysed(channel_id.toStdString(), analysed)) return;
    render_peaks();
    announce();
}

void FFTPlotWidget::set_max_peaks(std::int64_t count) {
    // Clamped before the comparison, so that 0 or -5 counts as 1 and changes nothing when the
    // limit is 1 already.
    count = std::max<std::int64_t>(count, 1);
    if (count == config_.max_peaks) return;
    config_.max_peaks = count;
    announce();
    schedule_recompute();
}

std::map<std::string, FFTPlotWidget::CursorReading> FFTPlotWidget::cursor_values() const {
    std::map<std::string, CursorReading> out;
    for (const auto& [id, frequency] : cursors_->model().positions()) {
        out.emplace(std::string(analysis::value(id)), CursorReading{frequency, spectra_.values_at(frequency)});
    }
    return out;
}

// Outside the view's rectangle, or while no member has a usable spectrum, the readout is cleared
// instead of keeping its last frequency.
void FFTPlotWidget::on_canvas_moved(QPointF px) {
    if (!spectra_.any_member_ok() || !plot_->view_box()->rect().contains(px.toPoint())) {
        hover_at(std::nullopt);
        return;
    }
    hover_at(plot_->view_box()->map_from_view(px).x());
    cursors_->update_pointer_shape();
}

void FFTPlotWidget::select_curve(const std::optional<std::string>& wanted) {
    std::optional<std::string> id = wanted;
    // An id without a curve counts as none, so asking for one clears the highlight.
    if (id && !curve(*id)) id.reset();
    if (id == spectra_.highlight()) return;
    // Copied before `set_highlight` replaces it: the curves and the legend need both the old id,
    // to restore it, and the new one.
    const std::optional<std::string> previous = spectra_.highlight();
    spectra_.set_highlight(id);
    curves_->emphasise(previous, id);
    legend_->show_highlight(previous, id);
}

void FFTPlotWidget::toggle_hidden(const std::string& id) {
    plot::CurveItem* c = curve(id);
    if (!c) return;
    const bool hide = !spectra_.hidden(id);
    spectra_.set_hidden(id, hide);
    c->set_visible(!hide);
    render_peaks();
    // The rows change only in a legend that leaves hidden curves out. The rebuild is queued so
    // that rows are not replaced in the middle of the call that toggled one.
    if (!legend_settings().includes_hidden()) {
        QMetaObject::invokeMethod(
            this, [this] { legend_->rebuild(); }, Qt::QueuedConnection);
    }
}

bool FFTPlotWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == plot_->view_box() && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        // Returning true consumes the press, so the view box does not also start a click or a pan
        // from it.
        if (me->button() == Qt::LeftButton && legend_->press(me->position(), this)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FFTPlotWidget::set_y_scale(const std::string& wanted) {
    const std::string scale = wanted == "log" ? "log" : "linear";
    if (scale == theme_.y_scale) return;
    PlotTheme theme = theme_;
    theme.y_scale = scale;
    apply_theme(theme);
}

// The theme keeps "log" while another quantity is shown: with phase, `log` is false and the axis
// linear, and back on amplitude it is true again. The early return leaves the user's zoom alone
// when the scale stays the same.
void FFTPlotWidget::apply_y_scale() {
    log_button_->setEnabled(spectra_.amplitude());
    const bool log = theme_.y_scale == "log" && spectra_.amplitude();
    if (log == spectra_.log_y()) return;
    spectra_.set_log_y(log);
    {
        const QSignalBlocker block(log_button_);
        log_button_->setChecked(log);
    }
    // A neutral range replaces the old one before the mode switches, so that limits in one scale's
    // units are not carried into the other. `zoom_to_fit` then sets the real range, and 0 to 1
    // stays if there is nothing to fit.
    plot_->view_box()->set_y_range(0, 1);
    plot_->set_log_mode(false, log);
    render_peaks();
    zoom_to_fit();
}

void FFTPlotWidget::apply_theme(const PlotTheme& theme) {
    // Stored first, since `apply_y_scale` and the calls after it read `theme_`.
    theme_ = theme;
    apply_y_scale();
    apply_plot_theme_colors(*plot_, theme_);
    const QColor legend_bg = theme_color(theme_.legend_bg).value_or(QColor(Qt::black));
    const QColor axis = theme_color(theme_.axis_color).value_or(QColor(Qt::gray));
    cursors_->set_plate_fill(legend_bg);
    legend_->set_colors(legend_bg, axis, theme_color(theme_.legend_text).value_or(QColor(Qt::white)));
    curves_->restyle();
    render();
}

void FFTPlotWidget::apply_app_theme(const PlotTheme& theme) {
    if (!follows_app_theme()) return;
    PlotTheme next = theme;
    // The value scale and time format belong to this instrument and survive a change of the
    // application's theme.
    next.y_scale = theme_.y_scale;
    next.time_format = theme_.time_format;
    apply_theme(next);
}

void FFTPlotWidget::set_zoom_factor(double factor) {
    // The floor of 0.1 keeps the wheel working in one direction: a factor of 1 gives -0.125, while
    // 0 or a negative one gives -0.0125.
    plot_->view_box()->set_wheel_scale_factor(-0.125 * std::max(factor, 0.1));
}

void FFTPlotWidget::zoom_to_fit() {
    const auto frame = spectra_.fit();
    if (!frame) return;
    plot::ViewBox* view = plot_->view_box();
    // Automatic ranging goes off first, or it could replace the limits set below.
    view->enable_auto_range(plot::Axis::X, false);
    view->enable_auto_range(plot::Axis::Y, false);
    view->set_x_range(frame->x_min, frame->x_max);
    view->set_y_range(frame->y_min, frame->y_max);
}

void FFTPlotWidget::on_context_menu(QPoint global) {
    QMenu menu(this);
    spectral::add_choice_menu(menu, QStringLiteral("Value"), quantity_combo_, false);
    menu.addSeparator();
    settings_.add_menu_entries(menu, false);
    menu.addSeparator();
    QAction* log = menu.addAction(QStringLiteral("Logarithmic amplitude"));
    log->setCheckable(true);
    log->setChecked(log_button_->isChecked());
    log->setEnabled(log_button_->isEnabled());
    // Clicks the button instead of setting the scale, so that the menu and the button take the
    // same path.
    connect(log, &QAction::triggered, log_button_, [this] { log_button_->click(); });
    cursors_->add_menu_entries(menu);
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Zoom to Fit")), &QAction::triggered, this, [this] { zoom_to_fit(); });
    if (!cursors_->model().is_empty()) {
        connect(menu.addAction(QStringLiteral("Clear Cursors")), &QAction::triggered, this,
                [this] { cursors_->model().clear(); });
    }
    menu.exec(global);
}

}  // namespace kelvara::ui
