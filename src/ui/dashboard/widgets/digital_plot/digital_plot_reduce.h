#pragma once
// What a Digital Plot row draws, reduced from its samples: the slice of a
// time window, the samples where the value changes, the combined value of a
// bus, the line segments of a step drawing and the time axis ticks. Pure
// functions over arrays; the output buffers are reused, so a repaint in
// steady state allocates nothing.
//
// Reduction never loses a transition: runs of equal values collapse to their
// first sample because nothing changes along them. Only the stride cap, for
// data that changes at nearly every sample, drops samples.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvara::ui {

// A time series: ascending times, one value each.
struct StepSeries {
    std::vector<double> times;
    std::vector<double> values;

    void clear() {
        times.clear();
        values.clear();
    }
};

// Index range [lo, hi) of the ascending `times` to draw for the window
// [x_min, x_max]: the samples inside plus one beyond each edge, so a step
// line runs to the edge.
std::pair<std::size_t, std::size_t> window_slice(std::span<const double> times, double x_min, double x_max);

// The first and last samples, every sample whose value differs from the one
// before (a non-finite value differs from everything, itself included) and
// every sample followed by a non-finite one; thinned by a stride when more
// than MAX_DIGITAL_SEGMENTS remain (the last kept sample always stays).
void step_reduce(std::span<const double> times, std::span<const double> values, StepSeries& out);
StepSeries step_reduce(std::span<const double> times, std::span<const double> values);

// One bus member's samples.
struct MemberSeries {
    std::span<const double> times;
    std::span<const double> values;
};

// Scratch of merge_bus_samples, kept by the caller between repaints.
struct BusMergeScratch {
    std::vector<double> union_times;
    std::vector<double> combined;
};

// The bus's combined value at every member timestamp: each member's held
// value (0 before its first sample) cut to its bit width and placed at its
// bit offset (bus_member_share), summed; then step-reduced. Members pair with
// `member_bits` by position.
void merge_bus_samples(std::span<const MemberSeries> members, std::span<const std::pair<int, int>> member_bits,
                       StepSeries& out, BusMergeScratch& scratch);
StepSeries merge_bus_samples(std::span<const MemberSeries> members, std::span<const std::pair<int, int>> member_bits);

// Indices to keep of n samples so at most about `limit` remain: all of them,
// or every stride-th one plus the last.
void cap_stride(std::size_t n, std::size_t limit, std::vector<std::size_t>& out);
std::vector<std::size_t> cap_stride(std::size_t n, std::size_t limit);

// One straight line, in pixels.
struct LineSegment {
    double x1, y1, x2, y2;
    friend bool operator==(const LineSegment&, const LineSegment&) = default;
};

// Horizontal and vertical segments of a step drawing of samples at pixel
// `xs` and `levels` between the `left` and `right` edges. A non-finite level
// breaks the line: nothing is drawn across it.
void step_line_segments(std::span<const double> xs, std::span<const double> levels, double left, double right,
                        std::vector<LineSegment>& out);
std::vector<LineSegment> step_line_segments(std::span<const double> xs, std::span<const double> levels, double left,
                                            double right);

// Scratch of collapse_step_lines, kept by the caller between repaints.
struct StepCollapseScratch {
    std::vector<int> top_runs;
    std::vector<int> bottom_runs;
    std::vector<unsigned char> full;
};

// The segments of a step drawing between two levels `top` and `bottom`,
// redrawn with a few lines per pixel column: the result covers exactly the
// pixels the segments cover when each is drawn with an opaque solid pen one
// pixel wide without antialiasing. Such a line covers the device pixel
// columns floor(x1)..floor(x2) and rows floor(y1)..floor(y2), unless both of
// its ends fall on the same 1/64 pixel, where QPainter draws a dot or
// nothing: those segments are kept as they are. `device_dx` is the whole
// number of pixels the painter shifts x by. Returns false, with `out` empty,
// when a segment is not horizontal on a level nor vertical between them,
// the levels are less than a pixel apart or x falls left of the device.
bool collapse_step_lines(std::span<const LineSegment> segments, double top, double bottom, double device_dx,
                         std::vector<LineSegment>& out, StepCollapseScratch& scratch);

// The integer a value's name is looked up under: the nearest integer, an
// exact half going to the even one; absent for a non-finite value or one no
// 64-bit integer holds.
std::optional<std::int64_t> alias_key(double value);

// The largest of 1, 2 and 5 times a power of ten not above `largest`; 1 for
// a spacing that is not positive and finite.
double nice_tick_step(double largest);

struct AxisTick {
    double time;
    std::string label;
    friend bool operator==(const AxisTick&, const AxisTick&) = default;
};

// Ticks of the time axis over [x_min, x_max] drawn `width` pixels wide, with
// labels in the time format ("seconds", "hms" or "absolute"; wall-clock
// labels need the wall-clock time of time zero).
std::vector<AxisTick> time_axis_ticks(double x_min, double x_max, double width,
                                      std::string_view time_format = "seconds",
                                      std::optional<double> wall_origin = std::nullopt, double least_spacing = 60.0);
// The same into `out`, whose ticks and label texts are reused.
void time_axis_ticks(double x_min, double x_max, double width, std::string_view time_format,
                     std::optional<double> wall_origin, double least_spacing, std::vector<AxisTick>& out);

// The ticks of the axis last asked for, made again only when the range, the
// width, the format or the wall-clock origin differs.
class TimeAxisTickCache {
public:
    const std::vector<AxisTick>& ticks(double x_min, double x_max, double width, const std::string& time_format,
                                       std::optional<double> wall_origin, double least_spacing);

private:
    std::vector<AxisTick> ticks_;
    std::optional<std::tuple<double, double, double, std::string, std::optional<double>>> key_;
};

}  // namespace kelvara::ui
