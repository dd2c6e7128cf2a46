#pragma once
// The one way JSON text is read into a RapidJSON document. Every number is
// taken from its text and converted exactly (locale-free, correctly rounded,
// no spelling can overflow the conversion): integers that fit 64 bits stay
// integers (signed or unsigned, as RapidJSON classifies them), everything else
// is the nearest double, zero for a value too tiny to represent. A number too
// large for a double is refused (kParseErrorNumberTooBig), as RapidJSON
// refuses "1e400". Nesting is read without recursion and text must be valid
// UTF-8.
#include <rapidjson/document.h>
#include <rapidjson/error/error.h>

#include <string_view>

namespace kelvara {

enum class JsonSpecials {
    Refused,   // strict JSON
    Accepted,  // NaN, Infinity and -Infinity read as numbers
};

// Replaces the document's content with the parsed value; on an error the
// document is left as it was and the result tells the error and its offset.
rapidjson::ParseResult parse_json_document(rapidjson::Document& doc, std::string_view text,
                                           JsonSpecials specials = JsonSpecials::Refused);

}  // namespace kelvara
