/*
 * Checks reading and writing JSON text at two levels. parse_json() builds a JsonValue and throws
 * ValueError for text it refuses, and to_json_text() writes one back; parse_json_document() fills
 * a RapidJSON document and reports failure through its result, leaving the document untouched.
 * Most tests loop over a table of texts with their expected outcomes, covering number kinds and
 * rounding, error offsets, nesting and size limits, and surrogate escapes. The tests share no
 * state.
 */
#include "shared/json/json_convert.h"
#include "shared/json/json_read.h"
#include "shared/program/errors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace kelvara;

namespace {

TEST(JsonConvert, RoundTripKeepsKindsOrderAndNonFiniteNumbers) {
    // Input and expected output differ only in the last pair: an escaped character is written as
    // its raw UTF-8 bytes, not as an escape.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"z":1,"a":2.5,"m":"x"})", R"({"z":1,"a":2.5,"m":"x"})"},
        {R"([null,true,false,-7,9223372036854775807])", R"([null,true,false,-7,9223372036854775807])"},
        {R"([NaN,Infinity,-Infinity])", R"([NaN,Infinity,-Infinity])"},
        {R"({"a":{"b":[1,{"c":[]}]},"d":{}})", R"({"a":{"b":[1,{"c":[]}]},"d":{}})"},
        {R"("caf\u00e9")", "\"caf\xc3\xa9\""},
    };
    for (const auto& [text, written] : cases) EXPECT_EQ(to_json_text(parse_json(text)), written) << text;

    const JsonValue v = parse_json(R"({"gain": 2, "expr": "x", "cutoff_hz": 1.5})");
    ASSERT_TRUE(v.is_object());
    // Keys come in the order of the text; sorting would put cutoff_hz first.
    EXPECT_EQ(v.as_object().keys(), (std::vector<std::string>{"gain", "expr", "cutoff_hz"}));
    EXPECT_TRUE(v.as_object().find("gain")->is_int());
    EXPECT_EQ(v.as_object().find("cutoff_hz")->as_double(), 1.5);
    EXPECT_TRUE(std::isnan(parse_json("NaN").as_double()));
    const JsonValue huge = parse_json("18446744073709551615");  // beyond int64: a number
    EXPECT_EQ(huge.kind(), JsonValue::Kind::Double);
    // The literal 2^64 - 1 has no exact double, so both sides round to 2^64.
    EXPECT_EQ(huge.as_double(), 18446744073709551615.0);
}

// Every spelling of a number reads as its exact nearest value: long digit
// strings and values too tiny for a double neither overflow the reader nor
// come out with a wrong magnitude.
TEST(JsonConvert, NumbersReadAsTheirNearestValue) {
    // The long texts place their digits by counting zeros: 300 zeros after the point and then 1234
    // is 1.234e-301, and 1 with 300 zeros plus .5, times 1e-300, is 1 + 5e-301, which rounds to
    // 1.0. A point or an exponent makes a Double, even for 1.0. Plain digits make an Int as long
    // as they fit int64, so 9223372036854775808, one past the maximum, turns into a Double. "-0"
    // is an Int and loses its sign, while "-0.0" keeps it.
    const struct {
        std::string text;
        JsonValue::Kind kind;
        double value;
    } cases[] = {
        {"1.00000000000000000001e-330", JsonValue::Kind::Double, 0.0},
        {"-1.00000000000000000001e-330", JsonValue::Kind::Double, -0.0},
        {"0." + std::string(324, '0') + "1", JsonValue::Kind::Double, 0.0},
        {"0." + std::string(335, '0') + "1", JsonValue::Kind::Double, 0.0},
        {"-0." + std::string(346, '0') + "1", JsonValue::Kind::Double, -0.0},
        {"0." + std::string(300, '0') + "1234", JsonValue::Kind::Double, 1.234e-301},
        {"1" + std::string(300, '0') + ".5e-300", JsonValue::Kind::Double, 1.0},
        {"1.00000000000000000001", JsonValue::Kind::Double, 1.0},
        {"2.2250738585072011e-308", JsonValue::Kind::Double, 2.2250738585072011e-308},
        {"4.9406564584124654e-324", JsonValue::Kind::Double, 5e-324},
        {"123456789012345678901234567890e-30", JsonValue::Kind::Double, 123456789012345678901234567890e-30},
        {"1e-99999999999", JsonValue::Kind::Double, 0.0},
        {"1.0", JsonValue::Kind::Double, 1.0},
        {"-0.0", JsonValue::Kind::Double, -0.0},
        {"-0", JsonValue::Kind::Int, 0.0},
        {"-9223372036854775808", JsonValue::Kind::Int, -9223372036854775808.0},
        {"9223372036854775807", JsonValue::Kind::Int, 9223372036854775807.0},
        {"9223372036854775808", JsonValue::Kind::Double, 9223372036854775808.0},
        {"-9223372036854775809", JsonValue::Kind::Double, -9223372036854775809.0},
        {"123456789012345678901234567890", JsonValue::Kind::Double, 123456789012345678901234567890.0},
    };
    for (const auto& c : cases) {
        // Inside an array the number ends at a bracket rather than at the end of the text. The
        // element is held by value because the parsed array is a temporary.
        const JsonValue v = parse_json("[" + c.text + "]").as_array().at(0);
        EXPECT_EQ(v.kind(), c.kind) << c.text.substr(0, 40);
        // Bits are compared because == treats 0.0 and -0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v.as_double()), std::bit_cast<std::uint64_t>(c.value))
            << c.text.substr(0, 40);
    }
    // Read as an integer too, since the double comparison above cannot tell neighbouring values of
    // this size apart.
    EXPECT_EQ(parse_json("-9223372036854775808").as_int(), std::numeric_limits<std::int64_t>::min());
    // Beyond the range of a double: refused as RapidJSON refuses "1e400".
    for (const std::string& text : std::vector<std::string>{"1e400", "10e308", "-1e309", "0.5e309", "1" + std::string(400, '0')})
        EXPECT_THROW(parse_json(text), ValueError) << text.substr(0, 20);
}

// Every double written comes back with the same bits.
TEST(JsonConvert, EveryDoubleRoundTripsBitForBit) {
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 random(32);
    std::vector<double> values{5e-324, -5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 1.0 / 3};
    // Random bit patterns, unlike random values from a range, reach all exponents, including the
    // subnormal ones.
    for (int i = 0; i < 20000; ++i) values.push_back(std::bit_cast<double>(random()));
    for (const double d : values) {
        // About one pattern in 2048 has all exponent bits set and is infinite or NaN, so some ten
        // of the 20000 are skipped.
        if (!std::isfinite(d)) continue;
        const std::string text = to_json_text(JsonValue(d));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(parse_json(text).as_double()), std::bit_cast<std::uint64_t>(d)) << text;
    }
}

// Documents read for their own walkers keep RapidJSON's kinds of numbers.
TEST(JsonDocument, NumbersKeepTheirKinds) {
    rapidjson::Document doc;
    ASSERT_FALSE(parse_json_document(doc, "[1, -1, 4294967295, -2147483648, 9223372036854775807, 18446744073709551615, "
                                          "-9223372036854775808, 18446744073709551616, 2.0, 0." +
                                              std::string(330, '0') + "1]")
                     .IsError());
    // The array is a view into doc, which has to outlive it.
    const auto& a = doc.GetArray();
    // RapidJSON answers yes for every integer type that can hold the value, so a small positive
    // number is both Int and Uint, while 4294967295 is past the int range and only the unsigned
    // check holds at 32 bits.
    EXPECT_TRUE(a[0].IsInt() && a[0].IsUint() && a[0].GetInt() == 1);
    EXPECT_TRUE(a[1].IsInt() && !a[1].IsUint() && a[1].GetInt() == -1);
    EXPECT_TRUE(a[2].IsUint() && !a[2].IsInt() && a[2].GetUint() == 4294967295u);
    EXPECT_TRUE(a[3].IsInt() && a[3].GetInt() == std::numeric_limits<int>::min());
    EXPECT_TRUE(a[4].IsInt64() && !a[4].IsUint() && a[4].GetInt64() == std::numeric_limits<std::int64_t>::max());
    // Stays an exact integer here, whereas parse_json() turns the same digits into a Double.
    EXPECT_TRUE(a[5].IsUint64() && !a[5].IsInt64() && a[5].GetUint64() == std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(a[6].IsInt64() && a[6].GetInt64() == std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(a[7].IsDouble() && a[7].GetDouble() == 18446744073709551616.0);
    EXPECT_TRUE(a[8].IsDouble() && a[8].GetDouble() == 2.0);
    // The text is 1e-331, less than half the smallest subnormal, so it rounds to zero.
    EXPECT_TRUE(a[9].IsDouble() && a[9].GetDouble() == 0.0);
}

TEST(JsonDocument, ErrorsTellTheirKindAndOffset) {
    // Offsets count bytes from 0 and point at the start of the offending item: in "[1, 10e308]"
    // the number begins at 4. Accepting specials does not turn an overflowing number into
    // infinity. The byte C3 opens a two-byte character that "(" cannot continue, and the error is
    // placed at C3, offset 2.
    const struct {
        std::string text;
        JsonSpecials specials;
        rapidjson::ParseErrorCode code;
        std::size_t offset;
    } cases[] = {
        {"[NaN]", JsonSpecials::Refused, rapidjson::kParseErrorValueInvalid, 1},
        {"[1, 10e308]", JsonSpecials::Refused, rapidjson::kParseErrorNumberTooBig, 4},
        {"[1, 10e308]", JsonSpecials::Accepted, rapidjson::kParseErrorNumberTooBig, 4},
        {"[1e400]", JsonSpecials::Accepted, rapidjson::kParseErrorNumberTooBig, 1},
        {"[\"\xC3(\"]", JsonSpecials::Refused, rapidjson::kParseErrorStringInvalidEncoding, 2},
        {"{\"a\": 1,}", JsonSpecials::Refused, rapidjson::kParseErrorObjectMissName, 8},
    };
    for (const auto& c : cases) {
        rapidjson::Document doc;
        // A known value put in beforehand, so that a failed parse which cleared or half filled the
        // document would show.
        doc.SetInt(7);
        const rapidjson::ParseResult r = parse_json_document(doc, c.text, c.specials);
        EXPECT_EQ(r.Code(), c.code) << c.text;
        EXPECT_EQ(r.Offset(), c.offset) << c.text;
        EXPECT_TRUE(doc.IsInt() && doc.GetInt() == 7) << c.text;  // left as it was
    }
    rapidjson::Document doc;
    ASSERT_FALSE(parse_json_document(doc, "[NaN, -Infinity]", JsonSpecials::Accepted).IsError());
    EXPECT_TRUE(std::isnan(doc[0].GetDouble()));
    EXPECT_EQ(doc[1].GetDouble(), -HUGE_VAL);
}

// Nesting and size are bounded before any walker sees the document: the
// refusal says which bound was hit, and the document is left as it was.
TEST(JsonDocument, DeepOrLargeTextIsRefusedWithItsReason) {
    // With the object strings the innermost key has no value, which would be a syntax error. The
    // depth limit stops the reader first, at the 257th brace: 256 openings of 5 bytes put it at
    // offset 1280.
    const auto nested = [](int levels, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += open;
        for (int i = 0; i < levels; ++i) text += close;
        return text;
    };
    using Refusal = JsonParseResult::Refusal;
    // Limits are the size in bytes, then the depth; {} takes the defaults. A limit is the last
    // value allowed: "[1, 2]" has 6 bytes and passes at 6, "[1, 22]" has 7 and is refused at
    // offset 6.
    const struct {
        const char* name;
        std::string text;
        JsonLimits limits;
        Refusal refusal;
        std::string reason;
        std::size_t offset;
    } cases[] = {
        {"arrays at the limit", nested(MAX_JSON_DEPTH, "[", "]"), {}, Refusal::None, "", 0},
        {"one array more", nested(MAX_JSON_DEPTH + 1, "[", "]"), {}, Refusal::TooDeep, "Nesting deeper than 256 levels.",
         256},
        {"objects one deeper", nested(MAX_JSON_DEPTH + 1, "{\"a\":", "}"), {}, Refusal::TooDeep,
         "Nesting deeper than 256 levels.", 256 * 5},
        {"a million open arrays", std::string(1000000, '['), {}, Refusal::TooDeep, "Nesting deeper than 256 levels.", 256},
        {"a lower depth limit", nested(4, "[", "]"), {1024, 3}, Refusal::TooDeep, "Nesting deeper than 3 levels.", 3},
        {"text at the size limit", "[1, 2]", {6, MAX_JSON_DEPTH}, Refusal::None, "", 0},
        {"text over the size limit", "[1, 22]", {6, MAX_JSON_DEPTH}, Refusal::TooLarge,
         "The text is larger than 6 bytes.", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document doc;
        doc.SetInt(7);
        const JsonParseResult r = parse_json_document(doc, c.text, JsonSpecials::Refused, c.limits);
        EXPECT_EQ(r.refusal(), c.refusal);
        EXPECT_EQ(r.reason(), c.reason);
        if (c.refusal == Refusal::None) {
            EXPECT_FALSE(r.IsError());
            continue;
        }
        // Both refusals share this RapidJSON code, so only refusal() and reason() tell depth from
        // size.
        EXPECT_EQ(r.Code(), rapidjson::kParseErrorTermination);
        EXPECT_EQ(r.Offset(), c.offset);
        EXPECT_TRUE(doc.IsInt() && doc.GetInt() == 7);
    }
    // A syntax error keeps RapidJSON's own sentence.
    rapidjson::Document doc;
    EXPECT_EQ(parse_json_document(doc, "[1,]").reason(), "Invalid value.");
}

// A \u escape of a surrogate that has no partner names no character: it
// reads as U+FFFD, in values and keys alike, so every string read is UTF-8
// and what is written from it reads back the same. Pairs and escaped
// backslashes stay as they are, and offsets of later errors are unchanged.
TEST(JsonConvert, UnpairedSurrogateEscapesReadAsTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string text;
        std::string value;
    } cases[] = {
        {R"("\udc00")", fffd},
        {R"("a\ud800b")", "a" + fffd + "b"},
        {R"("\ud800")", fffd},
        {R"("\uD800\u0041")", fffd + "A"},
        {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
        {R"("\udc00\ud800")", fffd + fffd},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\\udc00")", "\\udc00"},
        {R"("\\\udc00")", "\\" + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const JsonValue v = parse_json(c.text);
        ASSERT_EQ(v.kind(), JsonValue::Kind::String);
        EXPECT_EQ(v.as_string(), c.value);
        EXPECT_EQ(parse_json(to_json_text(v)).as_string(), c.value);
    }
    const JsonValue keyed = parse_json(R"({"\udc00": 1})");
    EXPECT_EQ(keyed.as_object().keys(), std::vector<std::string>{fffd});

    rapidjson::Document doc;
    const JsonParseResult r = parse_json_document(doc, R"(["\udc00", 1,])");
    EXPECT_EQ(r.Code(), rapidjson::kParseErrorValueInvalid);
    // The offset of the closing bracket in the text as given. Counting the three replacement bytes
    // in place of the six-byte escape would give 10.
    EXPECT_EQ(r.Offset(), 13u);
}

TEST(JsonConvert, MalformedOrTooDeepTextIsRefused) {
    // The byte FF can't occur in UTF-8, and 300 levels exceed the default depth of 256, although
    // the brackets match.
    const std::vector<std::string> bad{"", "{", "[1,]", "{\"a\" 1}", "nul", "\"\xff\"",
                                       std::string(300, '[') + std::string(300, ']')};
    for (const auto& text : bad) EXPECT_THROW(parse_json(text), ValueError) << text.substr(0, 20);
    // Deep nesting is refused without exhausting the stack.
    EXPECT_THROW(parse_json(std::string(200000, '[') + std::string(200000, ']')), ValueError);
    // 200 levels stay below the limit, so the refusals above come from depth and not from nesting
    // as such.
    EXPECT_NO_THROW(parse_json(std::string(200, '[') + std::string(200, ']')));
}

}  // namespace
