// A value in a member's number base: round half to even, exact digits at any
// magnitude, a sign before the prefix, never "-0".
#include "shared/text/number_format.h"
#include "shared/text/value_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvara {
namespace {

// A null text means the case expects whatever format_number gives for the value.
struct Case {
    double value;
    const char* base;
    const char* text;
};

TEST(FormatValue, BasesRoundingSignsAndMagnitudes) {
    const double inf = std::numeric_limits<double>::infinity();
    // Ties go to the even neighbour: 2.5 becomes 2, 3.5 becomes 4, and -0.5 becomes 0 and loses
    // its sign. 1e20 and 2^64 do not fit in 64 bits, yet their digits must come out whole. An
    // unknown base gives a rounded decimal integer, so 2.5 in "weird" is "2".
    const Case cases[] = {
        {255, "hex", "0xff"},
        {-255, "hex", "-0xff"},
        {26.4, "hex", "0x1a"},
        {2.5, "hex", "0x2"},
        {3.5, "hex", "0x4"},
        {-2.5, "hex", "-0x2"},
        {-0.5, "hex", "0x0"},
        {0.5, "bin", "0b0"},
        {-0.0, "oct", "0o0"},
        {255, "oct", "0o377"},
        {5, "bin", "0b101"},
        {-5, "bin", "-0b101"},
        {3.0, "dec", "3"},
        {-7.0, "dec", "-7"},
        {1e20, "hex", "0x56bc75e2d63100000"},
        {18446744073709551616.0, "hex", "0x10000000000000000"},
        {9007199254740993.0, "hex", "0x20000000000000"},  // 2^53 + 1 is not a double: 2^53
        {1e300, "dec", nullptr},
        {2.5, "weird", "2"},
        {-1e20, "other", "-100000000000000000000"},
        {std::nan(""), "hex", "nan"},
        {inf, "bin", "inf"},
        {-inf, "oct", "-inf"},
        {std::nan(""), "dec", "nan"},
    };
    for (const Case& c : cases) {
        const std::string expected = c.text ? c.text : format_number(c.value);
        EXPECT_EQ(format_value(c.value, c.base), expected) << c.value << " in " << c.base;
    }
}

TEST(FormatValue, DecimalFractionsFollowTheUserNumberFormat) {
    // The number format is shared by everything that formats numbers, so it is saved here and put
    // back at the end; otherwise later tests would see two fixed decimals.
    const NumberFormat saved = number_format();
    set_number_format("fixed", 2);
    EXPECT_EQ(format_value(1.23456, "dec"), format_number(1.23456));
    EXPECT_EQ(format_value(1.23456, "dec"), "1.23");
    // Other bases ignore it.
    EXPECT_EQ(format_value(1.5, "hex"), "0x2");
    set_number_format(saved);
}

}  // namespace
}  // namespace kelvara
