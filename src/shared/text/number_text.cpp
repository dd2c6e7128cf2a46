/*
 * Writes doubles as text through std::to_chars, and puts commas into finished number text. The
 * fixed, exponential and general writers clamp their digit count and share append_chars, which
 * tries a stack buffer and then a heap one; their _text forms append to an empty string.
 */
#include "shared/text/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

namespace kelvara {
namespace {

// std::to_chars with a precision writes exactly what printf writes in the C
// locale, rounded correctly, and never consults the locale.
void append_chars(std::string& out, double value, std::chars_format format, int precision) {
    std::array<char, 128> small;
    auto [end, ec] = std::to_chars(small.data(), small.data() + small.size(), value, format, precision);
    // On failure the buffer's content is unspecified, so nothing is taken from it. 1e300 in fixed
    // form with 2 decimals needs 304 characters and goes on to the larger buffer.
    if (ec == std::errc()) {
        out.append(small.data(), end);
        return;
    }
    // Plain digits of a large magnitude: at most 309 before the point.
    std::string large(static_cast<std::size_t>(precision) + 330, '\0');
    // The error code is not looked at because the buffer covers the longest case: a sign, 309
    // digits, a point and the decimals make 311 + precision. This relies on the callers passing no
    // negative precision.
    const auto wide = std::to_chars(large.data(), large.data() + large.size(), value, format, precision);
    out.append(large.data(), wide.ptr);
}

}  // namespace

void append_fixed(std::string& out, double value, int decimals) {
    append_chars(out, value, std::chars_format::fixed, std::max(0, decimals));
}

void append_exponential(std::string& out, double value, int decimals) {
    append_chars(out, value, std::chars_format::scientific, std::max(0, decimals));
}

void append_general(std::string& out, double value, int significant) {
    append_chars(out, value, std::chars_format::general, std::max(1, significant));
}

std::string fixed_text(double value, int decimals) {
    std::string out;
    append_fixed(out, value, decimals);
    return out;
}

std::string exponential_text(double value, int decimals) {
    std::string out;
    append_exponential(out, value, decimals);
    return out;
}

std::string general_text(double value, int significant) {
    std::string out;
    append_general(out, value, significant);
    return out;
}

std::string shortest_text(double value) {
    std::array<char, 32> buf;  // a shortest double is at most 24 characters
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return std::string(buf.data(), ec == std::errc() ? end : buf.data());
}

std::string group_thousands(std::string_view plain) {
    const std::size_t start = !plain.empty() && (plain.front() == '-' || plain.front() == '+') ? 1 : 0;
    const std::size_t end = std::min(plain.find('.'), plain.size());
    const std::string_view digits = plain.substr(start, end - start);
    // The exponent is searched for in the whole text, since "1234.5e3" has an integer part made of
    // digits only.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        plain.find_first_of("eE") != std::string_view::npos)
        return std::string(plain);
    std::string out(plain.substr(0, start));
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits is still to come: in "1234567" at i = 1
        // (6 left) and i = 4 (3 left). The i > 0 test keeps "123" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    out.append(plain.substr(end));
    return out;
}

}  // namespace kelvara
