#pragma once
// A number written for a place of limited width, such as a table column:
// with fewer significant digits rather than cut.
#include "shared/text/number_format.h"

#include <functional>
#include <string>
#include <string_view>

namespace kelvara {

// The text of format_number when `fits` takes it; otherwise the value
// rounded to fewer significant digits, plain or with its exponent as
// printf's "%g" writes it ("4.73e-18", never a cut "4.733796…"), the most
// digits that fit. When no form fits, the shortest one.
std::string format_number_to_fit(double value, const std::function<bool(std::string_view)>& fits,
                                 const NumberFormat& format);
std::string format_number_to_fit(double value, const std::function<bool(std::string_view)>& fits);

}  // namespace kelvara
