/*
 * Moves a field between its storage and a plain number using the mask and offset of BitfieldInfo.
 * The byte-wise functions assemble up to eight bytes into an integer, let insert_bitfield change
 * it and split it again, so the bit arithmetic stays in one place.
 */
#include "shared/records/bitfield_codec.h"

#include <algorithm>

namespace kelvara {

bool is_signed_integer(SymbolType type) {
    return type == SymbolType::INT8 || type == SymbolType::INT16 || type == SymbolType::INT32 ||
           type == SymbolType::INT64;
}

bool holds_signed_values(const ElfSymbol& symbol) {
    if (is_signed_integer(symbol.type)) return true;
    if (symbol.type != SymbolType::ENUM) return false;
    // The enumerators are checked as well, so one negative value is enough even when enum_signed
    // is false.
    return symbol.enum_signed || std::any_of(symbol.enum_values.begin(), symbol.enum_values.end(),
                                             [](const EnumeratorInfo& e) { return e.value < 0; });
}

std::uint64_t extract_bitfield(std::uint64_t raw, const BitfieldInfo& bitfield, bool sign_extend) {
    const std::uint64_t value = (raw & bitfield.mask()) >> bitfield.bit_offset();
    const int width = bitfield.bit_width();
    // A 64-bit field already fills the result, leaving nothing to extend.
    if (!sign_extend || width >= 64) return value;
    const std::uint64_t sign = std::uint64_t{1} << (width - 1);
    // For a 4-bit 0b1101: 13 ^ 8 = 5, and 5 - 8 = -3. With a clear top bit, 5 ^ 8 = 13 and 13 - 8
    // = 5.
    return (value ^ sign) - sign;  // wraps modulo 2^64: the two's complement above the field
}

double bitfield_value(std::uint64_t raw, const BitfieldInfo& bitfield, const ElfSymbol& symbol) {
    if (holds_signed_values(symbol)) {
        // The step through int64 is what makes the number negative; converting the unsigned bits
        // directly would give a huge positive value. Magnitudes above 2^53 may be rounded in a
        // double.
        return static_cast<double>(static_cast<std::int64_t>(extract_bitfield(raw, bitfield, true)));
    }
    return static_cast<double>(extract_bitfield(raw, bitfield));
}

std::uint64_t insert_bitfield(std::uint64_t raw, const BitfieldInfo& bitfield, std::uint64_t new_field_value) {
    const std::uint64_t mask = bitfield.mask();
    // For offset 4, width 4, raw 0xFF and value 0x1A: 0x1A0 is masked to 0xA0 and joined with
    // 0x0F, giving 0xAF.
    return (raw & ~mask) | ((new_field_value << bitfield.bit_offset()) & mask);
}

std::vector<std::uint8_t> merge_bitfield(std::span<const std::uint8_t> current_bytes, const BitfieldInfo& bitfield,
                                         std::uint64_t new_field_value) {
    std::vector<std::uint8_t> out(current_bytes.begin(), current_bytes.end());
    // The limit of eight keeps the shifts below 64. With fewer bytes than the field spans, the
    // field bits beyond the end are dropped.
    const std::size_t n = std::min<std::size_t>(out.size(), 8);
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < n; ++i) raw |= static_cast<std::uint64_t>(out[i]) << (8 * i);
    const std::uint64_t merged = insert_bitfield(raw, bitfield, new_field_value);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(merged >> (8 * i));
    return out;
}

std::vector<std::uint8_t> bitfield_mask(std::size_t span_bytes, const BitfieldInfo& bitfield) {
    const std::vector<std::uint8_t> clear(span_bytes, 0);
    // Writing all ones into zeros leaves ones exactly where the field lies: offset 4 and width 8
    // over 3 bytes give F0 0F 00.
    return merge_bitfield(clear, bitfield, ~std::uint64_t{0});
}

std::vector<std::uint8_t> merge_masked(std::span<const std::uint8_t> current, std::span<const std::uint8_t> wanted,
                                       std::span<const std::uint8_t> mask) {
    std::vector<std::uint8_t> out(current.begin(), current.end());
    // Stops at the shortest input; the remaining bytes of `current` are returned unchanged.
    for (std::size_t i = 0; i < out.size() && i < wanted.size() && i < mask.size(); ++i)
        out[i] = static_cast<std::uint8_t>((out[i] & ~mask[i]) | (wanted[i] & mask[i]));
    return out;
}

}  // namespace kelvara
