/*
 * Turns seconds and plain numbers into label text, and picks the unit scale of a seconds axis.
 * Where a fraction is shown, the clock writers round to its digits before they split off the
 * larger fields, so a carry reaches seconds, minutes and hours. That rounding goes through decimal
 * text and back, which keeps it in step with the digits finally printed. Nothing is kept between
 * calls, though format_absolute depends on the process's local time zone.
 */
#include "ui/dashboard/widgets/common/time_format.h"

#include "shared/text/int_text.h"
#include "shared/text/number_format.h"
#include "shared/text/number_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

namespace kelvara::ui {
namespace {

// The value rounded to `decimals` fraction digits, correctly (half to even
// on the exact binary value), as the decimal text would show it.
double round_to(double value, int decimals) { return parse_float_text(fixed_text(value, decimals)).value_or(value); }

// A whole number of at most two digits, zero-filled to two.
std::string two_digits(int value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

// Rounds through exponential text with two fraction digits, then prints with twelve decimals and
// trims the zeros: 1234.5 becomes 1.23e+03 and comes out as 1230.
std::string sig3(double value) {
    if (!std::isfinite(value) || value == 0.0) return format_number(value);
    const double rounded = parse_float_text(exponential_text(value, 2)).value_or(value);
    std::string text = fixed_text(rounded, 12);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // A negative value too small for twelve decimals, such as -1e-13, has been trimmed to a bare
    // -0 by now.
    if (text == "-0") text = "0";
    return text;
}

int tick_decimals(double spacing) {
    // The negated test also catches NaN.
    if (!(spacing > 0) || spacing >= 1) return 0;
    // A spacing of 0.05 gives 1.30 before the ceiling, so two decimals.
    const double d = std::ceil(-std::log10(spacing));
    return static_cast<int>(std::min(d, 6.0));
}

std::string format_hms(double seconds, int decimals) {
    if (decimals < 0) decimals = 0;
    const std::string sign = seconds < 0 ? "-" : "";
    // Rounded before the split: 59.96 with one decimal becomes 60.0 and prints as 0:01:00.0, not
    // 0:00:60.0.
    const double total = round_to(std::fabs(seconds), decimals);
    const double hours = std::floor(total / 3600.0);
    const double minutes = std::floor((total - hours * 3600.0) / 60.0);
    double secs = total - hours * 3600.0 - minutes * 60.0;
    if (secs < 0) secs = 0;
    std::string text = sign + fixed_text(hours, 0) + ':' + two_digits(static_cast<int>(minutes)) + ':';
    if (decimals == 0) return text + two_digits(static_cast<int>(secs));
    // Zero-filled to two whole digits, a point and the fraction.
    const std::string fraction = fixed_text(secs, decimals);
    const std::size_t width = static_cast<std::size_t>(3 + decimals);
    if (fraction.size() < width) text.append(width - fraction.size(), '0');
    return text + fraction;
}

std::string format_absolute(double epoch, int decimals, bool seconds_only) {
    if (!std::isfinite(epoch)) return format_number(epoch);
    if (decimals < 0) decimals = 0;
    double whole;
    double fraction;
    if (decimals > 0) {
        const double rounded = round_to(epoch, decimals);
        whole = std::floor(rounded);
        fraction = rounded - whole;
    } else {
        // Without a fraction the instant is cut, not rounded: 12.96 still shows second 12.
        whole = std::floor(epoch);
        fraction = 0.0;
    }
    const auto t = static_cast<std::time_t>(whole);
    std::tm local{};
    localtime_r(&t, &local);
    std::string text = seconds_only ? two_digits(local.tm_sec)
                                    : two_digits(local.tm_hour) + ':' + two_digits(local.tm_min) + ':' +
                                          two_digits(local.tm_sec);
    if (decimals > 0) {
        // The fraction's digits, from the rounded instant.
        const std::string digits = fixed_text(fraction, decimals);
        // Skips the 0 before the point, since the whole seconds are already written.
        text += digits.substr(digits.find('.'));
    }
    return text;
}

std::pair<double, std::string> si_time_scale(double span) {
    if (!(span > 0) || !std::isfinite(span)) return {1.0, ""};
    static const std::array<const char*, 17> prefixes{"y", "z", "a", "f", "p", "n", "\u00b5", "m", "",
                                                       "k", "M", "G", "T", "P", "E", "Z", "Y"};
    int m = static_cast<int>(std::floor(std::log(span) / std::log(1000.0)));
    m = std::clamp(m, -9, 9);
    std::string prefix;
    if (m < -8 || m > 8) {
        prefix = std::to_string(m * 3);
        prefix.insert(prefix.begin(), 'e');
    } else {
        prefix = prefixes[static_cast<size_t>(m + 8)];
    }
    const double scale = std::pow(0.001, m);
    // A span of 0.00001 gives m = -2 and a scale of a million, so it is held at milliseconds; 0.05
    // gives m = -1 and keeps its 1000.
    if (scale > 1000.0) return {1000.0, "m"};
    return {scale, prefix};
}

}  // namespace kelvara::ui
