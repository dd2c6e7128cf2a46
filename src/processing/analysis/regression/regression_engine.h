#pragma once
// Decides when curve fits are solved: keeps the last result of every fit and
// solves again only a fit whose own selection of paired samples changed.
// Each fit gets its own scope (its persisted range kind bound to the source).
// Collect and apply on the UI thread, run anywhere.
//
// The fingerprint covers the samples only, not the definition: whoever
// changes a fit's definition calls forget() for it before the next collect.

#include "processing/analysis/engine_base.h"
#include "processing/analysis/held_order.h"
#include "processing/analysis/regression/regression_fit.h"
#include "processing/analysis/scope.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::analysis {

// One fit's paired samples, copied out of the source.
struct RegressionJob {
    std::string fit_id;
    FitType fit_type = FitType::Linear;
    Fingerprint fingerprint;
    SampleArray xs = empty_samples();
    SampleArray ys = empty_samples();

    const std::string& id() const { return fit_id; }
    std::size_t size() const { return xs->size(); }
};

using RegressionRequest = EngineRequest<RegressionJob>;

class RegressionEngine : public EngineBase<RegressionJob, RegressionResult> {
public:
    RegressionEngine() : EngineBase(EMPTY_RESULT) {}

    // Advances the generation; a null source gives an empty request. `fits`
    // are the definitions to compute (the config's computable ones).
    RegressionRequest collect(const std::shared_ptr<AnalysisDataSource>& source,
                              const std::vector<RegressionFit>& fits);

    // One result per job, keyed by fit id. Pure and static: safe on any thread.
    static Results run(const RegressionRequest& request);

    Answer apply(const RegressionRequest& request, const Results& results, const std::vector<RegressionFit>& fits);

    const RegressionResult& result(const std::string& fit_id) const { return cached(fit_id); }
    Answer results(const std::vector<std::string>& fit_ids) const { return lookup(fit_ids); }
    // Every held result, in the order first stored.
    Answer results();

private:
    HeldOrder order_;
};

}  // namespace kelvara::analysis
