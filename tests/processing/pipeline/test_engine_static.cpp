/*
 * Checks evaluation over recordings, where inputs with different times are interpolated onto one
 * grid, and requires that cutting the work into pieces changes nothing. Recording supplies the
 * samples, either whole or by window, and the engine answers one variable per call. The
 * comparisons rest on whole_run, which evaluates a variable in one go on a fresh engine; block
 * passes and live chunks must reproduce it exactly, bit for bit in the arithmetic and without
 * tolerance. Alignment and interpolation are also tested directly, below the engine.
 */
#include "processing/pipeline/engine.h"
#include "processing/pipeline/engine_fixtures.h"
#include "support/log_capture.h"
#include "support/non_finite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace kelvara;
using namespace kelvara::pipeline;
using namespace kelvara::testing;

namespace {

using Values = std::vector<double>;
using kelvara::testing::NaN;

// Multiplies instead of adding the step repeatedly, so rounding errors do not pile up along the
// series.
Values range(double from, double step, size_t n) {
    Values out;
    for (size_t i = 0; i < n; ++i) out.push_back(from + step * static_cast<double>(i));
    return out;
}

// Equality is exact, and a NaN in either output makes the two differ.
struct Output {
    Values t, v;
    bool operator==(const Output&) const = default;
};

// Lets a failed comparison print the samples in readable form.
std::ostream& operator<<(std::ostream& os, const Output& o) {
    os << o.t.size() << " samples:";
    for (size_t i = 0; i < o.t.size(); ++i) os << " (" << o.t[i] << ", " << o.v[i] << ")";
    return os;
}

// The engine is new for each call, so no state from another run can leak into the reference. An
// absent result becomes an empty Output.
Output whole_run(const EngineRegistry& r, const Recording& rec, const std::string& id) {
    CalcEngine engine(&r.reg);
    const auto s = engine.evaluate_static(id, rec.whole());
    return {times_of(s), values_of(s)};
}

// One pass over the blocks [edges[i], edges[i+1]) (the last one open): each
// block asks for every drawn variable, in the order `order_of_block` gives.
std::map<std::string, Output> block_pass(CalcEngine& engine, const Recording& rec, const Values& edges,
                                         double margin,
                                         const std::function<std::vector<std::string>(size_t)>& order_of_block) {
    std::map<std::string, Output> out;
    // Remembers which variables have been asked for in this pass. The first request resets the
    // state, and later blocks must go on from it.
    std::map<std::string, bool> started;
    const auto provider = rec.window();
    for (size_t b = 0; b < edges.size(); ++b) {
        // The last block has no upper bound and so takes everything up to the end of the
        // recording: edges {0, 5} mean [0, 5) and then 5 onwards.
        const std::optional<double> hi = b + 1 < edges.size() ? std::optional<double>(edges[b + 1]) : std::nullopt;
        for (const auto& id : order_of_block(b)) {
            const bool reset = !started[id];
            // Set before the result is known, so a first block without output still counts as the
            // start and the next one does not reset again.
            started[id] = true;
            const auto s = engine.evaluate_static_window(id, provider, edges[b], hi, margin, reset);
            // A block may hold no samples of a variable; it then adds nothing, and a variable
            // without output in the whole pass gets no entry.
            if (!s) continue;
            auto& o = out[id];
            o.t.insert(o.t.end(), s->t->begin(), s->t->end());
            o.v.insert(o.v.end(), s->v->begin(), s->v->end());
        }
    }
    return out;
}

}  // namespace

// The grid comes from x, the first input that is not a constant. At time 1, y lies between 1 at
// 0.5 and 3 at 2.5, so it is 1.5 and S is 100 + 0 + 1.5.
TEST(CalcEngineStatic, InterpolatesOntoTheGridAndCutsToTheBounds) {
    EngineRegistry r;
    r.acquired("x");
    r.acquired("y");
    r.constant("K", 100);
    r.calc("S", {"K", "x", "y"}, {expr_stage("K + x + y")});
    Recording rec;
    rec.series["x"] = make_series(range(0, 1, 10), Values(10, 0.0));
    rec.series["y"] = make_series({0.5, 2.5, 6.5}, {1, 3, 7});
    CalcEngine engine(&r.reg);

    const auto whole = engine.evaluate_static("S", rec.whole());
    EXPECT_EQ(times_of(whole), range(0, 1, 10));
    // Before y's first sample and after its last: clamped to them.
    EXPECT_EQ(values_of(whole), (Values{101, 101.5, 102.5, 103.5, 104.5, 105.5, 106.5, 107, 107, 107}));

    // With a margin, y's neighbours outside the window take part; without
    // one, y's only sample inside it is all there is.
    const auto window = engine.evaluate_static_window("S", rec.window(), 2.0, 5.0, 2.0);
    EXPECT_EQ(times_of(window), (Values{2, 3, 4}));
    EXPECT_EQ(values_of(window), (Values{102.5, 103.5, 104.5}));
    // Only the sample at 2.5 lies in [2, 5), so its value 3 is clamped over the whole window.
    EXPECT_EQ(values_of(engine.evaluate_static_window("S", rec.window(), 2.0, 5.0)), (Values{103, 103, 103}));
}

// A NaN value or time is taken out before interpolating. With y at 10 for time 0 and 30 for time
// 2, the missing middle becomes 20 and S is 2 + 20 = 22. The gap in x at time 3 removes that time
// from the grid itself.
TEST(CalcEngineStatic, GapsAndMissingDataAnswerAbsentOrAreDropped) {
    struct Case {
        const char* label;
        Values yt, yv;
        std::optional<double> lo, hi;
        Values expected_t, expected_v;  // empty: absent
    };
    // x: 1, 2, 3 at 0, 1, 2 with a gap marker at 3; S = x + y.
    const Case cases[] = {
        {"input entirely NaN", {0, 1}, {NaN, NaN}, {}, {}, {}, {}},
        {"input without samples", {}, {}, {}, {}, {}, {}},
        {"gap dropped before interpolating", {0, 1, 2}, {10, NaN, 30}, {}, {}, {0, 1, 2}, {11, 22, 33}},
        {"non-finite time dropped", {0, NaN, 2}, {10, 99, 30}, {}, {}, {0, 1, 2}, {11, 22, 33}},
        {"bounds beyond the grid", {0, 2}, {10, 30}, 5.0, {}, {}, {}},
        {"one open bound", {0, 2}, {10, 30}, {}, 1.0, {0}, {11}},
    };
    for (const auto& c : cases) {
        EngineRegistry r;
        r.acquired("x");
        r.acquired("y");
        r.calc("S", {"x", "y"}, {expr_stage("x + y")});
        Recording rec;
        rec.series["x"] = make_series({0, 1, 2, 3}, {1, 2, 3, NaN});
        rec.series["y"] = make_series(c.yt, c.yv);
        CalcEngine engine(&r.reg);
        // With both bounds open the provider hands over even a series without samples, so the
        // engine has to deal with emptiness itself.
        const auto s = engine.evaluate_static_window("S", rec.window(), c.lo, c.hi);
        EXPECT_EQ(times_of(s), c.expected_t) << c.label;
        EXPECT_EQ(values_of(s), c.expected_v) << c.label;
    }

    EngineRegistry r;
    r.acquired("x");
    // One input of S is not registered, which makes S absent, and T with it; an id the registry
    // does not know is answered the same way.
    r.calc("S", {"x", "nowhere"}, {});
    r.calc("T", {"S"}, {});
    CalcEngine engine(&r.reg);
    Recording rec;
    rec.series["x"] = make_series({0}, {1});
    EXPECT_FALSE(engine.evaluate_static("S", rec.whole()));
    EXPECT_FALSE(engine.evaluate_static("T", rec.whole()));
    EXPECT_FALSE(engine.evaluate_static("unknown", rec.whole()));
}

// The expression compiles and fails only when it runs on the samples. The capture starts before
// the engine is built, so the count of one also rules out an error during construction.
TEST(CalcEngineStatic, EvaluationFailureLogsAndAnswersAbsent) {
    LogCapture logs;
    EngineRegistry r;
    r.acquired("x");
    r.calc("U", {"x"}, {expr_stage("x & x")});
    CalcEngine engine(&r.reg);
    Recording rec;
    rec.series["x"] = make_series({0, 1}, {1, 2});
    EXPECT_FALSE(engine.evaluate_static("U", rec.whole()));
    const auto errors = logs.messages("processing.pipeline.engine", log::Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(errors[0].rfind("Calc 'calc:U' static eval failed: ", 0), 0u) << errors[0];
}

// Comparing data pointers proves that nothing was copied. One series shares the time array of the
// grid, the other has equal times in its own array, and both must be passed through without
// interpolation.
TEST(SeriesAlignment, ViewsGapFreeSeriesAndSkipsInterpolationOnTheGrid) {
    const Series grid = make_series({0, 1, 2, 3}, {1, 2, 3, 4});
    const Series same_times{grid.t, make_shared_array(Values{5, 6, 7, 8})};
    const Series equal_times = make_series({0, 1, 2, 3}, {9, 9, 9, 9});
    const auto a = align_series({grid, same_times, equal_times}, std::nullopt, std::nullopt);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->grid.t.data(), grid.t->data());
    EXPECT_EQ(a->values[1].data(), same_times.v->data());
    EXPECT_EQ(a->values[2].data(), equal_times.v->data());
    EXPECT_TRUE(a->interpolated.empty());

    const auto cut = align_series({grid, same_times}, 1.0, 3.0);
    ASSERT_TRUE(cut);
    // The cut to [1, 3) is again a view, one element into the same array. It is valid only as long
    // as the series it was taken from.
    EXPECT_EQ(cut->grid.t.data(), grid.t->data() + 1);
    EXPECT_EQ(Values(cut->values[1].begin(), cut->values[1].end()), (Values{6, 7}));
}

// Between the points the result is linear: 1.5 is halfway from 10 to 20, and 3 is halfway from 20
// to 0. Outside, the end values 10 and 0 hold, and a NaN query gives NaN.
TEST(SeriesAlignment, InterpolationClampsAtTheEnds) {
    const Values xp{1, 2, 4};
    const Values fp{10, 20, 0};
    struct Case {
        double x, expected;
    };
    const Case cases[] = {{-5, 10}, {1, 10}, {1.5, 15}, {2, 20}, {3, 10}, {4, 0}, {9, 0}, {NaN, NaN}};
    for (const auto& c : cases) {
        const double got = interpolate_clamped(Values{c.x}, xp, fp)[0];
        // NaN never compares equal to itself, so it needs a check of its own.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(got)) << c.x;
        } else {
            EXPECT_EQ(got, c.expected) << c.x;
        }
    }
    // Unsorted query times are answered too.
    EXPECT_EQ(interpolate_clamped(Values{3, 1.5, 3}, xp, fp), (Values{10, 15, 10}));
}

// The blocks meet at 5.0, which is a sample of x. E has a sample at 4.75 and needs A at 4.5 and
// 5.0, so the first block must run the integral into the margin without letting that count for the
// second block.
TEST(CalcEngineBlockPass, TwoBlocksOfAnIntegralEqualTheWholeRun) {
    EngineRegistry r;
    r.acquired("x");
    r.acquired("y");
    r.calc("A", {"x"}, {plain_stage("integrate")});
    r.calc("D", {"A"}, {expr_stage("A * 2")});
    r.calc("E", {"y", "A"}, {expr_stage("y + A")});  // reads the integral with margins
    Recording rec;
    rec.series["x"] = make_series(range(0, 0.5, 20), range(1, 1, 20));
    rec.series["y"] = make_series(range(0.25, 0.75, 13), Values(13, 0.0));

    // The order matters because D and E evaluate A on their own account. Whether A is drawn before
    // its reader or after it, the same stretch must not be integrated twice.
    const std::vector<std::vector<std::string>> drawn_sets = {{"A"}, {"A", "D"}, {"D", "A"}, {"A", "E"}, {"E", "A", "D"}};
    for (const auto& drawn : drawn_sets) {
        CalcEngine engine(&r.reg);
        auto pass = block_pass(engine, rec, {0, 5}, 1.0, [&](size_t) { return drawn; });
        for (const auto& id : drawn) {
            EXPECT_EQ(pass[id], whole_run(r, rec, id)) << id << " drawn with " << drawn.size();
        }
    }
}

// Combines the hard cases: A is read directly and through B, B filters on the irregular grid of y,
// and C adds a delay and a second integral on top. The fixed seed keeps the data the same from run
// to run.
TEST(CalcEngineBlockPass, RandomBlocksAndMarginsEqualTheWholeRun) {
    EngineRegistry r;
    r.acquired("x");
    r.acquired("y");
    r.calc("A", {"x"}, {plain_stage("integrate")});
    r.calc("B", {"y", "A"}, {expr_stage("y + A"), plain_stage("lowpass", {{"cutoff_hz", JsonValue(0.3)}})});
    r.calc("C", {"A", "B"}, {expr_stage("A + B - B[-1]"), plain_stage("integrate")});
    r.calc("D", {"A"}, {expr_stage("A * t")});
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Recording rec;
    Values xv, yt, yv;
    for (int i = 0; i < 100; ++i) xv.push_back(unit(rng) * 10 - 5);
    for (double t = 0.05; t < 10; t += 0.2 + 0.3 * unit(rng)) {
        yt.push_back(t);
        yv.push_back(unit(rng));
    }
    rec.series["x"] = make_series(range(0, 0.1, 100), xv);
    rec.series["y"] = make_series(yt, yv);

    const std::vector<std::string> all = {"A", "B", "C", "D"};
    std::map<std::string, Output> whole;
    for (const auto& id : all) {
        whole[id] = whole_run(r, rec, id);
        // Guards against a comparison of empty or nearly empty outputs, which would prove little.
        ASSERT_GT(whole[id].t.size(), 20u) << id;
    }

    for (int trial = 0; trial < 40; ++trial) {
        Values edges{0};
        while (edges.back() < 10) edges.push_back(edges.back() + 0.05 + 2.5 * unit(rng));
        // The loop stops at the first edge at or beyond 10, past the last sample. Dropping it
        // leaves the final block open, and the starting edge 0 always remains.
        edges.pop_back();
        const double margin = 0.5 + 2 * unit(rng);  // wider than the sample spacing
        std::vector<std::string> drawn;
        for (const auto& id : all) {
            if (unit(rng) < 0.6) drawn.push_back(id);
        }
        // Falls back to C, which depends on the other stateful variables, so that no trial is
        // empty.
        if (drawn.empty()) drawn.push_back("C");
        CalcEngine engine(&r.reg);
        // Shuffles afresh for each block, so a variable may come before its reader in one block
        // and after it in the next.
        auto pass = block_pass(engine, rec, edges, margin, [&](size_t) {
            auto order = drawn;
            std::shuffle(order.begin(), order.end(), rng);
            return order;
        });
        for (const auto& id : drawn) {
            // If a variable produced nothing in the pass, the lookup yields an empty Output, which
            // then fails against the reference.
            EXPECT_EQ(pass[id], whole[id]) << "trial " << trial << " variable " << id << " blocks "
                                           << edges.size() << " margin " << margin;
        }
    }
}

// State is inherited: B only doubles its input but counts as stateful because A integrates. Q has
// state through its own x[-1], although P has none. A variable that did not compile and an
// acquired channel both answer false.
TEST(CalcEngineBlockPass, IsStatefulFollowsTheInputs) {
    EngineRegistry r;
    r.acquired("x");
    r.calc("A", {"x"}, {plain_stage("integrate")});
    r.calc("B", {"A"}, {expr_stage("A * 2")});
    r.calc("P", {"x"}, {expr_stage("x * 2")});
    r.calc("Q", {"P", "x"}, {expr_stage("P - x[-1]")});
    r.calc("Bad", {"x"}, {plain_stage("median")});
    CalcEngine engine(&r.reg);
    struct Case {
        const char* id;
        bool stateful;
    };
    for (const auto& c : {Case{"A", true}, Case{"B", true}, Case{"P", false}, Case{"Q", true}, Case{"Bad", false},
                          Case{"x", false}}) {
        EXPECT_EQ(engine.is_stateful(c.id), c.stateful) << c.id;
    }
}

// Each definition depends on earlier samples or on absolute time in its own way, so a state that
// is lost, or restarted at a chunk border, shows up in at least one of them.
TEST(CalcEngineChunks, LiveChunksEqualTheWholeRecordingForEveryStatefulStage) {
    const std::vector<std::pair<const char*, std::vector<ProcessorConfig>>> definitions = {
        {"integrate", {plain_stage("integrate")}},
        {"lowpass", {plain_stage("lowpass", {{"cutoff_hz", JsonValue(2.0)}})}},
        {"sample delay", {expr_stage("x - x[-3] + y")}},
        {"derivative over t", {expr_stage("(x - x[-1]) / (t - t[-1])")}},
        {"time series", {expr_stage("x * t")}},
        {"chain", {expr_stage("x[-1] * y"), plain_stage("integrate"), plain_stage("lowpass")}},
    };
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Values t, x, y;
    // Time starts well away from zero and advances by uneven steps of 0.01 to 0.03 s, so neither a
    // time counted from the chunk start nor an assumed fixed step would match.
    double now = 100.0;
    for (int i = 0; i < 60; ++i) {
        now += 0.01 + 0.02 * unit(rng);
        t.push_back(now);
        x.push_back(unit(rng));
        y.push_back(unit(rng) - 0.5);
    }
    for (const auto& [label, stages] : definitions) {
        EngineRegistry r;
        r.acquired("x");
        r.acquired("y");
        r.calc("C", {"x", "y"}, stages);
        Recording rec;
        rec.series["x"] = make_series(t, x);
        rec.series["y"] = make_series(t, y);

        CalcEngine live(&r.reg);
        Output chunked;
        for (size_t at = 0; at < t.size();) {
            // Chunks hold 1 to 7 samples, the last one whatever is left. Some are shorter than the
            // delay of three samples, so the history has to reach back over more than one chunk.
            const size_t n = std::min(t.size() - at, static_cast<size_t>(1 + rng() % 7));
            LiveInputs in;
            auto ct = make_shared_array(Values(t.begin() + at, t.begin() + at + n));
            in.insert_or_assign("x", Series{ct, make_shared_array(Values(x.begin() + at, x.begin() + at + n))});
            in.insert_or_assign("y", Series{ct, make_shared_array(Values(y.begin() + at, y.begin() + at + n))});
            // C is the only calculated variable and there are no constants, so whatever is
            // produced belongs to it and can be appended without checking names.
            for (const auto& s : live.evaluate_live(in)) {
                chunked.t.insert(chunked.t.end(), s.t->begin(), s.t->end());
                chunked.v.insert(chunked.v.end(), s.v->begin(), s.v->end());
            }
            at += n;
        }
        const Output whole = whole_run(r, rec, "C");
        // Two empty outputs would be equal, so the reference must hold samples for the comparison
        // to mean something.
        EXPECT_FALSE(whole.t.empty()) << label;
        EXPECT_EQ(chunked, whole) << label;
    }
}
