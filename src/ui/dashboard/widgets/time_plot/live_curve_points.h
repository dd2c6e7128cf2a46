#pragma once
// The drawing work of a live time-plot curve, free of widgets: the decimated
// display points of a window with the run breaks as gaps, and the extent of
// the window's values for the value-axis fit, found from per-block extremes
// so a long window is not rescanned sample by sample every frame.
#include "ui/dashboard/widgets/common/channel_buffer.h"
#include "ui/dashboard/widgets/common/display_decimation.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kelvara::ui {

// Curve points in plot seconds and transformed values; a NaN value is a gap.
struct DrawnPoints {
    std::vector<double> x;
    std::vector<double> y;
};

// (value + offset) x scale.
struct ValueTransform {
    double offset = 0.0;
    double scale = 1.0;
    bool identity() const { return offset == 0.0 && scale == 1.0; }
    double operator()(double v) const { return identity() ? v : (v + offset) * scale; }
};

// Buffer indices of [lo, hi) to draw at bucket width `step` > 1: the cached
// peaks of the complete buckets, the still-filling last bucket measured
// afresh, and the window's last sample.
std::vector<std::int64_t> compose_drawn_indices(std::span<const double> values, PeakDecimator& decimator,
                                                std::int64_t lo, std::int64_t hi, std::int64_t step,
                                                std::uint64_t generation);
// The same into `out` (replacing its contents, keeping its memory).
void compose_drawn_indices(std::span<const double> values, PeakDecimator& decimator, std::int64_t lo,
                           std::int64_t hi, std::int64_t step, std::uint64_t generation,
                           std::vector<std::int64_t>& out);

// Inserts a (b, NaN) point after the last drawn point at or before each break
// b that lies within the drawn times. `breaks` is ascending.
void insert_breaks(DrawnPoints& points, std::span<const double> breaks);

// The points of a buffer for the window [x_min, x_max], one sample beyond each
// edge, at most about 2 x MAX_DISPLAY_BUCKETS points plus the breaks.
DrawnPoints draw_window(const ChannelBuffer& buffer, PeakDecimator& decimator, double x_min, double x_max,
                        ValueTransform transform, std::span<const double> breaks);
// The same into `points` (replacing its contents), `indices` its working
// memory: once these have grown, a frame takes no memory.
void draw_window(const ChannelBuffer& buffer, PeakDecimator& decimator, double x_min, double x_max,
                 ValueTransform transform, std::span<const double> breaks, std::vector<double>& x,
                 std::vector<double>& y, std::vector<std::int64_t>& indices);

// Lowest and highest finite value of a buffer's index range, served from the
// minima and maxima of fixed blocks of samples (rebuilt when the buffer's
// generation changes, extended as samples arrive) plus the partial blocks at
// both ends.
class BlockExtremes {
public:
    static constexpr std::int64_t BLOCK = 256;
    std::optional<std::pair<double, double>> extent(const ChannelBuffer& buffer, std::int64_t lo, std::int64_t hi);
    void reset();

private:
    void catch_up(std::span<const double> values, std::uint64_t generation);
    std::vector<double> min_;
    std::vector<double> max_;
    std::uint64_t generation_ = 0;
    bool valid_ = false;
};

// The finite lowest and highest display value of the raw samples in
// [x_min, x_max] after the transform; on a logarithmic axis values whose
// transform is not above zero do not count and the result is in decades.
std::optional<std::pair<double, double>> window_value_extent(const ChannelBuffer& buffer, BlockExtremes& blocks,
                                                             double x_min, double x_max, ValueTransform transform,
                                                             bool log_axis);

// The value-axis range for data between lo and hi: the data fills 0.9 of the
// axis, centred; a flat line gets 10 % of its magnitude (1.0 at zero).
std::pair<double, double> fitted_value_range(double lo, double hi);

}  // namespace kelvara::ui
