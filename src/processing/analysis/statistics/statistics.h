#pragma once
// Descriptive statistics of one signal window, over its finite samples.
// Spread statistics are population statistics (divisor n); the standard error
// of the mean alone uses the sample standard deviation (n - 1). Undefined
// values are absent, never 0.

#include <cstddef>
#include <optional>
#include <span>

namespace kelvara::analysis {

struct SignalStatistics {
    std::size_t count = 0;  // finite samples that entered the statistics
    std::optional<double> mean;
    std::optional<double> stddev;
    std::optional<double> sem;  // absent for one sample
    std::optional<double> rms;
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> peak_to_peak;
    std::optional<double> variance;
    std::optional<double> median;
    std::optional<double> integral;  // trapezoidal, over the timestamps

    bool operator==(const SignalStatistics&) const = default;
};

inline const SignalStatistics EMPTY_STATISTICS{};

// Statistics of `values` (read as drawn). `times`, when given with exactly as
// many elements as `values`, gives the integral; non-finite samples are gaps
// the integral bridges and the other statistics drop.
SignalStatistics compute_statistics(std::span<const double> values,
                                    std::optional<std::span<const double>> times = std::nullopt);

}  // namespace kelvara::analysis
