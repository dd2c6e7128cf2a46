#pragma once
// The non-finite doubles tests feed in as gaps and out-of-range values.
#include <limits>

namespace kelvara::testing {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double Inf = std::numeric_limits<double>::infinity();

}  // namespace kelvara::testing
