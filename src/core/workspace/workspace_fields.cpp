/*
 * Reads typed values out of one JSON object and turns each mismatch into a WorkspaceError that
 * carries the key's path. The constructor accepts only an object and keeps a pointer to it, and
 * the getters look a key up, check its kind and return a copy of the value. An absent key gives a
 * fallback or an empty result, except in required_text, while a present key of the wrong kind goes
 * to fail_type. records and record build further readers with longer paths, so nesting is followed
 * one level at a time.
 */
#include "core/workspace/workspace_fields.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kelvara::workspace_detail {
namespace {

bool is_known(std::initializer_list<std::string_view> known, const std::string& key) {
    return std::find(known.begin(), known.end(), key) != known.end();
}

// An integer, or a number with an integral value inside the 64-bit range.
std::optional<std::int64_t> as_integer(const JsonValue& v) {
    if (v.is_int()) return v.as_int();
    if (v.kind() != JsonValue::Kind::Double) return std::nullopt;
    const double d = v.as_double();
    // The upper bound is 2^63, one past the largest int64, so it is excluded, while -2^63 is
    // representable and passes. These tests must precede the cast, which is undefined for NaN or
    // out-of-range values. So 3.0 reads as 3, and 3.5 or 1e19 gives none.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

}  // namespace

std::string_view kind_word(const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::Null: return "null";
        case JsonValue::Kind::Bool: return "a boolean";
        case JsonValue::Kind::Int: return "an integer";
        case JsonValue::Kind::Double: return "a number";
        case JsonValue::Kind::String: return "text";
        case JsonValue::Kind::Array: return "a list";
        case JsonValue::Kind::Object: return "an object";
    }
    return "a value";
}

// Borrows the object instead of copying it: the JsonValue must outlive this reader and every
// reader derived from it.
Fields::Fields(const JsonValue& value, std::string path) : path_(std::move(path)) {
    if (!value.is_object()) {
        throw WorkspaceError(fmt::format("Workspace record {} must be an object, not {}",
                                         path_.empty() ? "(top level)" : path_, kind_word(value)));
    }
    object_ = &value.as_object();
}

std::string Fields::child_path(std::string_view key) const {
    return path_.empty() ? std::string(key) : fmt::format("{}.{}", path_, key);
}

// Looks the key up again to name the kind found, or "missing". It never returns, so callers use
// the value right after their check without an else branch.
void Fields::fail_type(std::string_view key, std::string_view expected) const {
    const JsonValue* v = find(key);
    throw WorkspaceError(fmt::format("Workspace key \"{}\" must be {}, not {}", child_path(key), expected,
                                     v ? kind_word(*v) : "missing"));
}

void Fields::require_only(std::initializer_list<std::string_view> known) const {
    for (const auto& [key, value] : *object_) {
        if (!is_known(known, key)) {
            throw WorkspaceError(fmt::format("Workspace record {} has an unknown key \"{}\"", path_, key));
        }
    }
}

std::vector<std::string> Fields::unknown_keys(std::initializer_list<std::string_view> known) const {
    std::vector<std::string> out;
    for (const auto& [key, value] : *object_) {
        if (!is_known(known, key)) out.push_back(child_path(key));
    }
    return out;
}

// Presence is tested first because text() would turn an absent key into an empty string. Empty
// text that is present is accepted.
std::string Fields::required_text(std::string_view key) const {
    if (!find(key)) throw WorkspaceError(fmt::format("Workspace record {} has no \"{}\"", path_, key));
    return text(key);
}

// Only an absent key yields the fallback; an explicit null is a type error here, unlike in
// optional_integer, opaque and record.
std::string Fields::text(std::string_view key, std::string fallback) const {
    const JsonValue* v = find(key);
    if (!v) return fallback;
    if (!v->is_string()) fail_type(key, "text");
    return v->as_string();
}

std::int64_t Fields::integer(std::string_view key, std::int64_t fallback) const {
    const JsonValue* v = find(key);
    if (!v) return fallback;
    const auto i = as_integer(*v);
    if (!i) fail_type(key, "an integer");
    return *i;
}

std::optional<std::int64_t> Fields::optional_integer(std::string_view key) const {
    const JsonValue* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    const auto i = as_integer(*v);
    if (!i) fail_type(key, "an integer or null");
    return i;
}

double Fields::number(std::string_view key, double fallback) const {
    const JsonValue* v = find(key);
    if (!v) return fallback;
    if (!v->is_number()) fail_type(key, "a number");
    return v->as_double();
}

bool Fields::boolean(std::string_view key, bool fallback) const {
    const JsonValue* v = find(key);
    if (!v) return fallback;
    if (!v->is_bool()) fail_type(key, "true or false");
    return v->as_bool();
}

// Null counts as false, not as the fallback. Text is judged by length alone, so "" is false but
// "0" and "false" are true.
bool Fields::truth(std::string_view key, bool fallback) const {
    const JsonValue* v = find(key);
    if (!v) return fallback;
    switch (v->kind()) {
        case JsonValue::Kind::Null: return false;
        case JsonValue::Kind::Bool: return v->as_bool();
        case JsonValue::Kind::Int: return v->as_int() != 0;
        case JsonValue::Kind::Double: return v->as_double() != 0.0;
        case JsonValue::Kind::String: return !v->as_string().empty();
        case JsonValue::Kind::Array: return !v->as_array().empty();
        case JsonValue::Kind::Object: return !v->as_object().empty();
    }
    return fallback;
}

std::vector<std::string> Fields::texts(std::string_view key) const {
    const JsonValue* v = find(key);
    if (!v) return {};
    if (!v->is_array()) fail_type(key, "a list of text");
    std::vector<std::string> out;
    for (const auto& item : v->as_array()) {
        if (!item.is_string()) fail_type(key, "a list of text");
        out.push_back(item.as_string());
    }
    return out;
}

std::vector<std::int64_t> Fields::integers(std::string_view key) const {
    const JsonValue* v = find(key);
    if (!v) return {};
    if (!v->is_array()) fail_type(key, "a list of integers");
    std::vector<std::int64_t> out;
    for (const auto& item : v->as_array()) {
        const auto i = as_integer(item);
        if (!i) fail_type(key, "a list of integers");
        out.push_back(*i);
    }
    return out;
}

JsonValue::Object Fields::opaque(std::string_view key) const {
    const JsonValue* v = find(key);
    if (!v || v->is_null()) return {};
    if (!v->is_object()) fail_type(key, "an object");
    return v->as_object();
}

std::vector<Fields> Fields::records(std::string_view key) const {
    const JsonValue* v = find(key);
    if (!v) return {};
    if (!v->is_array()) fail_type(key, "a list");
    std::vector<Fields> out;
    const auto& items = v->as_array();
    out.reserve(items.size());
    // An element that is not an object throws from the constructor under its indexed path, such as
    // "dashboards[0].views[2]".
    for (std::size_t i = 0; i < items.size(); ++i) out.emplace_back(items[i], fmt::format("{}[{}]", child_path(key), i));
    return out;
}

std::optional<Fields> Fields::record(std::string_view key) const {
    const JsonValue* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_object()) fail_type(key, "an object");
    return Fields(*v, child_path(key));
}

}  // namespace kelvara::workspace_detail
