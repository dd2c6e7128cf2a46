#include "processing/analysis/statistics.h"

#include "processing/analysis/integral.h"
#include "processing/analysis/reductions.h"
#include "processing/analysis/sample_buffers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvara::analysis {

namespace {

// The median of `x`, which it reorders: a partial sort around the middle, and
// for an even count the largest value below it.
double median_of(std::span<double> x) {
    const std::size_t n = x.size();
    const auto mid = x.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(x.begin(), mid, x.end());
    const double upper = *mid;
    if (n % 2 == 1) return upper;
    const double lower = *std::max_element(x.begin(), mid);
    return (lower + upper) / 2.0;
}

}  // namespace

SignalStatistics compute_statistics(std::span<const double> values,
                                    std::optional<std::span<const double>> times) {
    if (values.empty()) return EMPTY_STATISTICS;

    // The integral first, over the unfiltered window: the integrator bridges
    // gaps itself, and dropping values below would lose their timestamps.
    std::optional<double> integral;
    if (times && times->size() == values.size()) integral = integral_of(*times, values);

    // One private copy of the finite values, made while finding the extremes,
    // serves every statistic; the median, last, reorders it.
    ScratchBuffer scratch = borrow_scratch(values.size());
    std::vector<double>& finite = *scratch;
    finite.resize(values.size());
    double* out = finite.data();
    std::size_t n = 0;
    double lo = 0.0;
    double hi = 0.0;
    for (const double v : values) {
        if (!std::isfinite(v)) continue;
        if (n == 0) {
            lo = v;
            hi = v;
        } else {
            // The first smallest and the last largest, as a min/max search reports them.
            if (v < lo) lo = v;
            if (!(v < hi)) hi = v;
        }
        out[n++] = v;
    }
    if (n == 0) return EMPTY_STATISTICS;
    const std::span<double> x(out, n);

    const double dn = static_cast<double>(n);
    SignalStatistics s;
    s.count = n;
    const double mean = mean_of(x);
    const double variance = squared_deviation_sum(x, mean) / dn;
    const double mean_square = pairwise_sum(0, n, [x](std::size_t i) { return x[i] * x[i]; }) / dn;
    s.mean = mean;
    s.variance = variance;
    s.stddev = std::sqrt(variance);
    if (n > 1) s.sem = std::sqrt(variance / (dn - 1.0));
    s.rms = std::sqrt(mean_square);
    s.minimum = lo;
    s.maximum = hi;
    s.peak_to_peak = hi - lo;
    s.median = median_of(x);
    s.integral = integral;
    return s;
}

}  // namespace kelvara::analysis
