#pragma once
// Typed reading of one object of a workspace file. Every failure names the
// key by its path in the file ("channels[0].address") so the user can find it.
#include "core/workspace/workspace.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::workspace_detail {

// JSON kind as a word for messages ("text", "a list", ...).
std::string_view kind_word(const JsonValue& v);

class Fields {
public:
    Fields(const JsonValue& value, std::string path);

    const std::string& path() const { return path_; }
    std::string child_path(std::string_view key) const;
    const JsonValue* find(std::string_view key) const { return object_->find(std::string(key)); }

    // Fails when a key outside `known` is present.
    void require_only(std::initializer_list<std::string_view> known) const;
    // Keys outside `known`, as paths, for the log.
    std::vector<std::string> unknown_keys(std::initializer_list<std::string_view> known) const;

    std::string required_text(std::string_view key) const;
    std::string text(std::string_view key, std::string fallback = {}) const;
    std::int64_t integer(std::string_view key, std::int64_t fallback) const;
    std::optional<std::int64_t> optional_integer(std::string_view key) const;
    double number(std::string_view key, double fallback) const;
    bool boolean(std::string_view key, bool fallback) const;
    // Any value, read by its truth as a scripting language would.
    bool truth(std::string_view key, bool fallback) const;
    std::vector<std::string> texts(std::string_view key) const;
    std::vector<std::int64_t> integers(std::string_view key) const;
    // An object kept as it is; null or absent read as empty.
    JsonValue::Object opaque(std::string_view key) const;
    // The elements of a list of objects, each with its own path; absent is empty.
    std::vector<Fields> records(std::string_view key) const;
    // A nested object; absent (or null) is none.
    std::optional<Fields> record(std::string_view key) const;

    [[noreturn]] void fail_type(std::string_view key, std::string_view expected) const;

private:
    const JsonValue::Object* object_;
    std::string path_;
};

}  // namespace kelvara::workspace_detail
