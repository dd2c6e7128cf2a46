/*
 * Reads loosely typed settings members into plain C++ values, with one set of readers for
 * JsonValue and a parallel set for RapidJSON. The to_ readers take the pointer that member()
 * returns and treat null as absent, so the calls chain without a check between them. Both sets
 * share integer_text(), real_text() and saturate_to_integer(), which keeps their text and range
 * rules the same. They are not identical: to_text() formats numbers for JsonValue but accepts
 * strings alone for RapidJSON.
 */
#include "processing/analysis/dict_values.h"

#include "shared/text/int_text.h"
#include "shared/text/text_trim.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <limits>

namespace kelvara::analysis::dict {

std::optional<std::int64_t> integer_text(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches blank text and a lone sign, which would otherwise pass the digit loop and read as 0.
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    bool saturated = false;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With magnitude
        // 1844674407370955161 a digit 5 still fits, while a digit 6 saturates.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            // The loop goes on after saturating, so a stray character later in the text still
            // makes it absent.
            saturated = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The text "-9223372036854775808" has a magnitude one above max, so it takes this branch and
    // still gets its exact value. Whatever passes can be negated without overflow.
    if (saturated || magnitude > max) {
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    const auto v = static_cast<std::int64_t>(magnitude);
    return negative ? -v : v;
}

std::optional<double> real_text(std::string_view text) { return kelvara::parse_float_text(text); }

std::optional<std::int64_t> saturate_to_integer(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    constexpr double limit = 9223372036854775808.0;  // 2^63, exact
    // The limits are uneven because 2^63 is one too large for the type while -2^63 fits. Casting a
    // double outside that range is undefined, so both tests must precede the cast.
    if (whole >= limit) return std::numeric_limits<std::int64_t>::max();
    if (whole < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(whole);
}

const JsonValue* member(const JsonValue& object, const char* key) {
    if (!object.is_object()) return nullptr;
    return object.as_object().find(key);
}

std::optional<std::int64_t> to_integer(const JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_bool()) return value->as_bool() ? 1 : 0;
    // Integers are taken before the general number test because a double cannot hold them all:
    // 9007199254740993 would come back as 9007199254740992.
    if (value->is_int()) return value->as_int();
    if (value->is_number()) return saturate_to_integer(value->as_double());
    if (value->is_string()) return integer_text(value->as_string());
    return std::nullopt;
}

std::optional<double> to_float(const JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_bool()) return value->as_bool() ? 1.0 : 0.0;
    if (value->is_number()) return value->as_double();
    if (value->is_string()) return real_text(value->as_string());
    return std::nullopt;
}

std::optional<double> to_finite_float(const JsonValue* value) {
    const auto parsed = to_float(value);
    // Needed after parsing too, since a text such as "inf" is a valid number for to_float().
    if (!parsed || !std::isfinite(*parsed)) return std::nullopt;
    return parsed;
}

std::optional<std::string> to_text(const JsonValue* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_string()) return value->as_string();
    if (value->is_int()) return std::to_string(value->as_int());
    if (value->is_number()) return fmt::format("{}", value->as_double());
    // Truth values end here as well, although to_integer() and to_float() accept them.
    return std::nullopt;
}

bool truthy(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Null: return false;
        case JsonValue::Kind::Bool: return value.as_bool();
        case JsonValue::Kind::Int: return value.as_int() != 0;
        // NaN compares unequal to zero and so counts as true.
        case JsonValue::Kind::Double: return value.as_double() != 0.0;
        // Only emptiness matters, so the texts "0" and "false" are true.
        case JsonValue::Kind::String: return !value.as_string().empty();
        case JsonValue::Kind::Array: return !value.as_array().empty();
        case JsonValue::Kind::Object: return !value.as_object().empty();
    }
    return true;
}

const rapidjson::Value* member(const rapidjson::Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    const auto it = object.FindMember(key);
    // The pointer refers into `object` and is good only while that member stays in place.
    return it == object.MemberEnd() ? nullptr : &it->value;
}

std::optional<std::int64_t> to_integer(const rapidjson::Value* value) {
    if (value == nullptr) return std::nullopt;
    if (value->IsBool()) return value->GetBool() ? 1 : 0;
    if (value->IsInt64()) return value->GetInt64();
    // Values that fit the signed type have already returned, so what arrives here is above its
    // maximum and saturates.
    if (value->IsUint64()) return std::numeric_limits<std::int64_t>::max();
    if (value->IsNumber()) return saturate_to_integer(value->GetDouble());
    // Passing the length keeps an embedded null character in view, so such a text is refused
    // rather than cut short.
    if (value->IsString()) return integer_text({value->GetString(), value->GetStringLength()});
    return std::nullopt;
}

std::optional<double> to_real(const rapidjson::Value* value) {
    if (value == nullptr) return std::nullopt;
    if (value->IsBool()) return value->GetBool() ? 1.0 : 0.0;
    if (value->IsNumber()) return value->GetDouble();
    if (value->IsString()) return real_text({value->GetString(), value->GetStringLength()});
    return std::nullopt;
}

std::optional<std::string> to_text(const rapidjson::Value* value) {
    if (value == nullptr || !value->IsString()) return std::nullopt;
    return std::string(value->GetString(), value->GetStringLength());
}

}  // namespace kelvara::analysis::dict
