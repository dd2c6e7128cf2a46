#pragma once
// The statistics and the update-rate inference of one window, measured
// together in as few sweeps over its samples as they allow.

#include "processing/analysis/statistics/statistics.h"
#include "processing/analysis/statistics/timing.h"

#include <cstddef>
#include <span>

namespace kelvara::analysis {

// The statistics and the update-rate inference of one window whose drawn
// values are its raw ones.
struct WindowMeasures {
    SignalStatistics statistics = EMPTY_STATISTICS;
    SignalTiming timing = EMPTY_TIMING;
};

// compute_statistics(values, times) and analyze_timing(values, times). A long
// window whose values and times are all finite, with times strictly
// increasing, is measured in two sweeps over its samples with the same
// results, but for the integral: summed pairwise like the other sums (as
// numpy sums the trapezoids) rather than in order, it may differ from the
// integrator's total in the last bits. Any other window is measured by those
// two functions.
WindowMeasures measure_window(std::span<const double> values, std::span<const double> times);

// What `analyzer` reports for `count` (at least one) usable samples whose
// timestamps run from `first_time` to `last_time`, given the times of the
// samples whose value differs from the one before.
SignalTiming timing_from_transitions(const SignalTimingAnalyzer& analyzer, std::size_t count, double first_time,
                                     double last_time, std::span<const double> transition_times);

}  // namespace kelvara::analysis
