// Typed text to raw write bytes: number parsing, encoding by kind, bit-field merges.
#include "shared/program/errors.h"
#include "shared/records/bitfield_codec.h"
#include "shared/records/value_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvara {
namespace {

using Bytes = std::vector<std::uint8_t>;

ChannelSource source_of(SymbolType type, std::int64_t size, std::optional<BitfieldInfo> bits = std::nullopt) {
    ElfSymbol sym;
    sym.qualified_name = "v";
    sym.address = 0x20000000;
    sym.size_bytes = size;
    sym.type = type;
    sym.bitfield = bits;
    return ChannelSource(sym);
}

struct IntCase {
    std::string text;
    std::string base;
    std::int64_t expected;
};

TEST(ParseNumber, IntegerTextsFollowTheRadixPrefixAndDigitRules) {
    const std::vector<IntCase> cases = {
        {"1A", "hex", 26},          {"0x1A", "dec", 26},        {"0X1a", "hex", 26},
        {"-0x10", "dec", -16},      {"0b101", "dec", 5},        {"101", "bin", 5},
        {"0b101", "bin", 5},        {"0o17", "dec", 15},        {"17", "oct", 15},
        {"1_000", "dec", 1000},     {"  42  ", "dec", 42},      {"+7", "dec", 7},
        {"0", "dec", 0},            {"00", "dec", 0},           {"0_0", "dec", 0},
        {"0x_1F", "dec", 31},       {"0b1", "hex", 0xB1},       {"12", "weird", 12},
        // not an integer of the radix: decimal float rounded half to even
        {"010", "dec", 10},         {"5.0", "dec", 5},          {"2.5", "dec", 2},
        {"3.5", "dec", 4},          {"-2.5", "dec", -2},        {"1e3", "dec", 1000},
        // arbitrary length: reduced modulo 2^64 while parsing
        {"18446744073709551617", "dec", 1},
        {"-18446744073709551615", "dec", 1},
        {"0x1_0000_0000_0000_0000_0000_0005", "dec", 5},
        {"1e20", "dec", static_cast<std::int64_t>(100000000000000000000.0 - 5.0 * 18446744073709551616.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " base " + c.base);
        const auto parsed = parse_number(c.text, true, c.base);
        ASSERT_TRUE(std::holds_alternative<WrappedInteger>(parsed));
        EXPECT_EQ(std::get<WrappedInteger>(parsed).as_signed(), c.expected);
    }
}

TEST(ParseNumber, ZeroIsToldApartFromAMultipleOfTwoToThe64) {
    EXPECT_TRUE(std::get<WrappedInteger>(parse_number("18446744073709551616", true)).nonzero);
    EXPECT_EQ(std::get<WrappedInteger>(parse_number("18446744073709551616", true)).bits, 0u);
    EXPECT_FALSE(std::get<WrappedInteger>(parse_number("-0", true)).nonzero);
}

TEST(ParseNumber, FloatTexts) {
    struct Case {
        std::string text;
        double expected;
    };
    const std::string tiny = "0." + std::string(330, '0') + "1";
    const std::string huge = "1" + std::string(400, '0');
    for (const auto& c : std::vector<Case>{{"2.5", 2.5}, {"-1e-3", -1e-3}, {" 7 ", 7.0}, {"inf", HUGE_VAL},
                                           {"-Infinity", -HUGE_VAL}, {"1_0.5", 10.5}, {tiny, 0.0},
                                           {"-" + tiny, -0.0}, {huge, HUGE_VAL}, {huge + "e-10", HUGE_VAL}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::get<double>(parse_number(c.text, false)), c.expected);
    }
    EXPECT_TRUE(std::isnan(std::get<double>(parse_number("nan", false))));
    // A tiny value written into an integer is zero, not an infinity refused.
    EXPECT_EQ(std::get<WrappedInteger>(parse_number(tiny, true)).bits, 0u);
}

TEST(ParseNumber, RefusedTexts) {
    struct Case {
        std::string text;
        bool integral;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"   ", true, "empty value"},
        {"", false, "empty value"},
        {"0x1p3", false, "could not convert string to float: '0x1p3'"},
        {"0x1p3", true, "could not convert string to float: '0x1p3'"},
        {"nan(1)", false, "could not convert string to float: 'nan(1)'"},
        {"junk5", true, "could not convert string to float: 'junk5'"},
        {"5junk", false, "could not convert string to float: '5junk'"},
        {"1__0", true, "could not convert string to float: '1__0'"},
        {"_1", true, "could not convert string to float: '_1'"},
        {"0x", true, "could not convert string to float: '0x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_number(c.text, c.integral, "dec");
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_THROW(parse_number("inf", true), ValueError);
    EXPECT_THROW(parse_number("nan", true), ValueError);
    // not a binary digit, but still a decimal number
    EXPECT_EQ(std::get<WrappedInteger>(parse_number("2", true, "bin")).as_signed(), 2);
}

struct EncodeCase {
    SymbolType type;
    std::int64_t size;
    std::string text;
    Bytes expected;
};

TEST(EncodeValue, BytesByKindWrapAndAreLittleEndian) {
    const std::vector<EncodeCase> cases = {
        {SymbolType::UINT8, 1, "-1", {0xFF}},
        {SymbolType::UINT8, 1, "300", {0x2C}},
        {SymbolType::INT16, 2, "-2", {0xFE, 0xFF}},
        {SymbolType::UINT32, 4, "0x12345678", {0x78, 0x56, 0x34, 0x12}},
        {SymbolType::INT64, 8, "-1", Bytes(8, 0xFF)},
        {SymbolType::UINT64, 8, "18446744073709551616", Bytes(8, 0x00)},
        {SymbolType::ENUM, 1, "-3", {0xFD}},
        {SymbolType::UINT32, 0, "1", {0x01, 0x00, 0x00, 0x00}},  // unknown size writes a word
        {SymbolType::BOOL, 1, "0x10", {0x01}},
        {SymbolType::BOOL, 1, "0", {0x00}},
        {SymbolType::BOOL, 1, "18446744073709551616", {0x01}},
        {SymbolType::FLOAT32, 4, "1.5", {0x00, 0x00, 0xC0, 0x3F}},
        {SymbolType::FLOAT32, 4, "inf", {0x00, 0x00, 0x80, 0x7F}},
        {SymbolType::FLOAT64, 8, "-2", {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(symbol_type_name(c.type)) + " " + c.text);
        EXPECT_EQ(encode_value(c.text, source_of(c.type, c.size)), c.expected);
    }
}

TEST(EncodeValue, Failures) {
    struct Case {
        ChannelSource source;
        std::string text;
        std::optional<std::uint64_t> current;
        std::string message;
    };
    const std::vector<Case> cases = {
        {source_of(SymbolType::STRUCT, 8), "1", {}, "editing not supported for type STRUCT"},
        {source_of(SymbolType::ARRAY, 8), "1", {}, "editing not supported for type ARRAY"},
        {source_of(SymbolType::BITFIELD, 1, BitfieldInfo(4, 3)), "1", {},
         "bitfield write needs the current word value"},
        {source_of(SymbolType::FLOAT32, 4), "1e39", {}, "float too large to pack with f format"},
        {source_of(SymbolType::UINT8, 1), "abc", {}, "could not convert string to float: 'abc'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            encode_value(c.text, c.source, c.current);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The largest single and values that round down to it are accepted.
    EXPECT_EQ(encode_value("3.4028235e38", source_of(SymbolType::FLOAT32, 4)), (Bytes{0xFF, 0xFF, 0x7F, 0x7F}));
}

TEST(EncodeValue, BitFieldMergesIntoTheStorageBytesOnly) {
    // storage of one byte: only that byte is written, whatever else the word held
    EXPECT_EQ(encode_value("5", source_of(SymbolType::BITFIELD, 1, BitfieldInfo(4, 3)), 0xFFFFFFABu), Bytes{0xDB});
    // a field crossing into the second word of its storage
    EXPECT_EQ(encode_value("0xF", source_of(SymbolType::BITFIELD, 8, BitfieldInfo(30, 4)), 0x0u),
              (Bytes{0, 0, 0, 0xC0, 0x03, 0, 0, 0}));
    // the text reads in the given base
    EXPECT_EQ(encode_value("11", source_of(SymbolType::BITFIELD, 2, BitfieldInfo(0, 2)), 0xFF00u, "bin"),
              (Bytes{0x03, 0xFF}));
    // a typed -3 into a signed 4-bit field stores 0b1101 and leaves its neighbours alone
    EXPECT_EQ(encode_value("-3", source_of(SymbolType::INT32, 2, BitfieldInfo(6, 4)), 0xFFFFu), (Bytes{0x7F, 0xFF}));
    EXPECT_EQ(encode_value("-3", source_of(SymbolType::INT32, 2, BitfieldInfo(6, 4)), 0x0000u), (Bytes{0x40, 0x03}));
}

TEST(SignedValues, SignedIntegerKindsAndEnumerationsWithANegativeEnumerator) {
    for (const SymbolType type : ALL_SYMBOL_TYPES) {
        ElfSymbol sym;
        sym.type = type;
        const bool is_int = type == SymbolType::INT8 || type == SymbolType::INT16 || type == SymbolType::INT32 ||
                            type == SymbolType::INT64;
        EXPECT_EQ(is_signed_integer(type), is_int) << symbol_type_name(type);
        EXPECT_EQ(holds_signed_values(sym), is_int) << symbol_type_name(type);
    }
    ElfSymbol mode;
    mode.type = SymbolType::ENUM;
    mode.enum_values = {{"IDLE", 0}, {"RUN", 1}};
    EXPECT_FALSE(holds_signed_values(mode));
    mode.enum_values.push_back({"FAULT", -1});
    EXPECT_TRUE(holds_signed_values(mode));
    // Declared signed by its debug information, with no negative enumerator
    // or none known (restored from saved data).
    ElfSymbol declared;
    declared.type = SymbolType::ENUM;
    declared.enum_signed = true;
    EXPECT_TRUE(holds_signed_values(declared));
    declared.enum_values = {{"IDLE", 0}, {"RUN", 1}};
    EXPECT_TRUE(holds_signed_values(declared));
    declared.type = SymbolType::UINT8;
    EXPECT_FALSE(holds_signed_values(declared)) << "the flag speaks for enumerations only";
}

// Every width from 1 to 64 at the lowest bit, across the 32-bit word
// boundary and at the top of the 64 bits, with the other bits all set or all
// clear: the most negative, -1, the largest and a small value round-trip
// through insert and extract, and sign extension gives them back as signed
// numbers while a plain extract gives the unsigned bits.
TEST(ExtractBitfield, SignExtendsEveryWidthAtEveryPlace) {
    for (int width = 1; width <= 64; ++width) {
        const std::uint64_t low = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
        const std::int64_t most = width == 64 ? INT64_MAX : (std::int64_t{1} << (width - 1)) - 1;
        const std::int64_t least = -most - 1;
        std::vector<std::int64_t> values{least, -1, 0, most};
        if (width >= 5) values.push_back(-7);
        if (width >= 9) values.push_back(-100);
        std::vector<int> offsets{0, 64 - width};
        if (width >= 2 && width <= 32) offsets.push_back(32 - width / 2);  // straddles bit 32
        for (const int offset : offsets) {
            const BitfieldInfo field(offset, width);
            for (const std::uint64_t around : {std::uint64_t{0}, ~std::uint64_t{0}}) {
                for (const std::int64_t value : values) {
                    SCOPED_TRACE(::testing::Message() << "width " << width << " offset " << offset << " value "
                                                      << value << " around " << std::hex << around);
                    const auto bits = static_cast<std::uint64_t>(value) & low;
                    const std::uint64_t raw = (around & ~(low << offset)) | (bits << offset);
                    EXPECT_EQ(insert_bitfield(around, field, static_cast<std::uint64_t>(value)), raw);
                    EXPECT_EQ(static_cast<std::int64_t>(extract_bitfield(raw, field, true)), value);
                    EXPECT_EQ(extract_bitfield(raw, field), bits);
                }
            }
        }
    }
}

TEST(BitfieldValue, SignedKindsGiveSignedNumbersAndTheRestKeepTheirBits) {
    struct Case {
        std::string what;
        SymbolType type;
        std::vector<EnumeratorInfo> enumerators;
        int offset, width;
        std::uint64_t raw;
        double expected;
    };
    const std::vector<Case> cases{
        {"int trim : 5 holding -7", SymbolType::INT32, {}, 3, 5, 0b11001u << 3, -7.0},
        {"the same bits unsigned", SymbolType::UINT32, {}, 3, 5, 0b11001u << 3, 25.0},
        {"9 bits crossing a word holding -100", SymbolType::INT32, {}, 28, 9, 0x19Cull << 28, -100.0},
        {"the same bits unsigned", SymbolType::UINT32, {}, 28, 9, 0x19Cull << 28, 412.0},
        {"40 bits of 64-bit storage", SymbolType::INT64, {}, 2, 40, 0xFFFFFFFF85ull << 2, -123.0},
        {"a positive signed value", SymbolType::INT8, {}, 0, 3, 0b011, 3.0},
        {"one signed bit set", SymbolType::INT32, {}, 7, 1, 0x80, -1.0},
        {"bool", SymbolType::BOOL, {}, 7, 1, 0x80, 1.0},
        {"user-described field", SymbolType::BITFIELD, {}, 0, 4, 0xF, 15.0},
        {"enum with a negative enumerator", SymbolType::ENUM, {{"FAULT", -1}, {"RUN", 1}}, 1, 3, 0b1110, -1.0},
        {"enum without one", SymbolType::ENUM, {{"IDLE", 0}, {"RUN", 1}}, 1, 3, 0b1110, 7.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ElfSymbol sym;
        sym.type = c.type;
        sym.enum_values = c.enumerators;
        EXPECT_EQ(bitfield_value(c.raw, BitfieldInfo(c.offset, c.width), sym), c.expected);
    }
}

TEST(MergeBitfield, ReplacesOnlyTheFieldBits) {
    struct Case {
        Bytes current;
        int offset;
        int width;
        std::uint64_t value;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {{0xAB}, 4, 3, 5, {0xDB}},
        {{0x00}, 4, 3, 0xFF, {0x70}},                            // excess high bits are lost
        {{0xFF}, 1, 2, static_cast<std::uint64_t>(-2), {0xFD}},  // negative wraps to the width
        {{0x00, 0x00}, 6, 4, 0xF, {0xC0, 0x03}},                 // crosses a byte
        {Bytes(8, 0), 60, 4, 0xA, {0, 0, 0, 0, 0, 0, 0, 0xA0}},
        {{0x00}, 4, 8, 0xFF, {0xF0}},  // field wider than the bytes: only the bytes given come back
        {{0xFF, 0xA5}, 2, 4, static_cast<std::uint64_t>(-3), {0xF7, 0xA5}},  // -3 into 4 signed bits: 0b1101
        {{0x00, 0x00, 0x00, 0x00, 0x00}, 28, 9, static_cast<std::uint64_t>(-100), {0, 0, 0, 0xC0, 0x19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " width " << c.width);
        EXPECT_EQ(merge_bitfield(c.current, BitfieldInfo(c.offset, c.width), c.value), c.expected);
    }
}

// A field's mask selects exactly its bits of the storage a write covers, so
// that the write keeps every other bit as the target holds it.
TEST(BitfieldMask, SelectsOnlyTheFieldBitsOfTheSpan) {
    struct Case {
        std::size_t span;
        int offset;
        int width;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {1, 0, 1, {0x01}},
        {1, 4, 3, {0x70}},
        {2, 6, 4, {0xC0, 0x03}},                                     // crosses a byte
        {5, 28, 9, {0x00, 0x00, 0x00, 0xF0, 0x1F}},                  // crosses into the second word
        {8, 31, 32, {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}},  // the widest field described
        {1, 4, 8, {0xF0}},                                           // the field beyond the span is not written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " width " << c.width);
        EXPECT_EQ(bitfield_mask(c.span, BitfieldInfo(c.offset, c.width)), c.expected);
    }
    // Two fields of one byte merged in turn over what the byte holds keep
    // each other and the bits of neither.
    const Bytes low = bitfield_mask(1, BitfieldInfo(0, 3));
    const Bytes high = bitfield_mask(1, BitfieldInfo(5, 3));
    Bytes held{0x18};
    held = merge_masked(held, Bytes{0x05}, low);
    held = merge_masked(held, Bytes{0xC0}, high);
    EXPECT_EQ(held, Bytes{0xDD});
}

}  // namespace
}  // namespace kelvara
