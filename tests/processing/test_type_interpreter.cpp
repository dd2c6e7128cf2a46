// Raw words to numbers by kind and bit field.
#include "processing/type_interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvara::processing {
namespace {

// Checks that a raw 64-bit read turns into the right double for each listed symbol type and bit
// field. source_of builds an ELF symbol with a type, a byte size, an optional bit field and
// enumerators, and wraps it as a channel source; declared_signed then marks it as a signed
// enumeration where a case needs that. One test runs a table of hand-worked words through
// TypeInterpreter::interpret, the other builds its words by arithmetic for widths 1 to 64. Both
// compare doubles exactly, with no tolerance.
ChannelSource source_of(SymbolType type, std::int64_t size, std::optional<BitfieldInfo> bits = std::nullopt,
                        std::vector<EnumeratorInfo> enumerators = {}) {
    ElfSymbol sym;
    sym.qualified_name = "v";
    sym.size_bytes = size;
    sym.type = type;
    sym.bitfield = bits;
    sym.enum_values = std::move(enumerators);
    return ChannelSource(sym);
}

// An enumeration whose debug information declares it signed, whatever
// enumerators it lists.
ChannelSource declared_signed(ChannelSource source) {
    // The source is taken by value, so the flag is set on this function's own copy before that is
    // returned.
    source.symbol.enum_signed = true;
    return source;
}

// The raw word may carry bits beyond the symbol's size; several cases set them on purpose to show
// that they do not leak into the result.
struct Case {
    std::string what;
    ChannelSource source;
    std::uint64_t raw;
    double expected;
};

TEST(TypeInterpreter, DecodesEveryKind) {
    // The two lists differ in having a negative enumerator. With no explicit signed flag, that
    // alone decides whether 0xFFFFFFFF in a four-byte enumeration reads as 4294967295 or as -1.
    const std::vector<EnumeratorInfo> unsigned_enum{{"A", 0}, {"B", 1}};
    const std::vector<EnumeratorInfo> signed_enum{{"NEG", -1}, {"POS", 3}};
    // BitfieldInfo takes the bit offset, then the width. In the first case 0xDB is 1101 1011;
    // shifting right by 4 and keeping 3 bits leaves 101, which is 5. For the signed cases the
    // field's top bit carries the sign: 0x19 is 25 in 5 bits, so 25 - 32 gives -7, and 0x19C is
    // 412 in 9 bits, so 412 - 512 gives -100.
    const std::vector<Case> cases = {
        {"bit field before the kind", source_of(SymbolType::UINT8, 1, BitfieldInfo(4, 3)), 0xDB, 5.0},
        {"signed bit field is sign-extended from its width", source_of(SymbolType::INT32, 4, BitfieldInfo(0, 5)),
         0x1F, -1.0},
        {"int trim : 5 holding -7", source_of(SymbolType::INT32, 2, BitfieldInfo(6, 5)), 0x19u << 6, -7.0},
        {"unsigned bit field of the same bits", source_of(SymbolType::UINT32, 2, BitfieldInfo(6, 5)), 0x19u << 6,
         25.0},
        {"signed 9 bits crossing a word holding -100", source_of(SymbolType::INT32, 8, BitfieldInfo(28, 9)),
         0x19Cull << 28, -100.0},
        {"signed 40 bits of 64-bit storage", source_of(SymbolType::INT64, 6, BitfieldInfo(5, 40)),
         0xFFFFFFF000ull << 5, -4096.0},
        {"signed bit field of all 64 bits", source_of(SymbolType::INT64, 8, BitfieldInfo(0, 64)),
         0xFFFFFFFFFFFFFFFEull, -2.0},
        {"unsigned bit field of all 64 bits", source_of(SymbolType::UINT64, 8, BitfieldInfo(0, 64)),
         0x8000000000000000ull, 9223372036854775808.0},
        {"bool bit field", source_of(SymbolType::BOOL, 1, BitfieldInfo(7, 1)), 0x80, 1.0},
        {"enum bit field with a negative enumerator", source_of(SymbolType::ENUM, 1, BitfieldInfo(2, 2), signed_enum),
         0b1100, -1.0},
        {"enum bit field without one", source_of(SymbolType::ENUM, 1, BitfieldInfo(2, 2), unsigned_enum), 0b1100,
         3.0},
        {"bit field across two words", source_of(SymbolType::BITFIELD, 8, BitfieldInfo(28, 8)), 0xAB0000000ull, 0xAB},
        {"float32", source_of(SymbolType::FLOAT32, 4), std::bit_cast<std::uint32_t>(-1.5f), -1.5},
        {"float32 ignores upper word", source_of(SymbolType::FLOAT32, 4),
         0xFFFFFFFF00000000ull | std::bit_cast<std::uint32_t>(2.25f), 2.25},
        {"float64", source_of(SymbolType::FLOAT64, 8), std::bit_cast<std::uint64_t>(-1e300), -1e300},
        {"int32", source_of(SymbolType::INT32, 4), 0xFFFFFFFEu, -2.0},
        {"uint32", source_of(SymbolType::UINT32, 4), 0xFFFFFFFEu, 4294967294.0},
        {"int64", source_of(SymbolType::INT64, 8), 0xFFFFFFFFFFFFFFFFull, -1.0},
        {"uint64", source_of(SymbolType::UINT64, 8), 0x8000000000000000ull, 9223372036854775808.0},
        {"int16", source_of(SymbolType::INT16, 2), 0xFFFF, -1.0},
        {"int16 from the low half only", source_of(SymbolType::INT16, 2), 0x12348000, -32768.0},
        {"uint16", source_of(SymbolType::UINT16, 2), 0xABCDFFFF, 65535.0},
        {"int8", source_of(SymbolType::INT8, 1), 0x80, -128.0},
        {"uint8", source_of(SymbolType::UINT8, 1), 0x1FF, 255.0},
        {"bool only bit 0", source_of(SymbolType::BOOL, 1), 2, 0.0},
        {"bool set", source_of(SymbolType::BOOL, 1), 3, 1.0},
        {"enum of one byte", source_of(SymbolType::ENUM, 1, {}, unsigned_enum), 0x1FF, 255.0},
        {"enum of four bytes, no negative enumerator", source_of(SymbolType::ENUM, 4, {}, unsigned_enum),
         0xFFFFFFFFu, 4294967295.0},
        {"enum with a negative enumerator is signed", source_of(SymbolType::ENUM, 4, {}, signed_enum), 0xFFFFFFFFu,
         -1.0},
        {"signed enum of one byte", source_of(SymbolType::ENUM, 1, {}, signed_enum), 0xABFE, -2.0},
        {"signed enum, positive value", source_of(SymbolType::ENUM, 4, {}, signed_enum), 3, 3.0},
        {"enum declared signed, no negative enumerator", declared_signed(source_of(SymbolType::ENUM, 1, {},
                                                                                   unsigned_enum)),
         0xFF, -1.0},
        {"enum declared signed, its enumerators unknown", declared_signed(source_of(SymbolType::ENUM, 1)), 0x80,
         -128.0},
        {"enum bit field declared signed", declared_signed(source_of(SymbolType::ENUM, 1, BitfieldInfo(2, 2))),
         0b1100, -1.0},
        {"enum of eight bytes reads four", source_of(SymbolType::ENUM, 8, {}, unsigned_enum), 0x100000007ull, 7.0},
        {"struct: low word unsigned", source_of(SymbolType::STRUCT, 12), 0x1FFFFFFFFull, 4294967295.0},
        {"unknown", source_of(SymbolType::UNKNOWN, 0), 0x80000000u, 2147483648.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TypeInterpreter::interpret(c.raw, c.source), c.expected);
    }
}

// Every width of a signed field, at the lowest bit and straddling the two
// words of a 64-bit read: -1, the most negative and the largest value, with
// every other bit set; an unsigned field of the same bits reads them as they are.
TEST(TypeInterpreter, SignedBitFieldsOfEveryWidth) {
    for (int width = 1; width <= 64; ++width) {
        // Shifting a 64-bit value by 64 is undefined in C++, so the full width gets its mask
        // directly. For width 3 the mask is 7.
        const std::uint64_t low = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
        // The largest signed value of the width: 3 for width 3, making the smallest -3 - 1 = -4.
        // Writing the smallest as -most - 1 also avoids overflow at width 64.
        const std::int64_t most = width == 64 ? INT64_MAX : (std::int64_t{1} << (width - 1)) - 1;
        // The second offset centres the field on bit 32: width 8 starts at 28 and covers bits 28
        // to 35. Offset plus width stays within 64; at width 64 both offsets are 0.
        for (const int offset : {0, std::max(0, std::min(32 - width / 2, 64 - width))}) {
            for (const std::int64_t value : {std::int64_t{-1}, -most - 1, most}) {
                SCOPED_TRACE(::testing::Message() << "width " << width << " offset " << offset << " value " << value);
                const std::uint64_t bits = static_cast<std::uint64_t>(value) & low;
                // Ones around the field expose a missing mask, since a stray neighbour would
                // change the result. For width 3 and value -4 the field itself holds 100.
                const std::uint64_t raw = ~(low << offset) | (bits << offset);
                // Bytes needed to reach the field's last bit, rounded up: offset 28 and width 8
                // give (36 + 7) / 8 = 5.
                const int span = (offset + width + 7) / 8;
                // Wide values can exceed the 53 bits a double holds exactly, so the expected side
                // goes through the same conversion to double and rounds alike.
                EXPECT_EQ(TypeInterpreter::interpret(raw, source_of(SymbolType::INT64, span, BitfieldInfo(offset, width))),
                          static_cast<double>(value));
                EXPECT_EQ(TypeInterpreter::interpret(raw, source_of(SymbolType::UINT64, span, BitfieldInfo(offset, width))),
                          static_cast<double>(bits));
            }
        }
    }
}

}  // namespace
}  // namespace kelvara::processing
