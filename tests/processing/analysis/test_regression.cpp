// Curve fits against numpy.polyfit, their failure reasons and the texts
// written for them.
#include "processing/analysis/regression/regression.h"

#include "fit_histogram_golden.h"
#include "support/comma_locale.h"
#include "support/log_capture.h"
#include "support/non_finite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvara::analysis {
namespace {

using kelvara::testing::NaN;

// The tolerance is relative for large expected values and a flat 1e-9 once the magnitude drops
// below 1: expecting 5000 allows an error of 5e-6, expecting 0 allows 1e-9. A NaN on either side
// makes the comparison false, so it fails instead of slipping through.
void expect_close(double actual, double expected, const std::string& what) {
    EXPECT_LE(std::fabs(actual - expected), 1e-9 * std::max(1.0, std::fabs(expected)))
        << what << ": " << actual << " vs " << expected;
}

TEST(RegressionFit, MatchesNumpyPolyfitIncludingRankDeficientData) {
    for (const auto& c : kelvara::testing::fit_histogram_golden()["regression"].GetArray()) {
        const std::string name = c["name"].GetString();
        // A degree other than 1 is fitted as quadratic, so a golden case of higher degree would
        // stop at the coefficient count check below.
        const auto type = c["degree"].GetInt() == 1 ? FitType::Linear : FitType::Quadratic;
        const auto r =
            compute_fit(kelvara::testing::golden_doubles(c["xs"]), kelvara::testing::golden_doubles(c["ys"]), type);
        ASSERT_TRUE(r.ok()) << name << ": " << r.error;
        EXPECT_EQ(r.n_samples, c["n_samples"].GetInt()) << name;
        const auto expected = kelvara::testing::golden_doubles(c["coefficients"]);
        // This has to be an ASSERT: the loop indexes r.coefficients by the expected size and would
        // read past its end if the fit returned fewer.
        ASSERT_EQ(r.coefficients.size(), expected.size()) << name;
        for (size_t i = 0; i < expected.size(); ++i) {
            expect_close(r.coefficients[i], expected[i], name + " coefficient " + std::to_string(i));
        }
        // A null in the golden data means that r squared is undefined for the case, which the fit
        // must report as an absent value rather than as 0 or NaN.
        if (c["r_squared"].IsNull()) {
            EXPECT_FALSE(r.r_squared.has_value()) << name;
        } else {
            ASSERT_TRUE(r.r_squared.has_value()) << name;
            expect_close(*r.r_squared, c["r_squared"].GetDouble(), name + " r squared");
        }
    }
}

TEST(RegressionFit, ExactLineAndConstantY) {
    // The points lie exactly on y = 2x + 1. Coefficients come highest power first, so index 0 is
    // the slope and index 1 the intercept.
    const auto line = compute_fit(std::vector{0.0, 1.0, 2.0, 3.0}, std::vector{1.0, 3.0, 5.0, 7.0});
    ASSERT_TRUE(line.ok());
    ASSERT_EQ(line.coefficients.size(), 2u);
    EXPECT_NEAR(line.coefficients[0], 2.0, 1e-12);
    EXPECT_NEAR(line.coefficients[1], 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(*line.r_squared, 1.0);
    EXPECT_EQ(line.equation(), "y = 2x + 1");
    EXPECT_EQ(line.n_samples, 4);
    EXPECT_EQ(line.x_min, 0.0);
    EXPECT_EQ(line.x_max, 3.0);
    // x = 10 lies outside the fitted extent 0 to 3, so evaluate must extrapolate (2 * 10 + 1 = 21)
    // and not clamp to the samples.
    EXPECT_THAT(line.evaluate(std::vector{10.0}), ::testing::ElementsAre(::testing::DoubleNear(21.0, 1e-9)));

    // With constant y the total variation is zero, and r squared would divide by it. The fit
    // itself still succeeds, with slope 0 and intercept 5, and only r squared is absent.
    const auto flat = compute_fit(std::vector{0.0, 1.0, 2.0, 3.0}, std::vector{5.0, 5.0, 5.0, 5.0});
    ASSERT_TRUE(flat.ok());
    EXPECT_NEAR(flat.coefficients[0], 0.0, 1e-12);
    EXPECT_NEAR(flat.coefficients[1], 5.0, 1e-12);
    EXPECT_FALSE(flat.r_squared.has_value());
    EXPECT_EQ(format_r_squared(flat.r_squared), "--");
}

TEST(RegressionFit, ReasonsInTheirOrder) {
    struct Case {
        const char* what;
        std::vector<double> xs, ys;
        FitType type;
        std::string error;
        std::int64_t n;
        std::optional<double> x_min, x_max;
    };
    // Rows that fail on length or count have no x extent, while those rejected later keep it. The
    // row with one x and no y would also fail the minimum, so it pins the length check as the
    // earlier one. Dropping gaps leaves (1, 1) and (4, 5), hence n = 2. The last three rows exceed
    // the range of a double: 1e200 squared is 1e400, 1e-200 squared becomes 0, and the slope 1e300
    // / 1e-300 would be 1e600.
    const std::vector<Case> cases = {
        {"lengths differ", {1, 2, 3, 4, 5}, {1, 2, 3, 4}, FitType::Linear, "Mismatched sample counts", 0, {}, {}},
        {"lengths differ before too few", {1}, {}, FitType::Quadratic, "Mismatched sample counts", 0, {}, {}},
        {"one pair, linear", {1}, {2}, FitType::Linear, "Needs at least 2 samples", 1, {}, {}},
        {"two pairs, quadratic", {1, 2}, {2, 3}, FitType::Quadratic, "Needs at least 3 samples", 2, {}, {}},
        {"gaps dropped before counting", {1, NaN, 3, 4}, {1, 2, NaN, 5}, FitType::Quadratic,
         "Needs at least 3 samples", 2, {}, {}},
        {"no pairs", {}, {}, FitType::Linear, "Needs at least 2 samples", 0, {}, {}},
        {"x constant", std::vector<double>(10, 3.0), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, FitType::Linear,
         "X does not vary over this range", 10, 3.0, 3.0},
        {"powers overflow", {1e200, 2e200, 3e200}, {1, 2, 3}, FitType::Quadratic, "Fit did not converge", 3, 1e200,
         3e200},
        {"powers underflow", {1e-200, 2e-200, 3e-200}, {1, 2, 3}, FitType::Quadratic, "Fit did not converge", 3,
         1e-200, 3e-200},
        {"coefficient overflows", {0, 1e-300, 2e-300}, {0, 1e300, 2e300}, FitType::Linear, "Fit did not converge", 3,
         0.0, 2e-300},
    };
    for (const auto& c : cases) {
        const auto r = compute_fit(c.xs, c.ys, c.type);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        // For a failed fit equation() returns the reason itself, so a caller can show one text
        // without checking ok() first.
        EXPECT_EQ(r.equation(), c.error) << c.what;
        EXPECT_EQ(r.n_samples, c.n) << c.what;
        EXPECT_EQ(r.x_min, c.x_min) << c.what;
        EXPECT_EQ(r.x_max, c.x_max) << c.what;
        EXPECT_EQ(r.fit_type, c.type) << c.what;
        EXPECT_TRUE(r.coefficients.empty()) << c.what;
        EXPECT_FALSE(r.r_squared.has_value()) << c.what;
    }
}

TEST(RegressionFit, SolverFailureIsLoggedAtDebug) {
    // The capture must exist before the fit runs, or the message would be gone by the time it is
    // counted.
    kelvara::testing::LogCapture logs;
    const auto r = compute_fit(std::vector{1e200, 2e200, 3e200}, std::vector{1.0, 2.0, 3.0}, FitType::Quadratic);
    EXPECT_EQ(r.error, "Fit did not converge");
    EXPECT_EQ(logs.count("processing.analysis.regression", log::Level::Debug, "regression estimate failed"), 1u);
}

TEST(RegressionFit, EmptyResultHasNeitherFitNorReason) {
    // This is a third state beside success and failure: ok() is false, yet there is no reason, so
    // equation() is empty.
    EXPECT_FALSE(EMPTY_RESULT.ok());
    EXPECT_EQ(EMPTY_RESULT.equation(), "");
    EXPECT_EQ(EMPTY_RESULT.fit_type, FitType::Linear);
}

TEST(RegressionFit, CurvePoints) {
    const auto line = compute_fit(std::vector{0.0, 1.0, 2.0, 3.0}, std::vector{1.0, 3.0, 5.0, 7.0});
    // Without explicit bounds the curve spans the x_min to x_max held in the result, with 200
    // points by default.
    const auto curve = fit_curve_points(line);
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->xs.size(), 200u);
    EXPECT_EQ(curve->xs.front(), 0.0);
    EXPECT_EQ(curve->xs.back(), 3.0);
    EXPECT_NEAR(curve->ys.back(), 7.0, 1e-12);
    // A request for one point is raised to two, because a line needs both of its ends.
    EXPECT_EQ(fit_curve_points(line, {}, {}, 1)->xs, (std::vector{0.0, 3.0}));
    EXPECT_EQ(fit_curve_points(line, -1.0, 1.0, 3)->xs, (std::vector{-1.0, 0.0, 1.0}));

    // Each of these lacks a usable span or fit: a range of zero width, a NaN bound, a failed fit
    // (one sample where a line needs two), and a result whose upper extent was removed.
    EXPECT_FALSE(fit_curve_points(line, 2.0, 2.0));
    EXPECT_FALSE(fit_curve_points(line, NaN, 2.0));
    EXPECT_FALSE(fit_curve_points(compute_fit(std::vector{1.0}, std::vector{1.0})));
    auto without_extent = line;
    without_extent.x_max.reset();
    EXPECT_FALSE(fit_curve_points(without_extent));
}

// Kept outside a TEST so that the same table can run again under a locale with a decimal comma.
void check_equations() {
    struct Case {
        std::vector<double> coefficients;
        int precision;
        const char* text;
    };
    // Precision counts significant digits, not decimals: 123456 at 4 becomes 1.235e+05, and the
    // tie 1234.5 rounds to the even 1234. A leading zero term stays visible (0x²) while a later
    // one is left out, so {1, 0, -4} has no x term. Negative zero prints as plain 0.
    const std::vector<Case> cases = {
        {{}, 4, ""},
        {{2, -1.5}, 4, "y = 2x - 1.5"},
        {{-0.031, 3.12, -77.9}, 4, "y = -0.031x\u00b2 + 3.12x - 77.9"},
        {{0.00001234, 2}, 4, "y = 1.234e-05x + 2"},
        {{0.0, 3, 1}, 4, "y = 0x\u00b2 + 3x + 1"},
        {{1, 0, -4}, 4, "y = 1x\u00b2 - 4"},
        {{-0.0, 1}, 4, "y = 0x + 1"},
        {{123456, 0.5}, 4, "y = 1.235e+05x + 0.5"},
        {{1234.5, 1}, 4, "y = 1234x + 1"},
        {{1, 2, 3, 4, 5}, 4, "y = 1x^4 + 2x\u00b3 + 3x\u00b2 + 4x + 5"},
        {{2.0 / 3}, 2, "y = 0.67"},
        {{-2.0 / 3}, 6, "y = -0.666667"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_equation(c.coefficients, c.precision), c.text);
}

TEST(RegressionText, FormatEquation) { check_equations(); }

TEST(RegressionText, TheSameUnderADecimalCommaLocale) {
    kelvara::testing::CommaLocale comma;
    // If the locale were not in force, the checks below would pass without testing the decimal
    // separator at all.
    ASSERT_TRUE(comma.active()) << comma.problem();
    check_equations();
    EXPECT_EQ(format_r_squared(0.98765), "0.988");
}

TEST(RegressionText, RSquaredAndLabels) {
    EXPECT_EQ(format_r_squared(1.0), "1.000");
    EXPECT_EQ(format_r_squared(0.98765), "0.988");
    EXPECT_EQ(format_r_squared(std::nullopt), "--");
    // NaN gets the same placeholder as an absent value, so the text "nan" does not reach the
    // reader.
    EXPECT_EQ(format_r_squared(NaN), "--");
    EXPECT_EQ(format_r_squared(std::nullopt, "n/a"), "n/a");

    EXPECT_EQ(fit_label("Gyro X", FitType::Linear), "Gyro X Linear");
    EXPECT_EQ(fit_label("", FitType::Quadratic), "Quadratic");
    EXPECT_EQ(model_label(FitType::Linear), "Linear Fit");
    EXPECT_EQ(legend_label("Gyro X", FitType::Linear), "Gyro X Linear Fit");
    // A name of blanks only counts as empty; otherwise the label would start with stray spaces.
    EXPECT_EQ(legend_label("  ", FitType::Quadratic), "Quadratic Fit");
}

TEST(RegressionText, FitTypes) {
    EXPECT_EQ(fit_type_from_value("quadratic"), FitType::Quadratic);
    EXPECT_EQ(fit_type_from_value("linear"), FitType::Linear);
    // Matching is case-sensitive, and unknown text gives no value, so the caller picks the
    // fallback. The line style lookup below differs: it answers "solid" for an unknown type.
    EXPECT_EQ(fit_type_from_value("Linear"), std::nullopt);
    EXPECT_EQ(default_line_style(FitType::Linear), "solid");
    EXPECT_EQ(default_line_style(FitType::Quadratic), "dash");
    EXPECT_EQ(fit_type_line_style("cubic"), "solid");
    // The minimum equals the number of coefficients: two for a line, three for a parabola.
    EXPECT_EQ(model(FitType::Linear).min_samples, 2);
    EXPECT_EQ(model(FitType::Quadratic).min_samples, 3);
}

}  // namespace
}  // namespace kelvara::analysis
