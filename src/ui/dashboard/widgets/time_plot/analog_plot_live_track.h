#pragma once
// A time-plot member's live samples: the retained buffer in plot seconds,
// the run breaks, the decimation state of drawing and of the value fit, and
// the two pairs of drawn-point arrays the curve is fed from in turn.
#include "ui/dashboard/widgets/common/channel_buffer.h"
#include "ui/dashboard/widgets/common/display_decimation.h"
#include "ui/dashboard/widgets/instrument_widget.h"
#include "ui/dashboard/widgets/time_plot/live_curve_points.h"
#include "ui/plot/plot_fwd.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kelvara::ui {

class AnalogLiveTrack {
public:
    using Spans = std::pair<std::span<const double>, std::span<const double>>;

    void set_history_seconds(double seconds) { buffer_.set_raw_seconds(seconds); }
    bool empty() const { return buffer_.size() == 0; }
    // The buffer's arrays (plot seconds, raw values), valid until the next append.
    Spans arrays() const { return buffer_.arrays(); }
    // Keeps the samples arrays() now returns alive and unchanged while held.
    std::shared_ptr<const void> snapshot() const { return buffer_.snapshot(); }
    // Plot seconds, ascending.
    const std::vector<double>& breaks() const { return breaks_; }

    // Appends samples timed on the acquisition clock, `t0` subtracted.
    void append(std::span<const double> times, std::span<const double> values, double t0) {
        buffer_.extend(times, values, t0);
    }
    // A run break after the newest sample, once per sample.
    void mark_break();
    // Forgets every sample and break.
    void clear();

    // The samples and breaks on the acquisition clock (`t0` added back).
    ChannelHistory history(double t0) const;
    // Takes another instrument's breaks (acquisition clock) in place of its own.
    void take_breaks(const std::vector<double>& break_times, double t0);
    // Replaces the samples from the first new time on; older samples and
    // breaks stay.
    void replace_from(std::span<const double> times, std::span<const double> values, double t0);

    // Draws the samples of [x_min, x_max], decimated, with the breaks as gaps.
    void draw(plot::CurveItem& curve, double x_min, double x_max, ValueTransform transform);
    // The lowest and highest drawn value within [x_min, x_max] (decades on a
    // logarithmic axis).
    std::optional<std::pair<double, double>> value_extent(double x_min, double x_max, ValueTransform transform,
                                                          bool log_axis);

private:
    ChannelBuffer buffer_;
    std::vector<double> breaks_;
    PeakDecimator peaks_;
    BlockExtremes extremes_;
    // The pair the curve does not hold is refilled in place when nothing
    // else holds it either.
    std::shared_ptr<std::vector<double>> point_x_[2];
    std::shared_ptr<std::vector<double>> point_y_[2];
    int point_pair_ = 0;
    std::vector<std::int64_t> point_indices_;
};

}  // namespace kelvara::ui
