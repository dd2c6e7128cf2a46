#pragma once
// The one way JSON text is read into a RapidJSON document. Every number is
// taken from its text and converted exactly (locale-free, correctly rounded,
// no spelling can overflow the conversion): integers that fit 64 bits stay
// integers (signed or unsigned, as RapidJSON classifies them), everything else
// is the nearest double, zero for a value too tiny to represent. A number too
// large for a double is refused (kParseErrorNumberTooBig), as RapidJSON
// refuses "1e400". Nesting is read without recursion and only to a bounded
// depth, the text is bounded in size and must be valid UTF-8. A \u escape of
// an unpaired surrogate names no character: it reads as U+FFFD, so every
// string read is UTF-8 that can be written and read again.
#include <rapidjson/document.h>
#include <rapidjson/error/error.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvara {

// Arrays and objects nested deeper than this are refused (untrusted input
// must not exhaust the stack of any walker of the document).
inline constexpr int MAX_JSON_DEPTH = 256;
// The largest text read unless a caller sets its own bound.
inline constexpr std::size_t MAX_JSON_TEXT_BYTES = std::size_t{64} << 20;

enum class JsonSpecials {
    Refused,   // strict JSON
    Accepted,  // NaN, Infinity and -Infinity read as numbers
};

struct JsonLimits {
    std::size_t max_bytes = MAX_JSON_TEXT_BYTES;
    int max_depth = MAX_JSON_DEPTH;
};

// RapidJSON's result (code and offset) with the two refusals of this reader
// that RapidJSON has no code for; both carry kParseErrorTermination.
class JsonParseResult : public rapidjson::ParseResult {
public:
    enum class Refusal { None, TooDeep, TooLarge };

    JsonParseResult() = default;
    JsonParseResult(const rapidjson::ParseResult& result, Refusal refusal, JsonLimits limits)
        : rapidjson::ParseResult(result), refusal_(refusal), limits_(limits) {}

    Refusal refusal() const { return refusal_; }
    // What went wrong, as one sentence ("Missing a comma or ']' after an
    // array element.", "Nesting deeper than 256 levels."); empty on success.
    std::string reason() const;

private:
    Refusal refusal_ = Refusal::None;
    JsonLimits limits_;
};

// Replaces the document's content with the parsed value; on an error the
// document is left as it was and the result tells the error and its offset.
JsonParseResult parse_json_document(rapidjson::Document& doc, std::string_view text,
                                    JsonSpecials specials = JsonSpecials::Refused, JsonLimits limits = {});

}  // namespace kelvara
