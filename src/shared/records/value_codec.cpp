/*
 * Turns typed text into the bytes of a memory write in two steps. parse_number reads the text as a
 * wrapped integer or a double, and encode_value chooses which of the two it needs from the bit
 * field and symbol type, then lays the result out lowest byte first. Whole numbers travel as their
 * value modulo 2^64 plus a nonzero flag, so a write of up to eight bytes simply takes the low
 * bytes. Text that cannot be read ends in a ValueError, and nothing is kept between calls.
 */
#include "shared/records/value_codec.h"

#include "shared/program/errors.h"
#include "shared/records/bitfield_codec.h"
#include "shared/text/int_text.h"
#include "shared/text/text_trim.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace kelvara {
namespace {

// Gives 0 for "dec" and for unknown texts alike, which leaves the choice of radix to
// parse_integer.
int radix_of(std::string_view base) {
    if (base == "bin") return 2;
    if (base == "oct") return 8;
    if (base == "hex") return 16;
    return 0;  // from the prefix
}

int prefix_radix(char c) {
    switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'x': return 16;
        case 'o': return 8;
        case 'b': return 2;
        default: return 0;
    }
}

// Letters past 'f' give 16 or more and other characters 99, so the caller's single test against
// the radix rejects them all.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'z') return lower - 'a' + 10;
    return 99;
}

// An integer text of any length in `radix` (0: by prefix), reduced modulo
// 2^64 digit by digit; absent when the text is not such an integer.
std::optional<WrappedInteger> parse_integer(std::string_view s, int radix) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    bool had_prefix = false;
    if (s.size() >= 2 && s[0] == '0') {
        const int p = prefix_radix(s[1]);
        // A prefix is dropped only when it agrees with the radix. Under "hex", "0b1" keeps its b
        // as a digit and reads as 0xB1, which is 177.
        if (p != 0 && (radix == 0 || radix == p)) {
            radix = p;
            had_prefix = true;
            s.remove_prefix(2);
            if (!s.empty() && s.front() == '_') s.remove_prefix(1);  // "0x_1F"
        }
    }
    // Taken before radix becomes 10, because the leading-zero rule below applies only when neither
    // the caller nor a prefix chose the radix.
    const bool by_prefix_decimal = radix == 0;
    if (radix == 0) radix = 10;
    // Catches a lone sign and a bare prefix such as "0x" as well as empty text.
    if (s.empty()) return std::nullopt;
    WrappedInteger out;
    bool previous_digit = false;
    for (char c : s) {
        if (c == '_') {
            if (!previous_digit) return std::nullopt;
            previous_digit = false;
            continue;
        }
        const int d = digit_value(c);
        if (d >= radix) return std::nullopt;
        // Unsigned arithmetic wraps, so 18446744073709551616 (2^64) ends with bits 0. The nonzero
        // flag is gathered digit by digit for that reason.
        out.bits = out.bits * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
        out.nonzero = out.nonzero || d != 0;
        previous_digit = true;
    }
    if (!previous_digit) return std::nullopt;  // trailing underscore
    // A decimal number other than zero may not start with 0 ("010").
    if (by_prefix_decimal && !had_prefix && s.front() == '0' && out.nonzero) return std::nullopt;
    if (negative) out.bits = 0 - out.bits;
    return out;
}

double parse_float(std::string_view text) {
    const auto value = parse_float_text(text);
    if (!value) throw ValueError("could not convert string to float: '" + std::string(text) + "'");
    return *value;
}

// Rounds half to even and reduces modulo 2^64.
WrappedInteger round_to_integer(double value) {
    if (std::isnan(value)) throw ValueError("cannot convert float NaN to integer");
    if (std::isinf(value)) throw ValueError("cannot convert float infinity to integer");
    // Half-to-even rests on the default floating-point rounding mode: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(value);
    WrappedInteger out;
    out.nonzero = r != 0.0;
    const double two64 = 18446744073709551616.0;
    // Converting a double outside the range of uint64 is undefined, so the magnitude is reduced
    // first and the sign applied afterwards.
    const double magnitude = std::fmod(std::fabs(r), two64);  // exact
    out.bits = static_cast<std::uint64_t>(magnitude);
    if (r < 0) out.bits = 0 - out.bits;
    return out;
}

// Valid only for a parse_number result asked for as integral; a variant holding a double makes
// std::get throw.
WrappedInteger integral(const ParsedNumber& n) { return std::get<WrappedInteger>(n); }

// The width must not exceed 8, since a shift by 64 or more is undefined. 0x1234 in two bytes gives
// 34 12.
std::vector<std::uint8_t> little_endian(std::uint64_t bits, std::size_t width) {
    std::vector<std::uint8_t> out(width);
    for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return out;
}

std::size_t clamped_width(std::int64_t size) { return static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, 8)); }

}  // namespace

ParsedNumber parse_number(std::string_view text, bool integral_wanted, std::string_view base) {
    const std::string_view s = trimmed(text);
    if (s.empty()) throw ValueError("empty value");
    if (!integral_wanted) return parse_float(s);
    // Integers are tried before floats so that large values keep all their bits, which a double
    // could not hold. Under "hex", "1e3" is therefore 0x1E3 (483), not 1000.
    if (const auto value = parse_integer(s, radix_of(base))) return *value;
    return round_to_integer(parse_float(s));
}

std::vector<std::uint8_t> encode_value(std::string_view text, const ChannelSource& source,
                                       std::optional<std::uint64_t> current_raw, std::string_view base) {
    const ElfSymbol& sym = source.symbol;
    const std::int64_t size = sym.size_bytes == 0 ? 4 : sym.size_bytes;
    // Tested before the type, so a bit field is always parsed as an integer and merged into the
    // bytes of its current word.
    if (source.bitfield) {
        if (!current_raw) throw ValueError("bitfield write needs the current word value");
        const auto current = little_endian(*current_raw, clamped_width(size));
        return merge_bitfield(current, *source.bitfield, integral(parse_number(text, true, base)).bits);
    }
    switch (sym.type) {
        case SymbolType::FLOAT32: {
            const double v = std::get<double>(parse_number(text, false, base));
            // Values from the largest single up to half an ulp above it round down to it.
            const double limit = 0x1.ffffffp127;
            // The limit lies halfway between the largest single and 2^128 and would itself round
            // to infinity, hence >=. Infinities and NaN skip this test.
            if (std::isfinite(v) && std::fabs(v) >= limit) throw ValueError("float too large to pack with f format");
            const auto f = static_cast<float>(v);
            std::uint32_t bits = 0;
            static_assert(sizeof(bits) == sizeof(f));
            std::memcpy(&bits, &f, sizeof(f));
            return little_endian(bits, 4);
        }
        case SymbolType::FLOAT64: {
            const double v = std::get<double>(parse_number(text, false, base));
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof(v));
            return little_endian(bits, 8);
        }
        case SymbolType::BOOL:
            // Uses the flag rather than the bits, so 256 and 2^64 both store 1.
            return {static_cast<std::uint8_t>(integral(parse_number(text, true, base)).nonzero ? 1 : 0)};
        case SymbolType::INT8:
        case SymbolType::UINT8:
        case SymbolType::INT16:
        case SymbolType::UINT16:
        case SymbolType::INT32:
        case SymbolType::UINT32:
        case SymbolType::INT64:
        case SymbolType::UINT64:
        case SymbolType::ENUM:
            // Signed and unsigned types share this path because two's complement makes their low
            // bytes equal: -1 and 255 both give FF in one byte.
            return little_endian(integral(parse_number(text, true, base)).bits, clamped_width(size));
        default:
            throw ValueError("editing not supported for type " + std::string(symbol_type_name(sym.type)));
    }
}

}  // namespace kelvara
