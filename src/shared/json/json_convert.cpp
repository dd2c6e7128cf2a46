/*
 * Translates JSON trees between RapidJSON and JsonValue by recursion, one call per value, and
 * builds text parsing and writing on top of that. Parsing goes text, RapidJSON document,
 * JsonValue; writing goes the opposite way. A JsonValue made here owns its strings, whereas a
 * RapidJSON value made here lives in the caller's allocator, which has to outlast it.
 */
#include "shared/json/json_convert.h"

#include "shared/json/json_read.h"
#include "shared/program/errors.h"

#include <fmt/format.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace kelvara {
namespace {

// depth counts the containers around v: in [[1]] the outer array is at 0 and the number at 2. A
// value at exactly MAX_JSON_DEPTH passes, one level further throws, which also bounds the
// recursion.
JsonValue convert(const rapidjson::Value& v, int depth) {
    if (depth > MAX_JSON_DEPTH) throw ValueError(fmt::format("JSON nests deeper than {} levels", MAX_JSON_DEPTH));
    switch (v.GetType()) {
        case rapidjson::kNullType:
            return JsonValue();
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            return JsonValue(v.GetBool());
        case rapidjson::kNumberType:
            // 9223372036854775807 still fits and stays an integer; 9223372036854775808 does not
            // and becomes a double, which may round larger values.
            if (v.IsInt64()) return JsonValue(v.GetInt64());
            return JsonValue(v.GetDouble());
        case rapidjson::kStringType:
            // The explicit length keeps NUL characters inside the string; names below are read the
            // same way.
            return JsonValue(std::string(v.GetString(), v.GetStringLength()));
        case rapidjson::kArrayType: {
            JsonValue::Array out;
            out.reserve(v.Size());
            for (const auto& item : v.GetArray()) out.push_back(convert(item, depth + 1));
            return JsonValue(std::move(out));
        }
        case rapidjson::kObjectType: {
            JsonValue::Object out;
            for (const auto& m : v.GetObject()) {
                // A repeated name keeps its last value: {"a":1,"a":2} gives a = 2.
                out.insert_or_assign(std::string(m.name.GetString(), m.name.GetStringLength()),
                                     convert(m.value, depth + 1));
            }
            return JsonValue(std::move(out));
        }
    }
    return JsonValue();
}

}  // namespace

JsonValue from_rapidjson(const rapidjson::Value& value) { return convert(value, 0); }

rapidjson::Value to_rapidjson(const JsonValue& value, rapidjson::Document::AllocatorType& allocator) {
    using K = JsonValue::Kind;
    switch (value.kind()) {
        case K::Null:
            return rapidjson::Value(rapidjson::kNullType);
        case K::Bool:
            return rapidjson::Value(value.as_bool());
        case K::Int:
            return rapidjson::Value(static_cast<int64_t>(value.as_int()));
        case K::Double:
            return rapidjson::Value(value.as_double());
        case K::String: {
            const auto& s = value.as_string();
            // Passing the allocator makes RapidJSON copy the characters, so the result does not
            // depend on value staying alive.
            return rapidjson::Value(s.data(), static_cast<rapidjson::SizeType>(s.size()), allocator);
        }
        case K::Array: {
            rapidjson::Value out(rapidjson::kArrayType);
            for (const auto& item : value.as_array()) out.PushBack(to_rapidjson(item, allocator), allocator);
            return out;
        }
        case K::Object: {
            rapidjson::Value out(rapidjson::kObjectType);
            for (const auto& [k, v] : value.as_object()) {
                rapidjson::Value name(k.data(), static_cast<rapidjson::SizeType>(k.size()), allocator);
                // AddMember takes over both name and value, leaving name null, so each member
                // needs a fresh one.
                out.AddMember(name, to_rapidjson(v, allocator), allocator);
            }
            return out;
        }
    }
    return rapidjson::Value(rapidjson::kNullType);
}

JsonValue parse_json(std::string_view text, JsonLimits limits) {
    rapidjson::Document doc;
    const JsonParseResult parsed = parse_json_document(doc, text, JsonSpecials::Accepted, limits);
    if (parsed.IsError()) throw ValueError(fmt::format("Invalid JSON at offset {}: {}", parsed.Offset(), parsed.reason()));
    // Applies MAX_JSON_DEPTH again, so a larger depth in limits does not let deeper text through.
    return from_rapidjson(doc);
}

std::string to_json_text(const JsonValue& value) {
    rapidjson::Document doc;
    // doc is never filled; it only supplies the allocator and must outlive v.
    const rapidjson::Value v = to_rapidjson(value, doc.GetAllocator());
    rapidjson::StringBuffer buf;
    // By default the writer stops at a NaN or infinity; this flag makes it write them, in the
    // spelling parse_json accepts.
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteNanAndInfFlag>
        writer(buf);
    v.Accept(writer);
    return std::string(buf.GetString(), buf.GetSize());
}

}  // namespace kelvara
