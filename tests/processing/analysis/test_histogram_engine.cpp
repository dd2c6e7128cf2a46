// When histograms are recomputed: fingerprints with the settings' key, shared
// bars for several signals, blank results for selections that are gone, and
// failures confined to their signal.
#include "processing/analysis/histogram/histogram_engine.h"

#include "fake_sources.h"
#include "processing/analysis/engine_pass.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <stdexcept>

namespace kelvara::analysis {
namespace {

using testing::FakeCurve;
using testing::FakePlotSource;

// Lists the signals a request will recompute, in job order. The tests read it to see which cached
// histograms collect judged out of date.
std::vector<std::string> ids_of(const HistogramRequest& request) {
    std::vector<std::string> out;
    for (const auto& job : request.jobs()) out.push_back(job.channel_id);
    return out;
}

// Each test gets a fresh engine and three small curves. The scope is built on the same source
// object the test holds, so samples appended or cursors moved later are seen by the next collect.
class HistogramEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = std::make_shared<FakePlotSource>();
        source->add("a", FakeCurve{"A", {0, 1, 2, 3, 4}, {0.5, 1.5, 2.25, 3.5, 9.75}});
        source->add("b", FakeCurve{"B", {0, 1, 2}, {100.5, 101.25, 104.5}});
        source->add("c", FakeCurve{"C", {0, 1, 2}, {-1.5, 2.5, 3.5}});
        scope = AnalysisScope(AnalysisRange::Full, source);
    }

    // collect, run and apply in one pass, as a small request is handled.
    HistogramEngine::Answer pass(const std::vector<std::string>& ids, const HistogramConfig& config = DEFAULT_CONFIG) {
        // Collect decides what is out of date, run computes from the request alone without
        // touching the engine, and apply stores the results. The ids handed to apply also name
        // what stays held, so a signal missing from them is dropped.
        const auto request = engine.collect(scope, ids, config);
        return engine.apply(request, HistogramEngine::run(request), ids);
    }

    std::shared_ptr<FakePlotSource> source;
    AnalysisScope scope;
    HistogramEngine engine;
};

TEST_F(HistogramEngineTest, UnchangedSamplesAndSettingsAreNotRecomputed) {
    const auto first = pass({"a"});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].second->ok());
    EXPECT_FALSE(source->last_read_had_limit);  // every sample of the selection

    // The read counter is saved after the first pass, so an equal count later proves that the
    // fingerprint was checked without copying samples.
    const int reads = source->window_reads;
    const auto again = engine.collect(scope, {"a"});
    EXPECT_FALSE(again);
    EXPECT_EQ(source->window_reads, reads);  // nothing was copied
    EXPECT_EQ(engine.histogram("a"), first[0].second);  // the very same object
    EXPECT_EQ(engine.histograms({"a"})[0].second, first[0].second);

    // One more sample changes the fingerprint even though 4.0 lies inside the old value range, so
    // the signal must be collected again.
    source->append("a", 5.0, 4.0);
    EXPECT_EQ(ids_of(engine.collect(scope, {"a"})), (std::vector<std::string>{"a"}));
}

TEST_F(HistogramEngineTest, SettingsRecomputeExactlyWhatTheyAffect) {
    pass({"a"});
    HistogramConfig stored_count_only;
    stored_count_only.bin_count = 128;  // ignored under automatic binning
    // A request without jobs converts to false, which is how a caller sees that there is nothing
    // to run.
    EXPECT_FALSE(engine.collect(scope, {"a"}, stored_count_only));

    HistogramConfig half_range;
    half_range.range_mode = RangeMode::Manual;
    half_range.range_min = 1.0;  // unusable without its upper bound
    EXPECT_EQ(ids_of(engine.collect(scope, {"a"}, half_range)), (std::vector<std::string>{"a"}));  // the mode changed

    // The copy keeps the count of 128 that was ignored a moment ago; switching the binning to
    // manual is what makes it count.
    HistogramConfig manual = stored_count_only;
    manual.binning = BinningMode::Manual;
    const auto request = engine.collect(scope, {"a"}, manual);
    ASSERT_EQ(ids_of(request), (std::vector<std::string>{"a"}));
    const auto answer = engine.apply(request, HistogramEngine::run(request), {"a"});
    EXPECT_EQ(answer[0].second->metadata.binning, BinningMode::Manual);
    EXPECT_EQ(answer[0].second->bin_count(), 128);
    manual.bin_count = 100;  // resolves to the same 128
    EXPECT_FALSE(engine.collect(scope, {"a"}, manual));
}

// Signals collected together are binned over their joint range, so one signal's histogram depends
// on the samples of the others. A signal can therefore need new bars without having changed
// itself.
TEST_F(HistogramEngineTest, SignalsCollectedTogetherShareTheirBars) {
    pass({"a"});
    const auto request = engine.collect(scope, {"a", "b"});
    // "a" did not change, but the shared range moved under it.
    EXPECT_EQ(ids_of(request), (std::vector<std::string>{"a", "b"}));
    // The shared binning travels inside each job, which lets every job be computed without looking
    // at the others.
    for (const auto& job : request.jobs()) ASSERT_TRUE(job.binning);
    auto answer = engine.apply(request, HistogramEngine::run(request), {"a", "b"});
    const auto& a = answer[0].second;
    const auto& b = answer[1].second;
    EXPECT_EQ(a->edges, b->edges);
    // The joint range starts at the minimum of A, 0.5, and ends at the maximum of B, 104.5, so no
    // sample of either falls outside.
    EXPECT_EQ(a->edges.front(), 0.5);
    EXPECT_EQ(a->edges.back(), 104.5);
    EXPECT_EQ(a->metadata.out_of_range() + b->metadata.out_of_range(), 0);

    EXPECT_FALSE(engine.collect(scope, {"a", "b"}));

    // A new sample that widens B's range re-bins A as well.
    source->append("b", 3.0, 120.25);
    // 120.25 lies above the old top of 104.5. Were only B collected, the two histograms would end
    // up on different edges.
    const auto widened = engine.collect(scope, {"a", "b"});
    EXPECT_EQ(ids_of(widened), (std::vector<std::string>{"a", "b"}));
    answer = engine.apply(widened, HistogramEngine::run(widened), {"a", "b"});
    EXPECT_EQ(answer[0].second->edges, answer[1].second->edges);
    EXPECT_EQ(answer[1].second->edges.back(), 120.25);
}

TEST_F(HistogramEngineTest, SharedBinsOverSignalsWithoutFiniteSamplesBinEachForItself) {
    source->add("gaps", FakeCurve{"G", {0, 1}, {std::nan(""), std::nan("")}});
    const auto request = engine.collect(scope, {"gaps", "missing"});
    ASSERT_EQ(request.jobs().size(), 2u);
    // Without a finite sample in the group there is no joint range to share, so the jobs carry no
    // binning. The unknown id still gets a job, and its blank result then states a reason.
    for (const auto& job : request.jobs()) EXPECT_FALSE(job.binning);
    const auto answer = engine.apply(request, HistogramEngine::run(request), {"gaps", "missing"});
    // The reasons tell two cases apart: the first signal has samples but only NaN, the second has
    // none at all.
    EXPECT_EQ(answer[0].second->reason, "the selected samples hold no finite values");
    EXPECT_EQ(answer[1].second->reason, "no samples in the selected range");
}

TEST_F(HistogramEngineTest, DrawnValuesAndTheWindowSizeReachTheHistogram) {
    source->curves["c"].offset = 1.0;
    source->curves["c"].scale = 2.0;
    const auto answer = pass({"c"});
    const auto& stats = answer[0].second->metadata.statistics;
    // The offset is added before scaling: (-1.5 + 1) * 2 = -1 and (3.5 + 1) * 2 = 9. The other
    // order would give -2 and 8.
    EXPECT_EQ(stats.minimum, -1.0);
    EXPECT_EQ(stats.maximum, 9.0);
    EXPECT_EQ(stats.integral.has_value(), true);  // the timestamps came along
    EXPECT_EQ(answer[0].second->metadata.available, 3);
}

TEST_F(HistogramEngineTest, AbsentScopeGivesAnEmptyRequestAndApplyDropsTheRest) {
    pass({"a"});
    pass({"c"});
    pass({"a"});
    const auto before = engine.generation();
    const auto request = engine.collect(std::nullopt, {"a"});
    EXPECT_FALSE(request);
    // Even a request without jobs takes a new generation number, so it supersedes the requests
    // collected before it.
    EXPECT_EQ(request.generation(), before + 1);
    const auto held = engine.histogram("a");
    // With no jobs and no results, apply leaves the histogram of "a" as the same object; it only
    // drops what the id list does not name.
    const auto answer = engine.apply(request, {}, {"a"});
    EXPECT_EQ(answer[0].second, held);
    EXPECT_FALSE(engine.contains("c"));
}

TEST_F(HistogramEngineTest, ALostSelectionBlanksOnceWithAReason) {
    source->cursor_a = 0.0;
    source->cursor_b = 2.0;
    scope = scope.with_kind(AnalysisRange::Cursor);
    EXPECT_TRUE(pass({"a"})[0].second->ok());

    // The scope object is not rebuilt here. It reads the cursors from the source, so the next
    // collect finds the interval gone.
    source->cursor_b.reset();  // the interval lost a cursor
    const auto request = engine.collect(scope, {"a"});
    ASSERT_EQ(ids_of(request), (std::vector<std::string>{"a"}));
    const auto answer = engine.apply(request, HistogramEngine::run(request), {"a"});
    EXPECT_EQ(answer[0].second->reason, "no samples in the selected range");
    // The blank result is cached like any other; otherwise a lost selection would be recomputed on
    // every pass.
    EXPECT_FALSE(engine.collect(scope, {"a"}));
}

TEST_F(HistogramEngineTest, AFailingComputationIsConfinedToItsSignal) {
    kelvara::testing::LogCapture logs;
    const auto request = engine.collect(scope, {"a", "b", "c"});
    // The second argument replaces the computation for each job, which allows a failure in "b"
    // alone while the others go through the regular compute.
    const auto results = HistogramEngine::run(request, [](const HistogramJob& job) {
        if (job.channel_id == "b") throw std::runtime_error("bars collapsed");
        return HistogramEngine::compute(job);
    });
    const auto answer = engine.apply(request, results, {"a", "b", "c"});
    EXPECT_TRUE(answer[0].second->ok());
    // The failed signal gets the shared empty histogram, so the caller still receives one entry
    // per requested id.
    EXPECT_EQ(answer[1].second, EMPTY_HISTOGRAM);
    EXPECT_TRUE(answer[2].second->ok());
    // Exactly one record is expected: the failure is logged with the signal's name and the
    // exception text, and the neighbours log nothing.
    const auto errors = logs.records_of("processing.analysis.histogram_engine");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, log::Level::Error);
    EXPECT_EQ(errors[0].message, "histogram failed for b");
    EXPECT_EQ(errors[0].exc_text, "bars collapsed");
}

TEST_F(HistogramEngineTest, SupersededRequestsAndMissingResults) {
    // Nothing is applied in between, so both calls collect "a"; the second takes a newer
    // generation and makes the first out of date.
    const auto older = engine.collect(scope, {"a"});
    const auto newer = engine.collect(scope, {"a"});
    EXPECT_FALSE(engine.is_current(older));
    EXPECT_TRUE(engine.is_current(newer));

    const auto answer = engine.apply(newer, {}, {"a"});
    EXPECT_EQ(answer[0].second, EMPTY_HISTOGRAM);
    EXPECT_FALSE(engine.collect(scope, {"a"}));  // cached blank until the samples change
}

TEST_F(HistogramEngineTest, HeldHistogramsInTheOrderFirstStored) {
    pass({"c"});
    const auto request = engine.collect(scope, {"a"});
    // The request covers only "a", but "c" has to be in the id list too, or apply would drop it.
    engine.apply(request, HistogramEngine::run(request), {"c", "a"});
    pass({"c", "a"});  // replaces both under shared bars; the order stays
    std::vector<std::string> ids;
    for (const auto& [id, h] : engine.histograms()) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "a"}));

    // A forgotten signal loses its place in the order as well. When it is computed again it is
    // appended after "a".
    engine.forget("c");
    EXPECT_EQ(engine.histogram("c"), EMPTY_HISTOGRAM);
    pass({"a", "c"});
    ids.clear();
    for (const auto& [id, h] : engine.histograms()) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
    engine.reset();
    EXPECT_TRUE(engine.histograms().empty());
}

TEST_F(HistogramEngineTest, LargeRequestsRunOnThePoolWhileTheSourceGrows) {
    FakeCurve big{"Big", {}, {}};
    // 60,000 samples are enough for the runner to choose the thread pool; the test checks that
    // choice below, since a direct run would prove nothing about concurrent growth.
    for (int i = 0; i < 60'000; ++i) {
        big.times.push_back(i * 1e-3);
        big.values.push_back(std::sin(i * 0.01) * 100.0);
    }
    source->add("big", big);
    EnginePass<HistogramEngine> runner(engine, "Histogram computation failed",
                                       log::get_logger("processing.analysis.histogram_engine"));
    const std::vector<std::string> ids = {"big", "a"};
    const auto request = engine.collect(scope, ids);
    // Computed from the same request before the source grows, so it shows what the pool must
    // deliver.
    const auto expected = HistogramEngine::run(request);
    HistogramEngine::Answer delivered;
    // The callback holds references to delivered, ids and the engine, so all three must live until
    // the events have been processed.
    ASSERT_EQ(runner.submit(request, [&](const auto& req, const auto& results) {
                  delivered = engine.apply(req, results, ids);
              }),
              PassMode::Pool);
    // The appended 1e6 lies far outside the sine's range of -100 to 100. If the workers read the
    // live buffer, both edges and counts would differ from the expected ones.
    for (int i = 0; i < 1000; ++i) source->append("big", 60.0 + i, 1e6);  // the live buffer keeps growing
    // Waiting ends the work on the pool, but the callback arrives through the event loop of this
    // thread, so the events have to be processed before delivered is read.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    ASSERT_EQ(delivered.size(), 2u);
    for (const auto& [id, h] : delivered) {
        EXPECT_EQ(h->counts, expected.at(id)->counts) << id;
        EXPECT_EQ(h->edges, expected.at(id)->edges) << id;
    }
    // The count stays at the 60,000 samples present when the request was collected, not the 61,000
    // the source holds by now.
    EXPECT_EQ(delivered[0].second->metadata.sample_count, 60'000);
}

}  // namespace
}  // namespace kelvara::analysis
