/*
 * Feeds chunks of samples to a CalcEngine and checks what comes out, which variables are left out,
 * and what the engine remembers between chunks. A test fills an EngineRegistry, constructs the
 * engine from it, and wraps the result of evaluate_live in Produced to look series up by routing
 * name. Chunks passed to the same engine build on each other, since integrals and sample delays go
 * on from the previous one, so their order matters. The build tests cover construction: cycles,
 * the choice of identifiers, and state taken over from an earlier engine.
 */
#include "processing/pipeline/engine.h"
#include "processing/pipeline/engine_fixtures.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace kelvara;
using namespace kelvara::pipeline;
using namespace kelvara::testing;

namespace {

using Values = std::vector<double>;

// The produced series by routing name, and their order.
struct Produced {
    // Keeps the order of the output, which the map would lose.
    std::vector<std::string> names;
    std::map<std::string, NamedSeries> by_name;

    // Copies the entries, so the arrays they point to stay alive even after the list passed in is
    // written over.
    explicit Produced(const std::vector<NamedSeries>& out) {
        for (const auto& s : out) {
            names.push_back(s.name);
            by_name.emplace(s.name, s);
        }
    }
    // Uses at(), so asking for a series that was not produced throws and fails the test; call
    // has() first where absence is possible.
    Values v(const std::string& name) const { return *by_name.at(name).v; }
    Values t(const std::string& name) const { return *by_name.at(name).t; }
    bool has(const std::string& name) const { return by_name.count(name) > 0; }
};

// All series of the chunk point to one time array. Lengths are not checked against it, so the
// caller has to pass as many values as times.
LiveInputs chunk(const std::map<std::string, Values>& values, Values t) {
    LiveInputs in;
    auto shared_t = make_shared_array(std::move(t));
    for (const auto& [name, v] : values) in.insert_or_assign(name, Series{shared_t, make_shared_array(v)});
    return in;
}

}  // namespace

// K comes first in the inputs of C, yet the grid is that of x: three samples at 10, 11 and 12,
// with K repeated on each. OnlyK has no input that could supply times and is therefore missing
// from the output.
TEST(CalcEngineLive, ConstantsAreLaidOnTheChunkAndNeverDecideTheGrid) {
    EngineRegistry r;
    r.acquired("x");
    r.constant("K", 2.5);
    r.calc("C", {"K", "x"}, {expr_stage("K * x")});
    r.calc("OnlyK", {"K"}, {expr_stage("K + 1")});
    CalcEngine engine(&r.reg);

    const Produced out(engine.evaluate_live(chunk({{"x", {1, 2, 3}}}, {10, 11, 12})));
    EXPECT_EQ(out.names, (std::vector<std::string>{"const:K", "calc:C"}));
    EXPECT_EQ(out.v("const:K"), (Values{2.5, 2.5, 2.5}));
    EXPECT_EQ(out.t("calc:C"), (Values{10, 11, 12}));
    EXPECT_EQ(out.v("calc:C"), (Values{2.5, 5, 7.5}));

    // An empty chunk has no times to lay the constant on, so not even const:K appears.
    EXPECT_TRUE(engine.evaluate_live({}).empty());
    EXPECT_FALSE(engine.evaluate_static("OnlyK", Recording{}.whole()));
}

// B must see what A produced from the same chunk, not from the one before. With x = 1 at 0, 1, 2
// the integral is 0, 1, 2 and B is twice that.
TEST(CalcEngineLive, ReadersUseTheOutputOfTheSamePass) {
    EngineRegistry r;
    r.acquired("x");
    // Registry order puts the reader first; evaluation order must not.
    r.calc("B", {"A"}, {expr_stage("A * 2")});
    r.calc("A", {"x"}, {plain_stage("integrate")});
    CalcEngine engine(&r.reg);
    EXPECT_EQ(engine.evaluation_order(), (std::vector<std::string>{"A", "B"}));

    const Produced first(engine.evaluate_live(chunk({{"x", {1, 1, 1}}}, {0, 1, 2})));
    EXPECT_EQ(first.v("calc:A"), (Values{0, 1, 2}));
    EXPECT_EQ(first.v("calc:B"), (Values{0, 2, 4}));
    // The integral carries on over the chunk border: A goes from 2 at time 2 to 3 at time 3, so B
    // is 6. Without kept state it would be 0.
    const Produced second(engine.evaluate_live(chunk({{"x", {1}}}, {3})));
    EXPECT_EQ(second.v("calc:B"), (Values{6}));
}

// x[-1] has no value at the very first sample, so A covers only times 1 and 2 of the first chunk.
// B combines those two samples with three of x and is skipped, while C takes the shorter grid from
// A, its only input.
TEST(CalcEngineLive, WarmUpGridSkipsMixedReadersButNotSoleReaders) {
    EngineRegistry r;
    r.acquired("x");
    r.calc("A", {"x"}, {expr_stage("x - x[-1]")});
    r.calc("B", {"A", "x"}, {expr_stage("A + x")});
    r.calc("C", {"A"}, {expr_stage("3 * A")});
    CalcEngine engine(&r.reg);

    const Produced first(engine.evaluate_live(chunk({{"x", {1, 4, 9}}}, {0, 1, 2})));
    EXPECT_FALSE(first.has("calc:B"));
    EXPECT_EQ(first.t("calc:A"), (Values{1, 2}));
    EXPECT_EQ(first.t("calc:C"), (Values{1, 2}));
    EXPECT_EQ(first.v("calc:C"), (Values{9, 15}));

    // By now the last x, 9, is remembered, so A is 16 - 9 = 7 and 25 - 16 = 9 on the full grid. B
    // has matching lengths again and gives 7 + 16 and 9 + 25.
    const Produced second(engine.evaluate_live(chunk({{"x", {16, 25}}}, {3, 4})));
    EXPECT_EQ(second.v("calc:A"), (Values{7, 9}));
    EXPECT_EQ(second.v("calc:B"), (Values{23, 34}));
}

TEST(CalcEngineLive, FailuresCostOnlyTheVariableAndItsReaders) {
    // Has to exist before the engine, because the compile error is logged during construction.
    LogCapture logs;
    EngineRegistry r;
    r.acquired("x");
    // The failures differ in when they show. Bad has an unknown stage and fails at compile time,
    // Unbound compiles but uses a name that is not bound when it runs, and Dangling reads an id
    // that is not in the registry. The two readers have nothing wrong of their own.
    r.calc("Bad", {"x"}, {plain_stage("median")});
    r.calc("ReadsBad", {"Bad"}, {expr_stage("Bad + 1")});
    r.calc("Unbound", {"x"}, {expr_stage("x + q")});
    r.calc("ReadsUnbound", {"Unbound"}, {});
    r.calc("Good", {"x"}, {expr_stage("-x")});
    r.calc("Dangling", {"gone"}, {});
    CalcEngine engine(&r.reg);
    EXPECT_TRUE(logs.contains("processing.pipeline.engine", log::Level::Error,
                              "Failed to compile calc 'calc:Bad': Unknown pipeline stage type: 'median'"));
    EXPECT_FALSE(engine.evaluator("Bad"));

    // Two passes show that a failure during evaluation does not switch the variable off: it is
    // tried and logged again with each chunk, hence the count of two.
    for (int n = 0; n < 2; ++n) {
        const Produced out(engine.evaluate_live(chunk({{"x", {1, 2}}}, {0, 1})));
        EXPECT_EQ(out.names, (std::vector<std::string>{"calc:Good"}));
        EXPECT_EQ(out.v("calc:Good"), (Values{-1, -2}));
    }
    EXPECT_EQ(logs.count("processing.pipeline.engine", log::Level::Error,
                         "Calc 'calc:Unbound' live eval failed: name 'q' is not defined"),
              2u);
}

// An input that came with one chunk and not with the next feeds only the
// chunk it came with.
TEST(CalcEngineLive, AnInputFeedsOnlyItsOwnChunk) {
    // S needs both inputs and D only x, so the chunk without y shows that S is skipped while D
    // still runs.
    EngineRegistry r;
    r.acquired("x");
    r.acquired("y");
    r.calc("S", {"x", "y"}, {expr_stage("x + y")});
    r.calc("D", {"x"}, {expr_stage("2 * x")});
    CalcEngine engine(&r.reg);
    EXPECT_EQ(Produced(engine.evaluate_live(chunk({{"x", {1, 2}}, {"y", {10, 20}}}, {0, 1}))).v("calc:S"),
              (Values{11, 22}));
    const Produced second(engine.evaluate_live(chunk({{"x", {3}}}, {2})));
    EXPECT_FALSE(second.has("calc:S"));
    EXPECT_EQ(second.v("calc:D"), (Values{6}));
    // With y back, S is 4 + 40. The y value 20 from the first chunk plays no part.
    EXPECT_EQ(Produced(engine.evaluate_live(chunk({{"x", {4}}, {"y", {40}}}, {3}))).v("calc:S"), (Values{44}));
}

// Outputs written over a kept list: a later chunk never writes into an array
// an earlier one handed out (a consumer may still hold it), and a chunk that
// produces fewer series leaves none of the earlier ones behind.
TEST(CalcEngineLive, AHeldOutputSurvivesTheNextChunksAndTheListHoldsOnlyTheCurrentOnes) {
    // S passes through two stages and D looks back one sample, so the check covers a chained
    // result as well as one on a shortened grid.
    EngineRegistry r;
    r.acquired("x");
    r.acquired("y");
    r.constant("K", 2);
    r.calc("S", {"x", "y"}, {expr_stage("x + y"), plain_stage("abs")});
    r.calc("D", {"x", "K"}, {expr_stage("K * x - x[-1]")});
    CalcEngine engine(&r.reg);
    std::vector<NamedSeries> produced;

    engine.evaluate_live(chunk({{"x", {1, 2, 3}}, {"y", {-10, -20, -30}}}, {0, 1, 2}), produced);
    const Produced first(produced);
    EXPECT_EQ(first.names, (std::vector<std::string>{"const:K", "calc:S", "calc:D"}));
    // These copies share the arrays with the output, as a consumer would, and so notice any later
    // write into them.
    const NamedSeries held_s = first.by_name.at("calc:S");
    const NamedSeries held_d = first.by_name.at("calc:D");
    EXPECT_EQ(*held_s.v, (Values{9, 18, 27}));
    EXPECT_EQ(*held_d.t, (Values{1, 2}));
    // D starts at the second sample: 2 * 2 - 1 = 3 and 2 * 3 - 2 = 4.
    EXPECT_EQ(*held_d.v, (Values{3, 4}));

    // Several rounds are run, so that an array put back into use only after a chunk or two would
    // be caught too.
    for (int n = 0; n < 3; ++n) {
        const double x = 4 + n;
        engine.evaluate_live(chunk({{"x", {x, x}}, {"y", {1, 1}}}, {3.0 + 2 * n, 4.0 + 2 * n}), produced);
        const Produced later(produced);
        EXPECT_EQ(later.v("calc:S"), (Values{x + 1, x + 1}));
        EXPECT_EQ(later.t("calc:D"), (Values{3.0 + 2 * n, 4.0 + 2 * n}));
        // Compares the pointers, not the contents: the new chunk must have been written to another
        // array.
        EXPECT_NE(later.by_name.at("calc:S").v, held_s.v);
    }
    EXPECT_EQ(*held_s.v, (Values{9, 18, 27}));
    EXPECT_EQ(*held_d.t, (Values{1, 2}));
    EXPECT_EQ(*held_d.v, (Values{3, 4}));

    // Without y, S is not produced and the list shrinks to what this chunk made.
    engine.evaluate_live(chunk({{"x", {7}}}, {9}), produced);
    EXPECT_EQ(Produced(produced).names, (std::vector<std::string>{"const:K", "calc:D"}));
    EXPECT_EQ(Produced(produced).v("calc:D"), (Values{2 * 7 - 6}));  // K * x - the previous x
}

// y has one sample against two of x. Live evaluation does not interpolate, so S is left out; once
// y has the same times in an array of its own, S is 1 + 5 and 2 + 6.
TEST(CalcEngineLive, InputsOfDifferentLengthSkipTheVariable) {
    EngineRegistry r;
    r.acquired("x");
    r.acquired("y");
    r.calc("S", {"x", "y"}, {expr_stage("x + y")});
    CalcEngine engine(&r.reg);
    LiveInputs in = chunk({{"x", {1, 2}}}, {0, 1});
    in.insert_or_assign("y", make_series({0}, {5}));
    EXPECT_TRUE(engine.evaluate_live(in).empty());
    in.insert_or_assign("y", make_series({0, 1}, {5, 6}));
    EXPECT_EQ(Produced(engine.evaluate_live(in)).v("calc:S"), (Values{6, 8}));
}

// The map is filled by hand with A reading B and B reading A, so that the engine meets the cycle
// itself.
TEST(CalcEngineBuild, CycleInInconsistentDataFailsConstruction) {
    ChannelMap channels;
    for (auto [id, input] : {std::pair{"A", "B"}, std::pair{"B", "A"}}) {
        Channel ch;
        ch.id = id;
        ch.kind = std::string(KIND_CALCULATED);
        ch.qualified_name = std::string(CALC_PREFIX) + id;
        ch.calc_inputs = {input};
        channels.insert_or_assign(id, std::make_shared<const Channel>(ch));
    }
    // Caught by hand and not with EXPECT_THROW, because the message is checked too; it names the
    // variable by its qualified name.
    try {
        CalcEngine engine(channels);
        FAIL() << "no cycle error";
    } catch (const CalcCycleError& e) {
        EXPECT_STREQ(e.what(), "Calculated variable cycle involving 'calc:A'");
    }
    // An engine built without channels accepts a chunk and produces nothing.
    EXPECT_TRUE(CalcEngine().evaluate_live(chunk({{"x", {1}}}, {0})).empty());
}

// Stored names are used only if there is one per input and they are distinct and usable as
// identifiers; otherwise the names come from the inputs, p and q. In the last case u and w are
// valid, so p and q stay unbound and the evaluation fails.
TEST(CalcEngineBuild, IdentifiersFromStoredVarsOrDisplayNames) {
    struct Case {
        const char* label;
        std::vector<std::string> vars;
        const char* expr;
        Values expected;  // absent output when empty
    };
    // Inputs are the acquired "p" (1, 2) and "q" (10, 20).
    const Case cases[] = {
        {"stored names", {"u", "w"}, "u - w", {-9, -18}},
        {"derived names", {}, "p - q", {-9, -18}},
        {"wrong count falls back", {"u"}, "p - q", {-9, -18}},
        {"duplicates fall back", {"u", "u"}, "p - q", {-9, -18}},
        {"reserved word falls back", {"if", "w"}, "p - q", {-9, -18}},
        {"stored names are used as stored", {"u", "w"}, "p - q", {}},
    };
    for (const auto& c : cases) {
        EngineRegistry r;
        r.acquired("p");
        r.acquired("q");
        r.calc("C", {"p", "q"}, {expr_stage(c.expr, c.vars)});
        CalcEngine engine(&r.reg);
        const Produced out(engine.evaluate_live(chunk({{"p", {1, 2}}, {"q", {10, 20}}}, {0, 1})));
        if (c.expected.empty()) {
            EXPECT_FALSE(out.has("calc:C")) << c.label;
        } else {
            EXPECT_EQ(out.v("calc:C"), c.expected) << c.label;
        }
    }
}

TEST(CalcEngineBuild, RebuildKeepsTheStateOfUnchangedDefinitions) {
    // A integrates x * K; B reads A. After two samples A is 1 * K.
    enum class Edit { OnlyB, Constant, InputRenameWithVars, InputRenameDerived, NoPrevious };
    // `a_keeps` tells whether the integral of A is expected to survive the rebuild.
    struct Case {
        const char* label;
        Edit edit;
        bool a_keeps;
    };
    const Case cases[] = {
        {"edit of a reader", Edit::OnlyB, true},
        {"edit of a constant it reads", Edit::Constant, false},
        {"rename of an input, stored names", Edit::InputRenameWithVars, true},
        {"rename of an input, derived names", Edit::InputRenameDerived, false},
        {"fresh engine", Edit::NoPrevious, false},
    };
    for (const auto& c : cases) {
        EngineRegistry r;
        r.acquired("x");
        r.constant("K", 1.0);
        const bool vars = c.edit != Edit::InputRenameDerived;
        // Called when the variable is created, so the choice between stored and derived names is
        // part of the first definition, before any edit.
        auto a_stages = [&] {
            // Without stored names the chain seeds the integral with x itself.
            if (!vars) return std::vector<ProcessorConfig>{plain_stage("integrate")};
            return std::vector<ProcessorConfig>{expr_stage("v * k", {"v", "k"}), plain_stage("integrate")};
        };
        r.calc("A", {"x", "K"}, a_stages());
        r.calc("B", {"A"}, {expr_stage("A * 2")});
        auto old_engine = std::make_unique<CalcEngine>(&r.reg);
        // Brings the integral to 1 (0 at time 0, then 1), so that going on and starting over give
        // different results later.
        old_engine->evaluate_live(chunk({{"x", {1, 1}}}, {0, 1}));

        switch (c.edit) {
            case Edit::OnlyB: r.edit_stages("B", {expr_stage("A * 3")}); break;
            // The change is far below the tolerance of the final comparison, so only a restart can
            // show in the result: however small, a new constant value makes a new definition.
            case Edit::Constant: r.reg.update_constant_channel("K", std::nullopt, 1.0 + 1e-12); break;
            case Edit::InputRenameWithVars:
            case Edit::InputRenameDerived: {
                ChannelEdit e;
                // The alias changes the identifier derived from x but not a stored one. The chunk
                // below still delivers the series as "x".
                e.alias = "renamed";
                r.reg.edit_channel("x", e);
                break;
            }
            case Edit::NoPrevious: break;
        }
        CalcEngine engine(&r.reg, c.edit == Edit::NoPrevious ? nullptr : old_engine.get());
        // The old engine is destroyed before the new one runs, so state that was taken over must
        // not depend on it any longer.
        old_engine.reset();
        const Produced out(engine.evaluate_live(chunk({{"x", {1}}}, {2})));
        // Kept: the integral goes on from 1 to 2. Restarted: a first sample integrates to 0.
        ASSERT_TRUE(out.has("calc:A")) << c.label;
        EXPECT_NEAR(out.v("calc:A")[0], c.a_keeps ? 2.0 : 0.0, 1e-9) << c.label;
    }
}
