#include "processing/analysis/statistics.h"

#include "processing/analysis/integral.h"
#include "processing/analysis/reductions.h"
#include "processing/analysis/sample_buffers.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kelvara::analysis {

namespace {

// The smallest and the largest of non-empty finite values: the first
// smallest and the last largest, as a min/max search reports them. Four
// lanes search side by side; since only zeros of both signs tell equal
// values apart, a zero extreme is searched again in order.
std::pair<double, double> extremes(std::span<const double> x) {
    double lo[4] = {x[0], x[0], x[0], x[0]};
    double hi[4] = {x[0], x[0], x[0], x[0]};
    std::size_t i = 0;
    for (; i + 4 <= x.size(); i += 4) {
        for (std::size_t j = 0; j < 4; ++j) {
            const double v = x[i + j];
            lo[j] = v < lo[j] ? v : lo[j];
            hi[j] = v < hi[j] ? hi[j] : v;
        }
    }
    for (; i < x.size(); ++i) {
        lo[0] = x[i] < lo[0] ? x[i] : lo[0];
        hi[0] = x[i] < hi[0] ? hi[0] : x[i];
    }
    double smallest = lo[0];
    double largest = hi[0];
    for (std::size_t j = 1; j < 4; ++j) {
        smallest = lo[j] < smallest ? lo[j] : smallest;
        largest = hi[j] < largest ? largest : hi[j];
    }
    if (smallest == 0.0 || largest == 0.0) {
        smallest = x[0];
        largest = x[0];
        for (const double v : x) {
            if (v < smallest) smallest = v;
            if (!(v < largest)) largest = v;
        }
    }
    return {smallest, largest};
}

// The largest of non-empty finite values: among zeros of both signs the
// first, as a max_element search reports it (any other largest value has
// the same bits wherever it lies).
double largest(std::span<const double> x) {
    double lanes[4] = {x[0], x[0], x[0], x[0]};
    std::size_t i = 0;
    for (; i + 4 <= x.size(); i += 4) {
        for (std::size_t j = 0; j < 4; ++j) lanes[j] = x[i + j] > lanes[j] ? x[i + j] : lanes[j];
    }
    for (; i < x.size(); ++i) lanes[0] = x[i] > lanes[0] ? x[i] : lanes[0];
    const double a = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
    const double b = lanes[2] > lanes[3] ? lanes[2] : lanes[3];
    const double best = a > b ? a : b;
    if (best == 0.0) return *std::max_element(x.begin(), x.end());
    return best;
}

// The median of `x`, which it reorders: a partial sort around the middle, and
// for an even count the largest value below it.
double median_of(std::span<double> x) {
    const std::size_t n = x.size();
    const auto mid = x.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(x.begin(), mid, x.end());
    const double upper = *mid;
    if (n % 2 == 1) return upper;
    const double lower = largest(x.first(n / 2));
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

    // One private copy of the finite values serves every statistic; the
    // median, last, reorders it. Every value is written, and kept by
    // advancing past it only when finite: no branch on the data.
    ScratchBuffer scratch = borrow_scratch(values.size());
    std::vector<double>& finite = *scratch;
    finite.resize(values.size());
    double* out = finite.data();
    std::size_t n = 0;
    for (const double v : values) {
        out[n] = v;
        n += static_cast<std::size_t>(std::isfinite(v));
    }
    if (n == 0) return EMPTY_STATISTICS;
    const std::span<double> x(out, n);

    const double dn = static_cast<double>(n);
    SignalStatistics s;
    s.count = n;
    // The sum and the sum of squares in one sweep; the deviations need the mean.
    const SumPair sums = pairwise_sums(
        0, n, [x](std::size_t i) { return x[i]; }, [x](std::size_t i) { return x[i] * x[i]; });
    const double mean = sums.first / dn;
    const double variance = squared_deviation_sum(x, mean) / dn;
    const double mean_square = sums.second / dn;
    s.mean = mean;
    s.variance = variance;
    s.stddev = std::sqrt(variance);
    if (n > 1) s.sem = std::sqrt(variance / (dn - 1.0));
    s.rms = std::sqrt(mean_square);
    const auto [lo, hi] = extremes(x);
    s.minimum = lo;
    s.maximum = hi;
    s.peak_to_peak = hi - lo;
    s.median = median_of(x);
    s.integral = integral;
    return s;
}

}  // namespace kelvara::analysis
