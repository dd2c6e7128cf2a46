#pragma once
// A value written in a member's number base: the rule the numeric table, the
// digital plot's value texts and the base choice of the view editor share.
#include <array>
#include <string>
#include <string_view>

namespace kelvara {

struct ValueBaseInfo {
    std::string_view key;
    int radix;
    std::string_view prefix;
};

// The bases in menu order.
inline constexpr std::array<ValueBaseInfo, 4> BASES{{
    {"bin", 2, "0b"},
    {"oct", 8, "0o"},
    {"dec", 10, ""},
    {"hex", 16, "0x"},
}};
inline constexpr std::string_view DEFAULT_BASE = "dec";

// "dec" gives format_number (exact digits for integral values, the user's
// format for fractions, "nan"/"inf"/"-inf"). "hex", "oct" and "bin" round to
// the nearest integer, ties to even, and write it exactly after "0x", "0o" or
// "0b", with a minus sign before the prefix for a negative value; any other
// base text writes that rounded integer in plain decimal digits. A non-finite
// value has no rounded integer and reads as in decimal in every base.
std::string format_value(double value, std::string_view base);

// The digits of the integer nearest to `value` (ties to even) in `radix`
// (2..16), lower case, with a leading minus for a negative result; every digit
// is exact, whatever the magnitude. `value` must be finite.
std::string rounded_integer_digits(double value, int radix);

}  // namespace kelvara
