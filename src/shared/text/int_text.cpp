#include "shared/text/int_text.h"
#include "shared/text/text_trim.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace kelvara {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The text without its digit-group underscores; absent when an underscore is
// not between two digits.
std::optional<std::string> without_underscores(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_') {
            if (i == 0 || i + 1 == s.size() || !is_digit(s[i - 1]) || !is_digit(s[i + 1])) return std::nullopt;
            continue;
        }
        out += s[i];
    }
    return out;
}

// The power of ten of the leading significant digit of a decimal number
// without its sign ("123.4" 2, "0.05" -2, "5e-3" -3), for a number that is
// not zero. The exponent saturates so that no spelling can overflow it.
std::int64_t decimal_magnitude(std::string_view s) {
    const auto e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = s.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        constexpr std::int64_t cap = std::int64_t{1} << 40;  // far beyond any double's range
        for (char c : digits) exponent = std::min(cap, exponent * 10 + (c - '0'));
        if (negative) exponent = -exponent;
    }
    const auto point = mantissa.find('.');
    const auto whole = static_cast<std::int64_t>(point == std::string_view::npos ? mantissa.size() : point);
    const auto first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return exponent;  // zero: never out of range
    const auto at = static_cast<std::int64_t>(first);
    // Digits before the point count down from whole - 1; after it, from -1.
    return exponent + (at < whole ? whole - 1 - at : whole - at);
}

}  // namespace

std::optional<std::int64_t> parse_int_text(std::string_view text) {
    std::string_view s = trimmed(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const auto digits = without_underscores(s);
    if (!digits || digits->empty()) return std::nullopt;
    constexpr unsigned long long limit = 9223372036854775808ULL;  // magnitude of the lowest value
    unsigned long long magnitude = 0;
    for (char c : *digits) {
        if (!is_digit(c)) return std::nullopt;
        if (magnitude > (limit - static_cast<unsigned>(c - '0')) / 10) return std::nullopt;
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    if (!negative && magnitude == limit) return std::nullopt;
    return negative ? static_cast<std::int64_t>(0ULL - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_float_text(std::string_view text) {
    const auto cleaned = without_underscores(trimmed(text));
    if (!cleaned || cleaned->empty()) return std::nullopt;
    std::string_view s = *cleaned;
    // from_chars reads no "+" sign; it is locale-independent, unlike strtod.
    if (s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
    }
    // from_chars also reads "nan(...)", which float() does not.
    if (s.find('(') != std::string_view::npos) return std::nullopt;
    double v = 0.0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ptr != s.data() + s.size()) return std::nullopt;
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as an infinity, underflow as zero, as float() does.
        const bool negative = s.front() == '-';
        const bool tiny = decimal_magnitude(negative ? s.substr(1) : s) < 0;
        return tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    if (res.ec != std::errc()) return std::nullopt;
    return v;
}

}  // namespace kelvara
