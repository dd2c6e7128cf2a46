/*
 * Judges an address by splitting it into scheme and authority, reducing the authority to a bare
 * host and comparing that with the rules. The port, path and query have no influence on the
 * verdict.
 */
#include "shared/program/web_address.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kelvara {
namespace {

// The unsigned char parameter matters: tolower is undefined for negative values other than EOF.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The host of an authority ("user@host:port", "[::1]:8080"), lower case.
std::string host_of(std::string_view authority) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A bracketed IPv6 host contains colons itself, so it must be handled before the cut at the
    // port. Without a closing bracket the host is empty.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        return close == std::string_view::npos ? std::string() : lower(authority.substr(0, close + 1));
    }
    return lower(authority.substr(0, authority.find(':')));
}

}  // namespace

std::string web_address_problem(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return "is not a web address (no \"://\")";
    const std::string scheme = lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 3);
    // The authority ends at the first '/', '?' or '#'. Cutting there first keeps an '@' or ':' in
    // the path from being taken for part of the host.
    const std::string host = host_of(rest.substr(0, rest.find_first_of("/?#")));
    if (scheme == "https") return host.empty() ? "names no host" : "";
    static constexpr std::array<std::string_view, 3> loopback{"127.0.0.1", "localhost", "[::1]"};
    if (scheme == "http" && std::find(loopback.begin(), loopback.end(), host) != loopback.end()) return "";
    return "is not an https address";
}

}  // namespace kelvara
