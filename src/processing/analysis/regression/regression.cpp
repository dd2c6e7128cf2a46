/*
 * Fits a straight line or a parabola to paired samples by least squares and turns the outcome into
 * equations, curve points and labels. model maps a FitType to a FitModel holding the estimate,
 * evaluate and render functions, so compute_fit and RegressionResult work without knowing the
 * degree. compute_fit filters the samples, estimates, then measures the fit, and reports unusable
 * data as text in the result's error. Coefficients run from the highest power down to the
 * constant, an order that fitting, evaluation and formatting must share.
 */
#include "processing/analysis/regression/regression.h"

#include "processing/analysis/array_math.h"
#include "shared/program/error_chain.h"
#include "shared/program/log.h"
#include "shared/text/number_text.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kelvara::analysis {

namespace {

FitModel polynomial_model(int degree) {
    FitModel m;
    // The degree is captured by value because the function outlives this call.
    m.estimate = [degree](std::span<const double> xs, std::span<const double> ys) {
        return polynomial_fit(xs, ys, degree);
    };
    m.evaluate = [](std::span<const double> coefficients, std::span<const double> xs) {
        return polyval(coefficients, xs);
    };
    m.render = [](std::span<const double> coefficients) { return format_equation(coefficients); };
    // A polynomial has degree + 1 coefficients, so a line needs two samples and a parabola three.
    m.min_samples = degree + 1;
    return m;
}

std::string trimmed(std::string text) {
    // Takes unsigned char because std::isspace is undefined for negative char values.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    // For blank text the forward search ends at end() and the reverse one at begin(), so first <
    // last fails and the result is empty.
    return first < last ? std::string(first, last) : std::string();
}

std::string power_suffix(std::size_t power) {
    switch (power) {
        case 0: return "";
        case 1: return "x";
        case 2: return "x\u00b2";
        case 3: return "x\u00b3";
        default: return "x^" + std::to_string(power);
    }
}

}  // namespace

std::string_view fit_type_value(FitType type) { return type == FitType::Quadratic ? "quadratic" : "linear"; }
std::string_view fit_type_label(FitType type) { return type == FitType::Quadratic ? "Quadratic" : "Linear"; }
std::string_view fit_type_tooltip(FitType type) {
    return type == FitType::Quadratic ? "Parabola \u2014 y = ax\u00b2 + bx + c" : "Straight line \u2014 y = ax + b";
}

std::string_view fit_type_line_style(std::string_view type_value) {
    for (const auto& [type, style] : FIT_TYPE_LINE_STYLES) {
        if (type == type_value) return style;
    }
    return DEFAULT_FIT_LINE_STYLE;
}

std::string_view default_line_style(FitType type) { return fit_type_line_style(fit_type_value(type)); }

// The models are built once, on first use, and live until the program ends, so callers may keep
// the reference.
const FitModel& model(FitType type) {
    static const FitModel linear = polynomial_model(1);
    static const FitModel quadratic = polynomial_model(2);
    return type == FitType::Quadratic ? quadratic : linear;
}

std::optional<FitType> fit_type_from_value(std::string_view text) {
    for (const FitType type : FIT_TYPES) {
        if (fit_type_value(type) == text) return type;
    }
    return std::nullopt;
}

// Solves the least-squares system by singular value decomposition on scaled columns, then undoes
// the scaling. Input it cannot use is reported by throwing, which compute_fit catches.
std::vector<double> polynomial_fit(std::span<const double> xs, std::span<const double> ys, int degree) {
    if (xs.size() != ys.size()) throw std::runtime_error("x and y differ in length");
    if (degree < 0) throw std::runtime_error("negative polynomial degree");
    const auto n = static_cast<Eigen::Index>(xs.size());
    const Eigen::Index order = degree + 1;
    if (n == 0) throw std::runtime_error("no samples to fit");

    // Vandermonde matrix, columns x^degree down to x^0, each power the product
    // of the one below it and x.
    Eigen::MatrixXd lhs(n, order);
    // Each row is filled from the right: for degree 2 and x = 3 it becomes 9, 3, 1.
    for (Eigen::Index i = 0; i < n; ++i) {
        double power = 1.0;
        lhs(i, order - 1) = power;
        for (Eigen::Index j = order - 2; j >= 0; --j) {
            power *= xs[static_cast<std::size_t>(i)];
            lhs(i, j) = power;
        }
    }
    const Eigen::VectorXd scale = lhs.colwise().norm().transpose();
    for (Eigen::Index j = 0; j < order; ++j) lhs.col(j) /= scale(j);
    const Eigen::Map<const Eigen::VectorXd> rhs(ys.data(), n);
    if (!lhs.allFinite() || !rhs.allFinite()) throw std::runtime_error("the system holds a non-finite number");

    Eigen::JacobiSVD<Eigen::MatrixXd> svd(lhs, Eigen::ComputeThinU | Eigen::ComputeThinV);
    if (svd.info() != Eigen::Success) throw std::runtime_error("singular value decomposition failed");
    // Singular values below this fraction of the largest count as zero. A parabola through only
    // two distinct x values is such a case: solve then picks the smallest scaled solution instead
    // of dividing by almost nothing.
    svd.setThreshold(static_cast<double>(n) * std::numeric_limits<double>::epsilon());
    const Eigen::VectorXd solution = svd.solve(rhs);

    std::vector<double> coefficients(static_cast<std::size_t>(order));
    // Scaling a column by 1/s multiplies its coefficient by s, so dividing by s restores it.
    for (Eigen::Index j = 0; j < order; ++j) coefficients[static_cast<std::size_t>(j)] = solution(j) / scale(j);
    return coefficients;
}

std::string RegressionResult::equation() const {
    // On failure the error text takes the equation's place, so a caller can display the return
    // value either way.
    if (ok()) return model(fit_type).render(coefficients);
    return error;
}

std::vector<double> RegressionResult::evaluate(std::span<const double> xs) const {
    // Does not test ok() itself; fit_curve_points does so before calling.
    return model(fit_type).evaluate(coefficients, xs);
}

RegressionResult compute_fit(std::span<const double> xs, std::span<const double> ys, FitType fit_type) {
    static const auto log = kelvara::log::get_logger("processing.analysis.regression");
    RegressionResult result;
    result.fit_type = fit_type;
    if (xs.size() != ys.size()) {
        result.error = "Mismatched sample counts";
        return result;
    }
    std::vector<double> fx;
    std::vector<double> fy;
    fx.reserve(xs.size());
    fy.reserve(ys.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // A pair is dropped as a whole when either half is not finite, which keeps fx and fy
        // aligned. n_samples counts the pairs that remain.
        if (std::isfinite(xs[i]) && std::isfinite(ys[i])) {
            fx.push_back(xs[i]);
            fy.push_back(ys[i]);
        }
    }
    const FitModel& fit_model = model(fit_type);
    result.n_samples = static_cast<std::int64_t>(fx.size());
    if (result.n_samples < fit_model.min_samples) {
        result.error = "Needs at least " + std::to_string(fit_model.min_samples) + " samples";
        return result;
    }
    // The minimum sample check above guarantees a non-empty array here. The extent is stored
    // before the next test, so a result with constant x still carries it.
    const auto [lo, hi] = std::minmax_element(fx.begin(), fx.end());
    result.x_min = *lo;
    result.x_max = *hi;
    if (*lo == *hi) {
        result.error = "X does not vary over this range";
        return result;
    }

    std::vector<double> coefficients;
    try {
        coefficients = fit_model.estimate(fx, fy);
    } catch (const std::exception& e) {
        // A throw leaves coefficients empty, which the test below reports as a fit that did not
        // converge.
        log.log_exception(kelvara::log::Level::Debug, "regression estimate failed", describe_error_chain(e));
    }
    if (coefficients.empty() ||
        !std::all_of(coefficients.begin(), coefficients.end(), [](double c) { return std::isfinite(c); })) {
        result.error = "Fit did not converge";
        return result;
    }

    // Coefficient of determination over the same pairs; undefined for constant y.
    double mean = 0.0;
    for (const double y : fy) mean += y;
    mean /= static_cast<double>(fy.size());
    double ss_res = 0.0;
    double ss_tot = 0.0;
    const std::vector<double> fitted = fit_model.evaluate(coefficients, fx);
    for (std::size_t i = 0; i < fy.size(); ++i) {
        const double r = fy[i] - fitted[i];
        const double d = fy[i] - mean;
        ss_res += r * r;
        ss_tot += d * d;
    }
    // With ss_tot = 2 and ss_res = 0.5 this gives 0.75. When ss_tot is 0 the value stays unset,
    // avoiding a division by zero.
    if (ss_tot > 0.0) result.r_squared = 1.0 - ss_res / ss_tot;
    result.coefficients = std::move(coefficients);
    return result;
}

std::optional<CurvePoints> fit_curve_points(const RegressionResult& result, std::optional<double> x_min,
                                            std::optional<double> x_max, int points) {
    if (!result.ok()) return std::nullopt;
    // Each bound given by the caller replaces the fitted extent on its own, so the curve can reach
    // beyond the samples.
    const auto lo = x_min ? x_min : result.x_min;
    const auto hi = x_max ? x_max : result.x_max;
    // Only equal bounds are refused; a low bound above the high one is passed on as it is.
    if (!lo || !hi || !std::isfinite(*lo) || !std::isfinite(*hi) || *lo == *hi) return std::nullopt;
    CurvePoints curve;
    // Raising the count to at least 2 also keeps a negative number from becoming a huge size_t.
    curve.xs = linspace(*lo, *hi, static_cast<std::size_t>(std::max(2, points)));
    curve.ys = result.evaluate(curve.xs);
    return curve;
}

std::string format_equation(std::span<const double> coefficients, int precision) {
    if (coefficients.empty()) return "";
    precision = std::clamp(precision, 1, 40);
    std::string text = "y = ";
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        const double c = coefficients[i];
        if (i > 0) {
            if (c == 0.0) continue;
            text += c < 0.0 ? " - " : " + ";
        } else if (c < 0.0) {
            text += "-";
        }
        append_general(text, std::fabs(c), precision);
        // The index counts down in powers: of three coefficients, the first has power 2 and the
        // last power 0.
        text += power_suffix(coefficients.size() - 1 - i);
    }
    return text;
}

std::string format_r_squared(std::optional<double> value, std::string_view placeholder) {
    if (!value || !std::isfinite(*value)) return std::string(placeholder);
    return fixed_text(*value, 3);
}

std::string fit_label(std::string_view y_label, FitType type) {
    // Trimming removes the leading space that an empty y_label would leave.
    return trimmed(std::string(y_label) + " " + std::string(fit_type_label(type)));
}

std::string model_label(FitType type) { return std::string(fit_type_label(type)) + " Fit"; }

std::string legend_label(std::string_view y_label, FitType type) {
    return trimmed(std::string(y_label) + " " + model_label(type));
}

}  // namespace kelvara::analysis
