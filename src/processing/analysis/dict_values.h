#pragma once
// Tolerant readers for values of persisted dictionaries (JSON objects): each
// answers absent when the value cannot be read as asked, so a caller can fall
// back field by field.

#include "shared/json_value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kelvara::analysis::dict {

// The member of an object, or null when the object lacks it.
const JsonValue* member(const JsonValue& object, const char* key);

// A whole number: integers as they are, finite floats truncated toward zero
// (clamped into the 64-bit range), booleans as 0/1, and text holding a
// decimal integer (surrounding blanks allowed).
std::optional<std::int64_t> to_integer(const JsonValue* value);

// A float: numbers, booleans as 0/1 and text holding a decimal number. The
// result may be non-finite ("nan", "inf" texts, huge literals).
std::optional<double> to_float(const JsonValue* value);

// A finite float, or absent.
std::optional<double> to_finite_float(const JsonValue* value);

// Text: strings as they are, numbers in decimal; absent for anything else.
std::optional<std::string> to_text(const JsonValue* value);

// The usual truth value of a stored value: false for false, null, zero, the
// empty text, the empty array and the empty object; true otherwise.
bool truthy(const JsonValue& value);

}  // namespace kelvara::analysis::dict
