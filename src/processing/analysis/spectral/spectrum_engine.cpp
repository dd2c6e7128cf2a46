/*
 * Turns changed signals into spectrum jobs, runs their transforms and reuses the job storage
 * between rounds. collect skips cached signals and hands the others their newest samples; run and
 * run_into compute from the request alone, without engine state. recycle then gives the used
 * request's vector back through spare_jobs_, which the next collect takes over. Both change that
 * member without a lock, so they must not overlap.
 */
#include "processing/analysis/spectral/spectrum_engine.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"

namespace kelvara::analysis {
namespace {

const log::Logger& spectrum_engine_logger() {
    static const auto instance = log::get_logger("processing.analysis.spectrum_engine");
    return instance;
}

// A job's array, or an empty one for a job built without.

}  // namespace

Fingerprint key_fingerprint(const SpectrumCacheKey& key) {
    Fingerprint fp;
    fp.add(key.window).add(key.fft_size).add(key.mean_removal).add(key.max_peaks).add(key.sample_rate);
    return fp;
}

SpectrumEngine::Request SpectrumEngine::collect(const std::optional<AnalysisScope>& scope,
                                                const std::vector<std::string>& channel_ids,
                                                const std::optional<SpectrumConfig>& maybe_config) {
    const auto generation = next_generation();
    if (!scope) return Request({}, generation);
    const SpectrumConfig config = maybe_config.value_or(SpectrumConfig{});
    const Fingerprint key = key_fingerprint(config.cache_key());
    // A recycled request's jobs are overwritten in place: their ids, keys
    // and fingerprints keep their room.
    std::vector<SpectrumJob> jobs = std::move(spare_jobs_);
    spare_jobs_.clear();
    std::size_t count = 0;
    for (const auto& id : channel_ids) {
        Fingerprint fp = scope->fingerprint(id);
        fp.extend(key);
        if (is_cached(id, fp)) continue;
        // `count` is the number of slots filled so far. With 3 spare jobs and 5 uncached signals,
        // the first 3 are overwritten and 2 are appended.
        if (count == jobs.size()) jobs.emplace_back();
        SpectrumJob& job = jobs[count++];
        // Each field must be set again, because a reused slot still holds another signal's values
        // and the null arrays left by recycle.
        job.channel_id = id;
        job.fingerprint = fp;
        job.config = config;
        job.times = empty_samples();
        job.values = empty_samples();
        job.available = 0;
        // The limit lets a source serve only the newest samples a transform needs.
        if (const auto window = scope->window(id, static_cast<std::size_t>(config.resolved_fft_size()))) {
            job.times = window->times();
            job.values = window->drawn();
            job.available = static_cast<std::int64_t>(window->available_size());
        }
    }
    // With 5 spare jobs and 2 filled, the last 3 go here; left in, they would be run as jobs for
    // signals of an earlier request. Erasing keeps the vector's capacity.
    jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(count), jobs.end());
    return Request(std::move(jobs), generation);
}

void SpectrumEngine::recycle(Request&& request) {
    std::vector<SpectrumJob> jobs = std::move(request).release();
    for (SpectrumJob& job : jobs) {
        job.times = nullptr;
        job.values = nullptr;
    }
    // The roomier vector is kept, so a small request cannot displace a larger spare.
    if (jobs.capacity() > spare_jobs_.capacity()) spare_jobs_ = std::move(jobs);
}

namespace {

// One job's spectrum; a transform that throws is logged and yields the
// empty spectrum.
SpectrumPtr transform(const SpectrumJob& job, const SpectrumEngine::Compute& compute) {
    // Both handlers fall through to the final return, so a failure still yields a non-null result.
    try {
        return compute ? compute(job)
                       : compute_spectrum(samples_of(job.times), samples_of(job.values), job.config, job.available);
    } catch (const std::exception& e) {
        spectrum_engine_logger().log_exception(log::Level::Error, "spectrum failed for " + job.id(),
                                               describe_error_chain(e));
    } catch (...) {
        spectrum_engine_logger().log_exception(log::Level::Error, "spectrum failed for " + job.id(), "unknown error");
    }
    return empty_spectrum();
}

}  // namespace

SpectrumEngine::Results SpectrumEngine::run(const Request& request, const Compute& compute) {
    Results results;
    results.reserve(request.jobs().size());
    for (const auto& job : request.jobs()) results[job.id()] = transform(job, compute);
    return results;
}

void SpectrumEngine::run_into(const Request& request, std::vector<SpectrumPtr>& out) {
    // Clearing keeps the capacity. A failed job adds the empty spectrum, so entry i of `out` still
    // belongs to job i.
    out.clear();
    for (const auto& job : request.jobs()) out.push_back(transform(job, {}));
}

}  // namespace kelvara::analysis
