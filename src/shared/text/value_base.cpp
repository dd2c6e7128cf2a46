#include "shared/text/value_base.h"

#include "shared/text/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kelvara {

namespace {

constexpr char DIGITS[] = "0123456789abcdef";

// Divides the little-endian 32-bit limbs in place, returning the remainder.
std::uint32_t divide_limbs(std::vector<std::uint32_t>& limbs, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (auto it = limbs.rbegin(); it != limbs.rend(); ++it) {
        const std::uint64_t current = (remainder << 32) | *it;
        *it = static_cast<std::uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    return static_cast<std::uint32_t>(remainder);
}

// |value| as limbs: an integral double is mantissa * 2^exponent exactly.
std::vector<std::uint32_t> magnitude_limbs(double magnitude) {
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
    // 53 significant bits as an integer, then shifted by what is left.
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int shift = exponent - 53;
    if (shift < 0) {  // small integers: the low bits of the mantissa are zero
        mantissa >>= -shift;
        shift = 0;
    }
    std::vector<std::uint32_t> limbs(static_cast<std::size_t>(shift / 32) + 3, 0);
    const int word = shift / 32;
    const int bit = shift % 32;
    const unsigned __int128 wide = static_cast<unsigned __int128>(mantissa) << bit;
    for (int i = 0; i < 3; ++i) {
        limbs[static_cast<std::size_t>(word + i)] = static_cast<std::uint32_t>(wide >> (32 * i));
    }
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    return limbs;
}

}  // namespace

std::string rounded_integer_digits(double value, int radix) {
    radix = std::clamp(radix, 2, 16);
    // The default rounding mode rounds halves to even.
    const double rounded = std::nearbyint(value);
    if (rounded == 0.0) return "0";  // -0.5 rounds to -0: written without a sign
    std::vector<std::uint32_t> limbs = magnitude_limbs(std::fabs(rounded));
    std::string digits;
    while (!limbs.empty()) digits.push_back(DIGITS[divide_limbs(limbs, static_cast<std::uint32_t>(radix))]);
    if (rounded < 0) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string format_value(double value, std::string_view base) {
    if (base == DEFAULT_BASE || !std::isfinite(value)) return format_number(value);
    for (const ValueBaseInfo& info : BASES) {
        if (info.key != base) continue;
        std::string digits = rounded_integer_digits(value, info.radix);
        const bool negative = digits.front() == '-';
        if (negative) digits.erase(0, 1);
        return (negative ? "-" : "") + std::string(info.prefix) + digits;
    }
    return rounded_integer_digits(value, 10);
}

}  // namespace kelvara
