#pragma once
// Decides when histograms are computed: keeps the last histogram of every
// signal it was asked for and recomputes only a signal whose samples, scope
// or histogram settings changed. Collect and apply on the UI thread, run
// anywhere (the request owns its arrays).
//
// Two or more signals collected together are binned into one shared set of
// bars. A scope that cannot be resolved now gives each signal a blank job, so
// its result carries a reason instead of describing a selection that is gone.

#include "processing/analysis/engine_base.h"
#include "processing/analysis/histogram/histogram.h"
#include "processing/analysis/scope.h"

#include "processing/analysis/held_order.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::analysis {

// One signal's samples for one binning, copied out of the scope.
struct HistogramJob {
    std::string channel_id;
    Fingerprint fingerprint;  // the scope's, then the settings' cache key (and the shared binning)
    HistogramConfig config;
    SampleArray times = empty_samples();
    SampleArray values = empty_samples();  // as drawn
    std::size_t available = 0;
    std::optional<BinEdges> binning;  // the shared bars, when binned with others

    const std::string& id() const { return channel_id; }
    std::size_t size() const { return values->size(); }
};

using HistogramRequest = EngineRequest<HistogramJob>;

class HistogramEngine : public EngineBase<HistogramJob, HistogramPtr> {
public:
    using Compute = std::function<HistogramPtr(const HistogramJob&)>;

    HistogramEngine() : EngineBase(EMPTY_HISTOGRAM) {}

    // Advances the generation; an absent scope gives an empty request.
    HistogramRequest collect(const std::optional<AnalysisScope>& scope, const std::vector<std::string>& channel_ids,
                             const HistogramConfig& config = DEFAULT_CONFIG);

    // One histogram per job; a job whose computation fails is logged and
    // answered with EMPTY_HISTOGRAM. Pure and static: safe on any thread.
    static Results run(const HistogramRequest& request);
    // The same with another computation per job (a seam for tests).
    static Results run(const HistogramRequest& request, const Compute& compute);
    static HistogramPtr compute(const HistogramJob& job);

    Answer apply(const HistogramRequest& request, const Results& results, const std::vector<std::string>& channel_ids);

    const HistogramPtr& histogram(const std::string& channel_id) const { return cached(channel_id); }
    Answer histograms(const std::vector<std::string>& channel_ids) const { return lookup(channel_ids); }
    // Every held histogram, in the order first stored.
    Answer histograms();

private:
    HistogramJob read_job(const AnalysisScope& scope, const std::string& channel_id,
                          const HistogramConfig& config) const;

    HeldOrder order_;
};

}  // namespace kelvara::analysis
