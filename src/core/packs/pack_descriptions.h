#pragma once
// The two XML formats of CMSIS packs: the pack index that lists every
// vendor's packs (index.pidx) and a pack's own description (.pdsc), read as
// far as finding devices, their memory and their flash algorithms needs.
// Malformed input gives a PackFormatError, never a crash.
#include "core/packs/pack_records.h"
#include "shared/program/errors.h"

#include <string>
#include <vector>

namespace kelvara::packs {

class PackFormatError : public Error {
public:
    using Error::Error;
};

// One entry of the pack index.
struct IndexedPack {
    std::string url;  // folder of the description and the pack
    std::string vendor;
    std::string pack;
    std::string version;

    bool operator==(const IndexedPack&) const = default;
};

std::vector<IndexedPack> parse_pack_index(const std::string& xml);

// Every device and variant of a description, each with the memory and
// algorithms it inherits; `from` names the pack (its version from the index).
std::vector<std::pair<std::string, PackDevice>> parse_pack_description(const std::string& xml, const FromPack& from);

// Reads a number as packs write them: decimal or 0x-prefixed hexadecimal.
std::optional<std::uint32_t> parse_pack_number(const std::string& text);

}  // namespace kelvara::packs
