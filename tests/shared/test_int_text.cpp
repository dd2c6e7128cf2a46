/*
 * Holds the integer and floating-point readers to tables of spellings, where an empty optional
 * stands for refused text. An integer outside 64 bits is refused, whereas a float outside its
 * range becomes an infinity or a zero. The second test uses texts of hundreds of digits whose
 * exponents pull the other way, so neither part alone decides the result.
 */
#include "shared/text/int_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace kelvara;

namespace {

TEST(IntText, ReadsWhatIntAndFloatRead) {
    // Blanks around the number are skipped and an underscore may only stand between two digits.
    // 9223372036854775808 is one more than the largest 64-bit value, so it is refused, not
    // clamped.
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } ints[] = {
        {"0", 0}, {" -42 ", -42}, {"+7", 7}, {"1_000_000", 1000000}, {"007", 7},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"", std::nullopt}, {"-", std::nullopt}, {"1.0", std::nullopt}, {"0x10", std::nullopt},
        {"_1", std::nullopt}, {"1_", std::nullopt}, {"1__0", std::nullopt}, {"1 2", std::nullopt},
    };
    for (const auto& c : ints) EXPECT_EQ(parse_int_text(c.text), c.value) << c.text;

    // The whole text must be a number: "1e" is refused, not read as 1.
    const struct {
        const char* text;
        std::optional<double> value;
    } floats[] = {
        {"2.5", 2.5}, {" -1e-3 ", -1e-3}, {"+.5", 0.5}, {"1_000.5", 1000.5}, {"7", 7.0}, {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL}, {"1e-400", 0.0}, {"inf", HUGE_VAL}, {"-Infinity", -HUGE_VAL},
        {"0x1p3", std::nullopt}, {"1,5", std::nullopt}, {"", std::nullopt}, {"+-1", std::nullopt},
        {"nan(1)", std::nullopt}, {"1e", std::nullopt}, {"junk", std::nullopt},
    };
    for (const auto& c : floats) EXPECT_EQ(parse_float_text(c.text), c.value) << c.text;
    // NaN differs from itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(*parse_float_text("NaN")));
}

// A value beyond the range of a double reads as zero when it is tiny and as
// an infinity when it is huge, whichever way it is spelt.
TEST(IntText, OutOfRangeIsDecidedByTheValue) {
    // A 1 after these 330 zeros is 1e-331, too small for a double; with e300 it is 1e-31 and with
    // e700 it is 1e369, too large. Likewise 1 followed by 400 zeros overflows, but with e-800 it
    // is 1e-400 and reads as zero.
    const std::string zeros(330, '0');
    const std::string many(400, '0');
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"0." + zeros + "1", 0.0},
        {"-0." + zeros + "1", -0.0},
        {"0." + zeros + "1e2", 0.0},
        {"0." + zeros + "1e-5", 0.0},
        {"0." + zeros + "1e300", 1e-31},  // in range: read as written
        {"0." + zeros + "1e700", HUGE_VAL},
        {"1" + many, HUGE_VAL},
        {"-1" + many + ".5", -HUGE_VAL},
        {"1" + many + "e-10", HUGE_VAL},
        {"1" + many + "e-800", 0.0},
        {"1e-99999999999999999999999", 0.0},
        {"1e+99999999999999999999999", HUGE_VAL},
        {"0.0e99999999999999999999999", 0.0},
        {"1e400", HUGE_VAL},
        {"4e-330", 0.0},
    };
    for (const auto& c : cases) {
        const auto v = parse_float_text(c.text);
        ASSERT_TRUE(v.has_value()) << c.text.substr(0, 40);
        EXPECT_EQ(*v, c.value) << c.text.substr(0, 40);
        // -0.0 equals 0.0, so the sign needs its own check.
        EXPECT_EQ(std::signbit(*v), std::signbit(c.value)) << c.text.substr(0, 40);
    }
}

}  // namespace
