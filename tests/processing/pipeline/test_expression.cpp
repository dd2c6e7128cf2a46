/*
 * Pins down the expression stage from text to numbers: what parses, which errors come at build
 * time and which at evaluation, and what values result. The small helpers build a stage, bind x
 * and perhaps y as named inputs, and run one window through it. The later tests keep one stage
 * over several windows, since delays such as x[-1] and the time series t depend on samples seen
 * earlier, until a reset. The last test goes below the stage and evaluates a parsed program
 * directly, comparing array bindings with scalar ones.
 */
#include "processing/pipeline/processors.h"
#include "support/non_finite.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace kelvara::pipeline;

namespace {

using kelvara::testing::Inf;
using kelvara::testing::NaN;

// Builds a new stage per call, so no delay history or time origin carries over from one call to
// the next. An empty t becomes 0, 1, 2 and so on, while an empty y is left out of the inputs
// altogether rather than bound as an empty series.
std::vector<double> eval(const std::string& expr, const std::vector<double>& x, const std::vector<double>& y = {},
                         std::vector<double> t = {}) {
    if (t.empty()) {
        for (size_t i = 0; i < x.size(); ++i) t.push_back(static_cast<double>(i));
    }
    ExpressionProcessor p(expr);
    InputArrays inputs{{"x", x}};
    if (!y.empty()) inputs.push_back({"y", y});
    return p.apply(t, x, inputs);
}

// Reads element 0 of the result, so the expression must not use a delay: x[-1] over a single
// sample yields no output at all. Here y is always bound, as zero when the caller gives none.
double eval1(const std::string& expr, double x = 0.0, double y = 0.0) { return eval(expr, {x}, {y})[0]; }

// NaN equals nothing, itself included, so it needs its own branch. The sign bit is compared apart
// from the value because 0.0 == -0.0 holds.
void expect_same(double actual, double expected, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
    } else {
        EXPECT_EQ(actual, expected) << what;
        EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << what << " sign";
    }
}

}  // namespace

TEST(Expression, ArithmeticFollowsTheLanguageRules) {
    struct Case {
        const char* expr;
        double x, y, expected;
    };
    // Floor division rounds down and the remainder takes the divisor's sign, so -7 // 2 is -4 and
    // 7 % -3 is -2. The double nearest 0.1 lies slightly above it, hence 1 // 0.1 is 9 with almost
    // 0.1 left over. Power binds tighter than a leading minus and groups from the right: -x**2 is
    // -(3**2), and 2**3**2 is 2**9 = 512. NaN counts as true in where() because it is not zero.
    const Case cases[] = {
        {"1 // 0.1", 0, 0, 9.0},
        {"1 % 0.1", 0, 0, 0.09999999999999995},
        {"-7 % 3", 0, 0, 2.0},
        {"7 % -3", 0, 0, -2.0},
        {"-7 // 2", 0, 0, -4.0},
        {"x // y", 7, 0, HUGE_VAL},
        {"x % y", 7, 0, NaN},
        {"-x**2", 3, 0, -9.0},
        {"2**-1", 0, 0, 0.5},
        {"2**3**2", 0, 0, 512.0},
        {"(x>0)+(x>0)", 1, 0, 2.0},
        {"x > 0", 1, 0, 1.0},
        {"(x > 0) & (y > 0)", 1, -1, 0.0},
        {"(x > 0) | (y > 0)", 1, -1, 1.0},
        {"(x > 0) ^ (y > 0)", 1, 1, 0.0},
        {"~(x > 0)", 1, 0, 0.0},
        {"x / y", 1, 0, HUGE_VAL},
        {"y / y", 0, 0, NaN},
        {"sqrt(x)", -1, 0, NaN},
        {"log(x)", 0, 0, -HUGE_VAL},
        {"minimum(x, y)", NaN, 1, NaN},
        {"maximum(y, x)", NaN, 1, NaN},
        {"minimum(x, y)", 2, 1, 1.0},
        {"clip(x, 0, 10)", 12, 0, 10.0},
        {"clip(x, 0, 10)", NaN, 0, NaN},
        {"where(x, 1, 2)", NaN, 0, 1.0},
        {"where(x - 1, 1, 2)", 1, 0, 2.0},
        {"atan2(x, y)", 1, -1, std::atan2(1.0, -1.0)},
        {"degrees(pi)", 0, 0, 180.0},
        {"radians(180)", 0, 0, 3.141592653589793},
        {"0x10 + .5 + 5. + 1e-3 + 2.5E6", 0, 0, 16 + 0.5 + 5.0 + 1e-3 + 2.5e6},
        {"abs(-x) + +x", 2, 0, 4.0},
        {"e", 0, 0, 2.718281828459045},
        {"x == y", NaN, NaN, 0.0},
        {"x != y", NaN, NaN, 1.0},
        {"1e400", 0, 0, HUGE_VAL},
    };
    for (const auto& c : cases) expect_same(eval1(c.expr, c.x, c.y), c.expected, c.expr);
}

TEST(Expression, NamesFoldToTheirCompatibilityForm) {
    // A full-width x and a ligature fold onto the plain names.
    EXPECT_EQ(eval1("\xef\xbd\x98 + 1", 2), 3.0);
    // The input is bound under the two plain letters while the expression spells them as one
    // ligature, so 4 * 2 = 8 comes out only if the parser folded the name before lookup.
    ExpressionProcessor p("\xef\xac\x81 * 2");  // "fi" ligature
    std::vector<double> t{0}, v{4};
    EXPECT_EQ(p.apply(t, v, {{"fi", v}})[0], 8.0);
}

// The grammar is an arithmetic subset of Python: keywords, attribute access, keyword arguments,
// tuples, complex numbers and binary or octal literals are refused although Python accepts them.
// The constructor itself must throw, before there is any data to evaluate.
TEST(Expression, OutsideTheGrammarIsASyntaxError) {
    const char* cases[] = {
        "",         "   ",       "x +",        "'a'",      "x.real",     "x = 1",     "[1, 2]",  "(x, y)",
        "x if y else 1", "x and y", "not x",   "True",     "None",       "lambda: 1", "f(x=1)",  "x @ y",
        "1j",       "0b101",     "0o7",        "012",      "x(1)(2)",    "x ! y",   "x[1:2]",
        "#",        "$x",        "1..2",       "1e",       "x[",         "abs(x",
    };
    for (const char* c : cases) EXPECT_THROW(ExpressionProcessor{c}, ExpressionSyntaxError) << c;
}

TEST(Expression, HostileInputIsBoundedAndNeverCrashes) {
    // Each of these texts is built only from pieces the grammar has, so it is size or depth that
    // gets it refused: 200 nested parentheses, 5000 stacked minus signs, a 20000-digit number.
    EXPECT_THROW(ExpressionProcessor(std::string(200, '(') + "x" + std::string(200, ')')), ExpressionSyntaxError);
    EXPECT_THROW(ExpressionProcessor(std::string(5000, '-') + "x"), ExpressionSyntaxError);
    EXPECT_THROW(ExpressionProcessor(std::string(20000, '1')), ExpressionSyntaxError);
    // A flat sum has no parentheses, yet 3000 additions must be refused too. A left-grouped sum is
    // a tree as deep as it has operators, so a limit on brackets alone would not bound it.
    std::string long_sum = "x";
    for (int i = 0; i < 3000; ++i) long_sum += "+x";
    EXPECT_THROW(ExpressionProcessor{long_sum}, ExpressionSyntaxError);

    // Random token soup: every outcome is a parse, a definition error or an
    // evaluation error, never a crash or hang.
    const char* pieces[] = {"x", "y", "t", "1", "0x1F", ".5", "2e3", "+", "-", "*", "/", "//", "%", "**", "&",
                            "|", "^", "~", "<", ">=", "==", "(", ")", "[", "]", ",", "-1", "sin", "clip", "pi",
                            "[-1]", "[-3]", "if", "'", ".", " "};
    // The fixed seed gives the same 3000 texts on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    std::vector<double> x{1, 2, 3, 4}, t{0, 1, 2, 3};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int len = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < len; ++k) text += pieces[rng() % std::size(pieces)];
        // Only PipelineError is caught. An exception of another type escapes the loop and fails
        // the test, which is how a stray library exception would show up.
        try {
            ExpressionProcessor p(text);
            p.apply(t, x, {{"x", x}, {"y", x}});
        } catch (const PipelineError&) {
        }
    }
}

TEST(Expression, EvaluationFailuresNameTheirCause) {
    struct Case {
        const char* expr;
        const char* message;
    };
    // The & operator binds tighter than a comparison, so x > 0 & y > 0 reads as x > (0 & y) > 0.
    // That hands numbers to &, and the message about truth values is expected rather than the one
    // about chained comparisons.
    const Case cases[] = {
        {"z + 1", "name 'z' is not defined"},
        {"x > 0 & y > 0", "'&' combines truth values (comparisons) only, not numbers"},
        {"~x", "'~' applies to truth values (comparisons) only, not to numbers"},
        {"x < y < 3", "Comparisons cannot be chained: write (a < b) & (b < c)"},
        {"sqrt(x, y)", "sqrt() takes 1 argument (2 given)"},
        {"foo(x)", "'foo' is not a function"},
        {"x(1)", "'x' is not a function"},
        {"sin + 1", "'sin' is a function: call it, as in sin(x)"},
        {"pi[-1]", "'pi' is not an input of this variable, so 'pi[-1]' has no earlier sample to read"},
    };
    for (const auto& c : cases) {
        // Built outside the try block on purpose: these texts must construct without error even
        // though they can't be evaluated. A throw here would escape and fail the test instead of
        // being matched against the message.
        ExpressionProcessor p(c.expr);
        try {
            eval(c.expr, {1, 2}, {3, 4});
            ADD_FAILURE() << c.expr << " did not fail";
        } catch (const EvaluationError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.expr;
        }
    }
}

TEST(Expression, SampleDelaysAreCheckedWhenBuilt) {
    struct Case {
        const char* expr;
        const char* message;
    };
    // The index must be a minus sign followed by a whole-number constant, so -1.0 is refused for
    // its form while -0 and -100001 have the right form and fail on range. In x[-y[2]] the inner
    // index is rejected first, which is why the message names y and not x.
    const Case cases[] = {
        {"x[1]", "'x[...]' is not a sample delay \u2014 write a negative constant, e.g. x[-1] for the previous sample"},
        {"x[-y]", "'x[...]' is not a sample delay \u2014 write a negative constant, e.g. x[-1] for the previous sample"},
        {"x[-1.0]", "'x[...]' is not a sample delay \u2014 write a negative constant, e.g. x[-1] for the previous sample"},
        {"x[-0]", "Sample delay must be at least 1 (x[-1] is the previous sample)"},
        {"x[-100001]", "Sample delay must be at most 100000 samples"},
        {"abs(x)[-1]", "Only a variable can be indexed, as a sample delay: x[-1]"},
        {"x[-1][-1]", "Only a variable can be indexed, as a sample delay: x[-1]"},
        {"x[-y[2]]", "'y[...]' is not a sample delay \u2014 write a negative constant, e.g. y[-1] for the previous sample"},
    };
    for (const auto& c : cases) {
        try {
            // The build stands inside the try block here, and no data is ever supplied: a wrong
            // delay has to surface from the constructor as a DefinitionError.
            ExpressionProcessor p(c.expr);
            ADD_FAILURE() << c.expr << " built";
        } catch (const DefinitionError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.expr;
        }
    }
    // 100000 is the largest delay allowed, and hex constants count as whole numbers. The program
    // reports its longest delay, not the sum, so the 16 from 0x10 does not add to it.
    ExpressionProcessor ok("x[-100000] + x[-0x10]");
    EXPECT_EQ(ok.program().max_delay(), 100000);
    EXPECT_TRUE(ok.stateful());
    EXPECT_FALSE(ExpressionProcessor("x * 2").stateful());
    // An expression without any delay is still stateful when it reads t, because t is measured
    // from the first timestamp seen and that origin must outlive the call.
    EXPECT_TRUE(ExpressionProcessor("t * 2").stateful());
}

TEST(Expression, DelaysWarmUpOnceAndChunkedEqualsWhole) {
    std::vector<double> x{1, 4, 9, 16, 25}, t{0, 1, 2, 3, 4};
    ExpressionProcessor whole("x - x[-1]");
    const auto all = whole.apply(t, x, {{"x", x}});
    // Five samples with a delay of one give four results, as the first has no predecessor: 4-1,
    // 9-4, 16-9, 25-16.
    EXPECT_EQ(all, (std::vector<double>{3, 5, 7, 9}));

    ExpressionProcessor chunked("x - x[-1]");
    std::span<const double> xs(x), ts(t);
    // The split is 3 + 2 samples, yet both parts return two values. Only the first call loses a
    // sample to warm-up; the second starts with 16 - 9, taking the 9 from the kept history.
    auto a = chunked.apply(ts.subspan(0, 3), xs.subspan(0, 3), {{"x", xs.subspan(0, 3)}});
    auto b = chunked.apply(ts.subspan(3), xs.subspan(3), {{"x", xs.subspan(3)}});
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(b.size(), 2u);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, all);

    // Warm-up may outlast a whole window. Three samples are too few for a delay of five, so the
    // first call returns nothing, but they are remembered: the sixth sample, 64, then pairs with
    // the first one, 1.
    ExpressionProcessor d5("x[-5] + x");
    EXPECT_TRUE(d5.apply(ts.subspan(0, 3), xs.subspan(0, 3), {{"x", xs.subspan(0, 3)}}).empty());
    std::vector<double> x2{36, 49, 64}, t2{5, 6, 7};
    EXPECT_EQ(d5.apply(t2, x2, {{"x", x2}}), (std::vector<double>{1 + 64}));
}

TEST(Expression, ChunkingNeverChangesAStatefulResult) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-5, 5);
    const size_t n = 14000;
    std::vector<double> x(n), y(n), t(n);
    double now = 100.0;
    // Timestamps advance by uneven steps of 1 to 3 ms, so an error in matching t with t[-1] across
    // a window border changes the quotient. Every 97th y is NaN, starting with the first.
    for (size_t i = 0; i < n; ++i) {
        x[i] = u(rng);
        y[i] = i % 97 == 0 ? NaN : u(rng);
        now += 0.001 + (rng() % 5) * 0.0005;
        t[i] = now;
    }
    // The delay of 600 is longer than many of the short windows below, so its warm-up and its
    // history can stretch over several calls.
    const char* exprs[] = {"x - 2*x[-1] + x[-2]", "(x - x[-1]) / (t - t[-1])", "where(y > y[-7], x[-3], t)",
                           "x[-600] * y", "t + x"};
    for (const char* expr : exprs) {
        ExpressionProcessor whole(expr);
        const auto expected = whole.apply(t, x, {{"x", x}, {"y", y}});
        // One stage over every round: a reset starts the stream afresh. Windows
        // alternate between a fresh result and the stage's own reused one.
        ExpressionProcessor p(expr);
        for (int round = 0; round < 5; ++round) {
            p.reset();
            std::vector<double> got;
            size_t pos = 0;
            bool own = round % 2 == 0;
            while (pos < n) {
                // Mostly short windows, some long enough to be read in place.
                const size_t want = rng() % 5 == 0 ? 4500 + rng() % 1000 : rng() % 700;
                // The wanted length can be 0, which feeds the stage an empty window that must
                // leave its state alone. The last window is cut to what remains.
                const size_t len = std::min(n - pos, want);
                std::span<const double> xs(x.data() + pos, len), ys(y.data() + pos, len), ts(t.data() + pos, len);
                const InputArrays inputs{{"x", xs}, {"y", ys}};
                if (own) {
                    // The part is copied into got before the stage is called again, since the
                    // stage reuses that result for its next window.
                    const auto part = p.compute(ts, inputs);
                    got.insert(got.end(), part.begin(), part.end());
                } else {
                    const auto part = p.apply(ts, xs, inputs);
                    got.insert(got.end(), part.begin(), part.end());
                }
                own = !own;
                pos += len;
            }
            // The size check is fatal because the loop after it indexes both vectors. It also
            // catches a warm-up taken more than once: a delay of 600 must cost 600 samples in
            // total, not per window.
            ASSERT_EQ(got.size(), expected.size()) << expr;
            for (size_t i = 0; i < got.size(); ++i) expect_same(got[i], expected[i], expr);
        }
    }
}

TEST(Expression, TimeSeriesStartsAtTheFirstSampleAndInputsShadowIt) {
    ExpressionProcessor p("(x - x[-1]) / (t - t[-1])");
    std::vector<double> t{10.0, 10.5, 11.5}, x{0, 1, 5};
    // The quotients are (1-0)/0.5 = 2 and (5-1)/1 = 4, one fewer than the samples.
    EXPECT_EQ(p.apply(t, x, {{"x", x}}), (std::vector<double>{2.0, 4.0}));

    ExpressionProcessor q("t");
    std::vector<double> t2{5.0, 5.25};
    EXPECT_EQ(q.apply(t2, t2, {}), (std::vector<double>{0.0, 0.25}));
    std::vector<double> t3{6.0};
    // The origin 5.0 is kept from the previous call, so 6.0 reads as 1.0. After the reset the same
    // timestamp becomes the new origin and reads as 0.0.
    EXPECT_EQ(q.apply(t3, t3, {}), (std::vector<double>{1.0}));
    q.reset();
    EXPECT_EQ(q.apply(t3, t3, {}), (std::vector<double>{0.0}));

    std::vector<double> shadow{7, 8};
    // An input named t takes the place of the time series and comes through as given, without an
    // origin subtracted.
    EXPECT_EQ(q.apply(t2, t2, {{"t", shadow}}), shadow);

    ExpressionProcessor two_pi("2 * pi");
    std::vector<double> four{0, 1, 2, 3};
    // An expression that reads no input still yields one value per timestamp.
    EXPECT_EQ(two_pi.apply(four, four, {}), std::vector<double>(4, 6.283185307179586));
}

TEST(Expression, ArraysAgreeToTheBitWithEachSampleAlone) {
    // Arrays go through the tile kernels, operations folded into their
    // readers among them; one sample bound as scalars is computed by the
    // typing alone. Both give the same bits for every operator, function
    // and mix of arrays and constants, over windows of several tiles and
    // of less than one.
    const double special[] = {0.0, -0.0, 1.0, -1.0, 2.5, -3.0, 0.1, 7.0, 1e308, -5e-324, Inf, -Inf, NaN};
    constexpr size_t kValues = std::size(special);
    // 13 values give 169 ordered pairs, repeated four times for 676 samples.
    const size_t n = kValues * kValues * 4;
    constexpr double kOrigin = 99.5;  // t is bound shifted, as the stage binds the time series
    std::vector<double> x(n), y(n), z(n), t(n);
    for (size_t j = 0; j < n; ++j) {
        // x steps with each sample and y once every 13, so each run of 169 samples meets every
        // pair of x and y. z equals x in the first run and is shifted by one more value in each
        // following run, which varies the third operand.
        x[j] = special[j % kValues];
        y[j] = special[(j / kValues) % kValues];
        z[j] = special[(j / (kValues * kValues) + j) % kValues];
        t[j] = 100.0 + 0.25 * static_cast<double>(j);
    }

    std::vector<std::string> exprs = {
        "x",
        "+x",
        "t",
        "-t",
        "+(x * y)",
        "2 * t + 1",
        "x * x + x * x",
        "(x + y) * (x - y)",
        "x * (y * (z + 1))",
        "1 / (x - y) - 2 / (y + z)",
        "(x*y + y*z) * (x - z*2) - (y/x + z)",
        "1.5*x + 0.5*y - 0.25*z + abs(y) - x*y + (x - y)/3 + x*x + 2*t + 1",
        "-(x + y)",
        "x // y",
        "x % y",
        "x ** 2",
        "2 ** y",
        "(x < y) & (y >= z)",
        "(x == y) | (x != z)",
        "(x > 0) ^ (y <= 0)",
        "~(x > y)",
        "abs(x - y)",
        "sqrt(x)",
        "sin(x) + cos(y)",
        "exp(x) * log(y)",
        "degrees(x) - radians(y)",
        "atan2(x, y)",
        "atan2(2, y)",
        "minimum(x, 1)",
        "maximum(y, x)",
        "clip(x, y, 2)",
        "clip(0, x, y)",
        "where(x > y, z, 1)",
        "where(1, x, y)",
    };
    // Every arithmetic operation folded into every other, on either side.
    const char* ops[] = {"+", "-", "*", "/"};
    // The inner operation gets two arrays, an array and a constant, or a constant and an array.
    // With four outer and four inner operators, two outer operands and both sides, this adds 192
    // expressions such as x - (y / 1.5) and (y / 1.5) - x.
    const std::pair<const char*, const char*> inner_operands[] = {{"y", "z"}, {"y", "1.5"}, {"0.5", "z"}};
    for (const char* outer : ops) {
        for (const char* inner : ops) {
            for (const char* other : {"x", "2.5"}) {
                for (const auto& [b, c] : inner_operands) {
                    const std::string folded = std::string("(") + b + " " + inner + " " + c + ")";
                    exprs.push_back(std::string(other) + " " + outer + " " + folded);
                    exprs.push_back(folded + " " + outer + " " + other);
                }
            }
        }
    }

    // Comparing bits tells -0.0 from 0.0 and allows no rounding difference. NaNs match whatever
    // their payload.
    const auto same_bits = [](double a, double b) {
        return std::isnan(b) ? std::isnan(a) : std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    for (const auto& text : exprs) {
        const ExpressionProgram program(parse_expression(text));
        // Arrays bound in place (t shifted), or sample j as scalars.
        const auto bind = [&](bool arrays, size_t j) {
            std::vector<SlotBinding> bindings;
            // Bindings are positional, so they must be pushed in the order of the program's slot
            // list.
            for (const auto& slot : program.slot_list()) {
                const auto& series = slot.name == "x" ? x : slot.name == "y" ? y : slot.name == "z" ? z : t;
                const double minus = slot.name == "t" ? kOrigin : 0.0;
                // An array binding carries the data pointer and the amount to subtract from each
                // element. A scalar binding has a null pointer, and its value is shifted here
                // beforehand, so both forms present the same t.
                bindings.push_back(arrays ? SlotBinding{series.data(), minus, 0.0}
                                          : SlotBinding{nullptr, 0.0, series[j] - minus});
            }
            return bindings;
        };
        // One scratch serves the array run, all the scalar runs and the short array run, so
        // leftovers from one kind of binding would show up in the next.
        EvaluationScratch scratch;
        std::vector<double> whole(n), one(1), part(37);
        program.evaluate(bind(true, 0), whole, scratch);
        for (size_t j = 0; j < n; ++j) {
            program.evaluate(bind(false, j), one, scratch);
            ASSERT_TRUE(same_bits(whole[j], one[0])) << text << " [" << j << "]: " << whole[j] << " vs " << one[0];
        }
        // The same working memory back on arrays, over a shorter window.
        program.evaluate(bind(true, 0), part, scratch);
        // The output length sets how many samples are computed: the bound arrays still hold 676,
        // but only the first 37 are evaluated and must match the long run.
        for (size_t j = 0; j < part.size(); ++j) {
            ASSERT_TRUE(same_bits(part[j], whole[j])) << text << " [" << j << "]";
        }
    }
}
