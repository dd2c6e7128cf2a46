/*
 * Picks the debug target that best fits a device whose table name may cover several parts.
 * part_prefixes splits such a name into part-number prefixes, and pack_patterns turns those, or a
 * whole family name, into globs. match_target_type filters the available names by one route or the
 * other and ranks them by the size flash_size_of reads out of each. Matching is done in upper
 * case, but the winner is returned in the caller's spelling.
 */
#include "core/flash/target_match.h"

#include "core/packs/cmsis_packs.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <tuple>

namespace kelvara::flash {
namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A code outside the table gives no value, which match_target_type ranks as "size unknown" and not
// as a mismatch.
std::optional<std::uint32_t> size_code(char c) {
    switch (c) {
        case '4': return 16;
        case '6': return 32;
        case '8': return 64;
        case 'B': return 128;
        case 'Z': return 192;
        case 'C': return 256;
        case 'D': return 384;
        case 'E': return 512;
        case 'F': return 768;
        case 'G': return 1024;
        case 'H': return 1536;
        case 'I': return 2048;
        default: return std::nullopt;
    }
}

}  // namespace

// "STM32F405/F407" splits into STM32F405 and F407; the second gets the missing "STM32" in front.
// Words that fit none of the three token forms are passed over and leave base as it was.
std::vector<std::string> part_prefixes(const std::string& device_name) {
    const std::string name = upper(device_name);
    std::vector<std::string> tokens;
    std::string current;
    for (const char c : name) {
        if (c == ',' || c == '/' || std::isspace(static_cast<unsigned char>(c))) {
            if (!current.empty()) tokens.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next token
            // is collected.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) tokens.push_back(current);
    std::vector<std::string> out;
    std::string base;
    for (const auto& token : tokens) {
        std::string candidate;
        if (token.starts_with("STM32")) {
            candidate = token;
        } else if (token.size() >= 2 && is_alpha(token[0]) && std::isdigit(static_cast<unsigned char>(token[1]))) {
            candidate = "STM32" + token;
        } else if (token.starts_with("X") && !base.empty()) {
            // A token that starts with X continues the previous candidate: after STM32F10X, "XL"
            // gives STM32F10XXL. Without an earlier candidate it is dropped.
            candidate = base + token;
        } else {
            continue;
        }
        base = candidate;
        const std::string prefix = candidate.substr(0, candidate.find('X'));
        // The cut at the first X removes the placeholders: STM32F42XX leaves STM32F42, which is
        // kept, while STM32F2XX leaves the seven characters STM32F2, too broad to use.
        if (prefix.size() >= 8 && std::find(out.begin(), out.end(), prefix) == out.end()) out.push_back(prefix);
    }
    return out;
}

std::vector<std::string> pack_patterns(const std::string& device_name) {
    auto prefixes = part_prefixes(device_name);
    if (!prefixes.empty()) {
        for (auto& p : prefixes) p += "*";
        return prefixes;
    }
    std::string name = upper(trimmed(device_name));
    if (name.empty()) return {};
    // A family name ends in placeholder letters (STM32F2xx): each stands for
    // one character of the part number, never for a literal X.
    for (auto it = name.rbegin(); it != name.rend() && *it == 'X' && std::next(it) != name.rend(); ++it) *it = '?';
    return {name + "*"};
}

// In STM32F407VGT6 the character at index 10 is G, which gives 1024. The length test also makes
// the fixed indexes below valid.
std::optional<std::uint32_t> flash_size_of(const std::string& part_number) {
    const std::string s = upper(part_number);
    // "STM32", family letter, two word characters, a letter or digit, the
    // pin-count letter, then the size code.
    if (s.size() < 11 || !s.starts_with("STM32")) return std::nullopt;
    if (!is_alpha(s[5]) || !is_word(s[6]) || !is_word(s[7]) || !is_alnum(s[8]) || !is_alpha(s[9]) || !is_alnum(s[10])) {
        return std::nullopt;
    }
    return size_code(s[10]);
}

// Returns the smallest key among the candidates. For 1024 KB, stm32f407vgtx ranks before
// stm32f407vetx because G encodes 1024 and E 512.
std::string match_target_type(const std::string& device_name, std::optional<std::uint32_t> flash_size_kb,
                              const std::vector<std::string>& available) {
    const auto prefixes = part_prefixes(device_name);
    // A family name too short for a prefix (STM32F2xx) matches by the globs
    // its device pack was looked up with, so a pack installed for it serves.
    const PackMatcher family(prefixes.empty() ? pack_patterns(device_name) : std::vector<std::string>{});
    if (prefixes.empty() && family.empty()) return {};
    using Key = std::tuple<int, std::size_t, std::string>;
    std::optional<Key> best;
    for (const auto& name : available) {
        const std::string up = upper(name);
        // The family globs match anywhere in a name, so the STM32 start is required separately.
        const bool candidate =
            prefixes.empty() ? up.starts_with("STM32") && family(up)
                             : std::any_of(prefixes.begin(), prefixes.end(),
                                           [&](const std::string& p) { return up.starts_with(p); });
        if (!candidate) continue;
        const auto encoded = flash_size_of(name);
        // An unknown size, on either side, ranks between agreement (0) and contradiction (2), so a
        // candidate of the wrong size wins only when nothing better is left.
        const int size_rank = (!flash_size_kb || !encoded) ? 1 : (*encoded == *flash_size_kb ? 0 : 2);
        Key key{size_rank, name.size(), name};
        // Tuples compare member by member: the length decides only between equal size ranks, and
        // the name only between equal lengths, so the result does not depend on the order of the
        // list.
        if (!best || key < *best) best = key;
    }
    return best ? std::get<2>(*best) : std::string();
}

}  // namespace kelvara::flash
