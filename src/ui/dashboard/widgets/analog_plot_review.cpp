// Review mode of the time plot: recorded series drawn in one shot, each
// curve's whole-extent reduction (its overview) kept for the whole review,
// finer reads of the visible window asked for when the overview draws it from
// too few samples, the overview put back when the view leaves the refined
// window, and the way back to live operation.
#include "shared/log.h"
#include "ui/dashboard/widgets/analog_plot.h"
#include "ui/dashboard/widgets/analog_plot_constants.h"
#include "ui/dashboard/widgets/analog_plot_member.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"
#include "ui/dashboard/widgets/live_view_box.h"
#include "ui/plot/view_box.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace kelvara::ui {

namespace {

const auto& review_logger() {
    static const auto log = kelvara::log::get_logger("ui.dashboard.widgets.analog_plot");
    return log;
}

// Smallest point budget of a detail read.
constexpr std::int64_t MIN_DETAIL_BUDGET = 2;

const Samples& empty_samples() {
    static const Samples empty = make_shared_array(std::vector<double>{});
    return empty;
}

// The arrays as a review series: absent arrays become empty ones, and arrays
// of unequal length are cut to the shorter (with a warning) so no reader of
// the series indexes past either.
ReviewSeries as_review_series(const QString& channel_id, const Samples& times, const Samples& values) {
    ReviewSeries s{times ? times : empty_samples(), values ? values : empty_samples()};
    const std::size_t n = std::min(s.times->size(), s.values->size());
    if (s.times->size() != s.values->size()) {
        review_logger().warning("Review series of {} cut to {} samples: {} times but {} values",
                                channel_id.toStdString(), n, s.times->size(), s.values->size());
        s.times = make_shared_array(std::vector<double>(s.times->begin(), s.times->begin() + std::ptrdiff_t(n)));
        s.values = make_shared_array(std::vector<double>(s.values->begin(), s.values->begin() + std::ptrdiff_t(n)));
    }
    return s;
}

// The metadata of a series handed over whole: not decimated, spanning its
// first to last time.
review::ReviewSeriesMeta implied_meta(const ReviewSeries& s) {
    review::ReviewSeriesMeta meta;
    meta.decimated = false;
    meta.t_start = s.times->empty() ? 0.0 : s.times->front();
    meta.t_end = s.times->empty() ? 0.0 : s.times->back();
    meta.samples = static_cast<std::int64_t>(s.times->size());
    return meta;
}

bool same_series(const ReviewSeries& a, const ReviewSeries& b) {
    return a.times == b.times && a.values == b.values;
}

// Samples of sorted `times` within [lo, hi], both ends inclusive.
std::size_t count_within(const std::vector<double>& times, double lo, double hi) {
    const auto first = std::lower_bound(times.begin(), times.end(), lo);
    const auto last = std::upper_bound(first, times.end(), hi);
    return static_cast<std::size_t>(last - first);
}

}  // namespace

void AnalogPlotWidget::init_review() {
    detail_timer_.setSingleShot(true);
    detail_timer_.setInterval(DETAIL_DEBOUNCE_MS);
    connect(&detail_timer_, &QTimer::timeout, this, &AnalogPlotWidget::decide_review_detail);
    connect(view_box(), &plot::ViewBox::x_range_changed, this, &AnalogPlotWidget::on_view_x_range_changed);
}

// ---- drawing -----------------------------------------------------------------

void AnalogPlotWidget::show_static(const QString& channel_id, const QString& label, const ViewStyle& style,
                                   const Samples& times, const Samples& values,
                                   const std::optional<review::ReviewSeriesMeta>& meta) {
    if (!review_) {
        review_ = true;
        refresh_timer().stop();
        clear_all();
    }
    Member* m = find(channel_id);
    if (!m) {
        auto created = std::make_unique<Member>();
        created->id = channel_id;
        created->buffer.set_raw_seconds(history_seconds_);
        m = created.get();
        members_.push_back(std::move(created));
    }
    m->style = style;
    if (m->style.color.empty()) m->style.color = next_color().name().toStdString();
    m->label = label;
    invalidate_legend_names();
    ReviewSeries series = as_review_series(channel_id, times, values);
    m->meta = meta ? *meta : implied_meta(series);
    m->overview = series;
    m->drawn = std::move(series);
    m->detail_window.reset();
    m->detail_pending.reset();
    draw_review_curve(*m);
    redraw_selection(false);
    zoom_to_fit();
}

void AnalogPlotWidget::draw_review_curve(Member& m) {
    bool visible = true;
    if (m.curve) {
        visible = m.curve->is_visible();
        plot_->remove_item(m.curve);
        m.curve = nullptr;
    }
    create_curve(m, visible);
    const ValueTransform transform = m.transform();
    Samples values = m.drawn->values;
    if (!transform.identity()) {
        std::vector<double> shown(values->begin(), values->end());
        for (double& v : shown) v = transform(v);
        values = make_shared_array(std::move(shown));
    }
    // The arrays are shared, never copied: the curve clips to the view and
    // reduces to the pixel width when it paints.
    m.curve->set_data(m.drawn->times, std::move(values));
    m.curve->set_downsampling(true);
    rebuild_legend();
    derive_offscale();
}

void AnalogPlotWidget::apply_review_detail(const QString& channel_id, double t_start, double t_end,
                                           const Samples& times, const Samples& values) {
    Member* m = find(channel_id);
    if (m) m->detail_pending.reset();
    if (!review_ || !m || !m->overview || !times || times->empty()) return;
    if (!values || values->size() != times->size()) {
        review_logger().warning("Ignored a detail read for {}: {} times but {} values", channel_id.toStdString(),
                                times->size(), values ? values->size() : 0);
        return;
    }
    m->drawn = ReviewSeries{times, values};
    m->detail_window = std::make_pair(t_start, t_end);
    draw_review_curve(*m);
}

void AnalogPlotWidget::restore_overview(Member& m) {
    if (!m.overview || (m.drawn && same_series(*m.drawn, *m.overview))) return;
    m.drawn = m.overview;
    m.detail_window.reset();
    draw_review_curve(m);
}

// ---- detail reads ------------------------------------------------------------

void AnalogPlotWidget::on_view_x_range_changed() {
    if (!review_ || detail_timer_.isActive()) return;
    const bool any_meta = std::any_of(members_.begin(), members_.end(), [](const auto& m) { return m->meta; });
    if (any_meta) detail_timer_.start();
}

void AnalogPlotWidget::decide_review_detail() {
    if (!review_) return;
    const auto [view_lo, view_hi] = x_range();
    const double span = view_hi - view_lo;
    if (!(span > 0.0)) return;
    for (auto& owned : members_) {
        Member& m = *owned;
        if (!m.meta || !m.meta->decimated || !m.curve || !m.drawn) continue;
        if (m.detail_window && (view_lo < m.detail_window->first || view_hi > m.detail_window->second)) {
            restore_overview(m);
        }
        const auto& times = *m.drawn->times;
        if (times.empty()) continue;
        const auto drawn = static_cast<double>(count_within(times, view_lo, view_hi));
        // A detail read costs what the overview cost, never more.
        const auto budget = std::clamp<std::int64_t>(static_cast<std::int64_t>(m.overview->times->size()),
                                                     MIN_DETAIL_BUDGET, std::numeric_limits<int>::max());
        if (drawn >= static_cast<double>(budget)) continue;
        const double recording_span = m.meta->t_end - m.meta->t_start;
        if (!(recording_span > 0.0)) continue;
        const double available = static_cast<double>(m.meta->samples) * std::min(1.0, span / recording_span);
        if (!(available > std::max(drawn, 1.0) * DETAIL_GAIN)) continue;
        const auto window = std::make_pair(std::max(m.meta->t_start, view_lo - span / 2.0),
                                           std::min(m.meta->t_end, view_hi + span / 2.0));
        // The same window asked for again, or already drawn, would read the
        // same samples.
        if (m.detail_pending == window || m.detail_window == window) continue;
        m.detail_pending = window;
        emit review_detail_requested(m.id, window.first, window.second, static_cast<int>(budget));
    }
}

// ---- queries -----------------------------------------------------------------

std::vector<std::pair<QString, ViewStyle>> AnalogPlotWidget::review_styles() const {
    std::vector<std::pair<QString, ViewStyle>> styles;
    for (const auto& m : members_) {
        if (m->drawn) styles.emplace_back(m->id, m->style);
    }
    return styles;
}

QString AnalogPlotWidget::review_label(const QString& channel_id) const {
    const Member* m = find(channel_id);
    return m && !m->label.isEmpty() ? m->label : channel_id;
}

std::optional<review::ReviewSeriesMeta> AnalogPlotWidget::review_meta(const QString& channel_id) const {
    return member_meta(channel_id);
}

std::optional<review::ReviewSeriesMeta> AnalogPlotWidget::member_meta(QAnyStringView channel_id) const {
    const Member* m = find(channel_id);
    return m ? m->meta : std::nullopt;
}

std::optional<std::pair<double, double>> AnalogPlotWidget::detail_window(const QString& channel_id) const {
    const Member* m = find(channel_id);
    return m ? m->detail_window : std::nullopt;
}

// ---- leaving review and emptying the plot -----------------------------------

void AnalogPlotWidget::clear_all() {
    detail_timer_.stop();
    set_capture_boundaries({});
    for (const auto& m : members_) {
        if (m->curve) plot_->remove_item(m->curve);
    }
    members_.clear();
    highlighted_.reset();
    offscale_.clear();
    clear_hover();
    clear_cursors();
    clear_statistics_overlays();
    rebuild_legend();
    redraw_selection(false);
}

void AnalogPlotWidget::exit_review() {
    if (!review_) return;
    review_ = false;
    clear_all();
    t0_.reset();
    set_time_origin(std::nullopt);
    following_ = true;
    follow_window_.reset();
    auto_fit_y_ = true;
    refresh_timer().start();
}

}  // namespace kelvara::ui
