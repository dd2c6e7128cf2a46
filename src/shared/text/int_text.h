#pragma once
// Whole numbers and numbers written as decimal text, read the way a
// scripting language's int() and float() read them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvara {

// Optional surrounding blanks and sign, decimal digits with single
// underscores between them ("12", " -3 ", "1_000"). Absent for anything else
// and for values outside the 64-bit signed range.
std::optional<std::int64_t> parse_int_text(std::string_view text);

// A decimal number ("2.5", "-1e-3", " 7 ", "inf", "nan") as the nearest
// double; absent for anything else (hexadecimal floats included). A value
// beyond a double's range reads as an infinity when huge and as zero when
// tiny, whatever its spelling ("1e400", "0.000...1").
std::optional<double> parse_float_text(std::string_view text);

}  // namespace kelvara
