/*
 * Measures the channels of a scope in two stages. collect() gathers a sample set for each channel
 * whose result is not cached under its present fingerprint, and run() turns those sets into
 * measurements from the request alone. A set is backed by a window, which also supplies times, or
 * by a plain sample array without them, and this decides whether timing and an integral curve can
 * be produced.
 */
#include "processing/analysis/engine.h"

#include <algorithm>

namespace kelvara::analysis {

std::size_t SampleSet::size() const {
    if (window) return window->size();
    return values ? values->size() : 0;
}

SampleArray SampleSet::drawn() const {
    if (window) return window->drawn();
    return values ? values : empty_samples();
}

SampleArray SampleSet::times() const { return window ? window->times() : SampleArray{}; }

StatisticsRequest StatisticsEngine::collect(const AnalysisScope& scope,
                                            const std::vector<std::string>& channel_ids,
                                            const std::vector<std::string>& curve_ids) {
    // Advanced before the availability test, so even an empty request makes earlier ones stale.
    const auto generation = next_generation();
    if (!scope.is_available()) return StatisticsRequest(scope.kind(), {}, generation);
    std::vector<SampleSet> sets;
    for (const auto& id : channel_ids) {
        const bool wants = std::find(curve_ids.begin(), curve_ids.end(), id) != curve_ids.end();
        Fingerprint fingerprint = scope.fingerprint(id);
        // Makes the curve choice part of the cache key: asking for a curve on an already measured
        // channel recomputes it.
        fingerprint.add(wants);
        if (is_cached(id, fingerprint)) continue;
        SampleSet set{id, std::move(fingerprint), scope.window(id), nullptr, wants};
        if (!set.window) set.values = scope.samples(id);
        sets.push_back(std::move(set));
    }
    return StatisticsRequest(scope.kind(), std::move(sets), generation);
}

SignalMeasurements StatisticsEngine::measure(const SampleSet& set) {
    SignalMeasurements out;
    const SampleArray drawn = set.drawn();
    const SampleArray times = set.times();
    if (set.window) out.timing = analyze_timing(*set.window->values(), *times);
    if (set.wants_curve && times) out.integral_curve = cumulative_integral_series(times, *drawn);
    std::optional<std::span<const double>> time_span;
    // The span borrows its samples, so `times` has to outlive the statistics call.
    if (times) time_span = std::span<const double>(*times);
    out.statistics = compute_statistics(*drawn, time_span);
    return out;
}

StatisticsEngine::Results StatisticsEngine::run(const StatisticsRequest& request) {
    Results out;
    for (const auto& set : request.sets()) out.insert_or_assign(set.channel_id, measure(set));
    return out;
}

}  // namespace kelvara::analysis
