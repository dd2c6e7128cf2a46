/*
 * Checks trapezoid integration of irregular series that contain gaps, repeated times and rewinds.
 * process() returns the running integral for each sample while accumulate() returns just the
 * total, and both carry the last accepted point, the total and the point count into the next call
 * until reset(). Small tables fix the rules with hand-computed results, and a fixture file
 * supplies numpy results for longer series. Further tests split a series into batches and require
 * exactly the result of one pass. integral_total() is the one-call form, which gives no value when
 * there is no interval or the sum is not finite.
 */
#include "processing/integrator.h"
#include "shared/program/errors.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace kelvara;

namespace {

// Marks a gap, both in the input series and in the expected output.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Equal element by element, NaN matching NaN, bit for bit otherwise.
::testing::AssertionResult same_series(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " vs " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        // NaN compares unequal even to itself, so matching gaps have to be recognised before the
        // plain comparison.
        const bool both_nan = std::isnan(a[i]) && std::isnan(b[i]);
        if (!both_nan && a[i] != b[i]) {
            return ::testing::AssertionFailure() << "at " << i << ": " << a[i] << " vs " << b[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// One series with its expected running output, final total and number of accepted points; gaps,
// repeated times and rewinds are not counted as points.
struct RuleCase {
    const char* what;
    std::vector<double> t, v, out;
    double total;
    std::int64_t points;
};

// A gap outputs NaN but leaves the stored point alone, so the next good sample spans it: from time
// 0, value 1 to time 2, value 3 the area is (1 + 3) / 2 * 2 = 4.
TEST(TrapezoidIntegrator, PerSampleRules) {
    // A sample whose time does not advance repeats the last output, and its value is dropped. In
    // the duplicate case 100 is ignored, so the last step is (2 + 2) / 2 * 1 = 2 and the total 3;
    // storing 100 would have added 51 instead.
    const std::vector<RuleCase> cases{
        {"constant value", {0, 1, 2}, {1, 1, 1}, {0, 1, 2}, 2, 3},
        {"value gap bridged by one trapezoid", {0, 1, 2}, {1, NaN, 3}, {0, NaN, 4}, 4, 2},
        {"time gap bridged by one trapezoid", {0, NaN, 2}, {1, 5, 3}, {0, NaN, 4}, 4, 2},
        {"infinite value is a gap", {0, 1, 2}, {1, Inf, 3}, {0, NaN, 4}, 4, 2},
        {"infinite time is a gap", {0, -Inf, 2}, {1, 1, 3}, {0, NaN, 4}, 4, 2},
        {"duplicate time contributes nothing", {0, 1, 1, 2}, {0, 2, 100, 2}, {0, 1, 1, 3}, 3, 3},
        {"rewound time holds the output", {0, 2, 1, 3}, {1, 1, 1, 1}, {0, 2, 2, 3}, 3, 3},
        {"leading gaps then a first point", {NaN, 5, 6}, {1, 2, 4}, {NaN, 0, 3}, 3, 2},
        {"rewind before the first point never accepted", {5, 4, 3, 6}, {1, 9, 9, 3}, {0, 0, 0, 2}, 2, 2},
        {"single sample", {3}, {7}, {0}, 0, 1},
        {"only gaps", {NaN, 1, NaN}, {1, NaN, NaN}, {NaN, NaN, NaN}, 0, 0},
        {"empty", {}, {}, {}, 0, 0},
        {"piecewise linear is exact", {0, 0.5, 2}, {0, 1, 4}, {0, 0.25, 4}, 4, 3},
    };
    for (const auto& c : cases) {
        TrapezoidIntegrator integ;
        // Exact comparison works because the areas in these cases are all exactly representable as
        // doubles.
        EXPECT_TRUE(same_series(integ.process(c.t, c.v), c.out)) << c.what;
        EXPECT_EQ(integ.total(), c.total) << c.what;
        EXPECT_EQ(integ.points(), c.points) << c.what;
        // The first accepted point only opens the series with output 0; it takes a second one to
        // span an interval.
        EXPECT_EQ(integ.is_measurable(), c.points >= 2) << c.what;

        // accumulate() runs on its own integrator, since feeding the same one again would continue
        // from the stored point.
        TrapezoidIntegrator summed;
        EXPECT_EQ(summed.accumulate(c.t, c.v), c.total) << c.what;
        EXPECT_EQ(summed.points(), c.points) << c.what;
    }
}

TEST(TrapezoidIntegrator, StateCarriesAcrossCalls) {
    struct Case {
        const char* what;
        std::vector<double> t1, v1, t2, v2;
    };
    // In the case that repeats the stored time, the first batch gives 2 and stores time 1, value
    // 3. The repeated time 1 with value 50 is skipped, then the steps to 5 and to 1 add 4 and 3,
    // for a total of 9.
    const std::vector<Case> cases{
        {"increasing batches", {0, 1}, {1, 3}, {2, 3}, {5, 1}},
        {"second batch repeats the stored time", {0, 1}, {1, 3}, {1, 2, 3}, {50, 5, 1}},
        {"second batch rewinds", {0, 5}, {1, 3}, {2, 6, 7}, {9, 5, 1}},
        {"gap at the batch boundary", {0, 1, NaN}, {1, 3, 4}, {NaN, 2}, {1, 5}},
        {"first batch only gaps", {NaN}, {1}, {0, 1}, {2, 2}},
    };
    for (const auto& c : cases) {
        std::vector<double> t = c.t1, v = c.v1;
        t.insert(t.end(), c.t2.begin(), c.t2.end());
        v.insert(v.end(), c.v2.begin(), c.v2.end());
        // The expected result is one pass over the joined series, so this test checks only the
        // hand-over between batches; the rules themselves are covered above.
        TrapezoidIntegrator whole;
        const auto expected = whole.process(t, v);

        TrapezoidIntegrator split;
        auto out = split.process(c.t1, c.v1);
        const auto rest = split.process(c.t2, c.v2);
        out.insert(out.end(), rest.begin(), rest.end());
        EXPECT_TRUE(same_series(out, expected)) << c.what;
        EXPECT_EQ(split.total(), whole.total()) << c.what;
        EXPECT_EQ(split.points(), whole.points()) << c.what;
    }
}

TEST(TrapezoidIntegrator, LengthMismatchThrowsAndLeavesStateUntouched) {
    TrapezoidIntegrator integ;
    const std::vector<double> t{0, 1}, v{2, 2};
    integ.process(t, v);
    const std::vector<double> t_bad{2, 3, 4}, v_bad{1, 1};
    // Variant 0 goes through process() and variant 1 through accumulate(). Both use the same
    // integrator, so damage done by the first would also show in the second.
    for (int variant = 0; variant < 2; ++variant) {
        try {
            if (variant == 0) {
                integ.process(t_bad, v_bad);
            } else {
                integ.accumulate(t_bad, v_bad);
            }
            FAIL() << "mismatch accepted";
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "times and values must have the same length");
        }
        EXPECT_EQ(integ.total(), 2.0);
        EXPECT_EQ(integ.points(), 2);
    }
    // The stored point is still at time 1, value 2.
    EXPECT_EQ(integ.accumulate(std::vector<double>{2}, std::vector<double>{4}), 5.0);
}

TEST(TrapezoidIntegrator, ResetStartsAfresh) {
    TrapezoidIntegrator integ;
    integ.process(std::vector<double>{0, 1}, std::vector<double>{1, 1});
    // The stored point has to go as well as the total: if it stayed at time 1, the times -5 and -4
    // below would count as rewinds and give 0, 0 instead of 0, 2.
    integ.reset();
    EXPECT_EQ(integ.total(), 0.0);
    EXPECT_EQ(integ.points(), 0);
    // A time before the old stored point is accepted as a new first point.
    EXPECT_TRUE(same_series(integ.process(std::vector<double>{-5, -4}, std::vector<double>{2, 2}), {0, 2}));
}

TEST(IntegralTotal, AbsentWithoutAnIntervalOrWhenNotFinite) {
    struct Case {
        const char* what;
        std::vector<double> t, v;
        // No value is different from a total of 0: samples that all share one time leave a single
        // accepted point, hence no interval to measure.
        std::optional<double> total;
    };
    // Two intervals of area big add up to twice the largest double, which overflows to infinity
    // however each trapezoid is halved.
    const double big = std::numeric_limits<double>::max();
    const std::vector<Case> cases{
        {"three samples", {0, 1, 2}, {1, 1, 1}, 2.0},
        {"single sample", {0}, {5}, std::nullopt},
        {"one real sample among gaps", {0, 1, 2}, {NaN, 5, NaN}, std::nullopt},
        {"empty", {}, {}, std::nullopt},
        {"only duplicates of one time", {1, 1, 1}, {1, 2, 3}, std::nullopt},
        {"overflows to infinity", {0, 1, 2}, {big, big, big}, std::nullopt},
        {"negative area", {0, 2}, {-1, -3}, -4.0},
    };
    for (const auto& c : cases) EXPECT_EQ(integral_total(c.t, c.v), c.total) << c.what;
}

struct GoldenCase {
    std::string name;
    double numpy_total = 0;
    std::vector<double> t, v, expected;
};

// Reads the fixture as blocks: a line with the word case, a name, a row count and the numpy total,
// then rows of time, value and expected running integral until the next case line.
std::vector<GoldenCase> load_golden() {
    std::ifstream in(kelvara::testing::fixtures_dir() / "integrator" / "trapezoid_golden.txt");
    std::vector<GoldenCase> cases;
    std::string line;
    // Goes through strtod because it accepts nan and inf as text, which reading straight into a
    // double with >> cannot be relied on to do.
    auto num = [](std::istringstream& s) {
        std::string tok;
        s >> tok;
        return std::strtod(tok.c_str(), nullptr);
    };
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string word;
        s >> word;
        if (word == "case") {
            GoldenCase c;
            std::size_t n = 0;
            // n is read to get past the count to the total behind it; the rows are gathered by the
            // loop itself.
            s >> c.name >> n;
            c.numpy_total = num(s);
            cases.push_back(std::move(c));
            continue;
        }
        // A new stream over the same line, because s has already consumed the first number as
        // word.
        std::istringstream row(line);
        // Rows attach to the latest case, so the file has to open with a case line.
        auto& c = cases.back();
        c.t.push_back(num(row));
        c.v.push_back(num(row));
        c.expected.push_back(num(row));
    }
    return cases;
}

TEST(TrapezoidIntegratorGolden, MatchesNumpyCumulativeTrapezoidOnIrregularGappySeries) {
    const auto cases = load_golden();
    // A fixture that could not be opened yields no cases, and the loop below would then pass
    // without checking anything.
    ASSERT_GE(cases.size(), 5u);
    for (const auto& c : cases) {
        TrapezoidIntegrator integ;
        const auto out = integ.process(c.t, c.v);
        ASSERT_EQ(out.size(), c.expected.size()) << c.name;
        // Rounding error in a running sum grows with its size, so the tolerance follows the
        // largest finite expected value but never drops below that for 1. A peak of 500 allows
        // 5e-10.
        double scale = 1.0;
        for (double e : c.expected) {
            if (std::isfinite(e)) scale = std::max(scale, std::abs(e));
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Gaps have to fall on the same samples as in the reference, since EXPECT_NEAR cannot
            // match NaN.
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(out[i])) << c.name << " at " << i;
            } else {
                EXPECT_NEAR(out[i], c.expected[i], 1e-12 * scale) << c.name << " at " << i;
            }
        }
        EXPECT_NEAR(integ.total(), c.numpy_total, 1e-9 * std::max(1.0, std::abs(c.numpy_total))) << c.name;
    }
}

TEST(TrapezoidIntegratorGolden, AnyChunkingEqualsOnePassBitForBit) {
    const auto cases = load_golden();
    // A fixed seed makes a failing trial repeatable.
    std::mt19937 rng(1214);
    for (const auto& c : cases) {
        TrapezoidIntegrator whole;
        const auto expected = whole.process(c.t, c.v);
        for (int trial = 0; trial < 20; ++trial) {
            // Chunk sizes from 0 (an empty batch) to a few dozen; trial 0 feeds one sample at a time.
            std::uniform_int_distribution<std::size_t> size(0, trial % 2 ? 40 : 5);
            // One integrator returns running output and the other only sums, both fed the same
            // chunks, so the two entry points are compared on every split.
            TrapezoidIntegrator chunked, summed;
            std::vector<double> out;
            for (std::size_t at = 0; at < c.t.size();) {
                // The min keeps the last chunk inside the series. A drawn size of 0 feeds an empty
                // batch, which must change nothing; at stays put and the loop draws again.
                const std::size_t n = trial == 0 ? 1 : std::min(size(rng), c.t.size() - at);
                const std::span<const double> t(c.t.data() + at, n), v(c.v.data() + at, n);
                const auto part = chunked.process(t, v);
                out.insert(out.end(), part.begin(), part.end());
                summed.accumulate(t, v);
                at += n;
            }
            // No tolerance is needed: the carried state lets the same additions happen in the same
            // order wherever the series is cut.
            EXPECT_TRUE(same_series(out, expected)) << c.name << " trial " << trial;
            EXPECT_EQ(chunked.total(), whole.total()) << c.name;
            EXPECT_EQ(summed.total(), whole.total()) << c.name;
            EXPECT_EQ(chunked.points(), whole.points()) << c.name;
        }
    }
}

}  // namespace
