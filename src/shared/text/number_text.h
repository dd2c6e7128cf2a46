#pragma once
// Numbers written as text for the program's own formats (read-outs, labels,
// CSV, workspace files, log lines): printf's "%.*f", "%.*e" and "%.*g"
// conversions, but the same under every locale. The C library's printf and
// strtod follow the locale the process runs in, and a GUI process takes the
// user's: under a decimal-comma locale they write "0,5" and stop reading
// "0.5" at the point. These never do. Any magnitude is written whole:
// nothing is cut to a buffer.
//
// Reading: parse_float_text (int_text.h) reads a decimal number the same
// way under every locale.
#include <string>
#include <string_view>

namespace kelvara {

// "%.*f": `decimals` digits after the point (none and no point for 0).
std::string fixed_text(double value, int decimals);
// "%.*e": one digit, a point and `decimals` digits, then "e", a sign and at
// least two exponent digits.
std::string exponential_text(double value, int decimals);
// "%.*g": `significant` digits (at least 1), trailing zeros dropped, plain
// or exponential by printf's rule.
std::string general_text(double value, int significant);
// The shortest text that reads back as the same double ("0.1", "1e+20").
std::string shortest_text(double value);

// The same, appended to `out` (for loops that reuse one buffer).
void append_fixed(std::string& out, double value, int decimals);
void append_exponential(std::string& out, double value, int decimals);
void append_general(std::string& out, double value, int significant);

// Commas between groups of three digits of the integer part of a plain
// number text: "-1234567.25" gives "-1,234,567.25". A text in exponential
// form, "nan" and "inf" are returned unchanged.
std::string group_thousands(std::string_view plain);

}  // namespace kelvara
