// The time plot's navigation: following the newest data and handing the
// view to the user (wheel, drag) and back (a click in open space), and the
// routing of clicks on the canvas.
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/analog_plot_member.h"
#include "ui/dashboard/widgets/live_view_box.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace kelvara::ui {

namespace {
constexpr double RELOCK_MIN_WINDOW_S = 0.001;
}  // namespace

void AnalogPlotWidget::begin_follow(std::optional<double> window_seconds) {
    if (review_) return;
    follow_window_.reset();
    if (window_seconds && *window_seconds > 0.0)
        follow_window_ = std::clamp(*window_seconds, MIN_ZOOM_SPAN_S, MAX_ZOOM_SPAN_S);
    following_ = true;
    auto_fit_y_ = true;
    refresh();
}

void AnalogPlotWidget::on_interacted() {
    if (review_) return;
    relock_timer_.stop();
    following_ = false;
    auto_fit_y_ = false;
}

void AnalogPlotWidget::relock() {
    if (review_) return;
    const auto [lo, hi] = x_range();
    follow_window_ = std::max(RELOCK_MIN_WINDOW_S, hi - lo);
    following_ = true;
}

void AnalogPlotWidget::on_canvas_click(QPointF data, QPointF px) {
    if (placement_armed_) {
        place_next_cursor(data.x());
        return;
    }
    if (const auto line = curve_near(px)) {
        toggle_highlight(*line);
        return;
    }
    if (const auto overlay = overlay_curve_near(px)) {
        toggle_overlay_highlight(*overlay);
        return;
    }
    // Open space: following resumes once a double click can no longer be
    // under way, so a double click maps its pixel against a still view.
    if (review_) return;
    relock_timer_.start(QApplication::doubleClickInterval());
}

void AnalogPlotWidget::on_canvas_double_click(QPointF data, QPointF px) {
    relock_timer_.stop();
    // Armed, the first half already placed a cursor.
    if (placement_armed_) return;
    // Close to a placed cursor the user is reaching for that line.
    for (const auto& [id, t] : cursors_.positions()) {
        if (std::abs(view_box()->map_to_view(QPointF(t, 0)).x() - px.x()) <= CURSOR_GRAB_RADIUS_PX) return;
    }
    place_next_cursor(data.x());
}

}  // namespace kelvara::ui
