// The typed expression form: folding, scanning, translation into the stored
// form and back, sample-delay checks, and a fuzz run of random typed texts.
#include "core/expr/errors.h"
#include "core/expr/typed_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace kelvara::pipeline {
namespace {

NameMap names_of(std::initializer_list<std::pair<const char*, const char*>> items) {
    NameMap m;
    for (const auto& [name, id] : items) m.add(name, id);
    return m;
}

TEST(TypedForm, FoldsWhitespaceOutsideQuotes) {
    struct Case {
        const char* typed;
        const char* folded;
    } const cases[] = {
        {"  a \n\t* b  ", "a * b"},
        {"'x   y'  +\n\n z", "'x   y' + z"},
        {"\"a  b\"\u3000c", "\"a  b\" c"},  // ideographic space is whitespace
        {"'open\n  quote'", "'open quote'"},  // a quote not closed on its line
        {"", ""},
        {"\n\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(collapse_whitespace(c.typed), c.folded) << c.typed;
}

struct TranslateCase {
    const char* typed;
    const char* compiled;
    std::vector<std::string> ids;
    std::vector<std::string> idents;
    std::vector<std::string> unknown;
};

TEST(TypedForm, TranslatesReferencesAndKeepsEverythingElse) {
    const NameMap names = names_of({{"mpu_data.\u03c9_z,\u00b0/s", "imu"},
                                    {"Battery_Voltage", "bv"},
                                    {"g_test.counter", "cnt"},
                                    {"arr[3]", "a3"},
                                    {"t", "tv"},
                                    {"x", "x1"},
                                    {"y", "y1"},
                                    {"if", "kw"},
                                    {"it's", "q1"},
                                    {"_calc_v0", "cv"},
                                    {"c\u00e9", "nfc"},       // precomposed: already NFKC
                                    {"\u2460", "circled"},    // a number of its own, not an identifier
                                    {"\ufb01x", "lig"}});     // a ligature NFKC would change
    const TranslateCase cases[] = {
        // The worked example: quoted, bare with a spaced delay, reserved names untouched.
        {"'mpu_data.\u03c9_z,\u00b0/s' * Battery_Voltage[ -2 ] + sin(t)", "_calc_v0 * Battery_Voltage[-2] + sin(t)",
         {"imu", "bv"}, {"_calc_v0", "Battery_Voltage"}, {}},
        // Numbers are never names; a hex literal leaves an unknown name.
        {"x * 1e5 + 2.5e-7 + 1E5 + .5 + 3.", "x * 1e5 + 2.5e-7 + 1E5 + .5 + 3.", {"x1"}, {"x"}, {}},
        {"x + 0x1F", "x + 0x1F", {"x1"}, {"x"}, {"x1F"}},
        // t alone is the series; @t and 't' reach the variable, under a generated identifier.
        {"t + @t + 't'", "t + _calc_v0 + _calc_v0", {"tv"}, {"_calc_v0"}, {}},
        {"Battery_Voltage * Battery_Voltage", "Battery_Voltage * Battery_Voltage", {"bv"}, {"Battery_Voltage"}, {}},
        // Bare and at-prefixed references to one variable are one input.
        {"x + @x", "x + x", {"x1"}, {"x"}, {}},
        // A generated identifier takes "_calc_v0" first ...
        {"'t' + _calc_v0", "_calc_v0 + _calc_v1", {"tv", "cv"}, {"_calc_v0", "_calc_v1"}, {}},
        // ... unless the variable of that name came first.
        {"_calc_v0 + 't'", "_calc_v0 + _calc_v1", {"cv", "tv"}, {"_calc_v0", "_calc_v1"}, {}},
        // Delays: blanks dropped for variables, kept as typed for reserved names.
        {"x[ - 2 ] + t[ - 1 ]", "x[-2] + t[ - 1 ]", {"x1"}, {"x"}, {}},
        {"@g_test.counter - @g_test.counter[-1]", "_calc_v0 - _calc_v0[-1]", {"cnt"}, {"_calc_v0"}, {}},
        {"@arr[3][-1]", "_calc_v0[-1]", {"a3"}, {"_calc_v0"}, {}},
        // A dotted name written bare is two bare names.
        {"g_test.counter", "g_test.counter", {}, {}, {"g_test", "counter"}},
        // A word other syntaxes keep is an ordinary name here; the stage reserves it, so it is renamed.
        {"if * 2", "_calc_v0 * 2", {"kw"}, {"_calc_v0"}, {}},
        {"not + x", "not + x", {"x1"}, {"x"}, {"not"}},
        {"\"it's\" / 2", "_calc_v0 / 2", {"q1"}, {"_calc_v0"}, {}},
        // Unknown references keep their form; the list keeps repeats.
        {"'nope' + @no.pe + zz + zz[-1]", "'nope' + @no.pe + zz + zz[-1]", {}, {}, {"'nope'", "@no.pe", "zz", "zz"}},
        // Lone quote, empty quotes and a lone @ are copied for the parser to refuse.
        {"x + ''", "x + ''", {"x1"}, {"x"}, {}},
        {"@ + 'a", "@ + 'a", {}, {}, {"a"}},
        // An empty pair is no reference, so its second quote opens the next one.
        {"'' + x'", "'' + x'", {}, {}, {"' + x'"}},
        // Unicode: an NFKC-stable identifier is kept, a number sign and a ligature are renamed.
        {"c\u00e9 + '\u2460' + '\ufb01x'", "c\u00e9 + _calc_v0 + _calc_v1", {"nfc", "circled", "lig"},
         {"c\u00e9", "_calc_v0", "_calc_v1"}, {}},
        // Two references written side by side never merge into one identifier.
        {"x'y'", "x y", {"x1", "y1"}, {"x", "y"}, {}},
        {"  ", "", {}, {}, {}},
    };
    for (const TranslateCase& c : cases) {
        const Translation t = translate_expression(collapse_whitespace(c.typed), names);
        EXPECT_EQ(t.compiled, c.compiled) << c.typed;
        EXPECT_EQ(t.input_ids, c.ids) << c.typed;
        EXPECT_EQ(t.identifiers, c.idents) << c.typed;
        EXPECT_EQ(t.unknown, c.unknown) << c.typed;
    }
}

TEST(TypedForm, CompiledTextParsesWhereTheTypedTextIsWellFormed) {
    const NameMap names = names_of({{"a b", "1"}, {"if", "2"}, {"pi", "3"}, {"x", "4"}});
    for (const char* typed : {"'a b' * if + @pi - x[-3]", "where(x > 0, 'a b', 0)", "minimum(@if, 'pi')"}) {
        const Translation t = translate_expression(collapse_whitespace(typed), names);
        EXPECT_TRUE(t.unknown.empty()) << typed;
        EXPECT_NO_THROW(parse_expression(t.compiled)) << typed << " -> " << t.compiled;
    }
}

TEST(TypedForm, FirstSampleDelayProblemInScanOrder) {
    const NameMap names = names_of({{"x", "1"}, {"g.c", "2"}});
    struct Case {
        const char* typed;
        const char* problem;
    } const cases[] = {
        {"x[-1] + t[-3] + @g.c[-100000]", ""},
        {"x[-0]", "A sample delay must be at least 1 \u2014 x[-1] is the previous sample."},
        {"x[-000]", "A sample delay must be at least 1 \u2014 x[-1] is the previous sample."},
        {"x[-100001]", "A sample delay must be at most 100000 samples."},
        {"x[-99999999999999999999999]", "A sample delay must be at most 100000 samples."},
        {"pi[-1]", "A sample delay applies to a variable, and 'pi' is not one."},
        {"sin[-1]", "A sample delay applies to a variable, and 'sin' is not one."},
        {"'g.c'[-2] + 'h'[-1]", "A sample delay applies to a variable, and 'h' is not one."},
        // The three tests run per reference before the next one is looked at.
        {"pi[-1] + x[-0]", "A sample delay applies to a variable, and 'pi' is not one."},
        {"x[-0] + pi[-1]", "A sample delay must be at least 1 \u2014 x[-1] is the previous sample."},
        // Not delay suffixes: left to the stage.
        {"x[0] + x[-1.5] + (x)[-1]", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(delay_problem(collapse_whitespace(c.typed), names), c.problem) << c.typed;
}

TEST(TypedForm, LargestDelay) {
    EXPECT_EQ(max_delay("x + y"), 0);
    EXPECT_EQ(max_delay("x[-3] + y[ - 12 ] + t[-1]"), 12);
    EXPECT_EQ(max_delay("'a b'[-7] - @c.d[-9]"), 9);
    EXPECT_EQ(max_delay("x[-99999999999999999999999]"), 1'000'000'000'000LL);
}

TEST(TypedForm, ReferenceForms) {
    struct Case {
        const char* name;
        const char* pretty;
    } const cases[] = {
        {"Battery_Voltage", "Battery_Voltage"},
        {"t", "@t"},
        {"sin", "@sin"},
        {"if", "if"},
        {"g_test.counter", "@g_test.counter"},
        {"arr[3]", "@arr[3]"},
        {"s.arr[2][10].x", "@s.arr[2][10].x"},
        {"mpu_data.\u03c9_z,\u00b0/s", "'mpu_data.\u03c9_z,\u00b0/s'"},
        {"with blank", "'with blank'"},
        {"it's", "\"it's\""},
        {"both ' and \"", "'both ' and \"'"},
        {"1st", "'1st'"},
        {"x[-1]", "'x[-1]'"},
    };
    for (const Case& c : cases) EXPECT_EQ(pretty_ref(c.name), c.pretty) << c.name;
}

TEST(TypedForm, RoundTripThroughTheStoredForm) {
    // Every referable name survives typed -> stored -> typed.
    const std::vector<std::string> display = {"Battery_Voltage", "t", "g_test.counter", "mpu_data.\u03c9_z,\u00b0/s",
                                              "it's", "sin", "if", "arr[3]"};
    NameMap names;
    for (size_t i = 0; i < display.size(); ++i) names.add(display[i], "id" + std::to_string(i));
    std::string typed;
    for (const auto& name : display) typed += (typed.empty() ? "" : " + ") + pretty_ref(name) + "[-2]";
    const Translation t = translate_expression(typed, names);
    ASSERT_TRUE(t.unknown.empty());
    std::unordered_map<std::string, std::string> back;
    for (size_t i = 0; i < t.identifiers.size(); ++i) back[t.identifiers[i]] = display[std::stoul(t.input_ids[i].substr(2))];
    EXPECT_EQ(reconstruct_expression(t.compiled, back), typed);
}

TEST(TypedForm, ReconstructsWithCurrentNames) {
    const std::unordered_map<std::string, std::string> names = {{"Battery_Voltage", "Battery Voltage"},
                                                                {"_calc_v0", "t"}, {"x1F", "never"}};
    struct Case {
        const char* compiled;
        const char* typed;
    } const cases[] = {
        // Renamed input shows quoted; the stored text is untouched.
        {"Battery_Voltage * 2", "'Battery Voltage' * 2"},
        {"_calc_v0[-1] + t + sin(t)", "@t[-1] + t + sin(t)"},
        // Numbers read whole: the exponent is not an identifier.
        {"1e5 + 2.5E-7 * Battery_Voltage", "1e5 + 2.5E-7 * 'Battery Voltage'"},
        // A literal in another base is one token, never a name.
        {"0x1F + _calc_v0", "0x1F + @t"},
        // Identifiers without a name stay as stored.
        {"gone + 1", "gone + 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(reconstruct_expression(c.compiled, names), c.typed) << c.compiled;
}

TEST(TypedForm, LiteralDivisionByZero) {
    struct Case {
        const char* compiled;
        bool found;
    } const cases[] = {
        {"x / 0", true},          {"x // 0.0", true}, {"x % (0)", true},    {"sin(x / 0e3)", true},
        {"x / -0", false},        {"x / (y - y)", false}, {"x * 0", false}, {"0 / x", false},
        {"where(x, 1, 2 % 0)", true},
    };
    for (const Case& c : cases) EXPECT_EQ(has_literal_division_by_zero(*parse_expression(c.compiled)), c.found) << c.compiled;
}

TEST(TypedForm, FirstNameInRegistryOrderWins) {
    NameMap names;
    names.add("speed", "first");
    names.add("speed", "second");
    EXPECT_EQ(translate_expression("speed", names).input_ids, std::vector<std::string>{"first"});
}

// Random typed texts over an alphabet rich in the scanner's special
// characters never crash or hang, and whatever compiles either parses or is
// refused with a syntax error (deep nesting included).
TEST(TypedFormFuzz, RandomTextsNeverCrashOrHang) {
    const NameMap names = names_of({{"x", "1"}, {"a b", "2"}, {"t", "3"}, {"g.c", "4"}, {"arr[1]", "5"}});
    const std::vector<std::string> alphabet = {"x", "a", "b", "t", " ", "\n", "'", "\"", "@", "[", "]", "-", "+",
                                               "*", "/", "%", "(", ")", "1", "0", "e", ".", "_", ",", "\u03c9",
                                               "\u00b0", "sin", "pi", "g", "c", "**", "//", "<", "=", "\u3000", "\t"};
    std::mt19937 rng(20261215);
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 3000; ++round) {
        std::string typed;
        const int length = std::uniform_int_distribution<int>(0, 60)(rng);
        for (int i = 0; i < length; ++i) typed += alphabet[rng() % alphabet.size()];
        const std::string folded = collapse_whitespace(typed);
        EXPECT_EQ(folded.find_first_of("\n\r"), std::string::npos) << typed;
        const Translation t = translate_expression(folded, names);
        ASSERT_EQ(t.identifiers.size(), t.input_ids.size());
        (void)delay_problem(folded, names);
        EXPECT_GE(max_delay(folded), 0);
        std::unordered_map<std::string, std::string> back;
        for (const auto& ident : t.identifiers) back[ident] = "n " + ident;
        (void)reconstruct_expression(t.compiled, back);
        try {
            const auto tree = parse_expression(t.compiled);
            (void)has_literal_division_by_zero(*tree);
        } catch (const ExpressionSyntaxError&) {
        }
    }
    for (const int depth : {20, 150, 5000}) {
        const std::string deep = std::string(static_cast<size_t>(depth), '(') + "x" + std::string(static_cast<size_t>(depth), ')');
        const Translation t = translate_expression(deep, names);
        if (depth > MAX_EXPRESSION_DEPTH) {
            EXPECT_THROW(parse_expression(t.compiled), ExpressionSyntaxError) << depth;
        } else {
            EXPECT_NO_THROW(parse_expression(t.compiled)) << depth;
        }
    }
    const std::string long_text(200000, '\'');
    EXPECT_NO_THROW(translate_expression(collapse_whitespace(long_text), names));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
}  // namespace kelvara::pipeline
