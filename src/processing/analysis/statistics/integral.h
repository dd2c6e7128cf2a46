#pragma once
// The integral measurement: what is integrated (the drawn values over the
// window's timestamps), by the program's one trapezoidal rule.

#include "processing/analysis/source.h"

#include <memory>
#include <optional>
#include <span>

namespace kelvara::analysis {

// The running integral at every sample of a window. Compared by identity: a
// new object is new data.
struct IntegralSeries {
    SampleArray times;   // the window's timestamps
    SampleArray values;  // 0 at the first usable sample, NaN at gaps
    std::optional<double> total;

    std::size_t size() const { return values ? values->size() : 0; }
};

using IntegralSeriesPtr = std::shared_ptr<const IntegralSeries>;

// The trapezoidal integral over a whole window with a fresh integrator:
// absent below two accepted samples, for a non-finite total, or when the
// lengths differ.
std::optional<double> integral_of(std::span<const double> times, std::span<const double> values);

// The running integral of a window (its times are shared, not copied): absent
// when the lengths differ, below two samples, or when fewer than two samples
// are accepted.
IntegralSeriesPtr cumulative_integral_series(const SampleArray& times, std::span<const double> values);

}  // namespace kelvara::analysis
