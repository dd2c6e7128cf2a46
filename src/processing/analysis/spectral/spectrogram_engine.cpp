/*
 * Turns a selection of signals into spectrogram jobs and computes them. collect takes a new
 * generation, builds one fingerprint per signal from the scope and the settings, and makes a job
 * where that fingerprint is not cached. run then works from the request alone, touching no engine
 * state, and returns the results by signal id.
 */
#include "processing/analysis/spectral/spectrogram_engine.h"

#include "shared/program/error_chain.h"
#include "shared/program/log.h"

namespace kelvara::analysis {
namespace {

const log::Logger& logger() {
    static const auto instance = log::get_logger("processing.analysis.spectrogram_engine");
    return instance;
}

// A job's array, or an empty one for a job built without.

}  // namespace

Fingerprint key_fingerprint(const SpectrogramCacheKey& key) {
    Fingerprint fp;
    fp.add(key.window).add(key.fft_size).add(key.overlap).add(key.mean_removal).add(key.sample_rate);
    return fp;
}

SpectrogramEngine::Request SpectrogramEngine::collect(const std::optional<AnalysisScope>& scope,
                                                      const std::vector<std::string>& channel_ids,
                                                      const std::optional<SpectrogramConfig>& maybe_config,
                                                      std::optional<SpectrumQuantity> quantity) {
    // Taken before the early return, so a request without a scope also gets a generation of its
    // own.
    const auto generation = next_generation();
    if (!scope) return Request({}, generation);
    const SpectrogramConfig config = maybe_config.value_or(SpectrogramConfig{});
    // An absent quantity counts as Amplitude and gives false; Phase, Real and Imaginary give true.
    const bool keep = quantity.value_or(SpectrumQuantity::Amplitude) != SpectrumQuantity::Amplitude;
    Fingerprint key = key_fingerprint(config.cache_key());
    key.add(keep ? 1 : 0);
    std::vector<SpectrogramJob> jobs;
    for (const auto& id : channel_ids) {
        Fingerprint fp = scope->fingerprint(id);
        // The settings must be in the fingerprint before the cache test: otherwise the same
        // samples under another window or overlap would pass as cached.
        fp.extend(key);
        if (is_cached(id, fp)) continue;
        // Starts with empty arrays, so a signal for which the scope has no window still gets a
        // job.
        SpectrogramJob job{id, std::move(fp), config, empty_samples(), empty_samples(), keep};
        // A spectrogram describes the whole selection: no limit.
        if (const auto window = scope->window(id)) {
            job.times = window->times();
            job.values = window->drawn();
        }
        jobs.push_back(std::move(job));
    }
    return Request(std::move(jobs), generation);
}

SpectrogramEngine::Results SpectrogramEngine::run(const Request& request, const Compute& compute) {
    Results results;
    for (const auto& job : request.jobs()) {
        try {
            results[job.id()] = compute ? compute(job)
                                        : compute_spectrogram(samples_of(job.times), samples_of(job.values), job.config,
                                                              job.keep_coefficients);
        } catch (const std::exception& e) {
            logger().log_exception(log::Level::Error, "spectrogram failed for " + job.id(), describe_error_chain(e));
            // The failed id still gets an entry, and the loop goes on with the next job.
            results[job.id()] = empty_spectrogram();
        } catch (...) {
            logger().log_exception(log::Level::Error, "spectrogram failed for " + job.id(), "unknown error");
            results[job.id()] = empty_spectrogram();
        }
    }
    return results;
}

}  // namespace kelvara::analysis
