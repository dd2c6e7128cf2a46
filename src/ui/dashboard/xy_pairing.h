#pragma once
// The data rules behind the XY plot, free of any widget: matching the samples
// of two variables into points on identical acquisition timestamps (no
// interpolation), thinning a point cloud to a drawing budget by a
// power-of-two stride anchored at the first point, and finding the points
// inside the visible rectangle.
//
// The pairer and the view sampler index into arrays the caller passes in on
// every call; they hold positions, never sample values of their own (the
// pairer keeps the gathered pairs of a misaligned series so that each call
// gathers only what arrived since the last one).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::ui {

inline constexpr std::string_view XY_SCATTER = "scatter";
inline constexpr std::string_view XY_RENDER_MODES[] = {XY_SCATTER};

// The mode when this build knows it, else "scatter".
std::string normalize_mode(std::string_view mode);

// 1 when the points fit the budget (or the budget is 0 or less), else the
// smallest power of two at least ceil(n / budget). Keeping positions 0,
// stride, 2 * stride... keeps every drawn point drawn while the cloud grows.
std::int64_t decimation_stride(std::int64_t n_points, std::int64_t budget);

// Equally long x and y arrays of paired points.
struct PairedSpans {
    std::span<const double> xs;
    std::span<const double> ys;

    std::size_t size() const { return xs.size(); }
    bool empty() const { return xs.empty(); }
};

// The pairing state of one (x variable, y variable) combination.
class SamplePairer {
public:
    // The pairs of the two series (times ascending). Aligned series (same
    // length, same first and last time) answer the caller's own value arrays
    // and leave the state alone; otherwise only the samples that arrived
    // since the last call are merged, and the answer views arrays this pairer
    // keeps, valid until its next call or reset.
    PairedSpans pair(std::span<const double> x_times, std::span<const double> x_values,
                     std::span<const double> y_times, std::span<const double> y_values);
    void reset();

    std::int64_t consumed_x() const { return consumed_x_; }
    std::int64_t consumed_y() const { return consumed_y_; }
    const std::vector<std::int64_t>& x_positions() const { return x_pos_; }
    const std::vector<std::int64_t>& y_positions() const { return y_pos_; }

private:
    void merge(std::span<const double> x_times, std::span<const double> y_times);

    std::int64_t consumed_x_ = 0;
    std::int64_t consumed_y_ = 0;
    std::vector<std::int64_t> x_pos_;
    std::vector<std::int64_t> y_pos_;
    // Values gathered at the matched positions so far.
    std::vector<double> xs_;
    std::vector<double> ys_;
};

// A rectangle in data coordinates, each pair of edges ascending, inclusive.
struct ViewRect {
    double x0 = 0.0;
    double x1 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;

    bool operator==(const ViewRect&) const = default;
};

// The view filter of one drawn curve.
class ViewSampler {
public:
    // Ascending positions of the points inside `rect`, or null for the
    // whole-set answer (every point is inside: stride over the whole arrays).
    // The list stays valid until the next call or reset.
    const std::vector<std::int64_t>* indices(std::span<const double> xs, std::span<const double> ys,
                                             const ViewRect& rect);
    void reset();

    // Points the last call tested against the rectangle.
    std::int64_t scanned() const { return scanned_; }

private:
    struct Box {
        double x_min, x_max, y_min, y_max;
    };
    void update_box(std::span<const double> xs, std::span<const double> ys);
    // Scans [lo, hi) into `out`; true when every scanned point was inside
    // (then `out` is left empty).
    bool scan(std::span<const double> xs, std::span<const double> ys, std::int64_t lo, std::int64_t hi,
              const ViewRect& rect, std::vector<std::int64_t>& out);

    std::optional<ViewRect> rect_;
    std::int64_t count_ = 0;
    bool whole_ = true;
    std::vector<std::int64_t> list_;
    std::vector<std::int64_t> scratch_;
    std::optional<Box> box_;
    std::int64_t box_count_ = 0;
    std::int64_t scanned_ = 0;
};

}  // namespace kelvara::ui
