#pragma once
// Small array helpers with the exact arithmetic of the numeric reference the
// analyses are checked against.

#include <cstddef>
#include <span>
#include <vector>

namespace kelvara::analysis {

// `count` evenly spaced values from `start` to `stop`, both included: value i
// is i * step + start with step = (stop - start) / (count - 1), and the last
// value is `stop` exactly. When the span overflows a double the values are
// computed in halves so that every one stays finite. count 1 gives {start};
// count 0 gives nothing.
std::vector<double> linspace(double start, double stop, std::size_t count);

// Evaluates a polynomial (coefficients highest power first) at every x by
// Horner's rule.
std::vector<double> polyval(std::span<const double> coefficients, std::span<const double> xs);
double polyval(std::span<const double> coefficients, double x);

}  // namespace kelvara::analysis
