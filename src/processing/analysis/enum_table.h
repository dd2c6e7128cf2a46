#pragma once
// Tables that give an enumeration its persisted value, its label and its
// tooltip, and read a persisted value back tolerantly.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvara::analysis {

template <typename E>
struct EnumText {
    E member;
    std::string_view value;
    std::string_view label;
    std::string_view tooltip;
};

template <typename E, std::size_t N>
constexpr const EnumText<E>& enum_entry(const std::array<EnumText<E>, N>& table, E member) {
    for (const auto& entry : table) {
        if (entry.member == member) return entry;
    }
    return table[0];
}

template <typename E, std::size_t N>
constexpr std::optional<E> enum_lookup(const std::array<EnumText<E>, N>& table, std::string_view value) {
    for (const auto& entry : table) {
        if (entry.value == value) return entry.member;
    }
    return std::nullopt;
}

}  // namespace kelvara::analysis
