#pragma once
// Conversion between the in-memory JSON value and RapidJSON documents, for
// the files and records that carry free-form JSON (a pipeline stage's
// parameters). Member order is kept both ways.
#include "shared/json/json_read.h"
#include "shared/json/json_value.h"

#include <rapidjson/document.h>

#include <string>
#include <string_view>

namespace kelvara {

// Throws ValueError when the value nests deeper than MAX_JSON_DEPTH. Integers
// that fit 64-bit signed stay integers; larger ones become numbers.
JsonValue from_rapidjson(const rapidjson::Value& value);
rapidjson::Value to_rapidjson(const JsonValue& value, rapidjson::Document::AllocatorType& allocator);

// Parses JSON text (NaN, Infinity and -Infinity accepted) as
// parse_json_document reads it; throws ValueError with the parser's message
// on malformed, too deep or too large text.
JsonValue parse_json(std::string_view text, JsonLimits limits = {});
// Compact JSON text (NaN and infinities written as NaN, Infinity, -Infinity).
std::string to_json_text(const JsonValue& value);

}  // namespace kelvara
