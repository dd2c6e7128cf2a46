#pragma once
// A JSON object written inline in a test: json_object({{"key", 1}, {"name", "x"}}).
#include "shared/json/json_value.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace kelvara::testing {

// The members in the order given; a repeated key keeps its last value.
inline JsonValue json_object(std::initializer_list<std::pair<std::string, JsonValue>> members) {
    JsonValue::Object o;
    for (const auto& [k, v] : members) o.insert_or_assign(k, v);
    return o;
}

}  // namespace kelvara::testing
