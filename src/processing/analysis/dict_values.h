#pragma once
// Tolerant readers for the members of a stored settings dictionary (a JSON
// object). Every reader answers absent instead of failing, so one unreadable
// member never spoils the others.

#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvara::analysis::dict {

using Allocator = rapidjson::Document::AllocatorType;

// The member of that name, or null when `object` is not an object or lacks it.
const rapidjson::Value* member(const rapidjson::Value& object, const char* key);

// An integer from an integer text (surrounding blanks allowed), a number
// (truncated toward zero) or a truth value; absent for anything else,
// including non-finite numbers. Magnitudes beyond 64 bits saturate.
std::optional<std::int64_t> to_integer(const rapidjson::Value* value);

// A real from a number or a decimal numeric text; absent otherwise. The
// result may be non-finite when the text says so ("nan", "inf").
std::optional<double> to_real(const rapidjson::Value* value);

// The text of a string member; absent for anything else.
std::optional<std::string> to_text(const rapidjson::Value* value);

}  // namespace kelvara::analysis::dict
