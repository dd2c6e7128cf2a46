#pragma once
// Replaces the bits of one bit field inside the bytes of its storage.
#include "shared/channel.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kelvara {

// current_bytes read as a little-endian unsigned integer; the field's bits
// are replaced by new_field_value cut to the field's width (excess high bits
// are lost, a negative value given as its two's complement wraps) and the
// result is returned in as many bytes as were given. Every other bit, and
// every byte beyond the eighth, stays as it was.
std::vector<std::uint8_t> merge_bitfield(std::span<const std::uint8_t> current_bytes, const BitfieldInfo& bitfield,
                                         std::uint64_t new_field_value);

}  // namespace kelvara
