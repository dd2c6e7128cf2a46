#pragma once
// Small text helpers: white space trimmed, ASCII letters lowered.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace kelvara {

inline std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The text with its ASCII capitals in lower case.
inline std::string ascii_lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace kelvara
