#pragma once
// Reads and writes the bits of one bit field: the one place a field's value
// is taken out of, or put into, the raw integer of its storage.
#include "shared/records/channel.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kelvara {

// INT8, INT16, INT32 and INT64.
bool is_signed_integer(SymbolType type);

// Whether the symbol's whole numbers are signed (two's complement): a signed
// integer kind, or an enumeration declared signed or with a negative
// enumerator. A bit field of such a symbol is sign-extended from its own width.
bool holds_signed_values(const ElfSymbol& symbol);

// The field's bits of `raw` (the little-endian integer of its storage),
// shifted down to bit 0. With `sign_extend` the field's top bit is copied
// into every bit above it, so a signed field comes back as the 64-bit two's
// complement of its value (a 5-bit 0b11001 gives -7).
std::uint64_t extract_bitfield(std::uint64_t raw, const BitfieldInfo& bitfield, bool sign_extend = false);

// The field's value decoded as a number: sign-extended when the symbol holds
// signed values (holds_signed_values), else unsigned.
double bitfield_value(std::uint64_t raw, const BitfieldInfo& bitfield, const ElfSymbol& symbol);

// `raw` with the field's bits replaced by `new_field_value` cut to the
// field's width (excess high bits are lost, a negative value given as its
// two's complement wraps: -3 into 4 bits is 0b1101). Every other bit stays.
std::uint64_t insert_bitfield(std::uint64_t raw, const BitfieldInfo& bitfield, std::uint64_t new_field_value);

// insert_bitfield over bytes: current_bytes read as a little-endian unsigned
// integer, the result returned in as many bytes as were given. Every byte
// beyond the eighth stays as it was.
std::vector<std::uint8_t> merge_bitfield(std::span<const std::uint8_t> current_bytes, const BitfieldInfo& bitfield,
                                         std::uint64_t new_field_value);

// The field's bits within `span_bytes` little-endian bytes of its storage:
// set where the field lies, clear elsewhere (bits beyond the eighth byte are
// never the field's).
std::vector<std::uint8_t> bitfield_mask(std::size_t span_bytes, const BitfieldInfo& bitfield);

// Byte by byte, the bits of `wanted` that `mask` selects over the other bits
// of `current`; all three of the same length.
std::vector<std::uint8_t> merge_masked(std::span<const std::uint8_t> current, std::span<const std::uint8_t> wanted,
                                       std::span<const std::uint8_t> mask);

}  // namespace kelvara
