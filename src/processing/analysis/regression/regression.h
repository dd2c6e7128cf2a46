#pragma once
// Curve fits of one variable against another: the fit models, the least
// squares estimate, the computed result with its quality figure or the reason
// there is none, the drawable polyline and the equation text.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvara::analysis {

inline constexpr int FIT_CURVE_POINTS = 200;
inline constexpr int DEFAULT_FIT_WIDTH = 2;
inline constexpr std::string_view DEFAULT_FIT_LINE_STYLE = "solid";
// Default line style per fit type value.
inline constexpr std::pair<std::string_view, std::string_view> FIT_TYPE_LINE_STYLES[] = {{"linear", "solid"},
                                                                                        {"quadratic", "dash"}};

// How one kind of fit is estimated, evaluated and written down. `estimate`
// throws when the solver fails.
struct FitModel {
    std::function<std::vector<double>(std::span<const double> xs, std::span<const double> ys)> estimate;
    std::function<std::vector<double>(std::span<const double> coefficients, std::span<const double> xs)> evaluate;
    std::function<std::string(std::span<const double> coefficients)> render;
    int min_samples = 0;
};

// The fit types, in the order the regression view offers them. Values are persisted.
enum class FitType { Linear, Quadratic };
inline constexpr FitType FIT_TYPES[] = {FitType::Linear, FitType::Quadratic};

std::string_view fit_type_value(FitType type);    // "linear", "quadratic"
std::string_view fit_type_label(FitType type);    // "Linear", "Quadratic"
std::string_view fit_type_tooltip(FitType type);
std::string_view default_line_style(FitType type);
const FitModel& model(FitType type);
// The member with that value, or absent (the caller then uses Linear).
std::optional<FitType> fit_type_from_value(std::string_view value);

// The default line style of a fit type value; DEFAULT_FIT_LINE_STYLE for an unknown one.
std::string_view fit_type_line_style(std::string_view type_value);

// The least-squares polynomial of `degree` through the points, highest power
// first: the Vandermonde columns are scaled to unit length and solved by a
// singular-value decomposition that treats singular values below
// n * machine epsilon * the largest as zero (the minimum-norm solution of a
// rank-deficient system). Throws std::runtime_error when the system holds a
// non-finite number or the decomposition fails.
std::vector<double> polynomial_fit(std::span<const double> xs, std::span<const double> ys, int degree);

// One computed fit, or the reason it failed.
struct RegressionResult {
    std::vector<double> coefficients;  // highest power first
    std::optional<double> r_squared;
    std::int64_t n_samples = 0;
    std::optional<double> x_min;
    std::optional<double> x_max;
    FitType fit_type = FitType::Linear;
    std::string error;

    bool ok() const { return !coefficients.empty() && error.empty(); }
    // The rendered equation when ok, else the error text.
    std::string equation() const;
    std::vector<double> evaluate(std::span<const double> xs) const;

    bool operator==(const RegressionResult&) const = default;
};

inline const RegressionResult EMPTY_RESULT{};

RegressionResult compute_fit(std::span<const double> xs, std::span<const double> ys,
                             FitType fit_type = FitType::Linear);

struct CurvePoints {
    std::vector<double> xs;
    std::vector<double> ys;
};

// max(2, points) evenly spaced points of an ok fit over its own x extent (or
// the one given), or absent.
std::optional<CurvePoints> fit_curve_points(const RegressionResult& result, std::optional<double> x_min = std::nullopt,
                                            std::optional<double> x_max = std::nullopt,
                                            int points = FIT_CURVE_POINTS);

// "y = 2x - 1.5": magnitudes with `precision` significant digits.
std::string format_equation(std::span<const double> coefficients, int precision = 4);
// Three decimals, or the placeholder for an absent or non-finite value.
std::string format_r_squared(std::optional<double> value, std::string_view placeholder = "--");

std::string fit_label(std::string_view y_label, FitType type);     // "Gyro X Linear"
std::string model_label(FitType type);                             // "Linear Fit"
std::string legend_label(std::string_view y_label, FitType type);  // "Gyro X Linear Fit"

}  // namespace kelvara::analysis
