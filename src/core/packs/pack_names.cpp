/*
 * Decides whether vendor, pack and version may be used to build file names, by allowing listed
 * characters rather than banning known bad ones. unsafe_pack_names tests the three in that order
 * and reports only the first that fails.
 */
#include "core/packs/pack_names.h"

#include <fmt/format.h>

#include <algorithm>

namespace kelvara::packs {
namespace {

// Compares against ASCII ranges, so the locale has no influence and bytes of non-ASCII letters are
// refused.
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool plain_name(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return alnum(c) || c == '-' || c == '_'; });
}

// "5.1.0+b2" passes; ".5", "1..2" and an empty version do not. Slashes and backslashes fail the
// character test.
bool plain_version(std::string_view s) {
    return !s.empty() && s.front() != '.' && s.find("..") == std::string_view::npos &&
           std::all_of(s.begin(), s.end(), [](char c) { return alnum(c) || c == '-' || c == '_' || c == '.' || c == '+'; });
}

}  // namespace

std::string unsafe_pack_names(std::string_view vendor, std::string_view pack, std::string_view version) {
    // The text of a name is shown quoted and cut short, so a hostile one
    // cannot flood a message.
    const auto shown = [](std::string_view s) { return s.size() > 80 ? std::string(s.substr(0, 80)) + "..." : std::string(s); };
    if (!plain_name(vendor)) {
        return fmt::format("the vendor name \"{}\" is not a plain name (letters, digits, \"-\" and \"_\" only)", shown(vendor));
    }
    if (!plain_name(pack)) {
        return fmt::format("the pack name \"{}\" is not a plain name (letters, digits, \"-\" and \"_\" only)", shown(pack));
    }
    if (!plain_version(version)) {
        return fmt::format("the version \"{}\" is not a plain version (letters, digits, \".\", \"+\", \"-\" and \"_\"; "
                           "no leading \".\" and no \"..\")",
                           shown(version));
    }
    return {};
}

}  // namespace kelvara::packs
