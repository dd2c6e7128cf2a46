#include "processing/analysis/dict_values.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace kelvara::analysis::dict {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

std::int64_t saturate(double v) {
    constexpr double lim = 9.2233720368547758e18;
    if (v >= lim) return std::numeric_limits<std::int64_t>::max();
    if (v <= -lim) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(v));
}

std::optional<std::int64_t> integer_text(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    bool saturated = false;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            saturated = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (saturated || magnitude > max) {
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    const auto v = static_cast<std::int64_t>(magnitude);
    return negative ? -v : v;
}

std::optional<double> real_text(std::string_view text) {
    text = trimmed(text);
    if (text.empty()) return std::nullopt;
    // Decimal notation only: refuse hexadecimal floats and "nan(...)" payloads
    // that strtod would accept.
    for (char c : text) {
        if (c == 'x' || c == 'X' || c == '(') return std::nullopt;
    }
    const std::string copy(text);
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return v;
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
    if (value->IsNumber()) {
        const double d = value->GetDouble();
        if (!std::isfinite(d)) return std::nullopt;
        return saturate(d);
    }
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
