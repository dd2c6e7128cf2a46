// The collect / run / apply pattern and the pass runner, driven through a
// small engine that sums each signal's raw values.
#include "fake_sources.h"
#include "processing/analysis/engine_base.h"
#include "processing/analysis/engine_pass.h"
#include "processing/analysis/scope.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <limits>
#include <numeric>

namespace kelvara::analysis {
namespace {

using testing::FakeCurve;
using testing::FakePlotSource;
using kelvara::testing::LogCapture;

// Drives a minimal engine whose result per channel is the plain sum of its samples, so expected
// values can be worked out by hand. Collecting turns ids whose fingerprint is not cached into
// jobs, running sums them without touching the engine, and applying stores the results and answers
// for the ids asked for. Each collect takes a new generation, which is how the pass runner
// recognises results that were overtaken while on the pool. The run records its count and thread
// in atomics shared by the tests.
struct SumJob {
    std::string channel_id;
    Fingerprint fingerprint;
    // Must not be null, since size() dereferences it. A channel without a window gets an empty
    // array instead.
    SampleArray values;

    const std::string& id() const { return channel_id; }
    std::size_t size() const { return values->size(); }
};

// Atomic because a pool thread writes them while the test thread reads them, and global because
// run() is static and has no engine to store them in.
std::atomic<int> g_runs{0};
std::atomic<bool> g_run_throws{false};
std::atomic<QThread*> g_run_thread{nullptr};

class SumEngine : public EngineBase<SumJob, double> {
public:
    // -1.0 is the empty result, read back for ids that are not cached or that a run left out. The
    // sample sums here are positive, so it cannot be mistaken for one.
    SumEngine() : EngineBase(-1.0) {}

    Request collect(const AnalysisScope& scope, const std::vector<std::string>& ids) {
        // Taken before the loop, so a collect that finds nothing to do still makes earlier
        // requests stale.
        const auto generation = next_generation();
        std::vector<SumJob> jobs;
        for (const auto& id : ids) {
            auto fp = scope.fingerprint(id);
            // Checked before the window is read, so an unchanged channel costs only a fingerprint
            // and no sample copy.
            if (is_cached(id, fp)) continue;
            const auto w = scope.window(id);
            // The fingerprint travels with the job so that the result can be cached against the
            // samples it was computed from. It is moved only now because the cache check above
            // needed it. A missing window still yields a job, whose sum is 0.
            jobs.push_back({id, std::move(fp), w ? w->values() : empty_samples()});
        }
        return Request(std::move(jobs), generation);
    }

    // Static and fed only by the request, so it can run on a pool thread while the engine keeps
    // collecting on the test thread.
    static Results run(const Request& request) {
        ++g_runs;
        g_run_thread = QThread::currentThread();
        // Thrown after the counter and thread are recorded, so a failed run still counts as a run.
        if (g_run_throws) throw std::runtime_error("sum blew up");
        Results out;
        for (const auto& job : request.jobs()) {
            out[job.id()] = std::accumulate(job.values->begin(), job.values->end(), 0.0);
        }
        return out;
    }
};

class EnginePatternTest : public ::testing::Test {
protected:
    // The globals outlive each fixture, so the run count and failure switch are reset here; the
    // recorded thread is not, and means something only after a run. The two curves sum to 6 and
    // 60.
    void SetUp() override {
        g_runs = 0;
        g_run_throws = false;
        source = std::make_shared<FakePlotSource>();
        source->add("a", FakeCurve{"A", {0, 1, 2}, {1, 2, 3}});
        source->add("b", FakeCurve{"B", {0, 1, 2}, {10, 20, 30}});
        scope = AnalysisScope(AnalysisRange::Full, source);
    }

    // One full cycle on the calling thread, without the pass runner. Collect picks out what needs
    // measuring, while apply gets the full id list so that cached values are answered too.
    SumEngine::Answer pass(const std::vector<std::string>& ids) {
        const auto request = engine.collect(scope, ids);
        return engine.apply(request, SumEngine::run(request), ids);
    }

    // The order matters: waiting first lets the pool runs finish and queue their results, and
    // processing events then delivers them on this thread. The other way round, a late result
    // could stay queued and the checks would see nothing.
    static void drain() {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<FakePlotSource> source;
    AnalysisScope scope;
    SumEngine engine;
};

std::vector<std::string> ids_of(const std::vector<SumJob>& jobs) {
    std::vector<std::string> out;
    for (const auto& j : jobs) out.push_back(j.id());
    return out;
}

TEST_F(EnginePatternTest, UnchangedSamplesAreNotCollectedAgain) {
    EXPECT_EQ(pass({"a", "b"}), (SumEngine::Answer{{"a", 6.0}, {"b", 60.0}}));
    const int reads = source->window_reads;

    const auto again = engine.collect(scope, {"a", "b"});
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(again.total_samples(), 0u);
    EXPECT_EQ(source->window_reads, reads);  // no copy was made
    EXPECT_EQ(engine.cached("a"), 6.0);

    // One appended sample changes b's fingerprint alone. Its whole window is collected again, 3 +
    // 1 = 4 samples, not just the new one.
    source->append("b", 3.0, 40.0);
    const auto changed = engine.collect(scope, {"a", "b"});
    EXPECT_EQ(ids_of(changed.jobs()), (std::vector<std::string>{"b"}));
    EXPECT_EQ(changed.total_samples(), 4u);
}

// NaN is unequal to itself, so a fingerprint holding the edge value and compared with plain
// equality would never match, and the channel would be measured on every collect. Collecting twice
// also shows that a collect leaves the cache entry intact.
TEST_F(EnginePatternTest, NaNBreakMarkerAtTheWindowEdgeStillMatchesTheCache) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    source->append("a", 3.0, nan);  // the last raw value is a break marker
    pass({"a"});
    EXPECT_TRUE(engine.collect(scope, {"a"}).empty());
    EXPECT_TRUE(engine.collect(scope, {"a"}).empty());
}

TEST_F(EnginePatternTest, ApplyDropsIdsNoLongerAskedFor) {
    pass({"a", "b"});
    // The second pass has no jobs, as a is cached. Its answer comes from the cache, and b is
    // evicted for being absent from the ids.
    EXPECT_EQ(pass({"a"}), (SumEngine::Answer{{"a", 6.0}}));
    EXPECT_FALSE(engine.contains("b"));
    EXPECT_EQ(engine.cached_results(), (SumEngine::Results{{"a", 6.0}}));
    EXPECT_EQ(engine.cached("b"), -1.0);  // the empty result
    // Asking again measures it anew.
    EXPECT_EQ(ids_of(engine.collect(scope, {"a", "b"}).jobs()), (std::vector<std::string>{"b"}));
}

TEST_F(EnginePatternTest, MissingResultIsCachedEmptyUntilTheFingerprintChanges) {
    const auto request = engine.collect(scope, {"a", "b"});
    // The hand-written results leave out b. Apply stores the empty value under b's fingerprint,
    // which keeps a channel that cannot be measured from being retried on every collect.
    const auto answer = engine.apply(request, {{"a", 6.0}}, {"a", "b"});
    EXPECT_EQ(answer, (SumEngine::Answer{{"a", 6.0}, {"b", -1.0}}));
    EXPECT_TRUE(engine.collect(scope, {"a", "b"}).empty());
    source->append("b", 3.0, 1.0);
    EXPECT_EQ(ids_of(engine.collect(scope, {"a", "b"}).jobs()), (std::vector<std::string>{"b"}));
}

TEST_F(EnginePatternTest, GenerationsMarkEarlierRequestsStale) {
    const auto first = engine.collect(scope, {"a"});
    EXPECT_TRUE(engine.is_current(first));
    const auto second = engine.collect(scope, {"a"});
    EXPECT_FALSE(engine.is_current(first));
    EXPECT_TRUE(engine.is_current(second));
    EXPECT_EQ(second.generation(), first.generation() + 1);

    // An unavailable scope still advances the generation.
    const auto unavailable = engine.collect(AnalysisScope(), {"a"});
    EXPECT_FALSE(engine.is_current(second));
    EXPECT_TRUE(engine.is_current(unavailable));

    // Superseding drops the cache and the request still out; reset keeps it current.
    const auto third = engine.collect(scope, {"a"});
    engine.reset();
    EXPECT_TRUE(engine.is_current(third));
    // Refills the cache after the reset; without it the size check below would hold even if
    // superseding cleared nothing.
    engine.apply(third, SumEngine::run(third), {"a"});
    engine.supersede();
    EXPECT_FALSE(engine.is_current(third));
    EXPECT_EQ(engine.cache_size(), 0u);
}

TEST_F(EnginePatternTest, ResetAndForgetDropCachedResults) {
    pass({"a", "b"});
    engine.forget("a");
    EXPECT_EQ(ids_of(engine.collect(scope, {"a", "b"}).jobs()), (std::vector<std::string>{"a"}));
    pass({"a", "b"});
    engine.reset();
    EXPECT_EQ(engine.cache_size(), 0u);
    EXPECT_FALSE(engine.contains("a"));
    EXPECT_EQ(engine.cached("a"), -1.0);
    EXPECT_TRUE(engine.cached_results().empty());
    EXPECT_EQ(ids_of(engine.collect(scope, {"a", "b"}).jobs()), (std::vector<std::string>{"a", "b"}));
    // Results stored after a reset read as cached again.
    pass({"a"});
    EXPECT_EQ(engine.cache_size(), 1u);
    EXPECT_TRUE(engine.contains("a"));
}

TEST_F(EnginePatternTest, SmallRequestsRunInlineAndLargeOnesOnThePool) {
    // The last argument is the sample count from which a request goes to the pool.
    EnginePass<SumEngine> runner(engine, "Sum failed", log::get_logger("test.sum"), 4);
    std::vector<SumEngine::Answer> shown;
    QThread* delivered_on = nullptr;
    auto deliver_for = [&](std::vector<std::string> ids) {
        // The ids are captured by copy because the outer parameter is gone by the time a pool pass
        // delivers; the rest are locals of the test, which outlive the drain.
        return [&, ids](const SumEngine::Request& r, const SumEngine::Results& results) {
            delivered_on = QThread::currentThread();
            shown.push_back(engine.apply(r, results, ids));
        };
    };

    // 3 samples stay below the threshold of 4, so the run and the delivery have both happened when
    // submit returns.
    EXPECT_EQ(runner.submit(engine.collect(scope, {"a"}), deliver_for({"a"})), PassMode::Inline);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(g_run_thread.load(), QThread::currentThread());

    // With a cached the request is empty: nothing runs and nothing is delivered, which the count
    // of 2 after the next pass confirms.
    EXPECT_EQ(runner.submit(engine.collect(scope, {"a"}), deliver_for({"a"})), PassMode::Nothing);

    // 3 + 3 samples reach the threshold of 4.
    engine.forget("a");
    EXPECT_EQ(runner.submit(engine.collect(scope, {"a", "b"}), deliver_for({"a", "b"})), PassMode::Pool);
    EXPECT_TRUE(runner.in_flight());
    drain();
    EXPECT_FALSE(runner.in_flight());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.back(), (SumEngine::Answer{{"a", 6.0}, {"b", 60.0}}));
    // The sum ran on a pool thread, but delivery came back to this one, where the engine's cache
    // may be changed without locking.
    EXPECT_NE(g_run_thread.load(), QThread::currentThread());
    EXPECT_EQ(delivered_on, QThread::currentThread());

    // Forcing a synchronous pass keeps a large request inline.
    engine.reset();
    EXPECT_EQ(runner.submit(engine.collect(scope, {"a", "b"}), deliver_for({"a", "b"}), true),
              PassMode::Inline);
}

TEST_F(EnginePatternTest, StaleResultsFromThePoolAreDropped) {
    EnginePass<SumEngine> runner(engine, "Sum failed", log::get_logger("test.sum"), 1);
    int delivered = 0;
    auto deliver = [&](const SumEngine::Request& r, const SumEngine::Results& results) {
        ++delivered;
        engine.apply(r, results, {"a", "b"});
    };
    ASSERT_EQ(runner.submit(engine.collect(scope, {"a", "b"}), deliver), PassMode::Pool);
    // The generation moves on before any events are processed, so the pool result is already stale
    // when its turn comes, however fast the run was. The run itself is not cancelled and still
    // counts once.
    const auto newer = engine.collect(scope, {"a", "b"});  // a later collect supersedes it
    drain();
    EXPECT_EQ(g_runs.load(), 1);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(engine.cache_size(), 0u);
    EXPECT_FALSE(runner.in_flight());
    EXPECT_EQ(newer.jobs().size(), 2u);
}

TEST_F(EnginePatternTest, FailedRunIsLoggedAndDeliversEmptyResults) {
    LogCapture capture;
    g_run_throws = true;
    EnginePass<SumEngine> runner(engine, "Sum computation failed", log::get_logger("test.sum"), 1);
    SumEngine::Answer shown;
    // The exception must not escape the pool thread. The runner logs it and delivers an empty
    // result set, so apply caches -1.0 for a just as for any missing result.
    ASSERT_EQ(runner.submit(engine.collect(scope, {"a"}),
                            [&](const SumEngine::Request& r, const SumEngine::Results& results) {
                                shown = engine.apply(r, results, {"a"});
                            }),
              PassMode::Pool);
    drain();
    EXPECT_EQ(shown, (SumEngine::Answer{{"a", -1.0}}));
    EXPECT_TRUE(capture.contains("test.sum", log::Level::Error, "Sum computation failed"));
    g_run_throws = false;
    EXPECT_TRUE(engine.collect(scope, {"a"}).empty());  // blank until the samples change
}

TEST_F(EnginePatternTest, PassDestroyedWhileRunningDeliversNothing) {
    int delivered = 0;
    {
        // The runner dies at the end of this block, perhaps with its run still going. The counter
        // lives outside the block, so a delivery that did slip through would be counted.
        EnginePass<SumEngine> runner(engine, "Sum failed", log::get_logger("test.sum"), 1);
        ASSERT_EQ(runner.submit(engine.collect(scope, {"a"}),
                                [&](const SumEngine::Request&, const SumEngine::Results&) { ++delivered; }),
                  PassMode::Pool);
    }
    drain();
    EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace kelvara::analysis
