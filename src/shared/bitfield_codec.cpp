/*
 * Overwrites one bit field in a copy of its storage, byte by byte from the lowest, whatever the
 * host's byte order.
 */
#include "shared/bitfield_codec.h"

#include <algorithm>

namespace kelvara {

std::vector<std::uint8_t> merge_bitfield(std::span<const std::uint8_t> current_bytes, const BitfieldInfo& bitfield,
                                         std::uint64_t new_field_value) {
    std::vector<std::uint8_t> out(current_bytes.begin(), current_bytes.end());
    const std::uint64_t mask = bitfield.mask();
    // With mask 0x70 and offset 4, value 0xA shifts to 0xA0 and is cut to 0x20.
    const std::uint64_t field = (new_field_value << bitfield.bit_offset()) & mask;
    const std::size_t n = std::min<std::size_t>(out.size(), 8);
    for (std::size_t i = 0; i < n; ++i) {
        const auto mask_byte = static_cast<std::uint8_t>(mask >> (8 * i));
        const auto field_byte = static_cast<std::uint8_t>(field >> (8 * i));
        out[i] = static_cast<std::uint8_t>((out[i] & ~mask_byte) | field_byte);
    }
    return out;
}

}  // namespace kelvara
