#pragma once
// Matching a device named by its vendor id against the device targets the
// debug layer can build: the part-number prefixes a family name stands for,
// the flash size a part number encodes, the ranking of candidates, and the
// globs by which a missing device pack is looked up.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::flash {

// Part-number prefixes of a table name ("STM32F405/F407" gives STM32F405 and
// STM32F407); prefixes shorter than 8 characters are dropped.
std::vector<std::string> part_prefixes(const std::string& device_name);
// The prefixes each followed by "*", else the upper-cased name (its trailing
// placeholder Xs as "?") and "*"; nothing for an empty name.
std::vector<std::string> pack_patterns(const std::string& device_name);
// The flash size in KB a part number encodes, absent when the number does not
// follow the STM32 pattern.
std::optional<std::uint32_t> flash_size_of(const std::string& part_number);
// The best of `available` for the device, empty when none fits. Candidates
// begin with one of the prefixes; a name without prefixes (STM32F2xx) takes
// the STM32 names its pack patterns match. Ranked by size agreement, then
// the shorter name, then the name.
std::string match_target_type(const std::string& device_name, std::optional<std::uint32_t> flash_size_kb,
                              const std::vector<std::string>& available);

}  // namespace kelvara::flash
