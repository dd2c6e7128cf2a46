// The program's own number texts: printf's conversions, whole at any
// magnitude and the same under a decimal-comma locale; digit grouping; and
// a number written to fit a width with fewer significant digits, never cut.
#include "shared/text/number_fit.h"
#include "shared/text/number_format.h"
#include "shared/text/number_text.h"
#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace kelvara;

namespace {

struct ConversionCase {
    char conversion;  // 'f', 'e', 'g' or 's' (shortest)
    double value;
    int precision;
    std::string text;
};

const std::vector<ConversionCase>& conversion_cases() {
    static const std::vector<ConversionCase> cases{
        {'f', 0.5, 6, "0.500000"},
        {'f', -2.675, 2, "-2.67"},  // the binary value lies below the tie
        {'f', 0.125, 2, "0.12"},    // an exact tie rounds to even
        {'f', 1234.5, 0, "1234"},
        {'f', 0.728, 12, "0.728000000000"},
        {'f', 1e22, 1, "10000000000000000000000.0"},
        {'f', -0.0, 1, "-0.0"},
        {'e', 1.5e-7, 6, "1.500000e-07"},
        {'e', 12345.678, 3, "1.235e+04"},
        {'e', 1e300, 0, "1e+300"},
        {'g', 0.1, 17, "0.10000000000000001"},
        {'g', 0.1f, 9, "0.100000001"},
        {'g', 100.0, 17, "100"},
        {'g', 1e20, 17, "1e+20"},
        {'g', 1234.5, 3, "1.23e+03"},
        {'g', 0.000123456, 3, "0.000123"},
        {'g', 2.5, 0, "2"},  // no digits asked is one digit
        {'s', 0.1, 0, "0.1"},
        {'s', 1e20, 0, "1e+20"},
        {'s', 5e-324, 0, "5e-324"},
        {'f', std::numeric_limits<double>::quiet_NaN(), 3, "nan"},
        {'e', -std::numeric_limits<double>::infinity(), 3, "-inf"},
    };
    return cases;
}

std::string convert(const ConversionCase& c) {
    switch (c.conversion) {
        case 'f': return fixed_text(c.value, c.precision);
        case 'e': return exponential_text(c.value, c.precision);
        case 'g': return general_text(c.value, c.precision);
        default: return shortest_text(c.value);
    }
}

void check_conversions() {
    for (const auto& c : conversion_cases())
        EXPECT_EQ(convert(c), c.text) << c.conversion << " " << c.value << " " << c.precision;
    // The largest magnitude in plain digits: 309 of them, a point and the decimals.
    const std::string huge = fixed_text(std::numeric_limits<double>::max(), 15);
    EXPECT_EQ(huge.size(), 309u + 1 + 15);
    EXPECT_TRUE(huge.starts_with("179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368")) << huge;
    std::string appended = "x=";
    append_fixed(appended, 1.25, 1);
    append_exponential(appended, 1.25, 1);
    append_general(appended, 1.25, 2);
    EXPECT_EQ(appended, "x=1.21.2e+001.2");
}

TEST(NumberText, WritesWhatPrintfWritesInTheCLocaleAtAnyMagnitude) { check_conversions(); }

TEST(NumberText, TheSameUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    ASSERT_TRUE(comma.active()) << comma.problem();
    check_conversions();
    EXPECT_EQ(group_thousands(fixed_text(1234.5, 1)), "1,234.5");
}

TEST(NumberText, GroupsThousandsOfPlainNumbersOnly) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"0", "0"},           {"999", "999"},           {"1000", "1,000"},
        {"-1234567.25", "-1,234,567.25"}, {"123456.0", "123,456.0"}, {"1.5e+06", "1.5e+06"},
        {"nan", "nan"},       {"-inf", "-inf"},         {"", ""},
        {".5", ".5"},         {"+12345", "+12,345"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(group_thousands(in), out) << "'" << in << "'";
}

// Fits within a number of characters, as a column of fixed-width digits would.
std::string fitted(double value, std::size_t width, const NumberFormat& format = {"auto", 6}) {
    return format_number_to_fit(value, [width](std::string_view text) { return text.size() <= width; }, format);
}

TEST(FormatNumberToFit, KeepsTheExponentAndDropsDigitsRoundingCorrectly) {
    struct Case {
        double value;
        std::size_t width;
        std::string text;
    };
    const std::vector<Case> cases{
        {4.733796e-18, 12, "4.733796e-18"},  // fits as the format writes it
        {4.733796e-18, 8, "4.73e-18"},
        {4.733796e-18, 5, "5e-18"},
        {1.3877787807814457e-17, 9, "1.388e-17"},
        {-1.3877787807814457e-17, 9, "-1.39e-17"},
        {123456.123456, 9, "123456.12"},
        {123456.123456, 6, "123456"},
        {123456.7, 5, "1e+05"},         // no plain form this short: the exponent
        {0.000123456, 8, "0.000123"},
        {2.675, 3, "2.7"},
        {8009831.0, 7, "8009831"},      // a whole number fits exactly
        {8009831.0, 4, "8e+06"},        // nothing fits: the shortest form
        {std::nan(""), 1, "nan"},
        {-std::numeric_limits<double>::infinity(), 2, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(fitted(c.value, c.width), c.text) << c.value << " in " << c.width;
    // The user's format decides while the text fits.
    EXPECT_EQ(fitted(0.5, 12, {"fixed", 6}), "0.500000");
    EXPECT_EQ(fitted(0.123456789, 4, {"fixed", 6}), "0.12");
}

}  // namespace
