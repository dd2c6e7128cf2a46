// When fits are solved: one scope per fit, pair fingerprints, blank results
// for selections that cannot be resolved, and definitions the caller forgets.
#include "processing/analysis/regression/regression_engine.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvara::analysis {
namespace {

// Signals sampled at the same instants, paired by index. The visible range
// holds the first `visible` pairs; the cursor range exists only when enabled.
class PairSource : public RangeSupportSource, public PairFingerprintSource, public PairWindowSource {
public:
    std::map<std::string, std::vector<double>> series;
    std::size_t visible = 3;
    bool cursors_placed = false;
    // Mutable because pair_window is const. Tests compare it before and after a call to show that
    // no samples were copied.
    mutable int pair_reads = 0;

    // Only the cursor range can be unsupported. Once cursors are placed it covers all pairs,
    // because count() caps just the visible range.
    bool supports(AnalysisRange rng) const override { return rng != AnalysisRange::Cursor || cursors_placed; }
    // The fingerprint is built from the pair count and the last pair, without copying samples. The
    // early return for zero pairs also keeps n - 1 from wrapping around to a huge index.
    Fingerprint pair_fingerprint(const std::string& x, const std::string& y, AnalysisRange rng) const override {
        const auto n = count(x, y, rng);
        if (n == 0) return EMPTY_FINGERPRINT;
        return Fingerprint().add(n).add(series.at(x)[n - 1]).add(series.at(y)[n - 1]);
    }
    std::optional<PairedSamples> pair_window(const std::string& x, const std::string& y,
                                             AnalysisRange rng) const override {
        // Counted before the empty check, so a read that finds no pairs is counted too.
        ++pair_reads;
        const auto n = static_cast<std::ptrdiff_t>(count(x, y, rng));
        if (n == 0) return std::nullopt;
        const auto& xs = series.at(x);
        const auto& ys = series.at(y);
        return PairedSamples{make_samples(std::vector<double>(xs.begin(), xs.begin() + n)), make_samples(std::vector<double>(ys.begin(), ys.begin() + n))};
    }

private:
    // An unknown channel counts as zero pairs, and channels of unequal length are cut to the
    // shorter one, so index n - 1 is valid in both series.
    std::size_t count(const std::string& x, const std::string& y, AnalysisRange rng) const {
        if (!series.contains(x) || !series.contains(y)) return 0;
        std::size_t n = std::min(series.at(x).size(), series.at(y).size());
        if (rng == AnalysisRange::Visible) n = std::min(n, visible);
        return n;
    }
};

RegressionFit fit_of(std::string id, AnalysisRange scope = AnalysisRange::Full, FitType type = FitType::Linear) {
    RegressionFit f;
    f.fit_id = std::move(id);
    f.x_channel = "x";
    f.y_channel = "y";
    f.scope = scope;
    f.fit_type = type;
    return f;
}

std::vector<std::string> ids_of(const RegressionRequest& request) {
    std::vector<std::string> out;
    for (const auto& job : request.jobs()) out.push_back(job.fit_id);
    return out;
}

class RegressionEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = std::make_shared<PairSource>();
        source->series["x"] = {0, 1, 2, 3, 4};
        // The first four points follow y = 2x + 1, but the last is 10 instead of 9. The full range
        // therefore gives a different line from the visible one.
        source->series["y"] = {1, 3, 5, 7, 10};
    }
    // One complete round: collect picks the fits that need solving, run solves them from the
    // request alone, and apply stores the results and answers for the given fits in their order.
    RegressionEngine::Answer pass(const std::vector<RegressionFit>& fits) {
        const auto request = engine.collect(source, fits);
        return engine.apply(request, RegressionEngine::run(request), fits);
    }

    std::shared_ptr<PairSource> source;
    RegressionEngine engine;
};

TEST_F(RegressionEngineTest, UnchangedSelectionsAreNotSolvedAgain) {
    const auto fits = std::vector{fit_of("full"), fit_of("visible", AnalysisRange::Visible)};
    const auto answer = pass(fits);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0].first, "full");
    EXPECT_EQ(answer[0].second.n_samples, 5);
    EXPECT_EQ(answer[1].second.n_samples, 3);
    EXPECT_NEAR(answer[1].second.coefficients[0], 2.0, 1e-12);  // y = 2x + 1 over the visible pairs

    const int reads = source->pair_reads;
    // A request without jobs converts to false, which tells the caller that there is nothing to
    // run.
    EXPECT_FALSE(engine.collect(source, fits));
    EXPECT_EQ(source->pair_reads, reads);  // no copy for a cached fit
    EXPECT_EQ(engine.results({"full", "visible"})[1].second, answer[1].second);

    // Four visible pairs instead of three change that fingerprint, while the full range still has
    // five pairs and keeps its result.
    source->visible = 4;  // only the visible-range fit gained samples
    EXPECT_EQ(ids_of(engine.collect(source, fits)), (std::vector<std::string>{"visible"}));
}

TEST_F(RegressionEngineTest, TwoFitsOfOnePairAreTwoJobs) {
    // Results are held by fit id, not by channel pair, so neither fit replaces the other. The
    // total counts the shared pairs once per job: 5 + 5 = 10.
    const auto request = engine.collect(source, {fit_of("one"), fit_of("two", AnalysisRange::Full, FitType::Quadratic)});
    EXPECT_EQ(ids_of(request), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(request.total_samples(), 10u);
    // The list passed here describes "two" as linear, yet its result stays quadratic: the model
    // was fixed when the request was collected.
    engine.apply(request, RegressionEngine::run(request), {fit_of("one"), fit_of("two")});
    EXPECT_EQ(engine.cache_size(), 2u);
    EXPECT_EQ(engine.result("two").fit_type, FitType::Quadratic);
}

TEST_F(RegressionEngineTest, UnresolvableScopeBlanksWithTheModelsMinimum) {
    const auto fits = std::vector{fit_of("lin", AnalysisRange::Cursor),
                                  fit_of("quad", AnalysisRange::Cursor, FitType::Quadratic)};
    // A scope that cannot be resolved still becomes a job, only without samples. That way an old
    // result is replaced by a reason naming the model's own minimum.
    const auto request = engine.collect(source, fits);
    ASSERT_EQ(ids_of(request), (std::vector<std::string>{"lin", "quad"}));
    EXPECT_EQ(request.total_samples(), 0u);
    const auto answer = engine.apply(request, RegressionEngine::run(request), fits);
    EXPECT_EQ(answer[0].second.error, "Needs at least 2 samples");
    EXPECT_EQ(answer[1].second.error, "Needs at least 3 samples");
    // The blank results are held like solved ones, so the same unresolved scope is not queued on
    // each pass.
    EXPECT_FALSE(engine.collect(source, fits));

    source->cursors_placed = true;
    EXPECT_EQ(ids_of(engine.collect(source, fits)), (std::vector<std::string>{"lin", "quad"}));
}

TEST_F(RegressionEngineTest, AChangedDefinitionNeedsForget) {
    pass({fit_of("f")});
    const auto quadratic = fit_of("f", AnalysisRange::Full, FitType::Quadratic);
    // collect compares the data, not the definition: with the same id and the same samples, a
    // switch to quadratic goes unnoticed until forget is called.
    EXPECT_FALSE(engine.collect(source, {quadratic}));
    EXPECT_EQ(engine.result("f").fit_type, FitType::Linear);  // the held linear result

    engine.forget("f");
    const auto answer = pass({quadratic});
    EXPECT_EQ(answer[0].second.fit_type, FitType::Quadratic);
    EXPECT_EQ(answer[0].second.coefficients.size(), 3u);
}

TEST_F(RegressionEngineTest, ApplyDropsFitsNoLongerAskedFor) {
    pass({fit_of("a"), fit_of("b")});
    // Fit "a" is unchanged, so this request has no jobs. apply still has to be called, because the
    // fit list passed to it decides what is dropped.
    const auto request = engine.collect(source, {fit_of("a")});
    engine.apply(request, RegressionEngine::run(request), {fit_of("a")});
    // Asking for an id that is not held gives EMPTY_RESULT rather than an error.
    EXPECT_EQ(engine.result("b"), EMPTY_RESULT);
    EXPECT_FALSE(engine.result("a") == EMPTY_RESULT);
    std::vector<std::string> held;
    for (const auto& [id, r] : engine.results()) held.push_back(id);
    EXPECT_EQ(held, (std::vector<std::string>{"a"}));
}

TEST_F(RegressionEngineTest, SupersededAndSourceless) {
    const auto older = engine.collect(source, {fit_of("a")});
    const auto before = engine.generation();
    // Even without a source, collect starts a new generation, so a request still being solved is
    // recognised as outdated and its results can be discarded.
    const auto none = engine.collect(nullptr, {fit_of("a")});
    EXPECT_FALSE(none);
    EXPECT_EQ(none.generation(), before + 1);
    EXPECT_FALSE(engine.is_current(older));
    EXPECT_TRUE(engine.is_current(none));

    // Fit "a" is still a job here, because the older request was collected but its results were
    // not applied.
    const auto request = engine.collect(source, {fit_of("a")});
    const auto answer = engine.apply(request, {}, {fit_of("a")});
    EXPECT_EQ(answer[0].second, EMPTY_RESULT);  // a results map that lacks the job
}

}  // namespace
}  // namespace kelvara::analysis
