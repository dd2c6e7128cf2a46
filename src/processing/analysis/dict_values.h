#pragma once
// Tolerant readers for the members of a stored settings dictionary, for both
// in-memory JSON forms the settings use (the ordered `JsonValue` and RapidJSON
// values). Every reader answers absent instead of failing, so one unreadable
// member never spoils the others. Texts are read without regard to the
// process locale.
#include "shared/json/json_value.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::analysis::dict {

using Allocator = rapidjson::Document::AllocatorType;

// An integer text (surrounding blanks and a sign allowed); magnitudes beyond
// 64 bits saturate. Absent for anything else.
std::optional<std::int64_t> integer_text(std::string_view text);
// A decimal number text ("2.5", "1e-3", "inf", "nan"); hexadecimal floats
// and "nan(...)" are refused.
std::optional<double> real_text(std::string_view text);
// A finite number truncated toward zero, saturating at the 64-bit limits.
std::optional<std::int64_t> saturate_to_integer(double value);

// ---- ordered JsonValue -----------------------------------------------------
const JsonValue* member(const JsonValue& object, const char* key);
// From an integer text, a number (truncated) or a truth value.
std::optional<std::int64_t> to_integer(const JsonValue* value);
// From a number, a truth value or a decimal text.
std::optional<double> to_float(const JsonValue* value);
std::optional<double> to_finite_float(const JsonValue* value);
// A text, or the decimal text of a number.
std::optional<std::string> to_text(const JsonValue* value);
bool truthy(const JsonValue& value);

// ---- RapidJSON -------------------------------------------------------------
const rapidjson::Value* member(const rapidjson::Value& object, const char* key);
std::optional<std::int64_t> to_integer(const rapidjson::Value* value);
// From a number, a truth value or a decimal text; may be non-finite when the
// text says so.
std::optional<double> to_real(const rapidjson::Value* value);
// The text of a string member; absent for anything else.
std::optional<std::string> to_text(const rapidjson::Value* value);

}  // namespace kelvara::analysis::dict
