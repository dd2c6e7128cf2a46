#include "shared/json/json_read.h"

#include "shared/text/int_text.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace kelvara {
namespace {

using rapidjson::SizeType;

enum class NumberRead { Ok, TooBig };

// Passes every event on to the document, turning the number texts the reader
// hands over into values, and stops the read at the nesting limit.
class ExactNumbers {
public:
    ExactNumbers(rapidjson::Document& doc, int max_depth) : doc_(doc), max_depth_(max_depth) {}

    bool Null() { return doc_.Null(); }
    bool Bool(bool b) { return doc_.Bool(b); }
    bool Int(int i) { return doc_.Int(i); }
    bool Uint(unsigned u) { return doc_.Uint(u); }
    bool Int64(std::int64_t i) { return doc_.Int64(i); }
    bool Uint64(std::uint64_t u) { return doc_.Uint64(u); }
    bool Double(double d) { return doc_.Double(d); }
    bool String(const char* s, SizeType n, bool copy) { return doc_.String(s, n, copy); }
    bool Key(const char* s, SizeType n, bool copy) { return doc_.Key(s, n, copy); }
    bool StartObject() { return enter() && doc_.StartObject(); }
    bool EndObject(SizeType members) {
        --depth_;
        return doc_.EndObject(members);
    }
    bool StartArray() { return enter() && doc_.StartArray(); }
    bool EndArray(SizeType elements) {
        --depth_;
        return doc_.EndArray(elements);
    }

    // The reader has checked the syntax: an optional "-", then digits with an
    // optional fraction and exponent, or NaN / Inf / Infinity.
    bool RawNumber(const char* s, SizeType n, bool) {
        const std::string_view text(s, n);
        const bool negative = !text.empty() && text.front() == '-';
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
        if (std::isinf(*value) && text.find('I') == std::string_view::npos) {
            // A finite number beyond the range of a double.
            too_big_ = true;
            return false;
        }
        return doc_.Double(*value);
    }

    bool too_big() const { return too_big_; }
    bool too_deep() const { return too_deep_; }

private:
    bool enter() {
        if (++depth_ <= max_depth_) return true;
        too_deep_ = true;
        return false;
    }

    rapidjson::Document& doc_;
    const int max_depth_;
    int depth_ = 0;
    bool too_big_ = false;
    bool too_deep_ = false;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-16 unit of the escape "\uXXXX" at `at` (the backslash); absent
// when the text there is no such escape.
std::optional<unsigned> unicode_escape(std::string_view text, std::size_t at) {
    if (text.size() - at < 6 || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hex_digit(text[i]);
        if (digit < 0) return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return unit;
}

// The text with every unpaired surrogate escape ("\udc00" alone, "\ud800"
// not followed by a low one) spelled "\ufffd", the replacement character;
// absent when there is none. Such an escape names no character, so it could
// not be stored as UTF-8, and what was read could not be written and read
// again. The replacement has the escape's length, so every offset an error
// reports still points into the caller's text. Backslashes outside strings
// are syntax errors before any replacement matters, so the escapes are found
// without tracking strings.
std::optional<std::string> with_unpaired_surrogates_replaced(std::string_view text) {
    std::optional<std::string> out;
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
        const auto unit = unicode_escape(text, at);
        if (!unit) {
            at += 2;  // any other escape: its letter is not a backslash that starts one
            continue;
        }
        std::size_t length = 6;
        bool unpaired = *unit >= 0xDC00 && *unit <= 0xDFFF;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            const auto low = text.size() - at > 6 && text[at + 6] == '\\' ? unicode_escape(text, at + 6) : std::nullopt;
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) length = 12;  // a pair: one character
            else unpaired = true;
        }
        if (unpaired) {
            if (!out) out.emplace(text);
            out->replace(at, 6, "\\ufffd");
        }
        at += length;
    }
    return out;
}

template <unsigned Flags>
JsonParseResult parse_with(rapidjson::Document& doc, std::string_view text, JsonLimits limits) {
    using Refusal = JsonParseResult::Refusal;
    if (text.size() > limits.max_bytes) {
        return {rapidjson::ParseResult(rapidjson::kParseErrorTermination, limits.max_bytes), Refusal::TooLarge, limits};
    }
    // Numbers as text: RapidJSON's own conversion is never used.
    constexpr unsigned flags =
        Flags | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    rapidjson::ParseResult result;
    Refusal refusal = Refusal::None;
    const std::optional<std::string> replaced = with_unpaired_surrogates_replaced(text);
    const std::string_view source = replaced ? std::string_view(*replaced) : text;
    auto generate = [&](rapidjson::Document& target) {
        ExactNumbers handler(target, limits.max_depth);
        rapidjson::MemoryStream memory(source.data(), source.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(memory);
        rapidjson::Reader reader;
        result = reader.Parse<flags>(in, handler);
        if (result.IsError() && handler.too_big()) result.Set(rapidjson::kParseErrorNumberTooBig, result.Offset());
        if (result.IsError() && handler.too_deep()) refusal = Refusal::TooDeep;
        return !result.IsError();
    };
    doc.Populate(generate);
    return {result, refusal, limits};
}

}  // namespace

std::string JsonParseResult::reason() const {
    switch (refusal_) {
        case Refusal::TooDeep:
            return fmt::format("Nesting deeper than {} levels.", limits_.max_depth);
        case Refusal::TooLarge:
            return fmt::format("The text is larger than {} bytes.", limits_.max_bytes);
        case Refusal::None:
            break;
    }
    return IsError() ? rapidjson::GetParseError_En(Code()) : "";
}

JsonParseResult parse_json_document(rapidjson::Document& doc, std::string_view text, JsonSpecials specials,
                                    JsonLimits limits) {
    if (specials == JsonSpecials::Accepted) return parse_with<rapidjson::kParseNanAndInfFlag>(doc, text, limits);
    return parse_with<rapidjson::kParseNoFlags>(doc, text, limits);
}

}  // namespace kelvara
