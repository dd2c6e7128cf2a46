// Review mode of the time plot: recorded series drawn in one shot, finer
// reads of the visible window asked for when a reduced curve draws it from
// too few samples (each member's review track decides), the exact samples
// measurements read, and the way back to live operation.
#include "ui/dashboard/widgets/time_plot/analog_plot.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_cursors.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_legend.h"
#include "ui/dashboard/widgets/time_plot/analog_plot_marks.h"
#include "ui/plot/curve_item.h"
#include "ui/plot/plot_widget.h"

#include <algorithm>

namespace kelvara::ui {

// ---- drawing -----------------------------------------------------------------

void AnalogPlotWidget::show_static(const QString& channel_id, const QString& label, const ViewStyle& style,
                                   const Samples& times, const Samples& values,
                                   const std::optional<review::ReviewSeriesMeta>& meta) {
    // The first recording shown ends live operation: the refresh timer stops and the live members
    // go. Later recordings find review_ set and join those already drawn.
    if (!review_) {
        review_ = true;
        refresh_timer().stop();
        clear_all();
    }
    AnalogMember* m = members_.find(channel_id);
    // A new member starts with a default style because the lines below set style and label for new
    // and existing members alike.
    if (!m) m = &members_.add(std::make_unique<AnalogMember>(channel_id, QString(), ViewStyle(), history_seconds_));
    m->style = style;
    // A style without a colour advances the palette each time, so showing the same channel again
    // that way gives it a new colour.
    m->style.color = palette_.or_next(style.color);
    m->label = label;
    legend_->forget_names();
    // Must come before draw_review_curve, which dereferences the drawn series that load sets.
    m->review.load(channel_id, times, values, meta);
    draw_review_curve(*m);
    redraw_selection(false);
    zoom_to_fit();
}

// Replaces the curve item instead of updating it. Visibility is carried over, so a curve the user
// has hidden stays hidden when a detail read or the overview takes its place.
void AnalogPlotWidget::draw_review_curve(AnalogMember& m) {
    bool visible = true;
    if (m.curve) {
        visible = m.curve->is_visible();
        plot_->remove_item(m.curve);
        m.curve = nullptr;
    }
    create_curve(m, visible);
    // The arrays are shared, never copied: the curve clips to the view and
    // reduces to the pixel width when it paints.
    m.curve->set_data(m.review.drawn().times, m.review.shown_values(m.transform()));
    m.curve->set_downsampling(true);
    legend_->rebuild();
    legend_->derive_offscale(log_y_);
}

void AnalogPlotWidget::apply_review_detail(const QString& channel_id, double t_start, double t_end,
                                           const Samples& times, const Samples& values) {
    // An answer may arrive after its member was removed or review was left; it is then dropped.
    // When take_detail refuses the samples, the present curve stays as it is.
    AnalogMember* m = members_.find(channel_id);
    if (m && review_ && m->review.take_detail(channel_id, t_start, t_end, times, values)) draw_review_curve(*m);
}

// ---- detail reads ------------------------------------------------------------

void AnalogPlotWidget::on_view_x_range_changed() {
    // A running timer is not restarted, so continued panning does not push its expiry back.
    if (!review_ || detail_timer_.isActive()) return;
    // load gives a member metadata even when the caller passed none, so a whole recording passes
    // here too; settle later asks nothing for it.
    const bool any_meta =
        std::any_of(members_.begin(), members_.end(), [](const AnalogMember& m) { return m.review.meta(); });
    if (any_meta) detail_timer_.start();
}

void AnalogPlotWidget::decide_review_detail() {
    if (!review_) return;
    const auto [view_lo, view_hi] = x_range();
    // Written as a negated comparison so that a NaN range is turned away along with an empty or
    // reversed one.
    if (!(view_hi - view_lo > 0.0)) return;
    for (AnalogMember& m : members_) {
        if (!m.curve) continue;
        const AnalogReviewTrack::ViewStep step = m.review.settle(view_lo, view_hi);
        // One step can ask for both: the overview is redrawn at once to cover the new view, and
        // the finer read follows when answered.
        if (step.overview_back) draw_review_curve(m);
        if (step.read) emit review_detail_requested(m.id, step.read->t_start, step.read->t_end, step.read->budget);
    }
}

// ---- queries -----------------------------------------------------------------

std::vector<std::pair<QString, ViewStyle>> AnalogPlotWidget::review_styles() const {
    std::vector<std::pair<QString, ViewStyle>> styles;
    for (const AnalogMember& m : members_) {
        // The style carries the colour actually given, including one taken from the palette.
        if (m.review.active()) styles.emplace_back(m.id, m.style);
    }
    return styles;
}

QString AnalogPlotWidget::review_label(const QString& channel_id) const {
    const AnalogMember* m = members_.find(channel_id);
    return m && !m->label.isEmpty() ? m->label : channel_id;
}

std::optional<review::ReviewSeriesMeta> AnalogPlotWidget::member_meta(QAnyStringView channel_id) const {
    const AnalogMember* m = members_.find(channel_id);
    return m ? m->review.meta() : std::nullopt;
}

std::optional<std::pair<double, double>> AnalogPlotWidget::detail_window(const QString& channel_id) const {
    const AnalogMember* m = members_.find(channel_id);
    return m ? m->review.detail_window() : std::nullopt;
}

std::optional<AnalysisSeries> AnalogPlotWidget::analysis_series_exact(QAnyStringView channel_id,
                                                                      std::optional<double> t_start,
                                                                      std::optional<double> t_end) const {
    const AnalogMember* m = members_.find(channel_id);
    if (!m) return std::nullopt;
    // Without a reduction the held series is already complete, so no read is needed. t_start and
    // t_end are not applied on this path: the caller gets the held series and must cut it to the
    // window itself if that matters.
    if (!review_ || !m->review.reduced() || !exact_provider_) return m->held();
    return read_exact_series(exact_provider_, channel_id.toString(), t_start, t_end, m->held());
}

// ---- leaving review and emptying the plot -----------------------------------

void AnalogPlotWidget::clear_all() {
    // Stopped first so that a waiting detail decision does not fire for members that are about to
    // go.
    detail_timer_.stop();
    set_capture_boundaries({});
    for (const AnalogMember& m : members_) {
        // Curves leave the plot while the members still hold the pointers to them; after
        // members_.clear() there would be no way to name them.
        if (m.curve) plot_->remove_item(m.curve);
    }
    members_.clear();
    highlighted_.reset();
    legend_->clear_offscale();
    clear_hover();
    cursors_->clear();
    clear_statistics_overlays();
    legend_->rebuild();
    redraw_selection(false);
}

void AnalogPlotWidget::exit_review() {
    // Calling this in live operation must do nothing, since clear_all would otherwise remove the
    // live members.
    if (!review_) return;
    review_ = false;
    clear_all();
    t0_.reset();
    set_time_origin(std::nullopt);
    follow_.begin(std::nullopt);
    // Restarted last, once the recorded members and their time origin are gone, so the first live
    // refresh meets an empty plot.
    refresh_timer().start();
}

}  // namespace kelvara::ui
