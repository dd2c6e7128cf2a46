#pragma once
// How a number is written for the user: the one place that decides it, so a
// value reads the same in every table, label and tooltip.
//
// A whole number is always written exactly in plain digits (integer types of
// any size, and integral doubles up to 2^53). Other values follow the process-
// wide format: "auto" (plain decimals with trailing zeros removed, exponential
// where plain digits would say nothing or too much), "fixed" (exactly N
// decimals) or "scientific" (always exponential).
#include <QVariant>

#include <array>
#include <concepts>
#include <string>
#include <string_view>

namespace kelvara {

inline constexpr std::string_view MODE_AUTO = "auto";
inline constexpr std::string_view MODE_FIXED = "fixed";
inline constexpr std::string_view MODE_SCIENTIFIC = "scientific";
// The valid modes in menu order, and the labels the preferences show for them.
inline constexpr std::array<std::string_view, 3> MODES{MODE_AUTO, MODE_FIXED, MODE_SCIENTIFIC};
inline constexpr std::array<std::string_view, 3> MODE_LABELS{"Automatic", "Decimal (fixed decimals)", "Scientific"};
inline constexpr std::string_view DEFAULT_MODE = MODE_AUTO;
inline constexpr int DEFAULT_DECIMALS = 6;
inline constexpr int MAX_DECIMALS = 15;
// Magnitudes at or above this are written in exponential form by "auto" and "fixed".
inline constexpr double AUTO_EXPONENTIAL_LIMIT = 1e16;
// Integral doubles up to this magnitude are written as exact digits.
inline constexpr double EXACT_INTEGER_LIMIT = 9007199254740992.0;

struct NumberFormat {
    std::string mode{DEFAULT_MODE};
    int decimals = DEFAULT_DECIMALS;

    // A mode outside MODES becomes "auto"; decimals are clamped to 0..15.
    NumberFormat normalized() const;

    friend bool operator==(const NumberFormat&, const NumberFormat&) = default;
};

// A normalised format from loosely typed values (settings, dialogs): decimals
// that cannot be taken as an integer become 6, a fractional count loses its
// fraction, an integer text is read as its number.
NumberFormat make_number_format(std::string_view mode, const QVariant& decimals);

// The current process-wide format. Safe from any thread; it is replaced whole.
NumberFormat number_format();
void set_number_format(const NumberFormat& format);
void set_number_format(std::string_view mode, int decimals = DEFAULT_DECIMALS);

// The text of one value, in the given format or the current one.
std::string format_number(double value, const NumberFormat& format);
std::string format_number(double value);
// A boolean gives "1" or "0".
std::string format_number(bool value);
inline std::string format_number(bool value, const NumberFormat&) { return format_number(value); }
// Integers give all their digits, whatever their size.
template <std::integral T>
    requires(!std::same_as<T, bool>)
std::string format_number(T value, const NumberFormat& = {}) {
    return std::to_string(value);
}
inline std::string format_number(float value, const NumberFormat& format) {
    return format_number(static_cast<double>(value), format);
}
inline std::string format_number(float value) { return format_number(static_cast<double>(value)); }
// A text holding a number is formatted as that number; any other text is
// returned unchanged.
std::string format_number(std::string_view text, const NumberFormat& format);
std::string format_number(std::string_view text);
inline std::string format_number(const char* text, const NumberFormat& format) {
    return format_number(std::string_view(text), format);
}
inline std::string format_number(const char* text) { return format_number(std::string_view(text)); }
inline std::string format_number(const std::string& text, const NumberFormat& format) {
    return format_number(std::string_view(text), format);
}
inline std::string format_number(const std::string& text) { return format_number(std::string_view(text)); }

}  // namespace kelvara
