#include "processing/analysis/statistics.h"

#include "processing/analysis/integral.h"
#include "processing/analysis/reductions.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace kelvara::analysis {

namespace {

double median_of(std::span<const double> x) {
    std::vector<double> sorted(x.begin(), x.end());
    const std::size_t n = sorted.size();
    const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(sorted.begin(), mid, sorted.end());
    const double upper = *mid;
    if (n % 2 == 1) return upper;
    const double lower = *std::max_element(sorted.begin(), mid);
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

    std::vector<double> finite;
    std::span<const double> x = values;
    if (!std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); })) {
        finite.reserve(values.size());
        std::copy_if(values.begin(), values.end(), std::back_inserter(finite),
                     [](double v) { return std::isfinite(v); });
        x = finite;
    }
    if (x.empty()) return EMPTY_STATISTICS;

    const std::size_t n = x.size();
    const double dn = static_cast<double>(n);
    SignalStatistics s;
    s.count = n;
    const double mean = mean_of(x);
    const double variance = squared_deviation_sum(x, mean) / dn;
    const double mean_square = pairwise_sum(0, n, [x](std::size_t i) { return x[i] * x[i]; }) / dn;
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    s.mean = mean;
    s.variance = variance;
    s.stddev = std::sqrt(variance);
    if (n > 1) s.sem = std::sqrt(variance / (dn - 1.0));
    s.rms = std::sqrt(mean_square);
    s.minimum = *lo;
    s.maximum = *hi;
    s.peak_to_peak = *hi - *lo;
    s.median = median_of(x);
    s.integral = integral;
    return s;
}

}  // namespace kelvara::analysis
