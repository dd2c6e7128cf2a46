#pragma once
// Schedules spectra per signal over an analysis scope with the collect / run
// / apply pattern: a signal whose selected samples and settings are unchanged
// is never transformed again, and the transforms may run on any thread.
// The settings travel with each collect; their cache key is folded into
// every fingerprint, so an edit invalidates exactly the signals it affects.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "processing/analysis/engine_base.h"
#include "processing/analysis/scope.h"
#include "processing/analysis/spectral/spectrum.h"

namespace kelvara::analysis {

struct SpectrumJob {
    std::string channel_id;
    Fingerprint fingerprint;
    SpectrumConfig config;
    SampleArray times;   // private copies: never written again
    SampleArray values;  // as drawn
    std::int64_t available = 0;

    const std::string& id() const { return channel_id; }
    std::size_t size() const { return values ? values->size() : 0; }
};

// The configuration's five-value key as fingerprint items.
Fingerprint key_fingerprint(const SpectrumCacheKey& key);

class SpectrumEngine : public EngineBase<SpectrumJob, SpectrumPtr> {
public:
    using Compute = std::function<SpectrumPtr(const SpectrumJob&)>;

    SpectrumEngine() : EngineBase(empty_spectrum()) {}

    // UI thread. Without a scope the request is empty (its generation still
    // supersedes every earlier request). An unavailable scope gives every
    // signal an empty job, so its spectrum is refused and blanks.
    Request collect(const std::optional<AnalysisScope>& scope, const std::vector<std::string>& channel_ids,
                    const std::optional<SpectrumConfig>& config = std::nullopt);
    // Takes back a used request: its samples are let go and its jobs kept
    // for their room, so that the next collect over the same ids fills them
    // in place and allocates nothing.
    void recycle(Request&& request);

    // Any thread. A job whose transform throws is logged and yields the
    // empty spectrum; the others still run. `compute` replaces the transform
    // (tests).
    static Results run(const Request& request, const Compute& compute = {});
    // The same, the spectra written over `out` in the order of the jobs.
    static void run_into(const Request& request, std::vector<SpectrumPtr>& out);

    // UI thread: the cached spectrum of one signal, or the empty spectrum.
    const SpectrumPtr& spectrum(const std::string& channel_id) const { return cached(channel_id); }
    // Every cached spectrum by id.
    Results spectra() const { return cached_results(); }
    // One entry per id asked, in order (the empty spectrum for an uncached one).
    Answer spectra(const std::vector<std::string>& channel_ids) const { return lookup(channel_ids); }

private:
    std::vector<SpectrumJob> spare_jobs_;  // a recycled request's jobs
};

}  // namespace kelvara::analysis
