/*
 * Turns a set of channels into spectra in two steps. collect() consults the scope, skips the
 * channels whose fingerprint is already cached and packs the rest into a request stamped with a
 * new generation. run() then works from that request alone: each job carries its own samples and
 * settings, so the scope is not needed again.
 */
#include "processing/analysis/spectrum_engine.h"

#include "shared/error_chain.h"
#include "shared/log.h"

namespace kelvara::analysis {
namespace {

const log::Logger& logger() {
    static const auto instance = log::get_logger("processing.analysis.spectrum_engine");
    return instance;
}

// A job's array, or an empty one for a job built without.
const std::vector<double>& samples_of(const SampleArray& array) { return array ? *array : *empty_samples(); }

}  // namespace

Fingerprint key_fingerprint(const SpectrumCacheKey& key) {
    Fingerprint fp;
    // A setting left out here would not alter the fingerprint, and is_cached() could then accept a
    // spectrum made with its old value.
    fp.add(key.window).add(key.fft_size).add(key.mean_removal).add(key.max_peaks).add(key.sample_rate);
    return fp;
}

SpectrumEngine::Request SpectrumEngine::collect(const std::optional<AnalysisScope>& scope,
                                                const std::vector<std::string>& channel_ids,
                                                const std::optional<SpectrumConfig>& maybe_config) {
    // Drawn before the scope is checked, so a request without jobs gets a generation of its own
    // too.
    const auto generation = next_generation();
    if (!scope) return Request({}, generation);
    const SpectrumConfig config = maybe_config.value_or(SpectrumConfig{});
    const Fingerprint key = key_fingerprint(config.cache_key());
    std::vector<SpectrumJob> jobs;
    jobs.reserve(channel_ids.size());
    for (const auto& id : channel_ids) {
        Fingerprint fp = scope->fingerprint(id);
        fp.extend(key);
        if (is_cached(id, fp)) continue;
        // A channel without a window is still queued: its arrays stay empty and available stays 0,
        // so run() enters a result for it.
        SpectrumJob job{id, std::move(fp), config, empty_samples(), empty_samples(), 0};
        // The limit lets a source serve only the newest samples a transform needs.
        if (const auto window = scope->window(id, static_cast<std::size_t>(config.resolved_fft_size()))) {
            job.times = window->times();
            job.values = window->drawn();
            job.available = static_cast<std::int64_t>(window->available_size());
        }
        jobs.push_back(std::move(job));
    }
    return Request(std::move(jobs), generation);
}

SpectrumEngine::Results SpectrumEngine::run(const Request& request, const Compute& compute) {
    Results results;
    results.reserve(request.jobs().size());
    for (const auto& job : request.jobs()) {
        try {
            results[job.id()] =
                compute ? compute(job)
                        : compute_spectrum(samples_of(job.times), samples_of(job.values), job.config, job.available);
        } catch (const std::exception& e) {
            logger().log_exception(log::Level::Error, "spectrum failed for " + job.id(), describe_error_chain(e));
            // The failure stays with this job: its channel gets an empty spectrum and the loop
            // goes on to the next.
            results[job.id()] = empty_spectrum();
        } catch (...) {
            logger().log_exception(log::Level::Error, "spectrum failed for " + job.id(), "unknown error");
            results[job.id()] = empty_spectrum();
        }
    }
    return results;
}

}  // namespace kelvara::analysis
