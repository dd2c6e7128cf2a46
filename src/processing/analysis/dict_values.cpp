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
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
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

const rapidjson::Value* member(const rapidjson::Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

std::optional<std::int64_t> to_integer(const rapidjson::Value* value) {
    if (value == nullptr) return std::nullopt;
    if (value->IsBool()) return value->GetBool() ? 1 : 0;
    if (value->IsInt64()) return value->GetInt64();
    if (value->IsUint64()) return std::numeric_limits<std::int64_t>::max();
    if (value->IsNumber()) return clamp_to_integer(value->GetDouble());
    if (value->IsString()) {
        const std::string text(trimmed(std::string_view(value->GetString(), value->GetStringLength())));
        if (text.empty()) return std::nullopt;
        errno = 0;
        char* end = nullptr;
        const long long parsed = std::strtoll(text.c_str(), &end, 10);
        if (end != text.c_str() + text.size()) return std::nullopt;
        if (errno == ERANGE) return parsed < 0 ? std::numeric_limits<std::int64_t>::min()
                                               : std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(parsed);
    }
    return std::nullopt;
}

std::optional<double> to_float(const rapidjson::Value* value) {
    if (value == nullptr) return std::nullopt;
    if (value->IsBool()) return value->GetBool() ? 1.0 : 0.0;
    if (value->IsNumber()) return value->GetDouble();
    if (value->IsString()) {
        const std::string text(trimmed(std::string_view(value->GetString(), value->GetStringLength())));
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

std::optional<double> to_finite_float(const rapidjson::Value* value) {
    const auto parsed = to_float(value);
    if (!parsed || !std::isfinite(*parsed)) return std::nullopt;
    return parsed;
}

std::optional<std::string> to_text(const rapidjson::Value* value) {
    if (value == nullptr) return std::nullopt;
    if (value->IsString()) return std::string(value->GetString(), value->GetStringLength());
    if (value->IsInt64()) return std::to_string(value->GetInt64());
    if (value->IsUint64()) return std::to_string(value->GetUint64());
    if (value->IsNumber()) return fmt::format("{}", value->GetDouble());
    return std::nullopt;
}

bool truthy(const rapidjson::Value& value) {
    if (value.IsNull()) return false;
    if (value.IsBool()) return value.GetBool();
    if (value.IsNumber()) return value.GetDouble() != 0.0;
    if (value.IsString()) return value.GetStringLength() != 0;
    if (value.IsArray()) return !value.Empty();
    if (value.IsObject()) return value.MemberCount() != 0;
    return true;
}

}  // namespace kelvara::analysis::dict
