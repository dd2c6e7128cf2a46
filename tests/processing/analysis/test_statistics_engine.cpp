// The statistics engine over a plot-like source: what is recollected, what
// each result holds, and where large passes run.
#include "fake_sources.h"
#include "processing/analysis/analysis.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <cmath>
#include <cstring>
#include <string>

namespace kelvara::analysis {
namespace {

using testing::DrawnOnlySource;
using testing::FakeCurve;
using testing::FakePlotSource;

// Keeps the order of the request's sets, so the comparisons below check order as well as
// membership.
std::vector<std::string> ids_of(const StatisticsRequest& r) {
    std::vector<std::string> out;
    for (const auto& s : r.sets()) out.push_back(s.channel_id);
    return out;
}

class StatisticsEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = std::make_shared<FakePlotSource>();
        source->add("a", FakeCurve{"A", {0, 1, 2, 3}, {0, 2, 2, 4}});
        source->add("b", FakeCurve{"B", {0, 1, 2, 3}, {1, 1, 1, 1}});
        source->add("c", FakeCurve{"C", {0, 1, 2, 3}, {5, 6, 5, 6}});
        // The scope is built on the same shared source the fixture keeps, so a test can append
        // samples or set a cursor afterwards and the next collect sees the change.
        scope = AnalysisScope(AnalysisRange::Full, source);
    }

    // One full round: collect gathers the signals whose cached results are stale, run measures
    // them, and apply stores the results and answers for the ids in `ids`, in that order, cached
    // ones included. Calls within a test share the engine's cache.
    StatisticsEngine::Answer pass(const std::vector<std::string>& ids,
                                  const std::vector<std::string>& curves = {}) {
        const auto request = engine.collect(scope, ids, curves);
        return engine.apply(request, StatisticsEngine::run(request), ids);
    }

    std::shared_ptr<FakePlotSource> source;
    AnalysisScope scope;
    StatisticsEngine engine;
};

TEST_F(StatisticsEngineTest, SecondCollectWithoutNewSamplesIsEmptyAndServesTheCache) {
    const auto first = pass({"a", "b", "c"});
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].second.statistics.mean, 2.0);
    EXPECT_EQ(first[0].second.statistics.integral, 6.0);  // 1 + 2 + 3
    // The steps from 0 to 2 and from 2 to 4 are the transitions; the repeated 2 is not one.
    EXPECT_EQ(first[0].second.timing.transition_count, 2u);

    const auto second = engine.collect(scope, {"a", "b", "c"});
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(engine.measurements("a"), first[0].second);
    EXPECT_FALSE(source->last_read_had_limit);  // statistics read whole selections
}

TEST_F(StatisticsEngineTest, CurveFlagMakesExactlyThatSignalStale) {
    pass({"a", "b", "c"});
    // The first pass cached b without a series, so asking for the curve makes that cached result
    // insufficient even though no sample changed.
    const auto request = engine.collect(scope, {"a", "b", "c"}, {"b"});
    EXPECT_EQ(ids_of(request), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(request.sets()[0].wants_curve);
    // The request holds b alone, yet the answer covers the three ids asked for, which is why b
    // sits at index 1 and a comes from the cache without a curve.
    const auto answer = engine.apply(request, StatisticsEngine::run(request), {"a", "b", "c"});
    const auto& curve = answer[1].second.integral_curve;
    ASSERT_TRUE(curve);
    EXPECT_EQ(*curve->values, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(curve->total, 3.0);
    EXPECT_FALSE(answer[0].second.integral_curve);

    // Turning it off again recomputes that signal alone, without a series.
    const auto off = engine.collect(scope, {"a", "b", "c"});
    EXPECT_EQ(ids_of(off), (std::vector<std::string>{"b"}));
}

TEST_F(StatisticsEngineTest, AppendedSampleRecomputesOnlyItsSignal) {
    pass({"a", "b", "c"});
    source->append("c", 4.0, 5.0);
    const auto request = engine.collect(scope, {"a", "b", "c"});
    EXPECT_EQ(ids_of(request), (std::vector<std::string>{"c"}));
    // Only the stale signal's samples are counted: the four original ones of c plus the appended
    // one, not the eight of a and b.
    EXPECT_EQ(request.total_samples(), 5u);
    EXPECT_EQ(request.range(), AnalysisRange::Full);
}

TEST_F(StatisticsEngineTest, StatisticsMeasureDrawnValuesWhileTimingReadsRawOnes) {
    source->curves["a"].offset = 10.0;
    source->curves["a"].scale = 0.0;  // every drawn value is 0
    const auto m = pass({"a"})[0].second;
    EXPECT_EQ(m.statistics.variance, 0.0);
    // A maximum of 0 also fixes the order of the transform: the offset is added before the scale
    // is applied. Scaling first would leave 10.
    EXPECT_EQ(m.statistics.maximum, 0.0);
    EXPECT_EQ(m.timing.transition_count, 2u);
}

TEST(StatisticsEngineMeasure, WindowsOverViewsMeasureAsWindowsOverArrays) {
    const std::vector<double> times{0.0, 1.0, 2.0, 3.0, 4.0, 6.0};
    const std::vector<double> values{1.0, 1.0, 3.0, NAN, 3.0, -2.0};
    const auto storage = std::make_shared<std::pair<std::vector<double>, std::vector<double>>>(times, values);
    struct Case {
        const char* name;
        double offset;
        double scale;
    };
    // A negative scale reverses the order: raw 3, the largest value, becomes the smallest drawn
    // one, so a window that ignored the transform would give different extremes.
    const Case cases[] = {{"as drawn", 0.0, 1.0}, {"offset and scaled", 1.0, -2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SampleSet arrays{"a", {}, SampleWindow(times, values, c.offset, c.scale), nullptr, true};
        SampleSet views{"a", {}, SampleWindow(storage, storage->first, storage->second, c.offset, c.scale), nullptr,
                        true};
        const auto expected = StatisticsEngine::measure(arrays);
        const auto got = StatisticsEngine::measure(views);
        EXPECT_EQ(got.statistics, expected.statistics);
        EXPECT_EQ(got.timing, expected.timing);
        ASSERT_TRUE(got.integral_curve && expected.integral_curve);
        EXPECT_EQ(*got.integral_curve->times, times);
        // NaN at the gap: compared bit for bit.
        ASSERT_EQ(got.integral_curve->values->size(), expected.integral_curve->values->size());
        EXPECT_EQ(std::memcmp(got.integral_curve->values->data(), expected.integral_curve->values->data(),
                              times.size() * sizeof(double)),
                  0);
    }
}

TEST_F(StatisticsEngineTest, UnavailableScopeGivesAnEmptyRequestAndSupersedesPassesInFlight) {
    // This request stays unapplied. The next collect has to make it outdated even though that one
    // finds nothing to measure.
    const auto earlier = engine.collect(scope, {"a"});
    source->cursor_a = 1.0;  // the cursor range needs both cursors
    const auto request = engine.collect(scope.with_kind(AnalysisRange::Cursor), {"a"});
    EXPECT_TRUE(request.empty());
    EXPECT_EQ(request.range(), AnalysisRange::Cursor);
    EXPECT_FALSE(engine.is_current(earlier));
    EXPECT_TRUE(engine.collect(AnalysisScope(), {"a"}).empty());
    EXPECT_EQ(engine.measurements("never"), EMPTY_MEASUREMENTS);
}

TEST_F(StatisticsEngineTest, SourceWithoutWindowsIsMeasuredFromDrawnValues) {
    auto drawn = std::make_shared<DrawnOnlySource>();
    drawn->drawn["x"] = {1.0, 2.0, 3.0, 4.0};
    const AnalysisScope only_drawn(AnalysisRange::Visible, drawn);
    // The curve is requested too, so its absence at the end shows that values without timestamps
    // have nothing to integrate over.
    const auto request = engine.collect(only_drawn, {"x"}, {"x"});
    const auto m = engine.apply(request, StatisticsEngine::run(request), {"x"})[0].second;
    EXPECT_EQ(m.statistics.count, 4u);
    EXPECT_EQ(m.statistics.mean, 2.5);
    EXPECT_EQ(m.statistics.integral, std::nullopt);
    EXPECT_EQ(m.timing, EMPTY_TIMING);
    EXPECT_FALSE(m.integral_curve);
}

TEST_F(StatisticsEngineTest, RequestsOfFiftyThousandSamplesRunOnTheGlobalPool) {
    auto big = std::make_shared<FakePlotSource>();
    FakeCurve curve{"Big", {}, {}};
    // One sample below the 50,000 at which passes move to the pool. The first submit therefore
    // runs inline, and the sample appended later tips the second one over.
    for (int i = 0; i < 49'999; ++i) {
        curve.times.push_back(i * 1e-3);
        curve.values.push_back(i % 7);
    }
    big->add("big", curve);
    const AnalysisScope big_scope(AnalysisRange::Full, big);
    EnginePass<StatisticsEngine> runner(engine, "Statistics computation failed",
                                        log::get_logger("processing.analysis.engine"));
    StatisticsEngine::Answer shown;
    // The lambda holds locals by reference, so the pooled pass must be delivered before the test
    // ends; the wait and the event processing below see to that.
    auto deliver = [&](const StatisticsRequest& r, const StatisticsEngine::Results& results) {
        shown = engine.apply(r, results, {"big"});
    };

    EXPECT_EQ(runner.submit(engine.collect(big_scope, {"big"}), deliver), PassMode::Inline);
    EXPECT_EQ(shown.at(0).second.statistics.count, 49'999u);

    big->append("big", 50.0, 1.0);  // 50,000 samples now
    EXPECT_EQ(runner.submit(engine.collect(big_scope, {"big"}), deliver), PassMode::Pool);
    EXPECT_EQ(engine.measurements("big").statistics.count, 49'999u);  // not applied yet
    // The order matters: the wait lets the worker finish, and processing events then runs the
    // delivery on this thread. Processed first, the queue could still be empty and the old count
    // of 49,999 would remain.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(engine.measurements("big").statistics.count, 50'000u);
    EXPECT_EQ(shown.at(0).second.statistics.count, 50'000u);
}

TEST_F(StatisticsEngineTest, ALargeRequestMeasuresItsSignalsSideBySideAsOneByOne) {
    auto big = std::make_shared<FakePlotSource>();
    std::vector<std::string> ids;
    for (int s = 0; s < 5; ++s) {
        FakeCurve curve{"S", {}, {}};
        for (int i = 0; i < 20'000; ++i) {
            curve.times.push_back(i * 1e-3);
            // Frequency and step pattern both depend on s, so the five signals differ and a result
            // stored under the wrong id would show.
            curve.values.push_back(std::sin(i * 0.01 * (s + 1)) + (i % (s + 2) == 0 ? 0.5 : 0.0));
        }
        if (s == 3) curve.offset = 2.0;
        ids.push_back("s" + std::to_string(s));
        big->add(ids.back(), curve);
    }
    const auto request = engine.collect(AnalysisScope(AnalysisRange::Full, big), ids, {"s1"});
    // Five signals of 20,000 samples make 100,000. If the threshold is ever raised past that, the
    // test fails here instead of quietly measuring a small request.
    ASSERT_GE(request.total_samples(), POOL_THRESHOLD);
    const auto results = StatisticsEngine::run(request);
    ASSERT_EQ(results.size(), ids.size());
    for (const auto& set : request.sets()) {
        SCOPED_TRACE(set.channel_id);
        const SignalMeasurements alone = StatisticsEngine::measure(set);
        const SignalMeasurements& together = results.at(set.channel_id);
        EXPECT_EQ(together.statistics, alone.statistics);
        EXPECT_EQ(together.timing, alone.timing);
        // The curve was requested for s1 alone, so a flag leaking into a neighbour's result would
        // show here.
        EXPECT_EQ(static_cast<bool>(together.integral_curve), set.channel_id == "s1");
    }
}

}  // namespace
}  // namespace kelvara::analysis
