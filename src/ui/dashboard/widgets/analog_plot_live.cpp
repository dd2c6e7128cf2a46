// Live intake, run starts, history hand-over, accessors and the render tick
// of the time plot.
#include "shared/log.h"
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/analog_plot_member.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/time_origin.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/dashboard/widgets/live_view_box.h"
#include "ui/plot/view_box.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace kelvara::ui {

namespace {

const auto& live_logger() {
    static const auto log = kelvara::log::get_logger("ui.dashboard.widgets.analog_plot");
    return log;
}

// break_times hands this out by reference for an unknown channel, so it has to outlive the call.
const std::vector<double> kNoBreaks;

// A null array reads as an empty span, so callers need just one emptiness test. The span borrows:
// the array must stay alive while it is used.
std::span<const double> span_of(const Samples& a) {
    return a ? std::span<const double>(a->data(), a->size()) : std::span<const double>();
}

}  // namespace


// ---- intake ----------------------------------------------------------------

void AnalogPlotWidget::start_time_base(double first_time) {
    // One zero of plot time serves all members. With t0_ at 1000.0, a sample taken at 1002.5 is
    // kept and drawn at 2.5, and channel_history adds the 1000.0 back.
    t0_ = first_time;
    set_time_origin(wall_time_of(first_time));
}

// Shared by live samples and backfilled history. The checks run before the time base is touched,
// so a rejected or empty chunk cannot fix the zero of the whole plot.
void AnalogPlotWidget::take_in(Member& m, std::span<const double> times, std::span<const double> values) {
    if (times.size() != values.size()) {
        live_logger().warning("Ignored a chunk for {}: {} times but {} values", m.id.toStdString(), times.size(),
                              values.size());
        return;
    }
    if (times.empty()) return;
    // Whichever member delivers first sets the base. Later chunks of every member are placed
    // against it, and samples older than it get negative plot times.
    if (!t0_) start_time_base(times.front());
    m.buffer.extend(times, values, *t0_);
}

void AnalogPlotWidget::on_samples(const QString& channel_id, const Samples& timestamps, const Samples& values) {
    // A plot in review shows recorded series, so live samples are dropped here instead of being
    // stored behind them.
    if (review_) return;
    Member* m = find(channel_id);
    if (!m) return;
    take_in(*m, span_of(timestamps), span_of(values));
}

// A break is stored per member as the time of its newest sample, in plot seconds. A member without
// samples has nothing to break after and is skipped.
void AnalogPlotWidget::mark_break() {
    if (review_) return;
    for (auto& m : members_) {
        if (m->buffer.size() == 0) continue;
        const double last = m->buffer.arrays().first.back();
        // Two marks with no sample in between would give the same time, so the second is dropped.
        // This keeps the list free of repeats at its end.
        if (m->breaks.empty() || m->breaks.back() != last) m->breaks.push_back(last);
    }
}

void AnalogPlotWidget::clear_data() {
    if (review_) return;
    for (auto& m : members_) {
        // The members stay, with their styles and labels; what goes is their data. The peaks and
        // extremes are worked out from the buffer and must be reset with it, or they would
        // describe samples that are gone.
        m->buffer.clear();
        m->breaks.clear();
        m->peaks.reset();
        m->extremes.reset();
        m->curve->clear();
    }
    // With no base set, the next chunk to arrive chooses a new zero. Cursors and hover hold
    // positions on the old time axis, so they are cleared too.
    t0_.reset();
    set_time_origin(std::nullopt);
    clear_hover();
    clear_cursors();
    clear_statistics_overlays();
}


// ---- history between instruments -------------------------------------------

std::optional<ChannelHistory> AnalogPlotWidget::channel_history(const QString& channel_id) const {
    // The result is a copy in absolute time, so it stays valid when this buffer changes and can be
    // taken in by a plot with another time base. No samples or no base means no history.
    const Member* m = find(channel_id);
    if (!m || m->buffer.size() == 0 || !t0_) return std::nullopt;
    const auto [t, v] = m->buffer.arrays();
    std::vector<double> times(t.size());
    std::transform(t.begin(), t.end(), times.begin(), [this](double x) { return x + *t0_; });
    ChannelHistory h;
    h.timestamps = make_shared_array(std::move(times));
    h.values = make_shared_array(std::vector<double>(v.begin(), v.end()));
    h.break_times.reserve(m->breaks.size());
    for (double b : m->breaks) h.break_times.push_back(b + *t0_);
    return h;
}

void AnalogPlotWidget::backfill_history(const QString& channel_id, const ChannelHistory& history) {
    if (review_) return;
    Member* m = find(channel_id);
    if (!m || span_of(history.timestamps).empty()) return;
    take_in(*m, span_of(history.timestamps), span_of(history.values));
    // Must follow take_in, which may just have set t0_. Break times come in absolute time and are
    // stored relative to it. An empty list leaves the member's present breaks alone.
    if (!history.break_times.empty() && t0_) {
        m->breaks.clear();
        for (double b : history.break_times) m->breaks.push_back(b - *t0_);
    }
}

// Samples before the first new time are kept, and everything from that time on is replaced. With
// stored times 0, 1, 2, 3 and new data starting at 2, cut is 2: samples 0 and 1 survive and the
// new ones follow.
void AnalogPlotWidget::replace_history(const QString& channel_id, const Samples& timestamps, const Samples& values) {
    if (review_) return;
    Member* m = find(channel_id);
    const auto times = span_of(timestamps);
    const auto vals = span_of(values);
    if (!m || times.empty()) return;
    if (times.size() != vals.size()) {
        live_logger().warning("Ignored a history replacement for {}: {} times but {} values",
                              channel_id.toStdString(), times.size(), vals.size());
        return;
    }
    if (!t0_) start_time_base(times.front());
    const double first_new = times.front() - *t0_;
    const auto [t, v] = m->buffer.arrays();
    // The binary search relies on ascending buffer times. A stored sample exactly at first_new
    // falls after the cut, so it is replaced and not doubled.
    const auto cut = static_cast<size_t>(std::lower_bound(t.begin(), t.end(), first_new) - t.begin());
    // t and v are views into the buffer, so the part to keep must be copied before clear().
    const std::vector<double> keep_t(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::vector<double> keep_v(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(cut));
    m->buffer.clear();
    // The kept times are already plot seconds and go in without an offset; the new ones are
    // absolute and need t0_.
    m->buffer.extend(keep_t, keep_v);
    m->buffer.extend(times, vals, *t0_);
    // Breaks from the replaced stretch go with their samples, including one exactly at first_new.
    std::erase_if(m->breaks, [first_new](double b) { return b >= first_new; });
    m->peaks.reset();
    m->extremes.reset();
}

// ---- accessors ---------------------------------------------------------------

std::optional<std::pair<std::span<const double>, std::span<const double>>> AnalogPlotWidget::analysis_series(
    QAnyStringView channel_id) const {
    const Member* m = find(channel_id);
    if (!m) return std::nullopt;
    // A review member answers with the series drawn now, which may be a detail read of part of the
    // recording; a live member answers with its buffer. Values are untransformed (see
    // curve_transform), and the spans do not keep the data alive.
    if (m->drawn) return std::make_pair(span_of(m->drawn->times), span_of(m->drawn->values));
    return m->buffer.arrays();
}

std::optional<std::pair<double, double>> AnalogPlotWidget::series_span() const {
    double first = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
    for (const QString& id : channel_ids()) {
        const auto series = analysis_series(id);
        if (!series || series->first.empty()) continue;
        first = std::min(first, series->first.front());
        last = std::max(last, series->first.back());
    }
    // If no member had samples, first is still plus infinity and last minus infinity, so this test
    // also covers the empty plot.
    if (first > last) return std::nullopt;
    return std::make_pair(first, last);
}

std::pair<double, double> AnalogPlotWidget::curve_transform(QAnyStringView channel_id) const {
    const Member* m = find(channel_id);
    // Offset 0 and scale 1 leave values unchanged, so an unknown channel gets the identity.
    if (!m) return {0.0, 1.0};
    return {m->style.offset, m->style.scale};
}

QString AnalogPlotWidget::channel_label(const QString& channel_id) const {
    const Member* m = find(channel_id);
    return m ? m->label : QString();
}

const std::vector<double>& AnalogPlotWidget::break_times(const QString& channel_id) const {
    const Member* m = find(channel_id);
    return m ? m->breaks : kNoBreaks;
}

std::pair<double, double> AnalogPlotWidget::x_range() const {
    const plot::Range r = view_box()->x_range();
    return {r.min, r.max};
}

void AnalogPlotWidget::set_x_range(double lo, double hi) { view_box()->set_x_range(lo, hi, 0.0); }

// Returns true if the view was moved. A range that is already fully visible, or has an end that is
// not finite, leaves the view and the following state untouched.
bool AnalogPlotWidget::reveal_range(double start, double end) {
    if (!std::isfinite(start) || !std::isfinite(end)) return false;
    if (start > end) std::swap(start, end);
    const auto [vis_lo, vis_hi] = x_range();
    if (start >= vis_lo && end <= vis_hi) return false;
    on_interacted();
    // on_interacted returns early in review, so both flags are cleared here as well.
    following_ = false;
    auto_fit_y_ = false;
    // The present width is kept if the range fits with a fifth to spare. With 0 to 10 in view and
    // 20 to 22 to reveal, the width stays 10 (given a smaller minimum span), the centre is 21 and
    // the view becomes 16 to 26.
    const double width = std::max(vis_hi - vis_lo, std::max((end - start) * 1.2, MIN_ZOOM_SPAN_S));
    const double centre = (start + end) / 2.0;
    const double hi = centre + width / 2.0;
    // Too wide a range is limited by moving the left edge, so its later part is what stays in
    // view.
    const double lo = std::max(centre - width / 2.0, hi - MAX_ZOOM_SPAN_S);
    set_x_range(lo, hi);
    return true;
}

// ---- render tick ---------------------------------------------------------------

void AnalogPlotWidget::refresh() {
    if (members_.empty() || review_) return;
    bool any = false;
    // The newest sample time over all members, not the clock: the followed view stands still while
    // no data arrives.
    double now = 0.0;
    double earliest = std::numeric_limits<double>::infinity();
    for (const auto& m : members_) {
        if (m->buffer.size() == 0) continue;
        const auto t = m->buffer.arrays().first;
        now = any ? std::max(now, t.back()) : t.back();
        earliest = std::min(earliest, t.front());
        any = true;
    }
    // Without samples the infinity would otherwise end up as x_min.
    if (!any) earliest = 0.0;
    double x_min, x_max;
    if (following_) {
        x_max = now;
        // With a window of 10 and now at 25 the view is 15 to 25. Without a window it grows from
        // the earliest sample until it reaches the maximum span, then slides.
        x_min = follow_window_ ? now - *follow_window_ : std::max(earliest, now - MAX_ZOOM_SPAN_S);
    } else {
        std::tie(x_min, x_max) = x_range();
    }
    // A hidden plot does no curve work but keeps its time range current for
    // the plots linked to it.
    const bool drawing = isVisible();
    if (drawing) {
        for (auto& m : members_) draw_member(*m, x_min, x_max);
    }
    if (following_) {
        view_box()->set_x_range(x_min, x_max, 0.0);
        if (auto_fit_y_ && drawing) fit_value_axis(x_min, x_max);
    }
    if (drawing) derive_offscale();
    // Circles and values follow the new data under a still pointer.
    if (drawing && hover_pos_) show_hover_at(*hover_pos_);
}

void AnalogPlotWidget::draw_member(Member& m, double x_min, double x_max) {
    if (!m.curve->is_visible()) return;
    auto& x = m.point_x[m.point_pair];
    auto& y = m.point_y[m.point_pair];
    // A count above one means something else, such as the curve, still holds this array. Refilling
    // it would change points in use, so a new one is made.
    if (!x || x.use_count() > 1) x = std::make_shared<std::vector<double>>();
    if (!y || y.use_count() > 1) y = std::make_shared<std::vector<double>>();
    draw_window(m.buffer, m.peaks, x_min, x_max, m.transform(), m.breaks, *x, *y, m.point_indices);
    if (x->empty()) {
        m.curve->clear();
        return;
    }
    m.curve->set_data(x, y);
    // Switching pairs lets the next tick write to the arrays the curve was not just given. The
    // empty case above returns before this, as its pair was not handed over.
    m.point_pair = 1 - m.point_pair;
}

void AnalogPlotWidget::fit_value_axis(double x_min, double x_max) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (auto& m : members_) {
        if (!m->curve->is_visible() || m->buffer.size() == 0) continue;
        const auto e = window_value_extent(m->buffer, m->extremes, x_min, x_max, m->transform(), log_y_);
        if (!e) continue;
        lo = std::min(lo, e->first);
        hi = std::max(hi, e->second);
    }
    // No visible curve had a value in the window, so the axis keeps its present range.
    if (lo > hi) return;
    const auto [y0, y1] = fitted_value_range(lo, hi);
    view_box()->set_y_range(y0, y1, 0.0);
}

}  // namespace kelvara::ui
