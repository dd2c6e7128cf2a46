#pragma once
// Translates between the two spellings of anonymous structure and union
// members: this program's "__struct"/"__union" and the predecessor tool's
// "_s"/"_u". Which spelling applies is decided against the container being
// searched, never from the name alone (a member may really be called "_s").
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvara::elf {

// Each spelling and its counterpart, used in both directions.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> SYNTHETIC_ALIASES{{
    {"_s", "__struct"},
    {"_u", "__union"},
}};
// Most alias segments tried in one name (2^6 - 1 spellings).
inline constexpr int MAX_ALIAS_SEGMENTS = 6;

// The spelling of `name` the container holds, or absent. The exact spelling
// wins; otherwise every combination of swapped alias segments is tried and a
// single hit is returned (several hits are logged and give absent).
std::optional<std::string> resolve_alias(const std::string& name, const std::function<bool(const std::string&)>& holds);

template <typename Container>
    requires requires(const Container& c, const std::string& s) { c.contains(s); }
std::optional<std::string> resolve_alias(const std::string& name, const Container& container) {
    return resolve_alias(name, [&container](const std::string& s) { return container.contains(s); });
}

}  // namespace kelvara::elf
