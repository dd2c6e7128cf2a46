/*
 * Turns one raw target word into a double, with a bit field taking precedence over the symbol's
 * type. Enumerations go through the same decoder as bit fields, as a field that starts at bit 0.
 * No state is kept between calls.
 */
#include "processing/type_interpreter.h"

#include "shared/records/bitfield_codec.h"

#include <algorithm>
#include <bit>

namespace kelvara::processing {
namespace {

double enum_value(std::uint64_t raw, const ElfSymbol& sym) {
    // A size the debug information does not give reads as a full word.
    const std::int64_t bytes = sym.size_bytes <= 0 ? 4 : std::min<std::int64_t>(sym.size_bytes, 4);
    // The low bytes read as a field of their width, signed like the enumeration.
    return bitfield_value(raw, BitfieldInfo(0, static_cast<int>(bytes * 8)), sym);
}

}  // namespace

double TypeInterpreter::interpret(std::uint64_t raw, const ChannelSource& source) {
    if (source.bitfield) return bitfield_value(raw, *source.bitfield, source.symbol);
    const auto low32 = static_cast<std::uint32_t>(raw);
    switch (source.symbol.type) {
        case SymbolType::FLOAT32: return static_cast<double>(std::bit_cast<float>(low32));
        case SymbolType::FLOAT64: return std::bit_cast<double>(raw);
        case SymbolType::INT32: return static_cast<double>(static_cast<std::int32_t>(low32));
        case SymbolType::UINT32: return static_cast<double>(low32);
        // A double holds 53 significant bits, so larger 64-bit magnitudes are rounded.
        case SymbolType::INT64: return static_cast<double>(static_cast<std::int64_t>(raw));
        case SymbolType::UINT64: return static_cast<double>(raw);
        // The cast drops the upper bits before the sign is read: raw 0x1FFFF gives -1 here and
        // 65535 as UINT16.
        case SymbolType::INT16: return static_cast<double>(static_cast<std::int16_t>(raw));
        case SymbolType::UINT16: return static_cast<double>(static_cast<std::uint16_t>(raw));
        case SymbolType::INT8: return static_cast<double>(static_cast<std::int8_t>(raw));
        case SymbolType::UINT8: return static_cast<double>(static_cast<std::uint8_t>(raw));
        case SymbolType::BOOL: return (raw & 1U) != 0 ? 1.0 : 0.0;
        case SymbolType::ENUM: return enum_value(raw, source.symbol);
        default: return static_cast<double>(low32);
    }
}

}  // namespace kelvara::processing
