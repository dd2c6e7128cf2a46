#pragma once
// Vendor, pack and version names come from a pack index or a description and
// become folder and file names in the pack cache ({vendor}/{pack}/{version}.pack,
// {vendor}.{pack}.{version}.pdsc). They are data, not paths: a vendor or pack
// name is letters, digits, "-" and "_"; a version adds "." and "+" but does not
// begin with "." and holds no "..". Nothing else names a file.
#include <string>
#include <string_view>

namespace kelvara::packs {

// Empty when all three are plain names; otherwise which one is not and why,
// quoting it ("the pack name \"../x\" is not a plain name: ...").
std::string unsafe_pack_names(std::string_view vendor, std::string_view pack, std::string_view version);

}  // namespace kelvara::packs
