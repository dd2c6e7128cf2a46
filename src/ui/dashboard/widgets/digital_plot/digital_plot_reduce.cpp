/*
 * Turns sampled signals into the few points and lines a step plot needs, and places the labelled
 * ticks of its time axis. Samples are cut to a time window, thinned to those that matter for the
 * steps, and turned into horizontal and vertical segments, which can be folded further into whole
 * pixel columns; a bus first has its members merged onto one time base. Sample times must be
 * ascending. The forms with an output parameter replace the contents of the caller's buffer, so
 * its memory serves again, and only the tick cache holds state between calls.
 */
#include "ui/dashboard/widgets/digital_plot/digital_plot_reduce.h"

#include <algorithm>
#include <cmath>

#include "shared/text/number_text.h"
#include "ui/dashboard/digital_bus.h"
#include "ui/dashboard/widgets/common/analog_plot_constants.h"
#include "ui/dashboard/widgets/common/time_format.h"
#include "ui/dashboard/widgets/digital_plot/digital_plot_constants.h"

namespace kelvara::ui {

namespace {

// Whether sample i of n is kept by the value comparison (before any cap).
bool keeps_sample(std::span<const double> v, std::size_t i) {
    const std::size_t n = v.size();
    // The first and last samples carry the extent of the series, so they stay even when they
    // repeat a value.
    if (i == 0 || i + 1 == n) return true;
    const double cur = v[i];
    const double prev = v[i - 1];
    // Non-finite values are gaps, and the samples on both sides of one must stay so that the line
    // stops and resumes at the right time. Of 0 0 1 1 NaN 1, only index 1 goes; index 3 repeats
    // its predecessor but is the last before the gap.
    if (!std::isfinite(cur) || !std::isfinite(prev) || cur != prev) return true;
    return !std::isfinite(v[i + 1]);
}

// Needs b above 0; 10 over 4 gives 3.
std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

}  // namespace

// Gives a half-open index range holding the window plus one neighbour on each side, because a
// step's value at the left edge comes from the sample before it. For times 0 1 2 3 4 and a window
// of 1.5 to 2.5 the result is {1, 4}. A window past the last sample still gets that sample, whose
// value is held.
std::pair<std::size_t, std::size_t> window_slice(std::span<const double> times, double x_min, double x_max) {
    if (times.empty()) return {0, 0};
    const auto first_in = std::lower_bound(times.begin(), times.end(), x_min) - times.begin();
    const auto first_after = std::upper_bound(times.begin(), times.end(), x_max) - times.begin();
    const std::size_t lo = first_in > 0 ? static_cast<std::size_t>(first_in - 1) : 0;
    const std::size_t hi = std::min(static_cast<std::size_t>(first_after) + 1, times.size());
    // Limits given in reverse order could put hi below lo; this makes the range empty instead.
    return {lo, std::max(lo, hi)};
}

// Works in two passes: the first counts the kept samples, which fixes the stride and tells the
// second which one is last. With a cap of 3 and 10 kept samples the stride is 4, so ordinals 0, 4,
// 8 and 9 are written, one more than the cap. The inputs must not view the buffers of out, which
// are cleared first.
void step_reduce(std::span<const double> times, std::span<const double> values, StepSeries& out) {
    out.clear();
    const std::size_t n = std::min(times.size(), values.size());
    values = values.first(n);
    if (n <= 1) {
        out.times.assign(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n));
        out.values.assign(values.begin(), values.end());
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) kept += keeps_sample(values, i) ? 1 : 0;
    const std::size_t stride = kept > MAX_DIGITAL_SEGMENTS ? ceil_div(kept, MAX_DIGITAL_SEGMENTS) : 1;
    const std::size_t room = stride == 1 ? kept : ceil_div(kept, stride) + 1;
    out.times.reserve(room);
    out.values.reserve(room);
    std::size_t ordinal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!keeps_sample(values, i)) continue;
        // The last kept sample stays even when the stride skips it.
        if (ordinal % stride == 0 || ordinal + 1 == kept) {
            out.times.push_back(times[i]);
            out.values.push_back(values[i]);
        }
        ++ordinal;
    }
}

StepSeries step_reduce(std::span<const double> times, std::span<const double> values) {
    StepSeries out;
    step_reduce(times, values, out);
    return out;
}

void merge_bus_samples(std::span<const MemberSeries> members, std::span<const std::pair<int, int>> member_bits,
                       StepSeries& out, BusMergeScratch& scratch) {
    std::vector<double>& times = scratch.union_times;
    std::vector<double>& combined = scratch.combined;
    times.clear();
    for (const MemberSeries& m : members) times.insert(times.end(), m.times.begin(), m.times.end());
    if (times.empty()) {
        out.clear();
        return;
    }
    // Sorting before unique is needed, as unique only drops neighbouring duplicates. Members at 0
    // 2 and 1 2 share the times 0 1 2.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    combined.assign(times.size(), 0.0);
    // Members without a bit position add their times to the union but no value.
    const std::size_t paired = std::min(members.size(), member_bits.size());
    for (std::size_t k = 0; k < paired; ++k) {
        const MemberSeries& m = members[k];
        const std::size_t count = std::min(m.times.size(), m.values.size());
        if (count == 0) continue;
        const auto [offset, width] = member_bits[k];
        // The member's held value at each union time: its last sample at or
        // before that time; a bit without a sample yet reads as 0.
        std::size_t next = 0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            while (next < count && m.times[next] <= times[i]) ++next;
            // The index only moves forward over ascending times, so a member costs one walk over
            // the union rather than a search at each time.
            if (next > 0) combined[i] += bus_member_share(m.values[next - 1], offset, width);
        }
    }
    // Reduction comes last, since only the combined value shows whether the bus changed at a time.
    step_reduce(times, combined, out);
}

StepSeries merge_bus_samples(std::span<const MemberSeries> members, std::span<const std::pair<int, int>> member_bits) {
    StepSeries out;
    BusMergeScratch scratch;
    merge_bus_samples(members, member_bits, out, scratch);
    return out;
}

// Picks evenly spaced indices and adds the last one if the stride misses it, so the result can
// exceed the limit by one: n 9 with limit 4 gives 0, 3, 6, 8. A limit of 0 counts as 1, which
// keeps the division valid.
void cap_stride(std::size_t n, std::size_t limit, std::vector<std::size_t>& out) {
    out.clear();
    limit = std::max<std::size_t>(limit, 1);
    const std::size_t stride = n <= limit ? 1 : ceil_div(n, limit);
    out.reserve(ceil_div(n, stride) + 1);
    for (std::size_t i = 0; i < n; i += stride) out.push_back(i);
    if (n > 0 && out.back() != n - 1) out.push_back(n - 1);
}

std::vector<std::size_t> cap_stride(std::size_t n, std::size_t limit) {
    std::vector<std::size_t> out;
    cap_stride(n, limit, out);
    return out;
}

// Splits the samples into runs of finite levels and draws nothing across the gaps between them.
// With left 0, right 100, xs 10 40 and levels 5 20, the output is level 5 from 0 to 10 and from 10
// to 40, a vertical at 40, then level 20 from 40 to 100.
void step_line_segments(std::span<const double> xs, std::span<const double> levels, double left, double right,
                        std::vector<LineSegment>& out) {
    out.clear();
    const std::size_t n = std::min(xs.size(), levels.size());
    std::size_t i = 0;
    bool first_run = true;
    while (i < n) {
        if (!std::isfinite(levels[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < n && std::isfinite(levels[end])) ++end;
        const bool last_run =
            std::none_of(levels.begin() + static_cast<std::ptrdiff_t>(end),
                         levels.begin() + static_cast<std::ptrdiff_t>(n), [](double l) { return std::isfinite(l); });
        // Only the outermost runs reach the plot edges; a run next to a gap ends at its own
        // samples, so a lone sample between two gaps yields no segment.
        const double lo_edge = first_run ? left : xs[i];
        const double hi_edge = last_run ? right : xs[end - 1];
        // A first run may end left of the plot, which puts hi_edge below lo_edge; std::clamp
        // requires ordered bounds, hence the max.
        const auto clamp = [&](double x) { return std::clamp(x, lo_edge, std::max(lo_edge, hi_edge)); };
        double prev_x = clamp(xs[i]);
        double prev_level = levels[i];
        if (xs[i] > lo_edge) out.push_back({lo_edge, prev_level, prev_x, prev_level});
        for (std::size_t k = i + 1; k < end; ++k) {
            const double x = clamp(xs[k]);
            out.push_back({prev_x, prev_level, x, prev_level});
            // A repeated level needs no vertical, only the horizontal piece before it.
            if (levels[k] != prev_level) out.push_back({x, prev_level, x, levels[k]});
            prev_x = x;
            prev_level = levels[k];
        }
        if (prev_x < hi_edge) out.push_back({prev_x, prev_level, hi_edge, prev_level});
        first_run = false;
        i = end;
    }
}

std::vector<LineSegment> step_line_segments(std::span<const double> xs, std::span<const double> levels, double left,
                                            double right) {
    std::vector<LineSegment> out;
    step_line_segments(xs, levels, left, right, out);
    return out;
}

namespace {

// A coordinate as the line rasterizer holds it: 1/64 pixel, truncated.
std::int64_t fixed_26_6(double v) { return static_cast<std::int64_t>(v * 64.0); }
// The device pixel column or row of a coordinate that is not negative.
std::int64_t pixel_of(double v) { return fixed_26_6(v) >> 6; }

}  // namespace

// Replaces lines that overlap within a pixel column, so the output depends on the width in pixels
// more than on the sample count. It handles only horizontals exactly on top or bottom and
// verticals joining the two; for other shapes it returns false with out empty, and the caller
// still has the original segments. device_dx shifts x to device pixels and is taken off again on
// output.
bool collapse_step_lines(std::span<const LineSegment> segments, double top, double bottom, double device_dx,
                         std::vector<LineSegment>& out, StepCollapseScratch& scratch) {
    out.clear();
    if (!(bottom - top >= 1.0) || !std::isfinite(top) || !std::isfinite(bottom)) return false;
    if (segments.empty()) return true;
    double lo = segments.front().x1 + device_dx;
    double hi = lo;
    for (const LineSegment& s : segments) {
        const double a = s.x1 + device_dx;
        const double b = s.x2 + device_dx;
        lo = std::min({lo, a, b});
        hi = std::max({hi, a, b});
    }
    // Truncation matches rounding down only from 0 upwards, and the upper bound limits the size of
    // the column buffers. The negated tests also reject a NaN bound.
    if (!(lo >= 0.0) || !(hi < 1e7)) return false;
    const std::int64_t c0 = pixel_of(lo);
    const auto n = static_cast<std::size_t>(pixel_of(hi) - c0 + 1);
    // The extra slot takes the decrement of a run that ends in the last column.
    scratch.top_runs.assign(n + 1, 0);
    scratch.bottom_runs.assign(n + 1, 0);
    scratch.full.assign(n, 0);
    const auto column = [&](double x) { return static_cast<std::size_t>(pixel_of(x + device_dx) - c0); };
    for (const LineSegment& s : segments) {
        // A segment whose ends meet at 1/64 pixel is passed on unchanged, as widening it to a
        // column would alter what is drawn.
        if (fixed_26_6(s.x1 + device_dx) == fixed_26_6(s.x2 + device_dx) && fixed_26_6(s.y1) == fixed_26_6(s.y2)) {
            out.push_back(s);
            continue;
        }
        if (s.y1 == s.y2 && (s.y1 == top || s.y1 == bottom)) {
            std::vector<int>& runs = s.y1 == top ? scratch.top_runs : scratch.bottom_runs;
            // Marks +1 where a line starts and -1 one column after it ends; the running sum is
            // then above 0 exactly where the level is covered. From x 2.3 to 5.8 with no shift,
            // columns 2 to 5 are covered and the line emitted runs from 2.0 to 5.5.
            ++runs[column(std::min(s.x1, s.x2))];
            --runs[column(std::max(s.x1, s.x2)) + 1];
        } else if (s.x1 == s.x2 && ((s.y1 == top && s.y2 == bottom) || (s.y1 == bottom && s.y2 == top))) {
            scratch.full[column(s.x1)] = 1;
        } else {
            // Dots may already have been written, so they are dropped before refusing.
            out.clear();
            return false;
        }
    }
    // Whole pixel columns [first, last] of a level: from the left edge of
    // the first to the middle of the last, so the line is never a dot.
    const auto emit_runs = [&](const std::vector<int>& runs, double level) {
        int depth = 0;
        std::optional<std::size_t> start;
        // The extra turn at i == n closes a run that is still open in the last column.
        for (std::size_t i = 0; i <= n; ++i) {
            depth += i < n ? runs[i] : 0;
            const bool on = i < n && depth > 0;
            if (on && !start) start = i;
            if (!on && start) {
                const double first = static_cast<double>(c0 + static_cast<std::int64_t>(*start)) - device_dx;
                const double last = static_cast<double>(c0 + static_cast<std::int64_t>(i - 1)) + 0.5 - device_dx;
                out.push_back({first, level, last, level});
                start.reset();
            }
        }
    };
    emit_runs(scratch.top_runs, top);
    emit_runs(scratch.bottom_runs, bottom);
    for (std::size_t i = 0; i < n; ++i) {
        if (!scratch.full[i]) continue;
        const double x = static_cast<double>(c0 + static_cast<std::int64_t>(i)) + 0.5 - device_dx;
        out.push_back({x, top, x, bottom});
    }
    return true;
}

// Rounds by the current floating-point mode, by default half to even, so 2.5 gives 2 and 3.5 gives
// 4.
std::optional<std::int64_t> alias_key(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::nearbyint(value);
    // 2^63 itself is out of range; every double below it converts exactly.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// Rounds down to 1, 2 or 5 times a power of ten: 0.37 gives 0.2 and 7 gives 5. Input that is not
// positive and finite gives 1.
double nice_tick_step(double largest) {
    if (!(largest > 0) || !std::isfinite(largest)) return 1.0;
    const double p = std::pow(10.0, std::floor(std::log10(largest)));
    const double r = largest / p;
    if (r >= 5) return 5 * p;
    if (r >= 2) return 2 * p;
    return p;
}

std::vector<AxisTick> time_axis_ticks(double x_min, double x_max, double width, std::string_view time_format,
                                      std::optional<double> wall_origin, double least_spacing) {
    std::vector<AxisTick> out;
    time_axis_ticks(x_min, x_max, width, time_format, wall_origin, least_spacing, out);
    return out;
}

void time_axis_ticks(double x_min, double x_max, double width, std::string_view time_format,
                     std::optional<double> wall_origin, double least_spacing, std::vector<AxisTick>& out) {
    std::size_t count = 0;
    // Writes the next tick over a kept one, so its label keeps its buffer.
    const auto next = [&]() -> AxisTick& {
        if (count == out.size()) out.emplace_back();
        return out[count++];
    };
    const double span = x_max - x_min;
    if (!(span > 0) || !std::isfinite(span) || !(width >= least_spacing) || !std::isfinite(width)) {
        out.clear();
        return;
    }
    // The square root makes tick density grow more slowly than the width. As the step is rounded
    // down, there can be up to about 2.5 times this many intervals.
    const double intervals = std::max(TICK_DENSITY_FLOOR, TICK_DENSITY_FLOOR * std::sqrt(width / TICK_REF_SIZE));
    const double step = nice_tick_step(span / intervals);
    // For an extremely small span the power of ten can round to 0, and the divisions by step below
    // need a positive one.
    if (!(step > 0)) {
        out.clear();
        return;
    }

    double scale = 1.0;
    int decimals = 0;
    if (time_format == TIME_SECONDS) {
        scale = si_time_scale(span).first;
        // Enough decimals to tell neighbouring ticks apart: a scaled step of 0.05 needs two, one
        // of 20 none.
        decimals = static_cast<int>(std::clamp(std::ceil(-std::log10(step * scale)), 0.0, 6.0));
    } else {
        decimals = tick_decimals(step);
    }
    const bool wall_clock = time_format == TIME_ABSOLUTE && wall_origin.has_value();
    const bool seconds_only =
        (time_format == TIME_ABSOLUTE || time_format == TIME_HMS) && span > 0 && span < ABSOLUTE_SECONDS_ONLY_SPAN_S;

    // The span is finite and the step a fixed fraction of it, so the bound
    // is small; it also ends the walk where adding the step no longer moves
    // a huge tick value.
    const auto most = static_cast<std::size_t>(std::ceil(span / step)) + 5;
    // The first multiple of the step inside the range: x_min 0.3 with step 0.2 starts at 0.4. The
    // small allowance keeps a tick whose multiple rounding has put just below x_min.
    double tick = std::ceil((x_min - step * 1e-9) / step) * step;
    while (count < most && tick <= x_max + step * 1e-6) {
        // Snaps rounding residue and negative zero to 0, so the label carries no stray minus sign.
        const double t = std::fabs(tick) < step * 1e-9 ? 0.0 : tick;
        AxisTick& slot = next();
        slot.time = t;
        if (time_format == TIME_SECONDS) {
            slot.label.clear();
            append_fixed(slot.label, t * scale, decimals);
        } else if (wall_clock) {
            slot.label = format_absolute(*wall_origin + t, decimals, seconds_only);
        } else {
            slot.label = format_hms(t, decimals);
        }
        tick = t + step;
    }
    // Drops ticks left over from an earlier, longer result.
    out.resize(count);
}

const std::vector<AxisTick>& TimeAxisTickCache::ticks(double x_min, double x_max, double width,
                                                      const std::string& time_format, std::optional<double> wall_origin,
                                                      double least_spacing) {
    auto key = std::tuple{x_min, x_max, width, time_format, wall_origin};
    // Ticks are rebuilt in place, so the returned reference stays valid but its contents change
    // once a call brings a different key.
    if (key_ != key) {
        time_axis_ticks(x_min, x_max, width, time_format, wall_origin, least_spacing, ticks_);
        key_ = std::move(key);
    }
    return ticks_;
}

}  // namespace kelvara::ui
