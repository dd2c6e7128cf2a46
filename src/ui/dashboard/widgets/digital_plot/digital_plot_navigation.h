#pragma once
// How a Digital Plot's visible time range moves: the time under a pixel
// column, a wheel zoom about the pointer and a drag-pan as pure arithmetic
// on the range (the widget supplies the timeline's geometry), and the
// navigator that keeps the range and follows the newest samples.
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kelvara::ui {

using TimeRange = std::pair<double, double>;

// Wheel zoom base per unit of angle delta (raised to delta x
// WHEEL_SCALE_PER_NOTCH x zoom factor).
inline constexpr double WHEEL_ZOOM_BASE = 1.02;

// The time under pixel column `px` of a timeline starting at `left` and
// `width` pixels wide; x_min when the timeline has no width.
double pixel_to_x(double px, const TimeRange& range, double left, double width);

// The range after a vertical wheel delta (eighths of a degree, 120 a notch)
// with the pointer at time `t_c`: the span scales by 1.02^(delta x -0.125 x
// factor), clamped to [MIN_ZOOM_SPAN_S, MAX_TIMELINE_SPAN_S], and the time
// under the pointer stays there. Absent when the range is empty or reversed
// or the delta is 0 (nothing to zoom).
std::optional<TimeRange> wheel_zoom_range(const TimeRange& range, double t_c, double delta, double zoom_factor);

// The range of a drag-pan that started at pixel `anchor_px` with the range
// `anchor` and is now at `px`: the anchor's span shifted so the content
// follows the pointer. Absent when the timeline has no width.
std::optional<TimeRange> pan_range(const TimeRange& anchor, double anchor_px, double px, double width);

// A timeline `width` pixels wide from pixel `left`, showing `range`.
struct TimelineMap {
    TimeRange range;
    double left = 0.0;
    double width = 0.0;

    // The pixel column of time t; `left` when the range or the width is empty.
    double x_to_pixel(double t) const;
    // The pixel columns of ascending `times` into `xs`, as one scale.
    void to_pixels(std::span<const double> times, std::vector<double>& xs) const;
    double pixel_to_x(double px) const { return kelvara::ui::pixel_to_x(px, range, left, width); }
};

// The visible range and what moves it: live follow of the newest samples
// (all of them, or a trailing window), the time-axis link (a linked plot
// never moves by itself), zoom to fit, the wheel, a drag-pan and a range
// the user typed. A range the user sets ends live follow. Every range set
// goes to `on_range`.
class DigitalTimeNavigator {
public:
    // The first and last sample times of the plot, if it has any.
    using Extent = std::function<std::optional<TimeRange>()>;
    DigitalTimeNavigator(Extent extent, std::function<void(const TimeRange&)> on_range);

    const TimeRange& range() const { return range_; }
    void set_range(const TimeRange& range);
    bool following() const { return following_; }
    std::optional<double> follow_window() const { return window_; }
    bool synchronized() const { return synchronized_; }
    double zoom_factor() const { return zoom_factor_; }
    void set_zoom_factor(double factor);

    // A repaint tick: a live plot that is following on its own moves on.
    void tick(bool reviewing);
    // Follows the newest `window` seconds (every sample without a positive one).
    void begin_follow(std::optional<double> window);
    // Follows every sample again, from the next tick (after review).
    void resume_follow();
    // Links or unlinks the range; unlinked, it fits a review's samples or
    // follows live ones. False when it already was.
    bool set_synchronized(bool synchronized, bool reviewing);
    // The range over every sample; zoom_to_fit also ends live follow.
    void fit();
    void zoom_to_fit();
    // A range the user typed.
    void choose(const TimeRange& range);
    // A wheel delta with the pointer at time t_c over a timeline `width`
    // pixels wide; false when nothing zoomed.
    bool wheel(double t_c, double delta, double width);
    // A drag-pan: pressed at pixel px, moved to px, released (false when no
    // pan ran).
    void start_pan(double px);
    bool panning() const { return pan_px_.has_value(); }
    void pan_to(double px, double width);
    bool end_pan();

private:
    void follow();

    Extent extent_;
    std::function<void(const TimeRange&)> on_range_;
    TimeRange range_{0.0, 1.0};
    bool following_ = true;
    std::optional<double> window_;
    bool synchronized_ = false;
    double zoom_factor_ = 1.2;
    std::optional<double> pan_px_;
    TimeRange pan_range_{0.0, 1.0};
};

}  // namespace kelvara::ui
