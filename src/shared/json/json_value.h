#pragma once
// A JSON value held in memory: null, boolean, integer, number, text, array or
// object. Objects keep their members in insertion order, so a value read from
// a file and written back keeps its key order.
#include "shared/json/ordered_map.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kelvara {

class JsonValue {
public:
    using Array = std::vector<JsonValue>;
    using Object = OrderedMap<std::string, JsonValue>;

    enum class Kind { Null, Bool, Int, Double, String, Array, Object };

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : v_(b) {}
    JsonValue(int i) : v_(static_cast<std::int64_t>(i)) {}
    JsonValue(std::int64_t i) : v_(i) {}
    JsonValue(double d) : v_(d) {}
    JsonValue(const char* s) : v_(std::string(s)) {}
    JsonValue(std::string s) : v_(std::move(s)) {}
    JsonValue(Array a) : v_(std::move(a)) {}
    JsonValue(Object o) : v_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_int() const { return kind() == Kind::Int; }
    // An integer or a floating number (never a boolean).
    bool is_number() const { return kind() == Kind::Int || kind() == Kind::Double; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Accessors of the held alternative; they throw std::bad_variant_access
    // when the value is of another kind.
    bool as_bool() const { return std::get<bool>(v_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
    // An integer or a floating number as a double.
    double as_double() const;
    const std::string& as_string() const { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.v_ == b.v_; }

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object> v_;
};

inline double JsonValue::as_double() const {
    if (kind() == Kind::Int) return static_cast<double>(std::get<std::int64_t>(v_));
    return std::get<double>(v_);
}

}  // namespace kelvara
