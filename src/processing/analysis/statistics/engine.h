#pragma once
// The statistics engine: descriptive statistics, the integral, update-rate
// inference and (on request) the cumulative integral series of every signal
// of a scope, recomputed only for signals whose selected samples changed.
//
// Follows the collect / run / apply pattern of engine_base.h: collect and
// apply on the UI thread, run anywhere (EnginePass sends requests of
// POOL_THRESHOLD samples or more to the global thread pool).

#include "processing/analysis/engine_base.h"
#include "processing/analysis/scope.h"
#include "processing/analysis/statistics/integral.h"
#include "processing/analysis/statistics/statistics.h"
#include "processing/analysis/statistics/timing.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvara::analysis {

// The complete result for one signal over one range.
struct SignalMeasurements {
    SignalStatistics statistics = EMPTY_STATISTICS;
    SignalTiming timing = EMPTY_TIMING;  // empty for a source without timestamps
    IntegralSeriesPtr integral_curve;    // only when the series was requested

    bool operator==(const SignalMeasurements&) const = default;  // the curve by identity
};

inline const SignalMeasurements EMPTY_MEASUREMENTS{};

// One job: a signal's samples, as a private copy or as views its window's
// owner keeps unchanged, with the fingerprint it was collected under.
struct SampleSet {
    std::string channel_id;
    Fingerprint fingerprint;
    std::optional<SampleWindow> window;
    SampleArray values;  // drawn values of a source without windows, or null
    bool wants_curve = false;

    const std::string& id() const { return channel_id; }
    std::size_t size() const;
    // The window's drawn values, else `values`, else an empty array.
    SampleArray drawn() const;
    // The window's timestamps; null without a window.
    SampleArray times() const;
};

class StatisticsRequest : public EngineRequest<SampleSet> {
public:
    StatisticsRequest() = default;
    StatisticsRequest(AnalysisRange range, std::vector<SampleSet> sets, std::uint64_t generation)
        : EngineRequest(std::move(sets), generation), range_(range) {}

    // The kind of the scope it was collected from (it resolves nothing).
    AnalysisRange range() const { return range_; }
    const std::vector<SampleSet>& sets() const { return jobs(); }

private:
    AnalysisRange range_ = AnalysisRange::Full;
};

class StatisticsEngine : public EngineBase<SampleSet, SignalMeasurements> {
public:
    using Request = StatisticsRequest;

    StatisticsEngine() : EngineBase(EMPTY_MEASUREMENTS) {}

    // Advances the generation and takes the samples of every id whose
    // fingerprint (the scope's, followed by the curve flag) is not cached.
    // An unbound or unavailable scope gives an empty request.
    StatisticsRequest collect(const AnalysisScope& scope, const std::vector<std::string>& channel_ids,
                              const std::vector<std::string>& curve_ids = {});

    // Pure: one result per job, from the request alone. Safe on any thread.
    static Results run(const StatisticsRequest& request);
    // The result of one job.
    static SignalMeasurements measure(const SampleSet& set);

    const SignalMeasurements& measurements(const std::string& channel_id) const { return cached(channel_id); }
};

}  // namespace kelvara::analysis
