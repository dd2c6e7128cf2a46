// The readers of typed numbers: a constant's value, an address and a value
// alias's integer, with their refusals, and texts built to overflow naive
// accumulation.
#include "core/variables/literal_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelvara {
namespace {

struct ConstantCase {
    std::string text;
    double expected;
};

TEST(ParseConstant, ReadsBasedIntegersDecimalsAndSpecialValues) {
    // A sign may stand before a prefix, prefixes work in either case, and a single underscore may
    // follow the prefix or separate digits. Leading zeros do not mean octal: "007" is 7, and octal
    // needs "0o".
    const ConstantCase cases[] = {
        {"0x2000", 8192.0},  {"0X2000", 8192.0},  {"0o17", 15.0},      {"0b101", 5.0},     {"-0x10", -16.0},
        {"+0b101", 5.0},     {"1_000", 1000.0},   {"1 000", 1000.0},   {" 3.3 ", 3.3},     {"2.5e-7", 2.5e-7},
        {"1e9", 1e9},        {"-1e-6", -1e-6},    {".5", 0.5},         {"007", 7.0},       {"0x_ff", 255.0},
        {"0xF_F", 255.0},    {"1E3", 1000.0},     {"1e+3", 1000.0},    {"1_0.2_5", 10.25}, {"1e4_0", 1e40},
        // A decimal beyond the double range reads as an infinity, a tiny one as zero.
        {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL}, {"1e-400", 0.0},
        {"inf", HUGE_VAL},   {"-Infinity", -HUGE_VAL}, {"+INF", HUGE_VAL},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_constant(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error;
        EXPECT_EQ(*parsed.value, c.expected) << c.text;
    }
    // NaN is unequal even to itself, so it cannot go through the EXPECT_EQ of the table.
    const auto nan = parse_constant("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan.value));
}

TEST(ParseConstant, RefusesWhatIsNotANumber) {
    // Two underscores in a row, or one at either end, are refused, and so is a sign after the
    // prefix. "nan(1)" and "0x1p3" are forms that strtod accepts, so handing the text straight to
    // it would let them through.
    const std::string refused[] = {
        "0x", "0b2", "0o8", "1e", "abc", "--1", "+-1", "1__000", "_1", "1_", "0x__1", "0x1_", "1.2.3",
        "x1", "pi", "nan(1)", "0x1p3", "1,5", "3.3V", "0x-1", "--0x1",
    };
    for (const auto& text : refused) {
        const auto parsed = parse_constant(text);
        EXPECT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error, NOT_A_NUMBER_TEXT) << text;
    }
    for (const char* blank : {"", "   ", "\t"}) EXPECT_EQ(parse_constant(blank).error, EMPTY_VALUE_TEXT);
}

TEST(ParseConstant, BasedIntegersRoundToTheNearestDoubleWithoutOverflow) {
    // 2^53 + 1 lies between two doubles: half to even gives 2^53; 2^53 + 3 rounds up.
    EXPECT_EQ(*parse_constant("0x20000000000001").value, 9007199254740992.0);
    // Doubles are 2 apart from 2^53 on, so this is a tie as well, between 2^53 + 2 and 2^53 + 4.
    // The even mantissa belongs to the latter.
    EXPECT_EQ(*parse_constant("0x20000000000003").value, 9007199254740996.0);
    // 2^64 - 1 needs 64 bits of mantissa and a double has 53, so the nearest double is 2^64.
    EXPECT_EQ(*parse_constant("0xFFFFFFFFFFFFFFFF").value, 18446744073709551616.0);
    // 16^255 = 2^1020 is a double; 256 hexadecimal digits of F round past the largest one.
    const std::string top = "0x1" + std::string(255, '0');
    EXPECT_EQ(*parse_constant(top).value, std::ldexp(1.0, 1020));
    // The value is 2^1024 - 1, which would round to 2^1024. A based integer beyond the range is
    // refused, whereas the decimal "1e400" reads as infinity.
    EXPECT_FALSE(parse_constant("0x" + std::string(256, 'F')));
}

TEST(ParseConstant, HugeBasedIntegersAreRefusedAndLeadingZerosCostNothing) {
    // The largest double written out in hexadecimal reads back exactly.
    const std::string largest = "0x" + std::string(13, 'F') + "8" + std::string(242, '0');
    // Thirteen F digits and the top bit of the 8 make 53 one bits, a full mantissa. The 971 zero
    // bits after them bring the total to 1024 bits, the most a finite double reaches.
    EXPECT_EQ(*parse_constant(largest).value, std::numeric_limits<double>::max());
    // One more hexadecimal digit of magnitude than any double can hold.
    EXPECT_FALSE(parse_constant("0x1" + std::string(256, '0')));
    EXPECT_FALSE(parse_constant("-0x" + std::string(300, 'F')));
    // The limit goes by magnitude, not by digit count in one base: this is 2^100000.
    EXPECT_FALSE(parse_constant("0b1" + std::string(100000, '0')));
    // A million leading zeros change nothing.
    EXPECT_EQ(*parse_constant("0x" + std::string(1000000, '0') + "10").value, 16.0);
    // Decimal text follows the other rule even at this length and becomes infinity.
    EXPECT_EQ(*parse_constant(std::string(100000, '9')).value, HUGE_VAL);
}

struct AddressCase {
    std::string text;
    std::uint64_t expected;
};

TEST(ParseAddress, ReadsPrefixedAndDecimalAddresses) {
    // Without a prefix the digits are decimal: "20000000" is twenty million, not 0x20000000. "-0"
    // counts as zero and not as negative, and many leading zeros are fine because the value is
    // limited, not the length.
    const AddressCase cases[] = {
        {"0x20000100", 0x20000100}, {"20000000", 20000000}, {"0", 0},        {"00", 0},
        {"-0", 0},                  {"0x 2000 0100", 0x20000100}, {"0b1_0", 2}, {"0o777", 511},
        {"0x_1", 1},                {"+16", 16},          {"0xFFFFFFFF", 0xFFFFFFFF}, {"4294967295", 4294967295u},
        {"0x0000000000000000000000001", 1},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_address(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error;
        EXPECT_EQ(*parsed.value, c.expected) << c.text;
    }
}

TEST(ParseAddress, RefusesWithTheReason) {
    // The form is checked before the sign and the range: "--4" is no address at all, while "-4" is
    // a negative one. "010" is refused here although parse_constant reads "007".
    // 18446744073709551617 is 2^64 + 1, which would wrap to the valid address 1 in an unchecked
    // 64-bit sum.
    const std::pair<std::string, std::string_view> cases[] = {
        {"", EMPTY_ADDRESS_TEXT},
        {"  ", EMPTY_ADDRESS_TEXT},
        {"010", NOT_AN_ADDRESS_TEXT},
        {"0x", NOT_AN_ADDRESS_TEXT},
        {"1.5", NOT_AN_ADDRESS_TEXT},
        {"0xG", NOT_AN_ADDRESS_TEXT},
        {"1e3", NOT_AN_ADDRESS_TEXT},
        {"--4", NOT_AN_ADDRESS_TEXT},
        {"-4", NEGATIVE_ADDRESS_TEXT},
        {"-0x10", NEGATIVE_ADDRESS_TEXT},
        {"0x100000000", ADDRESS_TOO_HIGH_TEXT},
        {"4294967296", ADDRESS_TOO_HIGH_TEXT},
        {"0xFFFFFFFFFFFFFFFF", ADDRESS_TOO_HIGH_TEXT},
        {"18446744073709551617", ADDRESS_TOO_HIGH_TEXT},
        {"0x" + std::string(5000, 'F'), ADDRESS_TOO_HIGH_TEXT},
    };
    for (const auto& [text, reason] : cases) {
        const auto parsed = parse_address(text);
        EXPECT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error, reason) << text;
    }
}

TEST(ParseAliasValue, ReadsTheSixtyFourBitSignedRange) {
    // The magnitude of INT64_MIN is 2^63, one more than INT64_MAX, so it cannot be built as a
    // positive signed number and then negated.
    const std::pair<std::string, std::int64_t> cases[] = {
        {"0x10", 16},
        {"16", 16},
        {"0b10000", 16},
        {"0", 0},
        {"00", 0},
        {"-1", -1},
        {" +7 ", 7},
        {"0O17", 15},
        {"1_000", 1000},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-0x8000000000000000", INT64_MIN},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = parse_alias_value(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error;
        EXPECT_EQ(*parsed.value, expected) << text;
    }
    // Blank text gets the same reason as any other non-integer. A space between digits is refused,
    // unlike in the other two readers, though spaces around the number are accepted.
    for (const char* text : {"010", "", " ", "1.0", "0x", "1 0", "abc", "1__0", "--1"}) {
        EXPECT_EQ(parse_alias_value(text).error, NOT_AN_INTEGER_TEXT) << text;
    }
    // Hexadecimal text is a magnitude and not a bit pattern: 0x8000000000000000 means +2^63 and is
    // too large, while the same digits with a minus sign fit.
    const std::string too_large[] = {"9223372036854775808", "-9223372036854775809", "0x8000000000000000",
                                     "1" + std::string(400, '0')};
    for (const std::string& text : too_large) {
        EXPECT_EQ(parse_alias_value(text).error, INTEGER_TOO_LARGE_TEXT) << text;
    }
}

}  // namespace
}  // namespace kelvara
