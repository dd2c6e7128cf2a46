/*
 * Chooses histogram ranges and bar counts from the samples themselves. automatic_range_sorted
 * takes the full extent or, when a few far samples would stretch it, the narrower extent found by
 * outlier_fence_sorted; auto_bin_count_sorted then derives a bar width from the spread, and
 * snap_integral_binning_with_floor aligns the bars of whole-number data to whole units. The
 * functions ending in _sorted expect finite, ascending input, which sorted_finite prepares. A
 * whole floor of 1.0 marks data made up of whole numbers only, and 0.0 switches the whole-unit
 * rules off.
 */
#include "processing/analysis/histogram/histogram_binning.h"

#include "processing/analysis/histogram/histogram_config.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvara::analysis {

namespace {

// A count held in double, clamped before it becomes an integer so that huge,
// infinite or undefined spans never reach an integer conversion.
std::int64_t clamp_count(double count, std::int64_t low, std::int64_t high) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it. The
    // upper test uses >= because the largest 64-bit integer rounds up to 2^63 as a double, a value
    // the cast could not hold.
    if (std::isnan(count)) return low;
    if (count <= static_cast<double>(low)) return low;
    if (count >= static_cast<double>(high)) return high;
    return static_cast<std::int64_t>(count);
}

bool is_whole(double v) { return std::fmod(v, 1.0) == 0.0; }

double whole_floor_of_sorted(std::span<const double> sorted) {
    // all_of is true for an empty span, which would otherwise count as whole-number data.
    if (sorted.empty()) return 0.0;
    return std::all_of(sorted.begin(), sorted.end(), is_whole) ? 1.0 : 0.0;
}

std::size_t count_below(std::span<const double> sorted, double bound) {
    return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), bound) - sorted.begin());
}

std::size_t count_above(std::span<const double> sorted, double bound) {
    return static_cast<std::size_t>(sorted.end() - std::upper_bound(sorted.begin(), sorted.end(), bound));
}

// The band the bulk of the samples lies in.
std::pair<double, double> bulk_band(std::span<const double> sorted, double span) {
    // Takes the first quantile pair that has any width. When a single value dominates, the pairs
    // can all coincide; the band is then one quantization step either side of the median, provided
    // that step is small against the span, and otherwise has no width.
    for (const auto& [lo_p, hi_p] : FENCE_QUANTILES) {
        const double lo = percentile_sorted(sorted, lo_p);
        const double hi = percentile_sorted(sorted, hi_p);
        if (hi > lo) return {lo, hi};
    }
    const double centre = percentile_sorted(sorted, 50.0);
    const double step = quantization_step_sorted(sorted);
    if (step > 0.0 && step <= MAX_FENCE_STEP_FRACTION * span) return {centre - step, centre + step};
    return {centre, centre};
}

}  // namespace

// NaN has no place in an ordering, so it must go before the sort. Callers get the number of
// dropped samples from the difference in size.
std::vector<double> sorted_finite(std::span<const double> values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const double v : values) {
        if (std::isfinite(v)) out.push_back(v);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Interpolates linearly between neighbouring samples, with p in percent. For {10, 20, 30, 40} and
// p = 25 the position is 0.75, so the result is 20 - 10 * 0.25 = 17.5. The early return for the
// top position keeps index + 1 within the span.
double percentile_sorted(std::span<const double> sorted, double p) {
    const std::size_t n = sorted.size();
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    const double position = static_cast<double>(n - 1) * (p / 100.0);
    if (position >= static_cast<double>(n - 1)) return sorted[n - 1];
    if (position <= 0.0) return sorted[0];
    const double below = std::floor(position);
    const auto index = static_cast<std::size_t>(below);
    const double t = position - below;
    const double a = sorted[index];
    const double b = sorted[index + 1];
    const double diff = b - a;
    // Interpolates from the nearer order statistic, as the reference does.
    return t >= 0.5 ? b - diff * (1.0 - t) : a + diff * t;
}

// The smallest gap between distinct values, or 0 when the data does not look quantized: fewer than
// two distinct values, or more than half of the samples distinct. {0, 0, 0.5, 0.5, 2, 2} has 3
// distinct values out of 6 and gives 0.5.
double quantization_step_sorted(std::span<const double> sorted) {
    std::size_t distinct = 0;
    double smallest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || sorted[i] != sorted[i - 1]) {
            ++distinct;
            if (i > 0) smallest = std::min(smallest, sorted[i] - sorted[i - 1]);
        }
    }
    if (distinct < 2 || static_cast<double>(distinct) > static_cast<double>(sorted.size()) / 2.0) return 0.0;
    if (!std::isfinite(smallest) || !(smallest > 0.0)) return 0.0;
    return smallest;
}

double quantization_step(std::span<const double> data) {
    return quantization_step_sorted(sorted_finite(data));
}

// Needs no sorted input and skips non-finite samples. One fractional value settles the answer at
// 0.0, as does having no finite sample.
double integral_bin_floor(std::span<const double> data) {
    bool any = false;
    for (const double v : data) {
        if (!std::isfinite(v)) continue;
        if (!is_whole(v)) return 0.0;
        any = true;
    }
    return any ? 1.0 : 0.0;
}

// An absent result means no ceiling applies. Whole-number data from 2 to 5.5 allows 3 bars, and a
// span below one unit still allows 1. The result can exceed int, so callers take the minimum with
// their own count before narrowing.
std::optional<std::int64_t> max_bin_count_with_floor(double low, double high, double whole_floor) {
    if (whole_floor == 0.0 || !std::isfinite(low) || !std::isfinite(high)) return std::nullopt;
    const double span = high - low;
    if (!(span > 0.0)) return std::nullopt;
    return clamp_count(std::floor(span / 1.0), 1, std::numeric_limits<std::int64_t>::max());
}

std::optional<std::int64_t> max_bin_count(double low, double high, std::span<const double> data) {
    return max_bin_count_with_floor(low, high, integral_bin_floor(data));
}

// An absent result means the full extent should be used. The fence reaches OUTLIER_FENCE_K band
// widths past the bulk band, clipped to the data, and counts only if it shortens the span enough
// and leaves out at least one sample but no more than MAX_OUTLIER_FRACTION of them.
std::optional<std::pair<double, double>> outlier_fence_sorted(std::span<const double> sorted) {
    const std::size_t n = sorted.size();
    if (n < static_cast<std::size_t>(MIN_SAMPLES_FOR_FENCE)) return std::nullopt;
    const double low = sorted.front();
    const double high = sorted.back();
    const double span = high - low;
    if (!std::isfinite(span) || !(span > 0.0)) return std::nullopt;

    const auto [band_low, band_high] = bulk_band(sorted, span);
    const double w = band_high - band_low;
    const double fenced_low = std::max(low, band_low - OUTLIER_FENCE_K * w);
    const double fenced_high = std::min(high, band_high + OUTLIER_FENCE_K * w);
    if (fenced_high < fenced_low) return std::nullopt;
    if (fenced_high - fenced_low > (1.0 - MIN_FENCE_SHRINK) * span) return std::nullopt;

    const std::size_t below = count_below(sorted, fenced_low);
    const std::size_t above = count_above(sorted, fenced_high);
    const std::size_t outside = below + above;
    if (outside == 0 || static_cast<double>(outside) > MAX_OUTLIER_FRACTION * static_cast<double>(n)) {
        return std::nullopt;
    }
    if (outside >= n) return std::nullopt;  // nothing kept
    // Returns the outermost samples inside the fence, not the fence itself, so the range ends on
    // real data. With n = 100, 2 below and 3 above, these are sorted[2] and sorted[96].
    return std::make_pair(sorted[below], sorted[n - above - 1]);
}

std::optional<std::pair<double, double>> outlier_fence(std::span<const double> data) {
    return outlier_fence_sorted(sorted_finite(data));
}

// Needs at least one sample, since front() of an empty span is undefined. Constant data has no
// extent, so a signal stuck at 7 gets the range 6.5 to 7.5.
std::pair<double, double> automatic_range_sorted(std::span<const double> sorted) {
    auto range = outlier_fence_sorted(sorted).value_or(std::make_pair(sorted.front(), sorted.back()));
    if (range.second <= range.first) {
        const double v = range.first;
        range = {v - 0.5, v + 0.5};
    }
    return range;
}

int auto_bin_count_sorted(std::span<const double> sorted, double low, double high) {
    const std::size_t n = sorted.size();
    if (n <= 1 || !std::isfinite(low) || !std::isfinite(high) || high <= low) return MIN_AUTO_BINS;
    const double span = high - low;
    const double iqr = percentile_sorted(sorted, 75.0) - percentile_sorted(sorted, 25.0);
    double width = 0.0;
    // The Freedman-Diaconis width: 1000 samples with an interquartile range of 5 give 2 * 5 / 10 =
    // 1.
    if (iqr > 0.0) width = 2.0 * iqr / std::pow(static_cast<double>(n), 1.0 / 3);
    if (!(width > 0.0)) {
        // Without a usable interquartile range, Sturges' rule sets the number of classes: 100
        // samples give 7 + 1 = 8.
        const double classes = std::max(1.0, std::ceil(std::log2(static_cast<double>(n))) + 1.0);
        width = span / classes;
    }
    const double whole_floor = whole_floor_of_sorted(sorted);
    // Bars narrower than the data's own step would leave regular gaps between filled bars.
    width = std::max({width, quantization_step_sorted(sorted), whole_floor});
    const double raw = width == 0.0 ? static_cast<double>(MIN_AUTO_BINS) : std::ceil(span / width);
    auto count = clamp_count(raw, MIN_AUTO_BINS, MAX_AUTO_BINS);
    // Applied after the clamp, so for whole-number data the ceiling wins even over MIN_AUTO_BINS.
    if (const auto ceiling = max_bin_count_with_floor(low, high, whole_floor)) count = std::min(count, *ceiling);
    return static_cast<int>(count);
}

int auto_bin_count(std::span<const double> values, double low, double high) {
    return auto_bin_count_sorted(sorted_finite(values), low, high);
}

SnappedBinning snap_integral_binning_with_floor(double low, double high, int count, double whole_floor) {
    const SnappedBinning unchanged{low, high, count};
    if (whole_floor == 0.0 || !std::isfinite(low) || !std::isfinite(high)) return unchanged;
    const double floored = std::floor(low);
    const double span = high - floored;
    if (span <= 0.0) return {floored, high, count};
    // A span too wide for whole units to be represented is left as it is.
    if (!std::isfinite(span)) return unchanged;
    const double width = std::max(1.0, std::ceil(span / std::max(1, count)));
    // The extra width puts the top edge above the highest value. For 0 to 10 with count 5, the
    // width is 2 and the bars are 12 / 2 = 6, ending at 12. Ending at 10 would make the last bar
    // hold 8, 9 and 10 while the others hold two values each.
    const double bars = std::max(1.0, std::ceil((span + width) / width));
    const double top = floored + bars * width;
    // The bar count stays in double until it is known to fit an int.
    if (!std::isfinite(top) || bars > static_cast<double>(std::numeric_limits<int>::max())) return unchanged;
    return {floored, top, static_cast<int>(bars)};
}

SnappedBinning snap_integral_binning(double low, double high, int count, std::span<const double> data) {
    return snap_integral_binning_with_floor(low, high, count, integral_bin_floor(data));
}

}  // namespace kelvara::analysis
