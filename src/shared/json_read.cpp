/*
 * Parses JSON text into a RapidJSON document with a number conversion of its own. The reader
 * delivers numbers as text to a handler, which turns them into signed, unsigned or floating values
 * and forwards these, like the other events, to the document. The entry point picks the reader
 * flags, then reader and handler run inside the document's Populate, so a failed parse leaves the
 * old content in place. No state outlives a call.
 */
#include "shared/json_read.h"

#include "shared/int_text.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvara {
namespace {

using rapidjson::SizeType;

enum class NumberRead { Ok, TooBig };

// Passes every event on to the document, turning the number texts the reader
// hands over into values.
class ExactNumbers {
public:
    explicit ExactNumbers(rapidjson::Document& doc) : doc_(doc) {}

    bool Null() { return doc_.Null(); }
    bool Bool(bool b) { return doc_.Bool(b); }
    bool Int(int i) { return doc_.Int(i); }
    bool Uint(unsigned u) { return doc_.Uint(u); }
    bool Int64(std::int64_t i) { return doc_.Int64(i); }
    bool Uint64(std::uint64_t u) { return doc_.Uint64(u); }
    bool Double(double d) { return doc_.Double(d); }
    bool String(const char* s, SizeType n, bool copy) { return doc_.String(s, n, copy); }
    bool Key(const char* s, SizeType n, bool copy) { return doc_.Key(s, n, copy); }
    bool StartObject() { return doc_.StartObject(); }
    bool EndObject(SizeType members) { return doc_.EndObject(members); }
    bool StartArray() { return doc_.StartArray(); }
    bool EndArray(SizeType elements) { return doc_.EndArray(elements); }

    // The reader has checked the syntax: an optional "-", then digits with an
    // optional fraction and exponent, or NaN / Inf / Infinity.
    bool RawNumber(const char* s, SizeType n, bool) {
        const std::string_view text(s, n);
        const bool negative = !text.empty() && text.front() == '-';
        // Digits alone take the integer route, so "1.0" and "1e2" become doubles although their
        // values are whole. 18446744073709551615 still fits the unsigned type;
        // 18446744073709551616 fails from_chars and falls through to the double conversion below,
        // as does -9223372036854775809.
        if (text.find_first_not_of("0123456789", negative ? 1 : 0) == std::string_view::npos) {
            // An integer: kept whole while it fits 64 bits (signed when negative).
            if (negative) {
                std::int64_t v = 0;
                const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
                if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return doc_.Int64(v);
            } else {
                std::uint64_t v = 0;
                const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
                if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return doc_.Uint64(v);
            }
        }
        const auto value = parse_float_text(text);
        if (!value) return false;
        if (std::isnan(*value)) return doc_.Double(std::numeric_limits<double>::quiet_NaN());
        // Inf and Infinity contain an 'I' and pass; an infinity made from digits, as for 1e400,
        // does not. Returning false makes the reader stop with its general termination error, so
        // the flag keeps the real cause for parse_with.
        if (std::isinf(*value) && text.find('I') == std::string_view::npos) {
            // A finite number beyond the range of a double.
            too_big_ = true;
            return false;
        }
        return doc_.Double(*value);
    }

    bool too_big() const { return too_big_; }

private:
    rapidjson::Document& doc_;
    bool too_big_ = false;
};

template <unsigned Flags>
rapidjson::ParseResult parse_with(rapidjson::Document& doc, std::string_view text) {
    // Numbers as text: RapidJSON's own conversion is never used.
    constexpr unsigned flags =
        Flags | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    // Lives outside the lambda because Populate returns the document, not the outcome of the
    // parse.
    rapidjson::ParseResult result;
    auto generate = [&](rapidjson::Document& target) {
        ExactNumbers handler(target);
        rapidjson::MemoryStream memory(text.data(), text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(memory);
        rapidjson::Reader reader;
        result = reader.Parse<flags>(in, handler);
        // The offset stays the one where the reader stopped; just the code is replaced.
        if (result.IsError() && handler.too_big()) result.Set(rapidjson::kParseErrorNumberTooBig, result.Offset());
        return !result.IsError();
    };
    // Populate moves the new root into the document when generate returns true, and drops the
    // partial values when it returns false.
    doc.Populate(generate);
    return result;
}

}  // namespace

rapidjson::ParseResult parse_json_document(rapidjson::Document& doc, std::string_view text, JsonSpecials specials) {
    // The flags are template arguments of the reader, so the runtime choice selects between two
    // instantiations.
    if (specials == JsonSpecials::Accepted) return parse_with<rapidjson::kParseNanAndInfFlag>(doc, text);
    return parse_with<rapidjson::kParseNoFlags>(doc, text);
}

}  // namespace kelvara
