#pragma once
// The numbers the user types into the variable editors: a constant's value,
// an address, and the integer a value alias names. Each reader answers the
// value or a refusal with its reason; none of them can overflow, whatever the
// length of the text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara {

// A value read from text, or the reason it could not be.
template <typename T>
struct Parsed {
    std::optional<T> value;
    std::string error;

    static Parsed ok(T v) { return Parsed{v, {}}; }
    static Parsed refused(std::string reason) { return Parsed{std::nullopt, std::move(reason)}; }
    explicit operator bool() const { return value.has_value(); }
};

// The highest address of the target's 32-bit address space.
inline constexpr std::uint64_t MAX_TARGET_ADDRESS = 0xFFFFFFFFu;

inline constexpr std::string_view EMPTY_VALUE_TEXT = "Enter a value";
inline constexpr std::string_view NOT_A_NUMBER_TEXT = "Not a number";
inline constexpr std::string_view EMPTY_ADDRESS_TEXT = "Enter an address";
inline constexpr std::string_view NOT_AN_ADDRESS_TEXT = "Not an address";
inline constexpr std::string_view NEGATIVE_ADDRESS_TEXT = "An address cannot be negative";
inline constexpr std::string_view ADDRESS_TOO_HIGH_TEXT =
    "The address is beyond the target's 32-bit address space (the highest is 0xFFFFFFFF)";
inline constexpr std::string_view NOT_AN_INTEGER_TEXT = "Not an integer";
inline constexpr std::string_view INTEGER_TOO_LARGE_TEXT = "The value does not fit in 64 bits";

// A constant's value. Blanks anywhere are ignored. An optionally signed
// integer with a "0x", "0b" or "0o" prefix (either letter case, single
// underscores after the prefix and between digits), rounded to the nearest
// double (refused when that is not finite); otherwise a decimal number with
// optional fraction and exponent and single underscores between digits, or
// "inf", "infinity", "nan" in any case (a decimal beyond a double's range
// reads as an infinity).
Parsed<double> parse_constant(std::string_view text);

// An address: blanks ignored, an optional sign, then prefixed digits as
// above or decimal digits (bare digits are always decimal, and a decimal of
// more than one digit may not start with 0 unless it is all zeros). Refused
// when negative or above MAX_TARGET_ADDRESS.
Parsed<std::uint64_t> parse_address(std::string_view text);

// The integer a value alias names: trimmed, an optional sign, then decimal
// digits without a leading zero (zero may be written as several zeros) or
// prefixed digits as above. Refused outside the 64-bit signed range.
Parsed<std::int64_t> parse_alias_value(std::string_view text);

}  // namespace kelvara
