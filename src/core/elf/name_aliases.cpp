/*
 * Finds the spelling under which a container holds a dotted name whose anonymous segments may be
 * written in either convention. The exact name is tried first; then the name is cut at its dots,
 * the segments with a counterpart are noted, and each combination of swaps is joined again and put
 * to the caller's predicate. Only a single hit is returned.
 */
#include "core/elf/name_aliases.h"

#include "shared/program/log.h"

#include <fmt/format.h>

#include <vector>

namespace kelvara::elf {
namespace {

const log::Logger& logger() {
    static const auto log = log::get_logger("core.elf.name_aliases");
    return log;
}

// Whole segments are compared: "_s" has a counterpart, "_sum" has none.
std::optional<std::string_view> counterpart(std::string_view segment) {
    for (const auto& [legacy, ours] : SYNTHETIC_ALIASES) {
        if (segment == legacy) {
            return ours;
        }
        if (segment == ours) {
            return legacy;
        }
    }
    return std::nullopt;
}

std::vector<std::string> split_segments(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

}  // namespace

std::optional<std::string> resolve_alias(const std::string& name, const std::function<bool(const std::string&)>& holds) {
    if (holds(name)) {
        return name;
    }
    std::vector<std::string> parts = split_segments(name);
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (counterpart(parts[i])) {
            positions.push_back(i);
        }
    }
    // The number of spellings doubles with each position, so six positions cost at most 63 lookups
    // and a seventh is refused.
    if (positions.empty() || positions.size() > static_cast<std::size_t>(MAX_ALIAS_SEGMENTS)) {
        return std::nullopt;
    }
    std::vector<std::string> found;
    // Bit k swaps the segment at positions[k]. Mask 0 is the exact name, already tried. For
    // "a._s._u", mask 1 gives "a.__struct._u", 2 gives "a._s.__union" and 3 swaps both.
    for (unsigned mask = 1; mask < (1u << positions.size()); ++mask) {
        std::vector<std::string> candidate = parts;
        for (std::size_t k = 0; k < positions.size(); ++k) {
            if (mask & (1u << k)) {
                candidate[positions[k]] = std::string(*counterpart(parts[positions[k]]));
            }
        }
        std::string spelling = fmt::format("{}", fmt::join(candidate, "."));
        if (holds(spelling)) {
            found.push_back(std::move(spelling));
        }
    }
    if (found.size() == 1) {
        return found.front();
    }
    if (found.size() > 1) {
        logger().warning("'{}' matches {} entries under the legacy naming convention ({}) — leaving it unresolved",
                         name, found.size(), fmt::join(found, ", "));
    }
    return std::nullopt;
}

}  // namespace kelvara::elf
