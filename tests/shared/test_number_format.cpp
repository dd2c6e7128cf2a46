/*
 * Checks how numbers and numeric texts become display text under a mode and a decimal count, and
 * how the process-wide format is set, normalised and read by several threads. The tables of
 * fractions, texts and golden rows sit behind check functions, so the same expectations run in the
 * ordinary locale and again under a decimal-comma one. Calls without a format argument use the
 * process-wide format, so the tests that change it hold a FormatGuard.
 */
#include "shared/text/number_format.h"
#include "shared/text/int_text.h"
#include "support/comma_locale.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kelvara;

namespace {

// Restores the process-wide format after a test that changes it.
struct FormatGuard {
    // Read when the guard is constructed, so the guard must be declared before the first
    // set_number_format. The destructor also runs when an ASSERT leaves the test early.
    NumberFormat saved = number_format();
    ~FormatGuard() { set_number_format(saved); }
};

const NumberFormat kAuto6{"auto", 6};

TEST(FormatNumber, WholeNumbersAreExactDigits) {
    // 9007199254740992 is 2^53, up to which a double holds every whole number exactly; the next
    // one it can hold is 9007199254740994. Negative zero must lose its sign.
    const std::vector<std::pair<double, std::string>> cases{
        {8009831.0, "8009831"},
        {9007199254740992.0, "9007199254740992"},
        {-9007199254740992.0, "-9007199254740992"},
        {9007199254740994.0, "9007199254740994"},  // above the limit: plain form, trimmed
        {1e20, "1e+20"},
        {-0.0, "0"},
        {0.0, "0"},
        {7.0, "7"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(format_number(v, kAuto6), text) << v;
    // Mode and decimals do not touch whole numbers: 7.0 with three decimals is "7", not "7.000".
    for (const char* mode : {"fixed", "scientific"}) {
        EXPECT_EQ(format_number(7.0, NumberFormat{mode, 3}), "7") << mode;
        EXPECT_EQ(format_number(-0.0, NumberFormat{mode, 3}), "0") << mode;
    }
}

TEST(FormatNumber, IntegerTypesGiveAllDigitsBooleansOneOrZero) {
    // Must not pass through a double, whose 53-bit precision would round this value up to
    // 18446744073709551616.
    EXPECT_EQ(format_number(std::uint64_t{18446744073709551615u}), "18446744073709551615");
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal
    // before the minus applies.
    EXPECT_EQ(format_number(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
    EXPECT_EQ(format_number(8009831), "8009831");
    EXPECT_EQ(format_number(std::uint8_t{255}), "255");
    EXPECT_EQ(format_number(std::int16_t{-3}, NumberFormat{"scientific", 2}), "-3");
    EXPECT_EQ(format_number(true), "1");
    EXPECT_EQ(format_number(false), "0");
}

TEST(FormatNumber, NonFiniteValues) {
    EXPECT_EQ(format_number(std::numeric_limits<double>::quiet_NaN(), kAuto6), "nan");
    EXPECT_EQ(format_number(std::numeric_limits<double>::infinity(), kAuto6), "inf");
    EXPECT_EQ(format_number(-std::numeric_limits<double>::infinity(), NumberFormat{"fixed", 2}), "-inf");
}

struct FractionCase {
    double value;
    NumberFormat format;
    std::string text;
};

// A fraction that its decimals would round to zero switches to exponent form: at six decimals
// 1.5e-6 still shows as 0.000002, but 4e-7 would read 0.000000 and becomes 4e-07. Auto drops
// trailing zeros where fixed keeps them, so 1e-7 is 1e-07 in one and 1.000000e-07 in the other.
// Fixed also turns to the exponent for the huge 2.5e16 and 1e300.
const std::vector<FractionCase>& fraction_cases() {
    static const std::vector<FractionCase> cases{
        {0.1, kAuto6, "0.1"},
        {123.456789, kAuto6, "123.456789"},
        {-2.5, kAuto6, "-2.5"},
        {1e-7, kAuto6, "1e-07"},
        {-4e-7, kAuto6, "-4e-07"},
        {1.5e-6, kAuto6, "0.000002"},
        {4e-7, kAuto6, "4e-07"},
        {0.1, {"fixed", 6}, "0.100000"},
        {1e-7, {"fixed", 6}, "1.000000e-07"},
        {2.5e16, {"fixed", 6}, "2.500000e+16"},
        {0.1, {"scientific", 3}, "1.000e-01"},
        {12345.678, {"scientific", 3}, "1.235e+04"},
        {1234.25, {"auto", 0}, "1234"},
        {0.4, {"auto", 0}, "4e-01"},
        {0.125, {"auto", 2}, "0.12"},     // exact binary tie rounds to even
        {2.675, {"auto", 2}, "2.67"},     // binary value lies below the tie
        {0.5, {"fixed", 0}, "5e-01"},     // "0" reads as zero
        {1.5, {"fixed", 0}, "2"},
        {-0.0000004, {"fixed", 6}, "-4.000000e-07"},  // "-0.000000" reads as zero too
        {5e-324, kAuto6, "4.940656e-324"},
        {0.12345678901234567, {"engineering", 40}, "0.123456789012346"},  // normalised to auto 15
        {1e300, {"fixed", 15}, "1.000000000000000e+300"},
        {-123456789012345.67, {"fixed", 15}, "-123456789012345.671875000000000"},
    };
    return cases;
}

void check_fractions() {
    for (const auto& c : fraction_cases()) {
        EXPECT_EQ(format_number(c.value, c.format), c.text) << c.value << " " << c.format.mode << c.format.decimals;
    }
}

TEST(FormatNumber, FractionalValuesFollowTheFormat) { check_fractions(); }

// Only text that is a number as a whole is reformatted. Underscores count only singly between
// digits, so "1_000.5" is read but "1__0" and "_1" come back unchanged, as do hex, "nan(1)" and a
// decimal comma. "1e400" overflows to inf, and "-1e-400" underflows to a zero shown without its
// sign.
const std::vector<std::pair<std::string, std::string>>& text_cases() {
    static const std::vector<std::pair<std::string, std::string>> cases{
        {"3.25", "3.25"}, {" 3.25 ", "3.25"}, {"n/a", "n/a"},  {"", ""},        {"3", "3"},
        {"1e-7", "1e-07"}, {"-inf", "-inf"}, {"NaN", "nan"},   {"1_000.5", "1000.5"},
        {"0x10", "0x10"},  {"1__0", "1__0"}, {"_1", "_1"},     {"1e", "1e"},    {".", "."},
        {"nan(1)", "nan(1)"}, {"1.5x", "1.5x"}, {"+.5", "0.5"}, {"0.5", "0.5"}, {"0,5", "0,5"},
        {"1e400", "inf"},     {"-1e-400", "0"},
    };
    return cases;
}

void check_texts() {
    for (const auto& [text, shown] : text_cases()) EXPECT_EQ(format_number(text, kAuto6), shown) << "'" << text << "'";
}

TEST(FormatNumber, TextIsFormattedAsItsNumberOrReturnedUnchanged) {
    check_texts();
    EXPECT_EQ(format_number("n/a"), "n/a");  // a literal is text, never a boolean
}

TEST(NumberFormatSetting, NormalisesAndReplacesTheCurrentFormat) {
    FormatGuard guard;
    set_number_format("engineering", 40);
    // An unknown mode becomes auto and decimals are held to 0..15, so 40 gives 15 and -3 below
    // gives 0.
    EXPECT_EQ(number_format(), (NumberFormat{"auto", 15}));
    set_number_format("fixed", -3);
    EXPECT_EQ(number_format(), (NumberFormat{"fixed", 0}));
    set_number_format("scientific");
    // The 6 is the default for omitted decimals; it is not carried over from the previous format,
    // which had 0.
    EXPECT_EQ(number_format(), (NumberFormat{"scientific", 6}));
    EXPECT_EQ(format_number(0.1), "1.000000e-01");
    set_number_format(NumberFormat{"fixed", 2});
    EXPECT_EQ(format_number(0.1), "0.10");
    EXPECT_EQ(format_number("0.1"), "0.10");
    EXPECT_EQ(NumberFormat{}.normalized(), (NumberFormat{"auto", 6}));
}

TEST(NumberFormatSetting, LooseDecimalsFromStoredValues) {
    // Values that give no usable number fall back to 6, while numbers out of range go to the
    // nearest end of 0..15: 99 gives 15 and "-2" gives 0. 1e300 must be limited before it becomes
    // an int, as that conversion is undefined for a double out of range.
    const std::vector<std::pair<QVariant, int>> cases{
        {QVariant(3), 3},
        {QVariant(3.9), 3},                        // a fractional count loses its fraction
        {QVariant(QStringLiteral("4")), 4},
        {QVariant(QStringLiteral(" 12 ")), 12},
        {QVariant(QStringLiteral("4.5")), 6},      // not an integer text
        {QVariant(QStringLiteral("many")), 6},
        {QVariant(), 6},
        {QVariant(std::nan("")), 6},
        {QVariant(99), 15},
        {QVariant(QStringLiteral("-2")), 0},
        {QVariant(1e300), 15},
    };
    for (const auto& [v, decimals] : cases) {
        EXPECT_EQ(make_number_format("fixed", v), (NumberFormat{"fixed", decimals})) << v.toString().toStdString();
    }
    EXPECT_EQ(make_number_format("weird", QVariant(2)).mode, "auto");
}

void check_golden() {
    std::ifstream in(kelvara::testing::fixtures_dir() / "number_format" / "format_golden.txt");
    ASSERT_TRUE(in) << "golden table missing";
    std::string line;
    int rows = 0, failures = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string value_text, mode, expected;
        int decimals = 0;
        // A row is four blank-separated fields: value, mode, decimals and the expected text.
        s >> value_text >> mode >> decimals >> expected;
        const double value = parse_float_text(value_text).value_or(std::nan(""));
        const std::string got = format_number(value, NumberFormat{mode, decimals});
        ++rows;
        // The count rises only on a mismatch, because && skips it otherwise. Details stop after 20
        // rows, but the total goes on to the final check.
        if (got != expected && ++failures <= 20) {
            ADD_FAILURE() << value_text << " " << mode << " " << decimals << ": got " << got << ", want " << expected;
        }
    }
    // Without this an empty table would pass with no failures.
    EXPECT_GT(rows, 0);
    EXPECT_EQ(failures, 0);
}

TEST(FormatNumberGolden, MatchesPythonsFormattingInEveryMode) { check_golden(); }

// A desktop set to a decimal-comma language changes nothing: the texts are
// the program's own, and "0.5" typed or stored still reads as one half.
TEST(FormatNumber, TextsAreTheSameUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    // Stops here if the locale could not be set, since the checks would then only repeat the
    // ordinary run.
    ASSERT_TRUE(comma.active()) << comma.problem();
    check_fractions();
    check_texts();
    check_golden();
}

TEST(NumberFormatSetting, ReadersSeeAWholeFormatWhileItIsReplaced) {
    FormatGuard guard;
    const NumberFormat a{"fixed", 2}, b{"scientific", 9};
    const std::string text_a = format_number(0.1, a), text_b = format_number(0.1, b);
    // Set before the readers start; otherwise they could read the earlier format and count it as
    // torn.
    set_number_format(a);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const NumberFormat f = number_format();
                // A mixture, such as "fixed" with 9 decimals, equals neither a nor b.
                if (!(f == a || f == b)) torn.fetch_add(1);
                // This reads the setting afresh and may see a later format than f, so either text
                // is accepted.
                const std::string t = format_number(0.1);
                if (t != text_a && t != text_b) torn.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 20000; ++i) set_number_format(i % 2 ? a : b);
    stop = true;
    // The readers must have ended before the count is read and before the guard restores the saved
    // format.
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
