/*
 * Holds one recording as an overview plus the series drawn now, and works out when the view
 * deserves a finer read. load makes both the same series; settle weighs the samples in view
 * against what the recording should hold there and may name a window to read; take_detail puts the
 * answer in place of the drawn series until settle finds the view outside that window. load has to
 * come before drawn, spans, shown_values and held, which dereference the drawn series unchecked.
 * Arrays are shared and replaced, not modified, so series handed out earlier stay valid.
 */
#include "ui/dashboard/widgets/time_plot/analog_plot_review_track.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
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

// Arrays of equal length are passed on uncopied. Otherwise both are rebuilt from their common
// prefix: 5 times with 3 values give 3 samples. A null array counts as length 0, so times without
// values end as an empty series.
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
    // With decimated false, reduced() is false, so settle asks for no reads.
    review::ReviewSeriesMeta meta;
    meta.decimated = false;
    meta.t_start = s.times->empty() ? 0.0 : s.times->front();
    meta.t_end = s.times->empty() ? 0.0 : s.times->back();
    meta.samples = static_cast<std::int64_t>(s.times->size());
    return meta;
}

// Compares the array pointers, not the samples: the drawn series equals the overview until
// take_detail swaps in other arrays.
bool same_series(const ReviewSeries& a, const ReviewSeries& b) { return a.times == b.times && a.values == b.values; }

// Samples of sorted `times` within [lo, hi], both ends inclusive.
std::size_t count_within(const std::vector<double>& times, double lo, double hi) {
    // For times 0, 1, 2, 3 and the range [1, 2] the bounds land on indices 1 and 3, giving 2.
    const auto first = std::lower_bound(times.begin(), times.end(), lo);
    const auto last = std::upper_bound(first, times.end(), hi);
    return static_cast<std::size_t>(last - first);
}

}  // namespace

bool lengths_match(const char* what, const QString& channel_id, std::size_t times, std::size_t values) {
    if (times == values) return true;
    review_logger().warning("Ignored a {} for {}: {} times but {} values", what, channel_id.toStdString(), times,
                            values);
    return false;
}

AnalysisSeries read_exact_series(const ExactSeriesReader& reader, const QString& channel_id,
                                 std::optional<double> t_start, std::optional<double> t_end, AnalysisSeries fallback) {
    if (!reader) return fallback;
    std::optional<std::pair<Samples, Samples>> exact;
    try {
        exact = reader(channel_id, t_start, t_end);
    } catch (const std::exception& e) {
        review_logger().log_exception(log::Level::Error, "exact review read failed for " + channel_id.toStdString(),
                                      describe_error_chain(e));
        return fallback;
    }
    // Null arrays or unequal lengths count as no answer. Two empty arrays are a valid one: the
    // window holds no samples.
    if (!exact || !exact->first || !exact->second || exact->first->size() != exact->second->size()) {
        return fallback;
    }
    auto owner = std::make_shared<std::pair<Samples, Samples>>(std::move(*exact));
    AnalysisSeries series;
    series.times = span_of(owner->first);
    series.values = span_of(owner->second);
    series.shared_times = owner->first;
    series.shared_values = owner->second;
    // Moved last because the lines above still read through owner. It keeps both arrays, and so
    // the spans, alive.
    series.owner = std::move(owner);
    return series;
}

void AnalogReviewTrack::load(const QString& channel_id, const Samples& times, const Samples& values,
                             const std::optional<review::ReviewSeriesMeta>& meta) {
    ReviewSeries series = as_review_series(channel_id, times, values);
    meta_ = meta ? *meta : implied_meta(series);
    // Copies two shared pointers, not samples, which is what lets same_series recognise the
    // overview.
    overview_ = series;
    drawn_ = std::move(series);
    detail_window_.reset();
    detail_pending_.reset();
}

bool AnalogReviewTrack::take_detail(const QString& channel_id, double t_start, double t_end, const Samples& times,
                                    const Samples& values) {
    // Cleared before the checks, so that after a failed or empty answer settle can ask for the
    // same window again.
    detail_pending_.reset();
    if (!overview_ || !times || times->empty()) return false;
    if (!lengths_match("detail read", channel_id, times->size(), values ? values->size() : 0)) return false;
    drawn_ = ReviewSeries{times, values};
    // Keeps the window asked for, not the first and last sample times, because settle compares the
    // view with it.
    detail_window_ = std::make_pair(t_start, t_end);
    return true;
}

AnalogReviewTrack::ViewStep AnalogReviewTrack::settle(double view_lo, double view_hi) {
    ViewStep step;
    if (!reduced() || !drawn_) return step;
    const bool left_window = detail_window_ && (view_lo < detail_window_->first || view_hi > detail_window_->second);
    if (left_window && overview_ && !same_series(*drawn_, *overview_)) {
        drawn_ = overview_;
        detail_window_.reset();
        step.overview_back = true;
    }
    // Taken after a possible return to the overview, so the count below refers to the series that
    // will be on screen.
    const auto& times = *drawn_->times;
    if (times.empty()) return step;
    const double span = view_hi - view_lo;
    const auto drawn = static_cast<double>(count_within(times, view_lo, view_hi));
    // A detail read costs what the overview cost, never more.
    const auto budget = std::clamp<std::int64_t>(static_cast<std::int64_t>(overview_->times->size()), MIN_DETAIL_BUDGET,
                                                 std::numeric_limits<int>::max());
    // The view already shows as many samples as a read could bring.
    if (drawn >= static_cast<double>(budget)) return step;
    const double recording_span = meta_->t_end - meta_->t_start;
    if (!(recording_span > 0.0)) return step;
    // Assumes evenly spread samples: 1,000,000 over 1,000 s and a view of 10 s give about 10,000.
    // The cap at 1.0 keeps a view wider than the recording from claiming more than it holds.
    const double available = static_cast<double>(meta_->samples) * std::min(1.0, span / recording_span);
    // An empty view counts as one sample, so that it does not trigger a read for a handful of
    // samples.
    if (!(available > std::max(drawn, 1.0) * DETAIL_GAIN)) return step;
    // Half a span is added on each side, clipped to the recording, so small pans stay inside the
    // window: the view [40, 60] of [0, 100] reads [30, 70].
    const auto window =
        std::make_pair(std::max(meta_->t_start, view_lo - span / 2.0), std::min(meta_->t_end, view_hi + span / 2.0));
    // The same window asked for again, or already drawn, would read the same
    // samples.
    if (detail_pending_ == window || detail_window_ == window) return step;
    detail_pending_ = window;
    step.read = DetailRead{window.first, window.second, static_cast<int>(budget)};
    return step;
}

Samples AnalogReviewTrack::shown_values(ValueTransform transform) const {
    Samples values = drawn_->values;
    // Other transforms write to a new array, leaving the recorded values raw for held().
    if (transform.identity()) return values;
    std::vector<double> shown(values->begin(), values->end());
    for (double& v : shown) v = transform(v);
    return make_shared_array(std::move(shown));
}

AnalysisSeries AnalogReviewTrack::held() const {
    const auto [times, values] = spans();
    return AnalysisSeries{times, values, std::make_shared<ReviewSeries>(*drawn_), drawn_->times, drawn_->values};
}

}  // namespace kelvara::ui
