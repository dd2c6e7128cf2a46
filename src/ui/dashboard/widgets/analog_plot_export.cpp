// The time plot as a PNG image, and its part in the dashboard's timeline
// alignment.
#include "shared/log.h"
#include "ui/app_settings.h"
#include "ui/dashboard/timeline_alignment.h"
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/plot_axes.h"

#include <QPixmap>
#include <QScopeGuard>

#include <algorithm>

namespace kelvara::ui {

namespace {

const auto& export_logger() {
    static const auto log = kelvara::log::get_logger("ui.widgets.analog_plot");
    return log;
}

}  // namespace

void AnalogPlotWidget::save_image() {
    if (!choose_file_) return;
    QString path = choose_file_(this, QStringLiteral("Save view as PNG"), QStringLiteral("plot.png"),
                                QStringLiteral("PNG image (*.png)"));
    if (path.isEmpty()) return;
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
    // The pointer left the plot to reach the command: draw the read-out
    // where it last was, for the picture only.
    const bool readout = app_settings::export_include_cursor() && !hover_pos_ && export_cursor_pos_;
    bool saved = false;
    {
        const auto restore = qScopeGuard([&] {
            if (readout) clear_hover();
        });
        if (readout) show_hover_at(*export_cursor_pos_);
        saved = grab().save(path, "PNG");
    }
    if (!saved) export_logger().error("Failed to save plot PNG: {}", path.toStdString());
}

void AnalogPlotWidget::set_synchronized(bool synchronized) {
    if (synchronized == synchronized_) return;
    synchronized_ = synchronized;
    realign_timeline();
}

int AnalogPlotWidget::natural_timeline_left() const { return value_axis_->natural_width(); }

void AnalogPlotWidget::set_timeline_origin(int origin_px) { value_axis_->set_align_floor(std::max(0, origin_px)); }

void AnalogPlotWidget::realign_timeline() { realign_dashboard(this); }

}  // namespace kelvara::ui
