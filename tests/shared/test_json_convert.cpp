#include "shared/errors.h"
#include "shared/json_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace kelvara;

namespace {

TEST(JsonConvert, RoundTripKeepsKindsOrderAndNonFiniteNumbers) {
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
    EXPECT_EQ(v.as_object().keys(), (std::vector<std::string>{"gain", "expr", "cutoff_hz"}));
    EXPECT_TRUE(v.as_object().find("gain")->is_int());
    EXPECT_EQ(v.as_object().find("cutoff_hz")->as_double(), 1.5);
    EXPECT_TRUE(std::isnan(parse_json("NaN").as_double()));
    const JsonValue huge = parse_json("18446744073709551615");  // beyond int64: a number
    EXPECT_EQ(huge.kind(), JsonValue::Kind::Double);
    EXPECT_EQ(huge.as_double(), 18446744073709551615.0);
}

TEST(JsonConvert, MalformedOrTooDeepTextIsRefused) {
    const std::vector<std::string> bad{"", "{", "[1,]", "{\"a\" 1}", "nul", "\"\xff\"",
                                       std::string(300, '[') + std::string(300, ']')};
    for (const auto& text : bad) EXPECT_THROW(parse_json(text), ValueError) << text.substr(0, 20);
    // Deep nesting is refused without exhausting the stack.
    EXPECT_THROW(parse_json(std::string(200000, '[') + std::string(200000, ']')), ValueError);
    EXPECT_NO_THROW(parse_json(std::string(200, '[') + std::string(200, ']')));
}

}  // namespace
