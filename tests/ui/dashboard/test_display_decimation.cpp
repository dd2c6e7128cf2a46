/*
 * Checks how a long series is thinned to peaks per bucket and how numbers and times are turned
 * into axis text. One decimator is led through a chain of shifted windows, and its count of
 * measured buckets shows what it reused from the call before, so those calls depend on their
 * order. The number and elapsed-time tables sit in plain functions so that they can run again
 * under a decimal-comma locale.
 */
#include "ui/dashboard/widgets/common/display_decimation.h"
#include "ui/dashboard/widgets/common/time_format.h"
#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kelvara::ui {
namespace {

TEST(DisplayDecimation, BucketWidthIsAPowerOfTwo) {
    // The width doubles until the buckets fit the limit: 2001 samples make more than 1000 buckets
    // of 2, so the width is 4. An empty range still gets 1.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {1000, 1}, {1001, 2}, {2000, 2}, {2001, 4}, {4001, 8}, {100000, 128}, {0, 1},
    };
    for (auto [n, step] : cases) EXPECT_EQ(decimation_step(n, 1000), step) << n;
}

TEST(DisplayDecimation, DecimatorMeasuresOnlyNewBuckets) {
    std::vector<double> values(20000);
    // 7919 shares no factor with 1000, so values repeat only after 1000 samples. No bucket is
    // flat, and each yields two indexes, a low and a high.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>((i * 7919) % 1000);
    PeakDecimator d;
    const auto first = d.indices(values, 0, 6400, 64);
    EXPECT_EQ(d.measured_buckets(), 100);
    EXPECT_EQ(first.size(), 200u);

    // The window now holds 99 buckets. The 98 shared with the first call give 196 indexes, found
    // there after the 4 of the two dropped buckets.
    const auto scrolled = d.indices(values, 128, 6464, 64);
    EXPECT_EQ(d.measured_buckets(), 1);  // one new bucket; two dropped
    EXPECT_EQ(scrolled.size(), 198u);
    EXPECT_EQ(std::vector<std::int64_t>(scrolled.begin(), scrolled.begin() + 196),
              std::vector<std::int64_t>(first.begin() + 4, first.end()));

    PeakDecimator fresh;
    EXPECT_EQ(fresh.indices(values, 128, 6464, 64), scrolled);  // same as measuring afresh

    d.indices(values, 12800, 19200, 64);  // no overlap
    EXPECT_EQ(d.measured_buckets(), 100);
    d.indices(values, 12800, 19200, 128);  // another width
    EXPECT_EQ(d.measured_buckets(), 50);
    // Window and width are unchanged, but the new last argument makes the earlier measurements
    // void.
    d.indices(values, 12800, 19200, 128, 1);  // the buffer compacted
    EXPECT_EQ(d.measured_buckets(), 50);
    d.indices(values, 12800, 19200, 128, 1);
    EXPECT_EQ(d.measured_buckets(), 0);
    const auto cut = d.indices(values, 12800, 19072, 128, 1);  // end moved left
    EXPECT_EQ(d.measured_buckets(), 0);
    EXPECT_EQ(cut.size(), 98u);
}

void check_sig3() {
    // Rounding can carry, as in 999.5 to 1000, and small values never switch to an exponent.
    const std::pair<double, const char*> cases[] = {
        {0.00123456, "0.00123"}, {1234.5, "1230"}, {999.5, "1000"}, {0.5, "0.5"},
        {12.0, "12"},            {2.5e-7, "0.00000025"}, {0.0, "0"}, {-0.0456789, "-0.0457"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(sig3(v), text) << v;
}

TEST(TimeFormats, ThreeSignificantDigits) { check_sig3(); }

TEST(TimeFormats, TickDecimals) {
    // Decimals follow the size of the step, not its digits: 0.25 gets one. They stop at 6, and a
    // step of zero or less gets none.
    const std::pair<double, int> cases[] = {{0.5, 1}, {0.25, 1}, {0.1, 1}, {0.05, 2}, {0.01, 2},
                                            {0.002, 3}, {1e-9, 6}, {1, 0}, {0, 0}, {-1, 0}};
    for (auto [s, d] : cases) EXPECT_EQ(tick_decimals(s), d) << s;
}

void check_elapsed() {
    struct Case {
        double seconds;
        int decimals;
        const char* text;
    };
    // 59.96 rounds to 60.0 at one decimal and must carry into the minutes. Hours run past 24
    // without turning into days.
    const Case cases[] = {
        {3661.5, 1, "1:01:01.5"}, {-75, 0, "-0:01:15"}, {5.25, 3, "0:00:05.250"},
        {36000, 0, "10:00:00"},   {59.96, 1, "0:01:00.0"}, {0, 0, "0:00:00"}, {360000, 0, "100:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_hms(c.seconds, c.decimals), c.text) << c.seconds;
}

TEST(TimeFormats, ElapsedTime) { check_elapsed(); }

TEST(TimeFormats, TheSameUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    // Without an active comma locale the checks below would pass and prove nothing.
    ASSERT_TRUE(comma.active()) << comma.problem();
    check_sig3();
    check_elapsed();
    EXPECT_EQ(sig3(0.728), "0.728");
    // The wall-clock fraction (time zone aside: only the digits after the point).
    EXPECT_TRUE(format_absolute(1782907387.25, 2).ends_with(":07.25")) << format_absolute(1782907387.25, 2);
}

TEST(TimeFormats, WallClockTimeInAPinnedZone) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv.
    const std::string old = saved ? saved : "";
    ::setenv("TZ", "Europe/Prague", 1);
    ::tzset();
    // 2026-07-01 14:03:07.25 local (UTC+2).
    const double at = 1782907387.25;
    EXPECT_EQ(format_absolute(at, 2), "14:03:07.25");
    EXPECT_EQ(format_absolute(at, 2, true), "07.25");
    EXPECT_EQ(format_absolute(at, 0), "14:03:07");
    // The seconds come to 59.9996, which three decimals round up to the next minute.
    EXPECT_EQ(format_absolute(at + 52.7496, 3), "14:04:00.000");
    // An unset TZ differs from an empty one, so it is removed again, not set to "".
    if (saved) {
        ::setenv("TZ", old.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(TimeFormats, SiUnitScaleNeverFinerThanMilli) {
    struct Case {
        double span;
        double scale;
        const char* prefix;
    };
    const Case cases[] = {{0.5, 1000, "m"}, {0.00005, 1000, "m"}, {45, 1, ""}, {3600, 0.001, "k"}, {0, 1, ""}, {1e30, 1e-27, "e27"}};
    for (const auto& c : cases) {
        const auto [scale, prefix] = si_time_scale(c.span);
        EXPECT_DOUBLE_EQ(scale, c.scale) << c.span;
        EXPECT_EQ(prefix, c.prefix) << c.span;
    }
}

}  // namespace
}  // namespace kelvara::ui
