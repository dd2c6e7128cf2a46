// Live intake, run starts, history hand-over, accessors, the render tick and
// the navigation of the time plot: following the newest data, handing the
// view to the user (wheel, drag) and back (a click in open space), the
// routing of clicks on the canvas, and zoom to fit.
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/time_origin.h"
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_cursors.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_fit.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_legend.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_overlays.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/plot/view_box.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvara::ui {

namespace {

// Outlives the call, so break_times can hand out a reference for an id it does not find.
const std::vector<double> kNoBreaks;

}  // namespace

// ---- intake ----------------------------------------------------------------

void AnalogPlotWidget::start_time_base(double first_time) {
    // The zero of plot time: with first_time 1000.0, a sample at 1002.5 on the acquisition clock
    // is kept at 2.5.
    t0_ = first_time;
    set_time_origin(wall_time_of(first_time));
}

void AnalogPlotWidget::take_in(AnalogMember& m, std::span<const double> times, std::span<const double> values) {
    // The emptiness test has to come before times.front() is read, and it keeps an empty chunk
    // from fixing the time base.
    if (!lengths_match("chunk", m.id, times.size(), values.size()) || times.empty()) return;
    // The first chunk of whichever member comes first sets the zero; the other members then share
    // it, so their curves line up on one axis. A member whose samples began earlier gets negative
    // plot times.
    if (!t0_) start_time_base(times.front());
    m.live.append(times, values, *t0_);
}

void AnalogPlotWidget::on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) {
    if (review_) return;
    if (AnalogMember* m = members_.find(channel_id)) take_in(*m, span_of(timestamps), span_of(values));
}

void AnalogPlotWidget::mark_break() {
    if (review_) return;
    for (AnalogMember& m : members_) m.live.mark_break();
}

void AnalogPlotWidget::clear_data() {
    if (review_) return;
    for (AnalogMember& m : members_) {
        m.live.clear();
        m.curve->clear();
    }
    // Goes together with the emptied buffers, whose times counted from the old zero. The next
    // chunk then starts a new time base.
    t0_.reset();
    set_time_origin(std::nullopt);
    clear_hover();
    cursors_->clear();
    clear_statistics_overlays();
}

// ---- history between instruments -------------------------------------------

std::optional<ChannelHistory> AnalogPlotWidget::channel_history(const QString& channel_id) const {
    const AnalogMember* m = members_.find(channel_id);
    // Buffered times are relative to t0_, so without it they cannot be put back on the acquisition
    // clock.
    if (!m || m->live.empty() || !t0_) return std::nullopt;
    return m->live.history(*t0_);
}

void AnalogPlotWidget::backfill_history(const QString& channel_id, const ChannelHistory& history) {
    if (review_) return;
    AnalogMember* m = members_.find(channel_id);
    if (!m || span_of(history.timestamps).empty()) return;
    // Samples go in before the breaks because this call may set t0_, which take_breaks subtracts.
    // A history without breaks leaves the member's own breaks in place.
    take_in(*m, span_of(history.timestamps), span_of(history.values));
    if (!history.break_times.empty() && t0_) m->live.take_breaks(history.break_times, *t0_);
}

void AnalogPlotWidget::replace_history(const QString& channel_id, const Samples& timestamps, const Samples& values) {
    if (review_) return;
    AnalogMember* m = members_.find(channel_id);
    const auto times = span_of(timestamps);
    const auto vals = span_of(values);
    // replace_from reads the first new time without a check of its own, so an empty replacement
    // has to end here and leaves the old samples alone.
    if (!m || times.empty()) return;
    if (!lengths_match("history replacement", channel_id, times.size(), vals.size())) return;
    if (!t0_) start_time_base(times.front());
    m->live.replace_from(times, vals, *t0_);
}

// ---- accessors ---------------------------------------------------------------

std::optional<std::pair<std::span<const double>, std::span<const double>>> AnalogPlotWidget::analysis_series(
    QAnyStringView channel_id) const {
    const AnalogMember* m = members_.find(channel_id);
    if (!m) return std::nullopt;
    return m->series();
}

std::optional<std::pair<double, double>> AnalogPlotWidget::series_span() const {
    double first = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
    for (const AnalogMember& m : members_) {
        const auto times = m.series().first;
        if (times.empty()) continue;
        first = std::min(first, times.front());
        last = std::max(last, times.back());
    }
    // With no samples, first is still plus infinity and last minus infinity, so this one test also
    // covers an empty plot.
    if (first > last) return std::nullopt;
    return std::make_pair(first, last);
}

std::pair<double, double> AnalogPlotWidget::curve_transform(QAnyStringView channel_id) const {
    const AnalogMember* m = members_.find(channel_id);
    // Offset 0 and scale 1 leave values unchanged, so a caller may apply the result for an unknown
    // id too.
    if (!m) return {0.0, 1.0};
    return {m->style.offset, m->style.scale};
}

QString AnalogPlotWidget::channel_label(const QString& channel_id) const {
    const AnalogMember* m = members_.find(channel_id);
    return m ? m->label : QString();
}

const std::vector<double>& AnalogPlotWidget::break_times(const QString& channel_id) const {
    const AnalogMember* m = members_.find(channel_id);
    return m ? m->live.breaks() : kNoBreaks;
}

std::pair<double, double> AnalogPlotWidget::x_range() const {
    const plot::Range r = view_box()->x_range();
    return {r.min, r.max};
}

void AnalogPlotWidget::set_x_range(double lo, double hi) { view_box()->set_x_range(lo, hi, 0.0); }

// Moves the view only when part of the range lies outside it, and tells whether it did. A view of
// 0 to 10 asked for 20 to 40 gets width 24 (20 times 1.2, if the minimum span is no larger) around
// 30, so it shows 18 to 42.
bool AnalogPlotWidget::reveal_range(double start, double end) {
    if (!std::isfinite(start) || !std::isfinite(end)) return false;
    if (start > end) std::swap(start, end);
    const auto [vis_lo, vis_hi] = x_range();
    if (start >= vis_lo && end <= vis_hi) return false;
    on_interacted();
    // on_interacted returns early in review, so the view is taken over here as well.
    follow_.take_over();
    // The present width is the lower bound: revealing a short range pans without zooming in.
    const double width = std::max(vis_hi - vis_lo, std::max((end - start) * 1.2, MIN_ZOOM_SPAN_S));
    const double centre = (start + end) / 2.0;
    const double hi = centre + width / 2.0;
    // When the width exceeds the maximum span, the right edge stays and the left edge moves up, so
    // the end of the range remains in view rather than its start.
    const double lo = std::max(centre - width / 2.0, hi - MAX_ZOOM_SPAN_S);
    set_x_range(lo, hi);
    return true;
}

// ---- render tick ---------------------------------------------------------------

void AnalogPlotWidget::refresh() {
    if (members_.empty() || review_) return;
    bool any = false;
    double now = 0.0;
    double earliest = std::numeric_limits<double>::infinity();
    for (const AnalogMember& m : members_) {
        if (m.live.empty()) continue;
        const auto t = m.live.arrays().first;
        // The first member with data sets the value outright, because comparing with the initial
        // 0.0 would hide a negative newest time.
        now = any ? std::max(now, t.back()) : t.back();
        earliest = std::min(earliest, t.front());
        any = true;
    }
    // Keeps infinity out of range_at while no member has samples.
    if (!any) earliest = 0.0;
    const auto [x_min, x_max] = follow_.following() ? follow_.range_at(now, earliest) : x_range();
    // A hidden plot does no curve work but keeps its time range current for
    // the plots linked to it.
    const bool drawing = isVisible();
    if (drawing) {
        // Curves are decimated for the range the view is about to get, not the one it still has,
        // so points and axis agree within the same tick.
        for (AnalogMember& m : members_) draw_member(m, x_min, x_max);
    }
    if (follow_.following()) {
        view_box()->set_x_range(x_min, x_max, 0.0);
        if (follow_.auto_fit_y() && drawing) fit_value_axis(x_min, x_max);
    }
    // Comes after drawing because the notes are judged by the drawn data.
    if (drawing) legend_->derive_offscale(log_y_);
    // Circles and values follow the new data under a still pointer, and the
    // time under it when the view moved.
    if (drawing) follow_hover_pointer();
}

void AnalogPlotWidget::draw_member(AnalogMember& m, double x_min, double x_max) {
    // A hidden curve keeps the points it last had until a later draw finds it visible.
    if (m.curve->is_visible()) m.live.draw(*m.curve, x_min, x_max, m.transform());
}

void AnalogPlotWidget::fit_value_axis(double x_min, double x_max) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (AnalogMember& m : members_) {
        if (!m.curve->is_visible() || m.live.empty()) continue;
        // On a logarithmic axis the extent comes back in decades, so lo and hi are already in the
        // units the axis is set in.
        const auto e = m.live.value_extent(x_min, x_max, m.transform(), log_y_);
        if (!e) continue;
        lo = std::min(lo, e->first);
        hi = std::max(hi, e->second);
    }
    // No visible member has a value in the window: the value axis stays where it was.
    if (lo > hi) return;
    const auto [y0, y1] = fitted_value_range(lo, hi);
    view_box()->set_y_range(y0, y1, 0.0);
}

// ---- navigation ----------------------------------------------------------------

void AnalogPlotWidget::begin_follow(std::optional<double> window_seconds) {
    if (review_) return;
    follow_.begin(window_seconds);
    // Shows the followed range at once instead of at the next tick.
    refresh();
}

void AnalogPlotWidget::on_interacted() {
    if (review_) return;
    // A click in open space may have a resume pending; left running, it would pull the view away
    // from a drag or wheel turn that came just after.
    relock_timer_.stop();
    follow_.take_over();
}

void AnalogPlotWidget::relock() {
    if (review_) return;
    const auto [lo, hi] = x_range();
    // Following resumes at the width the user left: a view of 5 to 25 goes on as a window of 20
    // seconds.
    follow_.relock(hi - lo);
}

void AnalogPlotWidget::on_canvas_click(QPointF data, QPointF px) {
    // The first match takes the click. Armed placement is tested first so a cursor can be put on
    // top of a curve, and a member's curve wins over a statistics curve near the same pixel.
    if (cursors_->placement_armed()) {
        place_next_cursor(data.x());
        return;
    }
    if (const auto line = curve_near(px)) {
        toggle_highlight(*line);
        return;
    }
    if (const auto overlay = overlays_->curve_near(px, view_box()->transform())) {
        toggle_overlay_highlight(*overlay);
        return;
    }
    // Open space: following resumes once a double click can no longer be
    // under way, so a double click maps its pixel against a still view.
    if (review_) return;
    relock_timer_.start(QApplication::doubleClickInterval());
}

void AnalogPlotWidget::on_canvas_double_click(QPointF data, QPointF px) {
    // The first click of the pair may have started the timer. It is stopped before the early
    // return too, so the view stays still in both cases.
    relock_timer_.stop();
    // Armed, the first half already placed a cursor; close to a placed cursor
    // the user is reaching for that line.
    if (cursors_->placement_armed() || cursors_->within_grab(px.x())) return;
    place_next_cursor(data.x());
}

void AnalogPlotWidget::zoom_to_fit() {
    std::vector<FitSeries> series;
    for (const AnalogMember& m : members_) {
        if (!m.curve->is_visible()) continue;
        const auto [t, v] = m.series();
        // These spans point into the member's own arrays; nothing is appended before frame_to_fit
        // has read them.
        series.push_back({t, v, m.transform()});
    }
    const auto frame = frame_to_fit(series, log_y_);
    if (!frame) return;  // nothing visible holds data (or only NaN times)
    // Only after a frame was found, so a failed fit leaves following as it was. Without this the
    // next refresh would replace the fitted range.
    follow_.stop();
    if (!review_) {
        // A live curve holds just the points of its last drawn window, so it is redrawn over the
        // whole fitted data before the view widens.
        for (AnalogMember& m : members_) draw_member(m, frame->data_start, frame->data_end);
    }
    view_box()->enable_auto_range(plot::Axis::X, false);
    view_box()->enable_auto_range(plot::Axis::Y, false);
    view_box()->set_x_range(frame->x.first, frame->x.second, 0.0);
    view_box()->set_y_range(frame->y.first, frame->y.second, 0.0);
}

}  // namespace kelvara::ui
