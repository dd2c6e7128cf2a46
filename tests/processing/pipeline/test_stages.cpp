/*
 * Checks the pipeline's stages one by one, then the factory that builds them from a config, the
 * chain runners that connect them, and the naming of inputs for use in expressions. Stages such as
 * lowpass, integrate and delayed expressions remember earlier samples, so the tests call them
 * repeatedly, reset them, and give separate instances to runs that are compared. Where a delay
 * shortens the values, the chain must shorten the timestamps with them.
 */
#include "processing/pipeline/processors.h"
#include "processing/pipeline/stage_math.h"
#include "support/non_finite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvara;
using namespace kelvara::pipeline;

namespace {

using kelvara::testing::NaN;
using kelvara::testing::Inf;

ProcessorConfig stage(const std::string& type, JsonValue::Object params = {}) { return ProcessorConfig{type, params}; }

// State stays in the stage passed in, so successive calls continue one stream. The default
// timestamps start at 0 each time, which means a follow-up call to a stage that uses time needs
// its own t.
std::vector<double> run_one(Processor& p, const std::vector<double>& v, std::vector<double> t = {}) {
    if (t.empty()) {
        for (size_t i = 0; i < v.size(); ++i) t.push_back(static_cast<double>(i));
    }
    return p.apply(t, v, {});
}

}  // namespace

TEST(Stages, ConvertModelsStoringInAVariable) {
    struct Case {
        const char* kind;
        double in, out;
    };
    // Integers drop the fraction towards zero and then wrap modulo their width: 300 - 256 = 44 for
    // INT8, and -1 becomes 255 for UINT8. Only infinities saturate, and NaN becomes 0. BOOL gives
    // 1 for whatever is not zero, NaN included. A FLOAT32 beyond its range turns into an infinity,
    // and an unknown kind leaves the value unchanged.
    const Case cases[] = {
        {"INT8", 3.7, 3.0},          {"INT8", -3.7, -3.0},         {"INT8", 127.9, 127.0},
        {"INT8", 128.0, -128.0},     {"INT8", 300.0, 44.0},        {"UINT8", -1.0, 255.0},
        {"UINT16", 65536.5, 0.0},    {"INT16", -32769.0, 32767.0}, {"UINT32", 4294967296.0 + 5, 5.0},
        {"INT32", 2147483648.0, -2147483648.0},                    {"INT64", 9.3e18, 9.3e18 - 18446744073709551616.0},
        {"UINT64", -1.0, 18446744073709551615.0},                  {"UINT64", 1e30, std::fmod(1e30, 18446744073709551616.0)},
        {"INT8", NaN, 0.0},          {"INT8", Inf, 127.0},         {"UINT8", -Inf, 0.0},
        {"BOOL", -0.5, 1.0},         {"BOOL", NaN, 1.0},           {"BOOL", 0.0, 0.0},
        {"FLOAT32", 0.1, 0.10000000149011612},                     {"FLOAT32", 1e39, Inf},
        {"FLOAT32", -1e39, -Inf},    {"FLOAT32", 3.4028235e38, 3.4028234663852886e38},
        {"FLOAT64", 0.1, 0.1},       {"WHATEVER", 0.1, 0.1},
    };
    for (const auto& c : cases) {
        ConvertProcessor p(c.kind);
        const double got = run_one(p, {c.in})[0];
        EXPECT_EQ(got, c.out) << c.kind << " " << c.in;
    }
}

TEST(Stages, LowPassRecurrenceAndPassThrough) {
    // A cutoff of zero switches the filter off instead of holding the first value forever.
    LowPassProcessor off(0.0);
    EXPECT_EQ(run_one(off, {1, 5, -2}), (std::vector<double>{1, 5, -2}));

    // With RC = 1 the weight dt / (RC + dt) is 1/2 for a step of one second, which keeps the
    // expected values exact.
    const double cutoff = 1.0 / (2.0 * 3.141592653589793);  // RC = 1
    LowPassProcessor lp(cutoff);
    // dt 1: alpha 0.5; a repeated timestamp holds; a rewind holds too.
    const auto y = run_one(lp, {0, 2, 10, 10, 4}, {0, 1, 1, 0.5, 1.5});
    // The first sample passes as it is, then 0 + (2-0)/2 = 1. The rewound timestamp 0.5 holds the
    // output but becomes the new reference: the last step is 1.5 - 0.5 = 1, giving 1 + (4-1)/2 =
    // 2.5.
    EXPECT_EQ(y, (std::vector<double>{0, 1, 1, 1, 2.5}));
    EXPECT_TRUE(lp.stateful());
    // State carries across calls and reset forgets it.
    EXPECT_EQ(run_one(lp, {6.5}, {2.5}), (std::vector<double>{4.5}));
    lp.reset();
    EXPECT_EQ(run_one(lp, {9}, {3}), (std::vector<double>{9}));
}

TEST(Stages, SimpleTransformsAndIntegrate) {
    // The gain arrives as text and the offset as an integer; both must be read as numbers.
    auto scale = make_processor(stage("scale", {{"gain", JsonValue("2.5")}}));
    auto offset = make_processor(stage("offset", {{"offset", JsonValue(-1)}}));
    auto absolute = make_processor(stage("abs"));
    EXPECT_EQ(run_one(*scale, {2, -4}), (std::vector<double>{5, -10}));
    EXPECT_EQ(run_one(*offset, {2, -4}), (std::vector<double>{1, -5}));
    EXPECT_EQ(run_one(*absolute, {2, -4}), (std::vector<double>{2, 4}));
    EXPECT_FALSE(scale->stateful());

    auto integrate = make_processor(stage("integrate"));
    EXPECT_TRUE(integrate->stateful());
    // The integral uses trapezoids and starts at 0: then (1+1)/2 = 1, then 1 + (1+3)/2 = 3.
    EXPECT_EQ(run_one(*integrate, {1, 1, 3}, {0, 1, 2}), (std::vector<double>{0, 1, 3}));
    // One sample suffices here because the previous value and timestamp were kept: 3 + (3+3)/2 =
    // 6. After a reset the first sample again has nothing to pair with and gives 0.
    EXPECT_EQ(run_one(*integrate, {3}, {3}), (std::vector<double>{6}));
    integrate->reset();
    EXPECT_EQ(run_one(*integrate, {3, 3}, {10, 11}), (std::vector<double>{0, 3}));
}

// A number text beyond a double's range reads as zero when tiny and as an
// infinity when huge, however it is spelt.
TEST(Stages, OutOfRangeNumberTextsReadByTheirValue) {
    // This is 1e-331, below the smallest double even after e2 is applied. The huge text is 1e400
    // and stays out of range with e-10.
    const std::string tiny = "0." + std::string(330, '0') + "1";
    const std::string huge = "1" + std::string(400, '0');
    const struct {
        std::string gain;
        double out;
    } cases[] = {{tiny, 0.0}, {"-" + tiny, 0.0}, {tiny + "e2", 0.0}, {huge, HUGE_VAL}, {huge + "e-10", HUGE_VAL}};
    for (const auto& c : cases) {
        auto scale = make_processor(stage("scale", {{"gain", JsonValue(c.gain)}}));
        // Equality of doubles lets the negative tiny gain pass as either zero. Only the start of
        // the text and its length are printed, as the texts run to hundreds of characters.
        EXPECT_EQ(run_one(*scale, {2}), (std::vector<double>{c.out})) << c.gain.substr(0, 12) << c.gain.size();
    }
}

TEST(Stages, FactoryDefaultsAndDefinitionErrors) {
    // Without parameters scale has a gain of 1 and convert rounds to FLOAT32, which the changed
    // digits of 0.1 reveal.
    EXPECT_EQ(make_processor(stage("scale"))->apply(std::vector<double>{0}, std::vector<double>{3}, {})[0], 3.0);
    EXPECT_EQ(make_processor(stage("convert"))->apply(std::vector<double>{0}, std::vector<double>{0.1}, {})[0],
              0.10000000149011612);
    EXPECT_EQ(make_processor(stage("lowpass", {{"cutoff_hz", JsonValue(true)}}))->type(), "lowpass");

    struct Bad {
        ProcessorConfig config;
        const char* message;
    };
    // A parameter that is present but null is an error, unlike a missing one, which takes its
    // default. The messages follow Python's wording and type names, so null is reported as
    // NoneType and an array as list.
    const Bad cases[] = {
        {stage("median"), "Unknown pipeline stage type: 'median'"},
        {stage("scale", {{"gain", JsonValue("fast")}}), "could not convert string to float: 'fast'"},
        {stage("offset", {{"offset", JsonValue(nullptr)}}),
         "float() argument must be a string or a real number, not 'NoneType'"},
        {stage("lowpass", {{"cutoff_hz", JsonValue(JsonValue::Array{})}}),
         "float() argument must be a string or a real number, not 'list'"},
        {stage("expression", {{"expr", JsonValue("x[-0]")}}),
         "Sample delay must be at least 1 (x[-1] is the previous sample)"},
    };
    for (const auto& c : cases) {
        try {
            make_processor(c.config);
            ADD_FAILURE() << c.message;
        } catch (const DefinitionError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A missing expr ends in the same error as an empty text, not in a stage that does nothing.
    EXPECT_THROW(make_processor(stage("expression")), ExpressionSyntaxError);
    EXPECT_THROW(make_processor(stage("expression", {{"expr", JsonValue("x +")}})), ExpressionSyntaxError);
}

TEST(Stages, RunChainTrimsTimestampsAndInputsWithTheShortestStage) {
    auto delayed = make_processor(stage("expression", {{"expr", JsonValue("x - x[-2]")}}));
    auto integrate = make_processor(stage("integrate"));
    std::vector<double> t, x;
    for (int i = 0; i < 10; ++i) {
        t.push_back(i);
        x.push_back(i * i);
    }
    // The delay of 2 drops two of the ten samples, and integrate must then see timestamps 2 to 9.
    // Handing it the untrimmed times would pair each value with the wrong moment.
    auto [times, values] = run_chain({delayed.get(), integrate.get()}, t, {{"x", x}}, x);
    ASSERT_EQ(times.size(), 8u);
    ASSERT_EQ(values.size(), 8u);
    EXPECT_EQ(times.front(), 2.0);
    EXPECT_EQ(values.front(), 0.0);  // the integral starts at the third timestamp
    // x - x[-2] = 4i - 4 for i >= 2: trapezoids over unit steps.
    double expected = 0.0;
    // Result k belongs to sample i = k + 2, so a is the difference at the sample before and b the
    // one at the sample itself. For k = 1 they are 4 and 8, which adds 6.
    for (size_t k = 1; k < 8; ++k) {
        const double a = 4.0 * (k + 1) - 4, b = 4.0 * (k + 2) - 4;
        expected += (a + b) / 2;
        EXPECT_EQ(values[k], expected);
    }

    // Without stages the seed passes through.
    auto [t2, v2] = run_chain({}, t, {{"x", x}}, x);
    EXPECT_EQ(v2, x);
    EXPECT_EQ(t2, t);
}

TEST(Stages, SanitizedIdentifiers) {
    struct Case {
        const char* name;
        std::vector<std::string> taken;
        size_t index;
        const char* expected;
    };
    // Characters that can't stand in an identifier become underscores, one each. A name that is
    // reserved or taken gets the first free suffix, counting from _1. A name that can't be
    // repaired this way, being empty, a keyword, led by a digit or altered by NFKC, falls back to
    // "in" plus the index.
    const Case cases[] = {
        {"Motor V", {}, 0, "Motor_V"},
        {"2nd", {}, 1, "in1"},
        {"t", {}, 0, "t_1"},
        {"Motor V", {"Motor_V"}, 1, "Motor_V_1"},
        {"Motor V", {"Motor_V", "Motor_V_1"}, 2, "Motor_V_2"},
        {"", {}, 3, "in3"},
        {"if", {}, 0, "in0"},
        {"pi", {}, 0, "pi_1"},
        {"temp.\u00b0C", {}, 0, "temp__C"},
        {"\xef\xbd\x98", {}, 4, "in4"},  // a full-width letter changes under NFKC
        {"\u03c9_rad", {}, 0, "\u03c9_rad"},
        {"x\u00bd", {}, 0, "in0"},       // numeric, but changes under NFKC
        {"x\u096b", {}, 0, "x\u096b"},  // a digit of another script stays
        {"_hidden", {}, 0, "_hidden"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_identifier(c.name, c.taken, c.index), c.expected) << c.name;
}

// A stage writing over an array that held a longer, earlier window leaves
// exactly its own output there; a chain over kept arrays gives what the
// plain chain gives, window after window.
TEST(Stages, WritingOverAKeptArrayLeavesOnlyTheNewWindow) {
    const std::vector<double> t{0, 1, 2, 3};
    const std::vector<double> v{1, -2, 3, -4};
    for (const char* type : {"scale", "offset", "abs", "convert", "lowpass", "integrate"}) {
        // Two instances are needed because lowpass and integrate keep state: running both forms on
        // one stage would start the second from where the first ended.
        const auto fresh = make_processor(stage(type));
        const auto reused = make_processor(stage(type));
        // The array is longer than the window of four and filled with 99, so the comparison fails
        // if the stage neither shrinks it nor overwrites each element.
        std::vector<double> out(9, 99.0);
        reused->apply_into(t, v, {}, out);
        EXPECT_EQ(out, fresh->apply(t, v, {})) << type;
    }

    ExpressionProcessor plain_expr("x - x[-1]");
    ExpressionProcessor kept_expr("x - x[-1]");
    const auto plain_scale = make_processor(stage("scale", {{"gain", JsonValue(2.0)}}));
    const auto kept_scale = make_processor(stage("scale", {{"gain", JsonValue(2.0)}}));
    // Each chain owns its expression stage, since the history behind x[-1] advances with every
    // window it is given.
    const std::vector<Processor*> plain{&plain_expr, plain_scale.get()};
    const std::vector<Processor*> kept{&kept_expr, kept_scale.get()};
    ChainScratch scratch;
    std::vector<double> out(7, 99.0);
    // The windows form one stream of 3, 1 and 2 samples. Only the first loses a sample; the second
    // gives (16 - 9) * 2 = 14 with the 9 remembered.
    const std::vector<std::vector<double>> windows{{1, 4, 9}, {16}, {25, 36}};
    double t0 = 0;
    for (const auto& x : windows) {
        std::vector<double> ts;
        for (std::size_t i = 0; i < x.size(); ++i) ts.push_back(t0 + static_cast<double>(i));
        t0 += static_cast<double>(x.size());
        const auto expected = run_chain(plain, ts, {{"x", x}}, x);
        InputArrays inputs{{"x", x}};
        // The call returns how many leading samples were lost, 1 for the first window and 0
        // afterwards. Skipping that many timestamps must give the same times as the plain chain.
        const std::size_t dropped = run_chain_into(kept, ts, inputs, x, scratch, out);
        EXPECT_EQ(out, expected.second);
        EXPECT_EQ(std::vector<double>(ts.begin() + static_cast<std::ptrdiff_t>(dropped), ts.end()), expected.first);
    }
}
