/*
 * Provides evenly spaced values and polynomial evaluation on plain doubles, with no shared state.
 * The order of the operations decides the last bits of the results, so rearranging a formula can
 * change them.
 */
#include "processing/analysis/array_math.h"

#include <cmath>

namespace kelvara::analysis {

std::vector<double> linspace(double start, double stop, std::size_t count) {
    std::vector<double> out;
    if (count == 0) return out;
    out.reserve(count);
    if (count == 1) {
        out.push_back(start);
        return out;
    }
    const auto div = static_cast<double>(count - 1);
    const double step = (stop - start) / div;
    // From -1.5e308 to 1.5e308 with count 3 the difference is infinite; half_step is 0.75e308 and
    // the values come out as -1.5e308, 0 and 1.5e308. An infinite or NaN end takes the plain
    // branch, since halving cannot help it.
    if (!std::isfinite(step) && std::isfinite(start) && std::isfinite(stop)) {
        // The span exceeds the largest double: work in halves, which cannot overflow.
        const double half_step = stop / div / 2 - start / div / 2;
        for (std::size_t i = 0; i + 1 < count; ++i) {
            out.push_back(2 * (start / 2 + static_cast<double>(i) * half_step));
        }
    } else {
        for (std::size_t i = 0; i + 1 < count; ++i) out.push_back(static_cast<double>(i) * step + start);
    }
    out.push_back(stop);
    return out;
}

double polyval(std::span<const double> coefficients, double x) {
    double y = 0.0;
    // Coefficients {2, 3, 4} at x = 5 go 2, 13, 69. An empty list gives 0.
    for (const double c : coefficients) y = y * x + c;
    return y;
}

std::vector<double> polyval(std::span<const double> coefficients, std::span<const double> xs) {
    std::vector<double> out;
    out.reserve(xs.size());
    for (const double x : xs) out.push_back(polyval(coefficients, x));
    return out;
}

}  // namespace kelvara::analysis
