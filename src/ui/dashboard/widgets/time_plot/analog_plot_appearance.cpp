// The time plot's appearance: its time format and value scale, the
// legend's settings, the axis menus, the notes of unavailable
// members; the plot as a PNG image and its part in the dashboard's timeline
// alignment.
#include "shared/program/log.h"
#include "ui/app/app_settings.h"
#include "ui/dashboard/timeline_alignment.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/plot_axes.h"
#include "ui/dashboard/widgets/common/plot_theme_colors.h"
#include "ui/dashboard/widgets/common/time_axis.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_cursors.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_hover.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_legend.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_marks.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_overlays.h"
#include "ui/dashboard/widgets/time_plot/statistics_overlay.h"
#include "ui/plot/legend_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QLayout>
#include <QPixmap>
#include <QScopeGuard>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvara::ui {

namespace {

// The function-local static fetches the logger on the first call rather than during static
// initialisation, then reuses it.
const auto& export_logger() {
    static const auto log = kelvara::log::get_logger("ui.widgets.analog_plot");
    return log;
}

// `value` when `values` lists it, else `fallback`.
template <std::size_t N>
std::string listed_or(const std::string& value, const std::array<std::string_view, N>& values,
                      std::string_view fallback) {
    const bool listed = std::find(values.begin(), values.end(), value) != values.end();
    return listed ? value : std::string(fallback);
}

}  // namespace

// ---- theme --------------------------------------------------------------------------

void AnalogPlotWidget::apply_app_theme(const PlotTheme& theme) {
    if (!follows_app_theme_) return;
    PlotTheme themed = theme;
    // The time format and value scale are this plot's own settings, so they are carried over;
    // without these two lines a change of the application theme would replace them.
    themed.time_format = theme_.time_format;
    themed.y_scale = theme_.y_scale;
    apply_theme(themed);
}

// An unlisted format becomes seconds before the comparison, so passing one to a plot that already
// shows seconds changes nothing.
void AnalogPlotWidget::set_time_format(const std::string& format) {
    const std::string key = listed_or(format, TIME_FORMATS, TIME_SECONDS);
    if (key == theme_.time_format) return;
    PlotTheme next = theme_;
    next.time_format = key;
    apply_theme(next);
}

// With linear as the fallback, an unlisted name returns early on a linear plot and switches a
// logarithmic one back to linear.
void AnalogPlotWidget::set_y_scale(const std::string& scale) {
    const std::string key = listed_or(scale, Y_SCALES, Y_LINEAR);
    if (key == theme_.y_scale) return;
    PlotTheme next = theme_;
    next.y_scale = key;
    apply_theme(next);
}

void AnalogPlotWidget::apply_y_scale(bool log) {
    if (log == log_y_) return;
    log_y_ = log;
    // setChecked() does not emit clicked, the signal the button's handler is connected to, so this
    // cannot call back into the scale hook.
    log_button()->setChecked(log);
    if (log) {
        // With this map 1000 becomes 3 and 0.01 becomes -2; zero and negative values become NaN
        // because they have no logarithm.
        overlays_->renderer().set_y_map(
            [](double v) { return v > 0.0 ? std::log10(v) : std::numeric_limits<double>::quiet_NaN(); });
    } else {
        overlays_->renderer().set_y_map({});
    }
    // Switching the mode must not move the time window.
    const auto [x0, x1] = x_range();
    // The first argument keeps the time axis linear. The window read just above is set again with
    // zero padding, so it comes back at exactly the same ends.
    plot_->set_log_mode(false, log);
    view_box()->set_x_range(x0, x1, 0.0);
    legend_->derive_offscale(log_y_);
    // The old value range is in the other scale's units (1 to 1000 is 0 to 3 in decades), so it
    // has to be fitted anew: by the view box in review, otherwise to the restored time window.
    if (review_) {
        view_box()->enable_auto_range(plot::Axis::Y, true);
        view_box()->update_auto_range();
    } else {
        fit_value_axis(x0, x1);
    }
    // The read-out was placed under the old scale, so it is drawn again at the same position.
    if (hover_position()) show_hover_at(*hover_position());
}

void AnalogPlotWidget::set_channels_unavailable(const QStringList& channel_ids) {
    legend_->set_unavailable(channel_ids);
}

// ---- legend ----------------------------------------------------------------------------

plot::LegendItem* AnalogPlotWidget::legend() const { return plot_->legend(); }

// Nothing is emitted when set_settings() returns false. Values held for the read-out are dropped
// once the legend no longer shows them.
void AnalogPlotWidget::set_legend_settings(const LegendSettings& settings) {
    if (!legend_->set_settings(settings)) return;
    if (!settings.shows_values()) hover_->forget_values();
    emit legend_changed();
}

// Unlike set_legend_settings(), this emits no legend_changed, so loading stored settings is not
// announced as a change.
void AnalogPlotWidget::load_legend_settings(const JsonValue& data) {
    legend_->set_settings(LegendSettings::from_dict(data));
}

// An id that is not a member gives an empty string.
QString AnalogPlotWidget::legend_name(const QString& channel_id) const {
    const AnalogMember* m = members_.find(channel_id);
    return m ? legend_->name_of(*m) : QString();
}

void AnalogPlotWidget::refresh_number_format() { legend_->rebuild(); }

// ---- image export and timeline ------------------------------------------------------------

void AnalogPlotWidget::save_image() {
    if (!choose_file_) return;
    QString path = choose_file_(this, QStringLiteral("Save view as PNG"), QStringLiteral("plot.png"),
                                QStringLiteral("PNG image (*.png)"));
    // An empty path ends the export with nothing written and nothing logged.
    if (path.isEmpty()) return;
    // "run" becomes "run.png" and "run.PNG" stays as it is, while "run.jpg" becomes "run.jpg.png",
    // since the content is PNG in each case.
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
    // The pointer left the plot to reach the command: draw the read-out
    // where it last was, for the picture only.
    const auto last = hover_->export_position();
    const bool readout = app_settings::export_include_cursor() && !hover_position() && last;
    bool saved = false;
    {
        // Set up before the read-out is shown, so it is cleared on every way out of this block,
        // even if the grab throws. A read-out that was already on screen is left alone.
        const auto restore = qScopeGuard([&] {
            if (readout) clear_hover();
        });
        if (readout) show_hover_at(*last);
        saved = grab().save(path, "PNG");
    }
    if (!saved) export_logger().error("Failed to save plot PNG: {}", path.toStdString());
}

void AnalogPlotWidget::set_synchronized(bool synchronized) {
    if (synchronized == synchronized_) return;
    // The flag changes before the realignment, so code that reads it meanwhile sees the new state.
    synchronized_ = synchronized;
    realign_timeline();
}

// The time area starts after the plot's own margin and the value axis.
int AnalogPlotWidget::plot_left_margin() const { return plot_->layout() ? plot_->layout()->contentsMargins().left() : 0; }

int AnalogPlotWidget::natural_timeline_left() const { return plot_left_margin() + value_axis_->natural_width(); }

void AnalogPlotWidget::set_timeline_origin(int origin_px) {
    // Reverses natural_timeline_left(): with a margin of 9, an origin of 80 gives the axis a floor
    // of 71. An origin inside the margin gives 0, never a negative width.
    value_axis_->set_align_floor(std::max(0, origin_px - plot_left_margin()));
}

void AnalogPlotWidget::realign_timeline() { realign_dashboard(this); }

}  // namespace kelvara::ui
