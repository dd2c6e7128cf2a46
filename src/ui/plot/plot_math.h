#pragma once
// Pure helpers of the plotting layer: data<->pixel mapping, tick levels and
// tick texts, SI prefixes, and hit tests. No widgets, so they test headless.
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::plot {

// A closed range of one axis in view units (decades on a logarithmic axis).
struct Range {
    double min = 0.0;
    double max = 1.0;
    double span() const { return max - min; }
    bool operator==(const Range&) const = default;
};

// Maps view units to pixels of a rectangle: x grows rightwards, y upwards
// (so y = range max sits on the rectangle's top edge).
struct ViewTransform {
    Range x;
    Range y;
    QRectF rect;

    double map_x(double vx) const;
    double map_y(double vy) const;
    QPointF map(QPointF v) const { return {map_x(v.x()), map_y(v.y())}; }
    double unmap_x(double px) const;
    double unmap_y(double py) const;
    QPointF unmap(QPointF p) const { return {unmap_x(p.x()), unmap_y(p.y())}; }
    // Pixels per view unit (0 for an empty range).
    double scale_x() const;
    double scale_y() const;
};

// One level of ticks: a spacing (0 for the unspaced minor level of a
// logarithmic axis) and its values inside the range, ascending.
struct TickLevel {
    double spacing = 0.0;
    std::vector<double> values;
};

// Tick levels of a linear axis `length_px` long: the major level, with a
// spacing of 1, 2 or 5 times a power of ten giving at least `min_px` per
// step, then the minor level (a fifth or a half of it). Values that sit on a
// coarser level are not repeated in a finer one.
std::vector<TickLevel> linear_ticks(Range range, double length_px, double min_px = 60.0);
// The same into `levels`, reusing its storage (a live axis asks every frame).
void linear_ticks(Range range, double length_px, double min_px, std::vector<TickLevel>& levels);

// Tick levels of a logarithmic axis whose range is in decades: the decades
// (spacing 1, or a whole multiple when they crowd), then one unspaced level of
// decade + log10(m) for m = 2..9 while a decade has room for them.
std::vector<TickLevel> log_ticks(Range decades, double length_px, double min_px = 20.0);
void log_ticks(Range decades, double length_px, double min_px, std::vector<TickLevel>& levels);

// The multiplier m (1..9) of a logarithmic tick value decade + log10(m).
int log_multiplier(double value);

// Minor sets of a logarithmic axis from the most detailed and the closest gap
// of each in decades.
inline constexpr int LOG_MINOR_SETS[3][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 5}, {1}};
inline constexpr int LOG_MINOR_SET_SIZES[3] = {9, 3, 1};
inline constexpr double LOG_MINOR_GAPS[3] = {0.045757490560675115, 0.30102999566398120, 1.0};
// Index of the first set whose closest gap at `px_per_decade` is at least
// `pitch_px`; the last one when none fits.
int log_minor_set(double px_per_decade, double pitch_px);
// Keeps spaced levels; thins the unspaced one to the multipliers of the
// allowed set. Unchanged when the span or the length is not positive.
std::vector<TickLevel> thin_log_minors(std::vector<TickLevel> levels, double span_decades, double length_px,
                                       double pitch_px);
void thin_log_minors_in_place(std::vector<TickLevel>& levels, double span_decades, double length_px, double pitch_px);

// The layer's own numeric tick texts: value x scale with
// max(0, ceil(-log10(spacing x scale))) decimals, or "%g" when the scaled
// magnitude is below 0.001 (zero included) or at least 10000.
std::vector<QString> numeric_tick_texts(std::span<const double> values, double scale, double spacing);
// Tick texts of a logarithmic axis: 10^value written as "%g".
std::vector<QString> log_tick_texts(std::span<const double> values);

// Scale and prefix ("p".."T", "" for none) for values of magnitude `value`:
// value x scale lands in [1, 1000).
std::pair<double, QString> si_scale(double value);

// "%g" of a number, as printf writes it in the C locale.
QString format_g(double value);

// Distance from a point to the segment a-b.
double distance_to_segment(QPointF p, QPointF a, QPointF b);
// Index of the element of ascending `xs` nearest to `x` (ties to the earlier);
// absent for an empty span.
std::optional<std::size_t> nearest_index(std::span<const double> xs, double x);
// Whether the values are ascending (NaN entries ignored).
bool is_ascending(std::span<const double> xs);

// One connected run of the drawing of a curve, in pixels.
using PixelRun = std::vector<QPointF>;
// Builds the pixel runs of a curve: joins consecutive finite points only,
// draws only the stretch inside [x_lo, x_hi] (plus one point either side)
// when `xs` is ascending, and when `peak` is set and the stretch holds more
// points than twice the pixel columns, keeps the first, smallest, largest and
// last point of every column. `step` draws a staircase (x[i] to x[i+1] at y[i]).
struct CurveDrawOptions {
    bool ascending = true;
    bool peak = true;
    bool step = false;
};
// Fills the first runs of `runs` (kept allocated between frames) and returns
// how many it used.
std::size_t build_pixel_runs(std::span<const double> xs, std::span<const double> ys, const ViewTransform& t,
                             const CurveDrawOptions& opt, std::vector<PixelRun>& runs);

}  // namespace kelvara::plot
