/*
 * Builds histogram jobs from a scope, computes them and stores the results by signal. collect
 * advances the generation and makes a job only for a signal whose fingerprint is not cached, run
 * works from the request alone, and apply notes the storing order before EngineBase takes the
 * results. A fingerprint joins the scope's own part, the settings and, when several signals are
 * collected, the shared bars, so a change in one of these leads to a new computation.
 */
#include "processing/analysis/histogram/histogram_engine.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"

#include <exception>

namespace kelvara::analysis {

namespace {

// Built from cache_key, not the raw configuration, so editing a count that automatic binning
// ignores does not force a recomputation.
Fingerprint key_items(const HistogramConfig& config) {
    const HistogramCacheKey key = config.cache_key();
    Fingerprint items;
    items.add(std::string(binning_mode_value(key.binning)))
        .add(key.manual_count)
        .add(std::string(range_mode_value(key.range_mode)))
        .add(key.range_low)
        .add(key.range_high);
    return items;
}

}  // namespace

// Without a window the job keeps its default empty arrays and is still returned, so the signal
// gets an answer. The caller must set the fingerprint, and the shared bars where there are some.
HistogramJob HistogramEngine::read_job(const AnalysisScope& scope, const std::string& channel_id,
                                       const HistogramConfig& config) const {
    HistogramJob job;
    job.channel_id = channel_id;
    job.config = config;
    // Every sample of the selection: never a limited (tail) read.
    if (const auto window = scope.window(channel_id)) {
        job.times = window->times();
        job.values = window->drawn();
        job.available = window->available_size();
    }
    return job;
}

HistogramRequest HistogramEngine::collect(const std::optional<AnalysisScope>& scope,
                                          const std::vector<std::string>& channel_ids,
                                          const HistogramConfig& config) {
    // Taken before the scope test, so even an empty request carries a new generation.
    const auto generation = next_generation();
    if (!scope) return HistogramRequest({}, generation);
    std::vector<HistogramJob> jobs;

    if (channel_ids.size() <= 1) {
        const Fingerprint key = key_items(config);
        for (const auto& id : channel_ids) {
            Fingerprint fingerprint = scope->fingerprint(id);
            fingerprint.extend(key);
            // Tested before read_job, so an unchanged signal costs no sample read. This is
            // possible only because a lone signal's bars do not depend on others.
            if (is_cached(id, fingerprint)) continue;
            HistogramJob job = read_job(*scope, id, config);
            job.fingerprint = std::move(fingerprint);
            jobs.push_back(std::move(job));
        }
        return HistogramRequest(std::move(jobs), generation);
    }

    // Shared bars depend on every signal: read them all first.
    std::vector<HistogramJob> all;
    std::vector<std::optional<std::span<const double>>> arrays;
    all.reserve(channel_ids.size());
    for (const auto& id : channel_ids) all.push_back(read_job(*scope, id, config));
    // The spans only view arrays held by the jobs in all, which must stay in place until
    // shared_binning returns.
    for (const auto& job : all) arrays.emplace_back(std::span<const double>(*job.values));
    const auto binning = shared_binning(arrays, config);

    Fingerprint key = key_items(config);
    // With the bars in the key, new samples in one signal that move the shared range also
    // invalidate the others. If the bars stay the same, only the changed signal is computed again.
    if (binning) key.add(binning->range_min).add(binning->range_max).add(binning->bin_count);
    for (auto& job : all) {
        Fingerprint fingerprint = scope->fingerprint(job.channel_id);
        fingerprint.extend(key);
        if (is_cached(job.channel_id, fingerprint)) continue;
        job.fingerprint = std::move(fingerprint);
        job.binning = binning;
        jobs.push_back(std::move(job));
    }
    return HistogramRequest(std::move(jobs), generation);
}

HistogramPtr HistogramEngine::compute(const HistogramJob& job) {
    return compute_histogram(*job.values, job.config, *job.times, static_cast<std::int64_t>(job.available),
                             job.binning);
}

HistogramEngine::Results HistogramEngine::run(const HistogramRequest& request) { return run(request, compute); }

HistogramEngine::Results HistogramEngine::run(const HistogramRequest& request, const Compute& computation) {
    static const auto log = kelvara::log::get_logger("processing.analysis.histogram_engine");
    Results out;
    for (const auto& job : request.jobs()) {
        // Declared outside the try block so that a throw leaves it null. The catch blocks let the
        // remaining jobs continue.
        HistogramPtr result;
        try {
            result = computation(job);
        } catch (const std::exception& e) {
            log.log_exception(kelvara::log::Level::Error, fmt::format("histogram failed for {}", job.channel_id),
                              describe_error_chain(e));
        } catch (...) {
            log.log_exception(kelvara::log::Level::Error, fmt::format("histogram failed for {}", job.channel_id),
                              "unknown exception");
        }
        // Covers both a throw and a computation that returned null, so each job in the request has
        // an entry in the results.
        out.insert_or_assign(job.channel_id, result ? result : EMPTY_HISTOGRAM);
    }
    return out;
}

HistogramEngine::Answer HistogramEngine::apply(const HistogramRequest& request, const Results& results,
                                               const std::vector<std::string>& channel_ids) {
    // Must run before EngineBase::apply, while contains still tells whether the signal was held
    // before these results.
    for (const auto& job : request.jobs()) order_.storing(job.channel_id, contains(job.channel_id));
    return EngineBase::apply(request, results, channel_ids);
}

HistogramEngine::Answer HistogramEngine::histograms() {
    // The predicate checks the remembered order against what the cache holds now.
    return lookup(order_.held([this](const std::string& id) { return contains(id); }));
}

}  // namespace kelvara::analysis
