/*
 * Turns fit definitions into solved curve fits in three steps. collect() copies the samples of
 * fits whose fingerprint is not cached, run() solves those jobs without touching the engine, and
 * apply() records their order and hands the results to the base class. results() reads them back
 * in that order.
 */
#include "processing/analysis/regression/regression_engine.h"

namespace kelvara::analysis {

RegressionRequest RegressionEngine::collect(const std::shared_ptr<AnalysisDataSource>& source,
                                            const std::vector<RegressionFit>& fits) {
    const auto generation = next_generation();
    if (!source) return RegressionRequest({}, generation);
    std::vector<RegressionJob> jobs;
    for (const auto& fit : fits) {
        const AnalysisScope scope(fit.scope, source);
        Fingerprint fingerprint = scope.pair_fingerprint(fit.x_channel, fit.y_channel);
        if (is_cached(fit.fit_id, fingerprint)) continue;
        RegressionJob job{fit.fit_id, fit.fit_type, std::move(fingerprint)};
        // Without a window the job keeps its empty arrays and is still queued. A null array must
        // not replace them, since run() dereferences both.
        if (auto pairs = scope.pair_window(fit.x_channel, fit.y_channel)) {
            if (pairs->xs) job.xs = std::move(pairs->xs);
            if (pairs->ys) job.ys = std::move(pairs->ys);
        }
        jobs.push_back(std::move(job));
    }
    return RegressionRequest(std::move(jobs), generation);
}

RegressionEngine::Results RegressionEngine::run(const RegressionRequest& request) {
    Results out;
    for (const auto& job : request.jobs()) out.insert_or_assign(job.fit_id, compute_fit(*job.xs, *job.ys, job.fit_type));
    return out;
}

RegressionEngine::Answer RegressionEngine::apply(const RegressionRequest& request, const Results& results,
                                                 const std::vector<RegressionFit>& fits) {
    std::vector<std::string> ids;
    ids.reserve(fits.size());
    for (const auto& fit : fits) ids.push_back(fit.fit_id);
    // Must come before the base apply(): contains() has to tell whether a result was held before
    // this one is stored.
    for (const auto& job : request.jobs()) order_.storing(job.fit_id, contains(job.fit_id));
    return EngineBase::apply(request, results, ids);
}

RegressionEngine::Answer RegressionEngine::results() {
    return lookup(order_.held([this](const std::string& id) { return contains(id); }));
}

}  // namespace kelvara::analysis
