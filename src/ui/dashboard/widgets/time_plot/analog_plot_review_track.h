#pragma once
// A time-plot member's recorded series in review: the whole-extent reduction
// handed over (its overview), the series drawn now (the overview or a finer
// read of a window), what the overview leaves out of the recording, and the
// decision when a zoomed-in view deserves a finer read. Also the series a
// measurement reads, and the exact reader's answer for a reduced recording.
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/time_plot/live_curve_points.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace kelvara::ui {

inline std::span<const double> span_of(const Samples& a) {
    return a ? std::span<const double>(a->data(), a->size()) : std::span<const double>();
}

// Whether the times and values of a chunk for `channel_id` pair up; when
// they do not, logs "Ignored a <what> for <id>: <n> times but <m> values".
bool lengths_match(const char* what, const QString& channel_id, std::size_t times, std::size_t values);

// A member's series for analysis: views into storage that `owner` keeps
// alive and unchanged while held (the live buffer's snapshot, a recorded
// series). Recorded series also name the immutable arrays the views cover
// whole.
struct AnalysisSeries {
    std::span<const double> times;
    std::span<const double> values;
    std::shared_ptr<const void> owner;
    Samples shared_times = nullptr;
    Samples shared_values = nullptr;
};

// A recorded series on the review axis; both arrays are never null and of
// equal length.
struct ReviewSeries {
    Samples times;
    Samples values;
};

// The reader's answer, or `fallback` when it has none or fails (logged as
// "exact review read failed for <id>" with the error).
AnalysisSeries read_exact_series(const ExactSeriesReader& reader, const QString& channel_id,
                                 std::optional<double> t_start, std::optional<double> t_end, AnalysisSeries fallback);

// A finer read to ask for: the window on the review axis and its point budget.
struct DetailRead {
    double t_start = 0.0;
    double t_end = 0.0;
    int budget = 0;
};

class AnalogReviewTrack {
public:
    using Window = std::pair<double, double>;
    // What a settled view asks of the member.
    struct ViewStep {
        // The view left the refined window: the overview is drawn again.
        bool overview_back = false;
        std::optional<DetailRead> read;
    };

    // Whether a recorded series is drawn; none: a live member.
    bool active() const { return drawn_.has_value(); }
    // Takes a recording as the overview and draws it: absent arrays become
    // empty ones, unequal ones are cut to the shorter (with a warning);
    // without metadata the series is the whole recording.
    void load(const QString& channel_id, const Samples& times, const Samples& values,
              const std::optional<review::ReviewSeriesMeta>& meta);
    // The answer to a detail read of [t_start, t_end]; false (the request no
    // longer pending either way) when there is nothing to draw.
    bool take_detail(const QString& channel_id, double t_start, double t_end, const Samples& times,
                     const Samples& values);
    // The debounced decision after the view settled on [view_lo, view_hi]
    // (a span above zero).
    ViewStep settle(double view_lo, double view_hi);

    const ReviewSeries& drawn() const { return *drawn_; }
    std::pair<std::span<const double>, std::span<const double>> spans() const {
        return {span_of(drawn_->times), span_of(drawn_->values)};
    }
    // The drawn values after the transform (the drawn array itself when it is
    // the identity).
    Samples shown_values(ValueTransform transform) const;
    // The drawn series for a measurement, kept alive with the answer even
    // when a detail read or a new recording replaces it.
    AnalysisSeries held() const;
    const std::optional<review::ReviewSeriesMeta>& meta() const { return meta_; }
    // A bounded (decimated) recording: measurements read it exactly.
    bool reduced() const { return meta_ && meta_->decimated; }
    const std::optional<Window>& detail_window() const { return detail_window_; }

private:
    std::optional<ReviewSeries> drawn_;
    std::optional<ReviewSeries> overview_;
    std::optional<review::ReviewSeriesMeta> meta_;
    // The window of the detail read drawn, and the one last asked for and not
    // yet answered.
    std::optional<Window> detail_window_;
    std::optional<Window> detail_pending_;
};

}  // namespace kelvara::ui
