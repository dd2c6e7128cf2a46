#include "processing/analysis/dict_values.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace kelvara::analysis::dict {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> clamp_to_integer(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // 2^63 is exactly representable; anything at or above it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (whole >= limit) return std::numeric_limits<std::int64_t>::max();
    if (whole < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

}  // namespace

const JsonValue* member(const JsonValue& object, const char* key) {
    if (!object.is_object()) return nullptr;
    return object.as_object().find(key);
}

std::optional<std::int64_t> to_integer(const JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_bool()) return value->as_bool() ? 1 : 0;
    if (value->is_int()) return value->as_int();
    if (value->is_number()) return clamp_to_integer(value->as_double());
    if (value->is_string()) {
        const std::string text(trimmed(value->as_string()));
        if (text.empty()) return std::nullopt;
        errno = 0;
        char* end = nullptr;
        const long long parsed = std::strtoll(text.c_str(), &end, 10);
        if (end != text.c_str() + text.size()) return std::nullopt;
        if (errno == ERANGE) {
            return parsed < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        }
        return static_cast<std::int64_t>(parsed);
    }
    return std::nullopt;
}

std::optional<double> to_float(const JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_bool()) return value->as_bool() ? 1.0 : 0.0;
    if (value->is_number()) return value->as_double();
    if (value->is_string()) {
        const std::string text(trimmed(value->as_string()));
        if (text.empty()) return std::nullopt;
        // Hexadecimal floats are not decimal numbers.
        if (text.find_first_of("xX") != std::string::npos) return std::nullopt;
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        if (end != text.c_str() + text.size()) return std::nullopt;
        return parsed;
    }
    return std::nullopt;
}

std::optional<double> to_finite_float(const JsonValue* value) {
    const auto parsed = to_float(value);
    if (!parsed || !std::isfinite(*parsed)) return std::nullopt;
    return parsed;
}

std::optional<std::string> to_text(const JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_string()) return value->as_string();
    if (value->is_int()) return std::to_string(value->as_int());
    if (value->is_number()) return fmt::format("{}", value->as_double());
    return std::nullopt;
}

bool truthy(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Null: return false;
        case JsonValue::Kind::Bool: return value.as_bool();
        case JsonValue::Kind::Int: return value.as_int() != 0;
        case JsonValue::Kind::Double: return value.as_double() != 0.0;
        case JsonValue::Kind::String: return !value.as_string().empty();
        case JsonValue::Kind::Array: return !value.as_array().empty();
        case JsonValue::Kind::Object: return !value.as_object().empty();
    }
    return true;
}

}  // namespace kelvara::analysis::dict
