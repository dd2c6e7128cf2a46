#include "core/variables/literal_parse.h"

#include "shared/text/int_text.h"
#include "shared/text/text_trim.h"

#include <cctype>
#include <cmath>
#include <vector>

namespace kelvara {
namespace {

std::string without_blanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    }
    return out;
}

// The value of one digit in `base`, or -1.
int digit_value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v >= 0 && v < base ? v : -1;
}

// The base a "0x", "0b" or "0o" prefix names, else 0.
int prefix_base(std::string_view s) {
    if (s.size() < 2 || s[0] != '0') return 0;
    switch (s[1]) {
        case 'x': case 'X': return 16;
        case 'b': case 'B': return 2;
        case 'o': case 'O': return 8;
        default: return 0;
    }
}

struct Sign {
    bool negative = false;
    std::string_view rest;
};

Sign split_sign(std::string_view s) {
    Sign sign{false, s};
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        sign.negative = s.front() == '-';
        sign.rest = s.substr(1);
    }
    return sign;
}

// The digit values after a prefix: single underscores may follow the prefix
// and stand between digits; at least one digit. Absent for anything else.
std::optional<std::vector<int>> prefixed_digits(std::string_view body, int base) {
    std::vector<int> digits;
    digits.reserve(body.size());
    bool after_underscore = false;
    for (char c : body) {
        if (c == '_') {
            if (after_underscore) return std::nullopt;
            after_underscore = true;
            continue;
        }
        const int d = digit_value(c, base);
        if (d < 0) return std::nullopt;
        digits.push_back(d);
        after_underscore = false;
    }
    if (digits.empty() || after_underscore) return std::nullopt;
    return digits;
}

// Decimal digit values with single underscores only between digits.
std::optional<std::vector<int>> decimal_digits(std::string_view body) {
    std::vector<int> digits;
    digits.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '_') {
            if (i == 0 || i + 1 == body.size() || body[i - 1] == '_' || body[i + 1] == '_') return std::nullopt;
            continue;
        }
        const int d = digit_value(c, 10);
        if (d < 0) return std::nullopt;
        digits.push_back(d);
    }
    if (digits.empty()) return std::nullopt;
    return digits;
}

// The nearest double to an integer written in a power-of-two base, rounding
// half to even; infinite when it lies beyond the largest double.
double nearest_double(const std::vector<int>& digits, int base) {
    const int width = base == 16 ? 4 : base == 8 ? 3 : 1;
    std::vector<bool> bits;
    bits.reserve(digits.size() * static_cast<std::size_t>(width));
    for (int d : digits) {
        for (int b = width - 1; b >= 0; --b) {
            const bool bit = ((d >> b) & 1) != 0;
            if (bits.empty() && !bit) continue;  // leading zeros
            bits.push_back(bit);
        }
    }
    constexpr std::size_t mantissa_bits = 53;
    if (bits.size() <= mantissa_bits) {
        std::uint64_t v = 0;
        for (bool bit : bits) v = (v << 1) | (bit ? 1u : 0u);
        return static_cast<double>(v);
    }
    std::uint64_t mantissa = 0;
    for (std::size_t i = 0; i < mantissa_bits; ++i) mantissa = (mantissa << 1) | (bits[i] ? 1u : 0u);
    const bool round_bit = bits[mantissa_bits];
    bool sticky = false;
    for (std::size_t i = mantissa_bits + 1; i < bits.size() && !sticky; ++i) sticky = bits[i];
    if (round_bit && (sticky || (mantissa & 1u) != 0)) ++mantissa;  // may carry to 2^53: still exact
    const auto shift = static_cast<long>(bits.size() - mantissa_bits);
    if (shift > 2000) return HUGE_VAL;  // far beyond any double; keeps ldexp's exponent small
    return std::ldexp(static_cast<double>(mantissa), static_cast<int>(shift));
}

// An unsigned integer, or limit + 1 once it exceeds `limit` (below 2^64 - 1),
// so that nothing wraps; the caller compares against the limit.
std::uint64_t saturated_value(const std::vector<int>& digits, int base, std::uint64_t limit) {
    std::uint64_t v = 0;
    for (int d : digits) {
        if (v > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return limit + 1;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    return v;
}

bool all_zero(const std::vector<int>& digits) {
    for (int d : digits) {
        if (d != 0) return false;
    }
    return true;
}

// Prefixed or decimal integer digits as an address or an alias value reads
// them (no leading zero on a decimal of several digits unless all zeros).
struct IntegerDigits {
    std::vector<int> digits;
    int base = 10;
};

std::optional<IntegerDigits> integer_digits(std::string_view body) {
    if (const int base = prefix_base(body)) {
        auto digits = prefixed_digits(body.substr(2), base);
        if (!digits) return std::nullopt;
        return IntegerDigits{std::move(*digits), base};
    }
    auto digits = decimal_digits(body);
    if (!digits) return std::nullopt;
    if (digits->size() > 1 && digits->front() == 0 && !all_zero(*digits)) return std::nullopt;
    return IntegerDigits{std::move(*digits), 10};
}

}  // namespace

Parsed<double> parse_constant(std::string_view text) {
    const std::string s = without_blanks(text);
    if (s.empty()) return Parsed<double>::refused(std::string(EMPTY_VALUE_TEXT));
    const Sign sign = split_sign(s);
    if (const int base = prefix_base(sign.rest)) {
        const auto digits = prefixed_digits(sign.rest.substr(2), base);
        if (!digits) return Parsed<double>::refused(std::string(NOT_A_NUMBER_TEXT));
        const double magnitude = nearest_double(*digits, base);
        if (!std::isfinite(magnitude)) return Parsed<double>::refused(std::string(NOT_A_NUMBER_TEXT));
        return Parsed<double>::ok(sign.negative ? -magnitude : magnitude);
    }
    const auto value = parse_float_text(s);
    if (!value) return Parsed<double>::refused(std::string(NOT_A_NUMBER_TEXT));
    return Parsed<double>::ok(*value);
}

Parsed<std::uint64_t> parse_address(std::string_view text) {
    const std::string s = without_blanks(text);
    if (s.empty()) return Parsed<std::uint64_t>::refused(std::string(EMPTY_ADDRESS_TEXT));
    const Sign sign = split_sign(s);
    const auto number = integer_digits(sign.rest);
    if (!number) return Parsed<std::uint64_t>::refused(std::string(NOT_AN_ADDRESS_TEXT));
    if (all_zero(number->digits)) return Parsed<std::uint64_t>::ok(0);
    if (sign.negative) return Parsed<std::uint64_t>::refused(std::string(NEGATIVE_ADDRESS_TEXT));
    const std::uint64_t v = saturated_value(number->digits, number->base, MAX_TARGET_ADDRESS);
    if (v > MAX_TARGET_ADDRESS) return Parsed<std::uint64_t>::refused(std::string(ADDRESS_TOO_HIGH_TEXT));
    return Parsed<std::uint64_t>::ok(v);
}

Parsed<std::int64_t> parse_alias_value(std::string_view text) {
    const std::string_view s = trimmed(text);
    if (s.empty()) return Parsed<std::int64_t>::refused(std::string(NOT_AN_INTEGER_TEXT));
    const Sign sign = split_sign(s);
    const auto number = integer_digits(sign.rest);
    if (!number) return Parsed<std::int64_t>::refused(std::string(NOT_AN_INTEGER_TEXT));
    // The magnitude of the lowest 64-bit value is one more than the highest.
    constexpr std::uint64_t lowest_magnitude = std::uint64_t{1} << 63;
    const std::uint64_t limit = sign.negative ? lowest_magnitude : lowest_magnitude - 1;
    const std::uint64_t v = saturated_value(number->digits, number->base, limit);
    if (v > limit) return Parsed<std::int64_t>::refused(std::string(INTEGER_TOO_LARGE_TEXT));
    if (!sign.negative) return Parsed<std::int64_t>::ok(static_cast<std::int64_t>(v));
    return Parsed<std::int64_t>::ok(v == lowest_magnitude ? INT64_MIN : -static_cast<std::int64_t>(v));
}

}  // namespace kelvara
