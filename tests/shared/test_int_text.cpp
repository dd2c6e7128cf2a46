#include "shared/int_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace kelvara;

namespace {

TEST(IntText, ReadsWhatIntAndFloatRead) {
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
    EXPECT_TRUE(std::isnan(*parse_float_text("NaN")));
}

}  // namespace
