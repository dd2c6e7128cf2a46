/*
 * Integrates sampled values over their timestamps, as a single total or as a running series, and
 * turns away arrays of unequal length before the integrator sees them.
 */
#include "processing/analysis/statistics/integral.h"

#include "processing/integrator.h"

#include <cmath>

namespace kelvara::analysis {

std::optional<double> integral_of(std::span<const double> times, std::span<const double> values) {
    if (times.size() != values.size()) return std::nullopt;
    return integral_total(times, values);
}

IntegralSeriesPtr cumulative_integral_series(const SampleArray& times, std::span<const double> values) {
    if (!times || times->size() != values.size()) return nullptr;
    if (values.size() < static_cast<std::size_t>(MIN_INTEGRABLE_POINTS)) return nullptr;
    TrapezoidIntegrator integrator;
    auto running = integrator.process(*times, values);
    if (!integrator.is_measurable()) return nullptr;
    auto series = std::make_shared<IntegralSeries>();
    series->times = times;
    series->values = make_samples(std::move(running));
    // A total that is not finite leaves only `total` absent; the curve itself is still returned.
    if (std::isfinite(integrator.total())) series->total = integrator.total();
    return series;
}

}  // namespace kelvara::analysis
