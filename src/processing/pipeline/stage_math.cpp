/*
 * Turns numbers into what a variable of a given type would hold, and JSON parameters into doubles.
 * convert_in_place picks the conversion by type name and rewrites the values through store_integer
 * or store_float32, or directly for BOOL. parameter_to_double stands apart and reports unusable
 * input by throwing DefinitionError.
 */
#include "processing/pipeline/stage_math.h"

#include "core/expr/errors.h"
#include "processing/pipeline/processors.h"
#include "shared/text/int_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvara::pipeline {
namespace {

// bits must lie between 1 and 64, because store_integer shifts by bits - 1 and, below 64, by bits.
struct IntKind {
    const char* name;
    int bits;
    bool is_signed;
};

constexpr IntKind kIntKinds[] = {
    {"UINT8", 8, false}, {"UINT16", 16, false}, {"UINT32", 32, false}, {"UINT64", 64, false},
    {"INT8", 8, true},   {"INT16", 16, true},   {"INT32", 32, true},   {"INT64", 64, true},
};

// Stores a double in an integer of the given width and signedness.
double store_integer(double x, int bits, bool is_signed) {
    if (std::isnan(x)) return 0.0;
    const double span = std::ldexp(1.0, bits);  // 2^bits, exact
    if (std::isinf(x)) {
        // INT8 gives 127 or -128. At 64 bits the - 1 is lost to rounding, as a double near 2^63
        // cannot hold it.
        if (is_signed) return x > 0 ? std::ldexp(1.0, bits - 1) - 1 : -std::ldexp(1.0, bits - 1);
        return x > 0 ? span - 1 : 0.0;
    }
    // Reduced modulo 2^bits in exact steps: fmod of a whole number is exact
    // and its magnitude stays below 2^64.
    const double r = std::fmod(std::trunc(x), span);
    const auto magnitude_r = static_cast<std::uint64_t>(std::fabs(r));
    // Unsigned subtraction wraps, which yields the two's complement pattern. For -300 in 8 bits, r
    // is -44 and the mask below leaves 212: UINT8 returns 212, INT8 returns -(256 - 212) = -44.
    std::uint64_t u = r < 0 ? std::uint64_t{0} - magnitude_r : magnitude_r;
    // The mask is skipped at 64 bits, where shifting by the full width would be undefined and u
    // already fits.
    if (bits < 64) u &= (std::uint64_t{1} << bits) - 1;
    if (!is_signed) return static_cast<double>(u);
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    if (u & sign) {
        // Two's complement: u - 2^bits, computed without overflow.
        const std::uint64_t magnitude = (bits == 64 ? 0 - u : (std::uint64_t{1} << bits) - u);
        // Negated as a double because the magnitude can reach 2^63, which a signed 64-bit integer
        // cannot hold.
        return -static_cast<double>(magnitude);
    }
    return static_cast<double>(u);
}

double store_float32(double x) {
    // Halfway above the largest float rounds to infinity (its mantissa is odd).
    constexpr double kOverflow = 0x1.ffffffp127;
    // Finite values from the halfway point on become an infinity of the same sign; NaN and
    // infinities go through the cast below.
    if (std::isfinite(x) && std::fabs(x) >= kOverflow) return std::copysign(HUGE_VAL, x);
    return static_cast<double>(static_cast<float>(x));
}


}  // namespace

void convert_in_place(const std::string& sym_type, std::span<double> values) {
    if (sym_type == "BOOL") {
        for (auto& v : values) v = v != 0.0 ? 1.0 : 0.0;
        return;
    }
    if (sym_type == "FLOAT32") {
        for (auto& v : values) v = store_float32(v);
        return;
    }
    // The match is exact and case-sensitive; a name that matches no row falls out of the loop with
    // the values untouched.
    for (const auto& kind : kIntKinds) {
        if (sym_type == kind.name) {
            for (auto& v : values) v = store_integer(v, kind.bits, kind.is_signed);
            return;
        }
    }
}

double parameter_to_double(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Bool: return value.as_bool() ? 1.0 : 0.0;
        case JsonValue::Kind::Int:
        case JsonValue::Kind::Double: return value.as_double();
        case JsonValue::Kind::String: {
            if (auto parsed = kelvara::parse_float_text(value.as_string())) return *parsed;
            throw DefinitionError("could not convert string to float: '" + value.as_string() + "'");
        }
        case JsonValue::Kind::Null:
            throw DefinitionError("float() argument must be a string or a real number, not 'NoneType'");
        case JsonValue::Kind::Array:
            throw DefinitionError("float() argument must be a string or a real number, not 'list'");
        case JsonValue::Kind::Object:
            throw DefinitionError("float() argument must be a string or a real number, not 'dict'");
    }
    // Reached only if kind() returns something outside the listed cases, so the function cannot
    // end without a result.
    throw DefinitionError("float() argument must be a string or a real number");
}

}  // namespace kelvara::pipeline
