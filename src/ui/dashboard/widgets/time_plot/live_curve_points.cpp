/*
 * Turns a live channel buffer into the points to draw and the value range to show. draw_window
 * finds the sample range of the view, takes it whole or as bucket peaks through
 * compose_drawn_indices, then transforms the values and has insert_breaks add the gaps.
 * Separately, window_value_extent finds the lowest and highest value in view, from BlockExtremes
 * on a linear axis, and fitted_value_range adds the margin. Sample times must be ascending for the
 * binary searches. The decimator and the block extremes keep results between calls and are given
 * the buffer's generation to tell when these no longer apply.
 */
#include "ui/dashboard/widgets/time_plot/live_curve_points.h"

#include "core/storage/decimation.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvara::ui {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::int64_t lower_index(std::span<const double> t, double x) {
    return std::lower_bound(t.begin(), t.end(), x) - t.begin();
}
std::int64_t upper_index(std::span<const double> t, double x) {
    return std::upper_bound(t.begin(), t.end(), x) - t.begin();
}

// Widens [lo, hi] by the finite values of v[from, to).
void scan(std::span<const double> v, std::int64_t from, std::int64_t to, double& lo, double& hi) {
    for (std::int64_t i = from; i < to; ++i) {
        const double x = v[static_cast<size_t>(i)];
        // NaN and infinite samples are passed over. Callers start with lo at plus and hi at minus
        // infinity, so lo > hi afterwards means that nothing finite was found.
        if (!std::isfinite(x)) continue;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
}

}  // namespace

std::vector<std::int64_t> compose_drawn_indices(std::span<const double> values, PeakDecimator& decimator,
                                                std::int64_t lo, std::int64_t hi, std::int64_t step,
                                                std::uint64_t generation) {
    std::vector<std::int64_t> out;
    compose_drawn_indices(values, decimator, lo, hi, step, generation, out);
    return out;
}

void compose_drawn_indices(std::span<const double> values, PeakDecimator& decimator, std::int64_t lo,
                           std::int64_t hi, std::int64_t step, std::uint64_t generation,
                           std::vector<std::int64_t>& out) {
    out.clear();
    const auto n = static_cast<std::int64_t>(values.size());
    // Buckets are aligned to the buffer's indices, not to lo, so they stay the same while the
    // window slides and cached peaks remain usable. With lo 10, hi 47, step 8 and 47 samples,
    // first is 8, last 48 and filled 40: buckets 8 to 40 come from the decimator, samples 40 to 46
    // from the tail. Indices may therefore lie slightly before lo.
    const std::int64_t first = (lo / step) * step;
    const std::int64_t last = ((hi + step - 1) / step) * step;
    const std::int64_t filled = (n / step) * step;
    const std::int64_t complete_end = std::min(last, filled);
    if (complete_end > first) {
        const auto& peaks = decimator.indices(values, first, complete_end, step, generation);
        out.assign(peaks.begin(), peaks.end());
    }
    // The width passed is the remainder itself, so the unfinished tail is treated as a single
    // bucket. It is measured on each call because new samples can still change its peaks.
    if (last > filled && n > filled) core::append_bucket_peak_indices<double>(values, filled, n, n - filled, out);
    // Keeps the line reaching the window's last sample when that is no peak. The comparison with
    // out.back() keeps the indices ascending and free of duplicates.
    if (out.empty() || out.back() < hi - 1) out.push_back(hi - 1);
}

void insert_breaks(DrawnPoints& points, std::span<const double> breaks) {
    if (breaks.empty() || points.x.empty()) return;
    const double t_first = points.x.front();
    const double t_last = points.x.back();
    // A break exactly at the first or last drawn time is included; those outside would stretch the
    // curve beyond its points.
    const auto b_begin = std::lower_bound(breaks.begin(), breaks.end(), t_first);
    const auto b_end = std::upper_bound(breaks.begin(), breaks.end(), t_last);
    if (b_begin >= b_end) return;
    // Merged in place from the back: a break follows every point at or
    // before it.
    auto& x = points.x;
    auto& y = points.y;
    // i counts the points not yet moved and w is the write position. w stays ahead of i by the
    // number of breaks left, so no unread point is overwritten.
    std::size_t i = x.size();
    std::size_t w = x.size() + static_cast<std::size_t>(b_end - b_begin);
    x.resize(w);
    y.resize(w);
    auto b = b_end;
    while (b != b_begin) {
        // For x 1, 2, 3 and a break at 2, point 3 moves to the end, then (2, NaN) goes in behind
        // point 2, giving 1, 2, 2, 3. Points before the first break are already in place when the
        // loop ends. The test for i == 0 guards the read of x[i - 1].
        if (i == 0 || *(b - 1) >= x[i - 1]) {
            --b;
            --w;
            x[w] = *b;
            y[w] = kNaN;
        } else {
            --i;
            --w;
            x[w] = x[i];
            y[w] = y[i];
        }
    }
}

DrawnPoints draw_window(const ChannelBuffer& buffer, PeakDecimator& decimator, double x_min, double x_max,
                        ValueTransform transform, std::span<const double> breaks) {
    DrawnPoints points;
    std::vector<std::int64_t> indices;
    draw_window(buffer, decimator, x_min, x_max, transform, breaks, points.x, points.y, indices);
    return points;
}

void draw_window(const ChannelBuffer& buffer, PeakDecimator& decimator, double x_min, double x_max,
                 ValueTransform transform, std::span<const double> breaks, std::vector<double>& x,
                 std::vector<double>& y, std::vector<std::int64_t>& indices) {
    x.clear();
    y.clear();
    const auto [t, v] = buffer.arrays();
    const auto n = static_cast<std::int64_t>(t.size());
    if (n == 0) return;
    // The extra sample on each side lets the line run to the edges of the view. For times 0 to 9
    // and a window of [2.5, 5.5], samples 2 to 6 are taken. A window wholly past the data still
    // gets the last sample.
    const std::int64_t lo = std::max<std::int64_t>(lower_index(t, x_min) - 1, 0);
    const std::int64_t hi = std::min<std::int64_t>(upper_index(t, x_max) + 1, n);
    if (hi <= lo) return;
    const std::int64_t step = decimation_step(hi - lo, MAX_DISPLAY_BUCKETS);
    if (step == 1) {
        x.assign(t.begin() + lo, t.begin() + hi);
        y.assign(v.begin() + lo, v.begin() + hi);
    } else {
        compose_drawn_indices(v, decimator, lo, hi, step, buffer.generation(), indices);
        x.resize(indices.size());
        y.resize(indices.size());
        for (std::size_t k = 0; k < indices.size(); ++k) {
            x[k] = t[static_cast<size_t>(indices[k])];
            y[k] = v[static_cast<size_t>(indices[k])];
        }
    }
    // Applied after the peaks are chosen: a linear transform keeps extremes as extremes, so peaks
    // cached from raw values survive a change of offset or scale.
    if (!transform.identity()) {
        for (double& value : y) value = transform(value);
    }
    if (!breaks.empty()) {
        // insert_breaks works on a DrawnPoints: lend it the arrays.
        DrawnPoints points{std::move(x), std::move(y)};
        insert_breaks(points, breaks);
        // Needed even when no break was inserted, since the arrays were moved out above; it also
        // returns their memory for the next frame.
        x = std::move(points.x);
        y = std::move(points.y);
    }
}

void BlockExtremes::reset() {
    min_.clear();
    max_.clear();
    valid_ = false;
}

void BlockExtremes::catch_up(std::span<const double> values, std::uint64_t generation) {
    // A new generation means the stored blocks may no longer match the samples, so they are all
    // rebuilt.
    if (!valid_ || generation != generation_) {
        reset();
        generation_ = generation;
        valid_ = true;
    }
    // Only full blocks are stored, as a partial one could still change: 600 values give 2 blocks
    // and leave 88 samples to direct scans. min_.size() marks where the last call stopped.
    const auto complete = static_cast<std::int64_t>(values.size()) / BLOCK;
    for (auto b = static_cast<std::int64_t>(min_.size()); b < complete; ++b) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        scan(values, b * BLOCK, (b + 1) * BLOCK, lo, hi);
        // A block without finite values stores plus and minus infinity, which have no effect when
        // merged in extent.
        min_.push_back(lo);
        max_.push_back(hi);
    }
}

std::optional<std::pair<double, double>> BlockExtremes::extent(const ChannelBuffer& buffer, std::int64_t lo,
                                                               std::int64_t hi) {
    const auto v = buffer.arrays().second;
    catch_up(v, buffer.generation());
    double mn = std::numeric_limits<double>::infinity();
    double mx = -mn;
    // Rounds lo up and hi down to whole blocks. For lo 100 and hi 1000, samples 100 to 255 and 768
    // to 999 are scanned and blocks 1 and 2 are looked up.
    const std::int64_t first_block = (lo + BLOCK - 1) / BLOCK;
    const std::int64_t end_block = std::min<std::int64_t>(hi / BLOCK, static_cast<std::int64_t>(min_.size()));
    // With no whole block inside, splitting would scan beyond the range: 10 to 20 would run on to
    // 256.
    if (end_block <= first_block) {
        scan(v, lo, hi, mn, mx);
    } else {
        scan(v, lo, first_block * BLOCK, mn, mx);
        for (std::int64_t b = first_block; b < end_block; ++b) {
            mn = std::min(mn, min_[static_cast<size_t>(b)]);
            mx = std::max(mx, max_[static_cast<size_t>(b)]);
        }
        scan(v, end_block * BLOCK, hi, mn, mx);
    }
    if (mn > mx) return std::nullopt;
    return std::make_pair(mn, mx);
}

std::optional<std::pair<double, double>> window_value_extent(const ChannelBuffer& buffer, BlockExtremes& blocks,
                                                             double x_min, double x_max, ValueTransform transform,
                                                             bool log_axis) {
    const auto [t, v] = buffer.arrays();
    // Unlike draw_window, no neighbours are added, so samples outside the view do not stretch the
    // axis.
    const std::int64_t lo = lower_index(t, x_min);
    const std::int64_t hi = upper_index(t, x_max);
    if (hi <= lo) return std::nullopt;
    double mn = std::numeric_limits<double>::infinity();
    double mx = -mn;
    if (!log_axis) {
        // The transform is monotone, so the extremes map to the extremes.
        const auto raw = blocks.extent(buffer, lo, hi);
        if (!raw) return std::nullopt;
        // A negative scale swaps the ends, so both go through min and max: raw 1 and 3 at scale -2
        // become -6 and -2.
        for (double r : {raw->first, raw->second}) {
            const double d = transform(r);
            if (!std::isfinite(d)) continue;
            mn = std::min(mn, d);
            mx = std::max(mx, d);
        }
    } else {
        // Block extremes cannot serve here: a block's minimum may be zero or negative and hide its
        // smallest positive value, so each sample is tested.
        for (std::int64_t i = lo; i < hi; ++i) {
            const double d = transform(v[static_cast<size_t>(i)]);
            if (!(d > 0.0) || !std::isfinite(d)) continue;
            mn = std::min(mn, d);
            mx = std::max(mx, d);
        }
        // Skipped when nothing counted: log10 of minus infinity is NaN, and the check below would
        // then let the empty result through.
        if (mn <= mx) {
            mn = std::log10(mn);
            mx = std::log10(mx);
        }
    }
    if (mn > mx) return std::nullopt;
    return std::make_pair(mn, mx);
}

std::pair<double, double> fitted_value_range(double lo, double hi) {
    const double span = hi - lo;
    double margin;
    if (span <= 0.0) {
        // Flat data still needs an axis of some height: 5 gives 4.5 to 5.5, and 0 gives -1 to 1.
        margin = lo == 0.0 ? 1.0 : std::abs(lo) * 0.1;
    } else {
        // At a fill of 0.9, data from 0 to 9 gets a margin of 0.5 on each side, so 9 of 10 units
        // are filled.
        margin = span * (1.0 / Y_FILL_FRACTION - 1.0) / 2.0;
    }
    return {lo - margin, hi + margin};
}

}  // namespace kelvara::ui
