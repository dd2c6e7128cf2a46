/*
 * Does the arithmetic behind the plot: mapping between view units and pixels, choosing and
 * labelling ticks, and turning sample arrays into pixel polylines. Tick building picks a round
 * spacing from the pixel length, lists its multiples and removes from the finer level what the
 * major level holds. Curve building clips ascending data to the view and, when samples far
 * outnumber pixel columns, reduces each column to at most four samples. Several functions fill
 * vectors passed in by the caller, so repeated calls reuse storage.
 */
#include "ui/plot/plot_math.h"

#include "shared/text/number_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvara::plot {
namespace {

constexpr std::size_t MAX_TICKS = 2000;
// Pixel coordinates are kept within this distance of the view so the raster
// engine never sees absurd numbers.
constexpr double PIXEL_LIMIT = 1e6;

double clamp_px(double v) { return std::clamp(v, -PIXEL_LIMIT, PIXEL_LIMIT); }

// The smallest and largest of n > 0 samples and the first index of each, or
// finite = false when any sample is infinite or NaN. Two branch-free passes:
// the extremes over pairs, then a search for where they first occur.
struct ColumnExtremes {
    bool finite = false;
    std::size_t first_min = 0;
    std::size_t first_max = 0;
};

#if defined(__SSE2__)
// Compares two samples at a time; bit 0 of the mask is the earlier one. For 3, 1, 1 and value 1
// the first mask is 2, which gives index 1. Returns n when nothing matches.
std::size_t first_equal(const double* y, std::size_t n, double value) {
    const __m128d v = _mm_set1_pd(value);
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
        const int mask = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(y + k), v));
        if (mask != 0) return k + ((mask & 1) ? 0 : 1);
    }
    while (k < n && y[k] != value) ++k;
    return k;
}

ColumnExtremes column_extremes(const double* y, std::size_t n) {
    // Clears the sign bit, so one comparison with the largest double rejects both infinities and
    // NaN.
    const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
    // Four lanes start from the first sample, so n must be at least 1. The loop reads that sample
    // again, which also puts it through the finite test.
    __m128d lo0 = _mm_set1_pd(y[0]);
    __m128d hi0 = lo0;
    __m128d lo1 = lo0;
    __m128d hi1 = lo0;
    __m128d ok0 = _mm_cmpeq_pd(lo0, lo0);
    __m128d ok1 = ok0;
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128d a = _mm_loadu_pd(y + k);
        const __m128d b = _mm_loadu_pd(y + k + 2);
        lo0 = _mm_min_pd(lo0, a);
        hi0 = _mm_max_pd(hi0, a);
        lo1 = _mm_min_pd(lo1, b);
        hi1 = _mm_max_pd(hi1, b);
        ok0 = _mm_and_pd(ok0, _mm_cmple_pd(_mm_and_pd(a, abs_mask), largest));
        ok1 = _mm_and_pd(ok1, _mm_cmple_pd(_mm_and_pd(b, abs_mask), largest));
    }
    // Up to three samples remain; each fills both lanes, which leaves minimum and maximum correct.
    for (; k < n; ++k) {
        const __m128d a = _mm_set1_pd(y[k]);
        lo0 = _mm_min_pd(lo0, a);
        hi0 = _mm_max_pd(hi0, a);
        ok0 = _mm_and_pd(ok0, _mm_cmple_pd(_mm_and_pd(a, abs_mask), largest));
    }
    // Both lanes must have stayed finite. The minimum and maximum are unreliable once a NaN has
    // passed through, so they are dropped here.
    if (_mm_movemask_pd(_mm_and_pd(ok0, ok1)) != 3) return {};
    const __m128d lo = _mm_min_pd(lo0, lo1);
    const __m128d hi = _mm_max_pd(hi0, hi1);
    const double vmin = std::min(_mm_cvtsd_f64(lo), _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo)));
    const double vmax = std::max(_mm_cvtsd_f64(hi), _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi)));
    return {true, first_equal(y, n, vmin), first_equal(y, n, vmax)};
}
#else
std::size_t first_equal(const double* y, std::size_t n, double value) {
    std::size_t k = 0;
    while (k < n && y[k] != value) ++k;
    return k;
}

ColumnExtremes column_extremes(const double* y, std::size_t n) {
    double vmin = y[0];
    double vmax = y[0];
    bool ok = true;
    for (std::size_t k = 0; k < n; ++k) {
        vmin = std::min(vmin, y[k]);
        vmax = std::max(vmax, y[k]);
        // Accumulated without a branch; a NaN or infinity anywhere makes the caller take its
        // slower path.
        ok &= std::fabs(y[k]) <= std::numeric_limits<double>::max();
    }
    if (!ok) return {};
    return {true, first_equal(y, n, vmin), first_equal(y, n, vmax)};
}
#endif

// Rounds up to 1, 2 or 5 times a power of ten: 30 has base 10, 20 is too small, so the step is 50.
// The small tolerance keeps a value a rounding error above 20 from jumping to 50. min_step must be
// positive.
double nice_step(double min_step) {
    const double base = std::pow(10.0, std::floor(std::log10(min_step)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * base >= min_step * (1 - 1e-12)) return m * base;
    return 10.0 * base;
}

// Fills `out` with the multiples of `spacing` inside `r` (nothing when there
// would be too many); keeps the vector's storage.
void values_on(Range r, double spacing, std::vector<double>& out) {
    out.clear();
    // Written as a negation so that NaN is refused too.
    if (!(spacing > 0) || !std::isfinite(spacing)) return;
    // The slack keeps a tick that lies on the end of the range: 0.3 / 0.1 comes out just under 3
    // and would otherwise lose its last tick.
    const double first = std::ceil(r.min / spacing - 1e-9);
    const double last = std::floor(r.max / spacing + 1e-9);
    if (!std::isfinite(first) || !std::isfinite(last) || last - first + 1 > static_cast<double>(MAX_TICKS)) return;
    for (double k = first; k <= last; k += 1.0) {
        // Multiplying a whole index avoids the error that repeated addition would build up. The
        // next line also turns a negative zero, which ceil yields for a range starting at 0, into
        // plain 0.
        double v = k * spacing;
        if (std::fabs(v) < spacing * 1e-9) v = 0.0;
        out.push_back(v);
    }
}

bool on_grid(double v, double spacing) {
    const double q = v / spacing;
    return std::fabs(q - std::nearbyint(q)) < 1e-6;
}

}  // namespace

// An empty span gives scale 0 instead of a division by zero. Mapping then lands on the left or
// bottom edge, and unmapping returns the axis minimum.
double ViewTransform::scale_x() const { return x.span() != 0 ? rect.width() / x.span() : 0.0; }
double ViewTransform::scale_y() const { return y.span() != 0 ? rect.height() / y.span() : 0.0; }
double ViewTransform::map_x(double vx) const { return rect.left() + (vx - x.min) * scale_x(); }
// Pixel y grows downwards, so values are measured up from the bottom edge.
double ViewTransform::map_y(double vy) const { return rect.bottom() - (vy - y.min) * scale_y(); }
double ViewTransform::unmap_x(double px) const {
    const double s = scale_x();
    return s != 0 ? x.min + (px - rect.left()) / s : x.min;
}
double ViewTransform::unmap_y(double py) const {
    const double s = scale_y();
    return s != 0 ? y.min + (rect.bottom() - py) / s : y.min;
}

void linear_ticks(Range range, double length_px, double min_px, std::vector<TickLevel>& levels) {
    if (range.min > range.max) std::swap(range.min, range.max);
    const double span = range.span();
    if (!(span > 0) || !std::isfinite(span) || !(length_px > 0)) {
        levels.clear();
        return;
    }
    // The spacing that keeps major ticks at least min_px apart. A range of 10 over 500 px with
    // min_px 60 needs 1.2, which becomes 2.
    const double major = nice_step(span * std::max(min_px, 1.0) / length_px);
    const double mantissa = major / std::pow(10.0, std::floor(std::log10(major) + 1e-12));
    // Minor steps stay round: a major step of 2 is split in four (0.5), while 1 and 5 are split in
    // five (0.2 and 1).
    const double minor = major / (std::fabs(mantissa - 2.0) < 1e-9 ? 4.0 : 5.0);
    levels.resize(2);
    levels[0].spacing = major;
    values_on(range, major, levels[0].values);
    // The finer level drops what the major level already holds, in place.
    TickLevel& fine = levels[1];
    fine.spacing = minor;
    values_on(range, minor, fine.values);
    std::erase_if(fine.values, [major](double v) { return on_grid(v, major); });
}

std::vector<TickLevel> linear_ticks(Range range, double length_px, double min_px) {
    std::vector<TickLevel> levels;
    linear_ticks(range, length_px, min_px, levels);
    return levels;
}

void log_ticks(Range decades, double length_px, double min_px, std::vector<TickLevel>& levels) {
    if (decades.min > decades.max) std::swap(decades.min, decades.max);
    const double span = decades.span();
    if (!(span > 0) || !std::isfinite(span) || !(length_px > 0)) {
        levels.clear();
        return;
    }
    const double px_per_decade = length_px / span;
    double spacing = 1.0;
    // Crowded decades are skipped in round steps: at 20 px per decade and min_px 50 the ratio 2.5
    // becomes one tick every 5 decades. The spacing never drops below one decade.
    if (px_per_decade < min_px) spacing = std::max(1.0, nice_step(min_px / px_per_decade));
    const bool minors = spacing == 1.0 && span < 40;
    levels.resize(minors ? 2 : 1);
    levels[0].spacing = spacing;
    values_on(decades, spacing, levels[0].values);
    if (!minors) return;
    TickLevel& minor = levels[1];
    // Spacing 0 marks the unevenly spaced minor level; thin_log_minors_in_place recognises it by
    // this value.
    minor.spacing = 0.0;
    minor.values.clear();
    for (double d = std::floor(decades.min); d <= decades.max; d += 1.0)
        for (int m = 1; m <= 9; ++m) {
            // Multiples 1 to 9 of each decade, in decades: 20 is 1 + log10(2), about 1.301. With m
            // = 1 the decades themselves are in this level too.
            const double v = d + std::log10(static_cast<double>(m));
            if (v >= decades.min && v <= decades.max) minor.values.push_back(v);
        }
}

std::vector<TickLevel> log_ticks(Range decades, double length_px, double min_px) {
    std::vector<TickLevel> levels;
    log_ticks(decades, length_px, min_px, levels);
    return levels;
}

int log_multiplier(double value) {
    // The fraction above the whole decade gives the leading digit: 1.301 gives 2, and so does
    // -0.699, which stands for 0.2.
    return static_cast<int>(std::nearbyint(std::pow(10.0, value - std::floor(value))));
}

int log_minor_set(double px_per_decade, double pitch_px) {
    // Takes the first set whose gap reaches the wanted pitch, and the last set when none does.
    for (int i = 0; i < 3; ++i)
        if (LOG_MINOR_GAPS[i] * px_per_decade >= pitch_px) return i;
    return 2;
}

void thin_log_minors_in_place(std::vector<TickLevel>& levels, double span_decades, double length_px, double pitch_px) {
    if (!(span_decades > 0) || !(length_px > 0)) return;
    const int set = log_minor_set(length_px / span_decades, pitch_px);
    const auto* first = LOG_MINOR_SETS[set];
    const auto* last = first + LOG_MINOR_SET_SIZES[set];
    for (auto& level : levels) {
        // Only the uneven minor level is thinned; whole-decade ticks stay.
        if (level.spacing != 0.0) continue;
        std::erase_if(level.values, [&](double v) { return std::find(first, last, log_multiplier(v)) == last; });
    }
}

std::vector<TickLevel> thin_log_minors(std::vector<TickLevel> levels, double span_decades, double length_px,
                                       double pitch_px) {
    thin_log_minors_in_place(levels, span_decades, length_px, pitch_px);
    return levels;
}

// The comparison turns negative zero into plain zero, so no "-0" can come from it.
QString format_g(double value) { return QString::fromStdString(general_text(value == 0.0 ? 0.0 : value, 6)); }

std::vector<QString> numeric_tick_texts(std::span<const double> values, double scale, double spacing) {
    std::vector<QString> out;
    out.reserve(values.size());
    const double scaled_spacing = spacing * scale;
    int decimals = 0;
    if (scaled_spacing > 0 && std::isfinite(scaled_spacing))
        decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(scaled_spacing))));
    decimals = std::min(decimals, 15);
    for (double v : values) {
        const double s = v * scale;
        const double mag = std::fabs(s);
        // Zero also takes this branch, so it does not get the decimals of its neighbours.
        if (mag < 0.001 || mag >= 10000) {
            out.push_back(format_g(s));
        } else {
            out.push_back(QString::fromStdString(fixed_text(s, decimals)));
        }
    }
    return out;
}

std::vector<QString> log_tick_texts(std::span<const double> values) {
    std::vector<QString> out;
    out.reserve(values.size());
    for (double v : values) out.push_back(format_g(std::pow(10.0, v)));
    return out;
}

std::pair<double, QString> si_scale(double value) {
    static const std::array<const char*, 17> prefixes{"y", "z", "a", "f", "p", "n", "\u00b5", "m", "",
                                                      "k", "M", "G", "T", "P", "E", "Z", "Y"};
    const double mag = std::fabs(value);
    if (mag == 0.0 || !std::isfinite(mag)) return {1.0, QString()};
    // Groups of three decades: 0.0025 gives -1, so the factor is 1000 and the prefix "m", read as
    // 2.5 m. The clamp to -8..8 keeps the index inside the 17 prefixes.
    int exp3 = static_cast<int>(std::floor(std::log10(mag) / 3.0));
    exp3 = std::clamp(exp3, -8, 8);
    return {std::pow(10.0, -3.0 * exp3), QString::fromUtf8(prefixes[static_cast<std::size_t>(exp3 + 8)])};
}

double distance_to_segment(QPointF p, QPointF a, QPointF b) {
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    // Clamping the projection makes points beyond an end measure to that end. A segment of zero
    // length keeps t = 0 and measures to a.
    if (len2 > 0) t = std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len2, 0.0, 1.0);
    return std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy));
}

std::optional<std::size_t> nearest_index(std::span<const double> xs, double x) {
    if (xs.empty()) return std::nullopt;
    // xs must be ascending for the binary search. A tie goes to the lower index: 2 between 1 and 3
    // gives index 0.
    const auto it = std::lower_bound(xs.begin(), xs.end(), x);
    if (it == xs.begin()) return 0;
    if (it == xs.end()) return xs.size() - 1;
    const auto hi = static_cast<std::size_t>(it - xs.begin());
    return (x - xs[hi - 1] <= xs[hi] - x) ? hi - 1 : hi;
}

bool is_ascending(std::span<const double> xs) {
    double prev = -std::numeric_limits<double>::infinity();
    for (double v : xs) {
        // NaN values are passed over without resetting prev, so the values around a gap are still
        // compared. Equal neighbours count as ascending.
        if (std::isnan(v)) continue;
        if (v < prev) return false;
        prev = v;
    }
    return true;
}

// Returns how many entries of runs are in use. Entries past that count keep old contents as spare
// storage and must not be drawn. A sample that is not finite ends a run, which leaves a gap in the
// curve.
std::size_t build_pixel_runs(std::span<const double> xs, std::span<const double> ys, const ViewTransform& t,
                             const CurveDrawOptions& opt, std::vector<PixelRun>& runs) {
    const std::size_t n = std::min(xs.size(), ys.size());
    std::size_t used = 0;
    if (n == 0 || !(t.rect.width() > 0)) return 0;
    std::size_t lo = 0;
    std::size_t hi = n;
    if (opt.ascending) {
        const double x_lo = std::min(t.x.min, t.x.max);
        const double x_hi = std::max(t.x.min, t.x.max);
        const auto first = std::lower_bound(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(n), x_lo);
        const auto last = std::upper_bound(first, xs.begin() + static_cast<std::ptrdiff_t>(n), x_hi);
        lo = static_cast<std::size_t>(first - xs.begin());
        hi = static_cast<std::size_t>(last - xs.begin());
        // One more sample on each side lets the line reach the view's edges. With samples at 0,
        // 10, 20, 30 and a view of 12..18, none lie inside, yet 10 and 20 are kept and their
        // segment crosses the view.
        if (lo > 0) --lo;
        if (hi < n) ++hi;
    }
    const double ax = t.scale_x();
    // The transform folded into a multiply and an add per coordinate, matching map_x and map_y.
    const double bx = t.rect.left() - t.x.min * ax;
    const double ay = -t.scale_y();
    const double by = t.rect.bottom() - t.y.min * ay;
    // Reduction pays only beyond about two samples per pixel: a view 800 px wide needs more than
    // 1602. It also needs ascending x and a positive scale, since columns are found by searching
    // from left to right.
    const bool peak = opt.peak && opt.ascending && ax > 0 && (hi - lo) > static_cast<std::size_t>(2 * t.rect.width() + 2);

    PixelRun* run = nullptr;
    auto begin_run = [&]() {
        // The vector grows only while no run is open, so the run pointer is not left dangling by a
        // reallocation.
        if (used == runs.size()) runs.emplace_back();
        run = &runs[used++];
        run->clear();
    };
    auto end_run = [&]() {
        if (run != nullptr && run->empty()) --used;
        run = nullptr;
    };
    auto push = [&](double px, double py) {
        if (run == nullptr) begin_run();
        // A step curve holds the old height up to the new x: from (0, 5) to (10, 8) it adds the
        // corner (10, 5) first.
        if (opt.step && !run->empty()) run->emplace_back(px, run->back().y());
        run->emplace_back(px, py);
    };

    if (!peak) {
        for (std::size_t i = lo; i < hi; ++i) {
            const double x = xs[i];
            const double y = ys[i];
            if (!std::isfinite(x) || !std::isfinite(y)) {
                end_run();
                continue;
            }
            push(clamp_px(ax * x + bx), clamp_px(ay * y + by));
        }
        end_run();
        return used;
    }

    // Peak-preserving reduction: per pixel column the first, smallest,
    // largest and last point, in the order they occur. Columns are found by
    // a sorted search, so the per-point work is a finite check and two
    // comparisons.
    auto emit_column = [&](std::size_t first, std::size_t kmin, std::size_t kmax, std::size_t last) {
        std::array<std::size_t, 4> idx{first, kmin, kmax, last};
        // Index order is drawing order: first 10, minimum 14, maximum 12 and last 19 are drawn as
        // 10, 12, 14, 19. Repeats are skipped, so a column of one sample adds one point.
        std::sort(idx.begin(), idx.end());
        std::size_t prev = static_cast<std::size_t>(-1);
        for (std::size_t k : idx) {
            if (k == prev) continue;
            prev = k;
            push(clamp_px(ax * xs[k] + bx), clamp_px(ay * ys[k] + by));
        }
    };
    const double* const yp = ys.data();
    const auto x_begin = xs.begin();
    std::size_t i = lo;
    std::size_t width = 1;  // samples in the last column
    while (i < hi) {
        const double column = std::floor(clamp_px(ax * xs[i] + bx));
        // The data x where the next pixel column starts. With scale 2 and offset 0, x = 3.2 is in
        // column 6, which ends at 3.5.
        const double edge = (column + 1.0 - bx) / ax;
        // The column's end. Columns of evenly spaced samples are equally
        // wide: a guess from the last column is checked first; otherwise a
        // galloping search from the column's start, then a binary search
        // within the last gallop (never a search of the whole remainder).
        std::size_t a = i + 1;
        std::size_t b = hi;
        bool bounded = false;
        // With a column starting at 100 and a last width of 4, xs[103] is tested. If it is below
        // the edge, the search goes on from 104; otherwise the end lies in 101..103.
        const std::size_t guess = i + width;
        if (guess > a && guess <= hi) {
            if (xs[guess - 1] < edge) {
                a = guess;
            } else {
                b = guess - 1;
                bounded = true;
            }
        }
        if (!bounded) {
            const std::size_t base = a;
            b = a;
            for (std::size_t stride = 1; b < hi && xs[b] < edge; stride *= 2) {
                // a stays one past the last sample known to be below the edge, while b probes
                // base, base + 1, + 2, + 4, + 8 and so on. It may overshoot hi, hence the min
                // afterwards.
                a = b + 1;
                b = base + stride;
            }
            b = std::min(b, hi);
        }
        const std::size_t j = static_cast<std::size_t>(
            std::lower_bound(x_begin + static_cast<std::ptrdiff_t>(a), x_begin + static_cast<std::ptrdiff_t>(b), edge) -
            x_begin);
        // A column of finite samples (the usual case) takes the vector path.
#if defined(__SSE2__)
        // The column's times are read at two unknown places below: they are
        // fetched while the values are scanned.
        for (std::size_t p = i; p < j; p += 8) _mm_prefetch(reinterpret_cast<const char*>(xs.data() + p), _MM_HINT_T0);
#endif
        if (const ColumnExtremes e = column_extremes(yp + i, j - i); e.finite) {
            // The extremes are relative to the column, so its start is added. The run stays open,
            // which joins this column to the next.
            emit_column(i, i + e.first_min, i + e.first_max, j - 1);
            width = j - i;
            i = j;
            continue;
        }
        // The column holds a value that is not finite. Each finite stretch gets its own four
        // points, and the samples between close the run, so gaps narrower than a pixel still break
        // the line.
        std::size_t k = i;
        while (k < j) {
            // one finite stretch of this column
            while (k < j && !std::isfinite(yp[k])) {
                end_run();
                ++k;
            }
            if (k == j) break;
            const std::size_t first = k;
            std::size_t kmin = k, kmax = k;
            double vmin = yp[k], vmax = yp[k];
            for (++k; k < j; ++k) {
                const double y = yp[k];
                // False for NaN as well as infinity, so k stops on the bad sample and the outer
                // loop ends the run there.
                if (!(std::fabs(y) <= std::numeric_limits<double>::max())) break;
                if (y < vmin) {
                    vmin = y;
                    kmin = k;
                } else if (y > vmax) {
                    vmax = y;
                    kmax = k;
                }
            }
            emit_column(first, kmin, kmax, k - 1);
        }
        width = j - i;
        i = j;
    }
    end_run();
    return used;
}

}  // namespace kelvara::plot
