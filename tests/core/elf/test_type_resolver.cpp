// Type resolution over hand-built entry trees: qualifier chains, base types,
// enumerations, aggregates with bit fields, arrays, references, and the
// broken shapes a corrupt file can hold.
#include "core/elf/dwarf_refs.h"
#include "core/elf/elf_error.h"
#include "core/elf/type_resolver.h"
#include "support/log_capture.h"
#include "synthetic_dwarf.h"

#include <gtest/gtest.h>

namespace kelvara::elf {
namespace {

using testing::LogCapture;
using testing::SyntheticDwarf;

class TypeResolverTest : public ::testing::Test {
protected:
    // Builds a new resolver for each call, so nothing held in one resolver object carries over to
    // the next resolve.
    TypeInfo resolve(std::uint64_t offset) { return TypeResolver(dw).resolve_from_die(Die{offset, {}}); }
    // Filters by logger name, so a test sees the warnings of one component and not those another
    // one wrote during the same resolve.
    std::vector<std::string> warnings(const std::string& logger) const {
        return logs.messages(logger, log::Level::Warning);
    }

    // Must stay above cu: members are initialised in declaration order, and cu's initialiser calls
    // dw.unit().
    SyntheticDwarf dw;
    std::uint64_t cu = dw.unit(0x1000);
    LogCapture logs;
};

// The chain runs restrict, typedef, const, volatile, typedef, base type. The wrappers are given no
// size of their own, so kind and size have to come from the entry at the end.
TEST_F(TypeResolverTest, LooksThroughTypedefsAndQualifiers) {
    auto u32 = dw.base_type(cu, "long unsigned int", DW_ATE_unsigned, 4);
    auto t1 = dw.wrap(cu, DW_TAG_typedef, u32, "uint32_t");
    auto vol = dw.wrap(cu, DW_TAG_volatile_type, t1);
    auto con = dw.wrap(cu, DW_TAG_const_type, vol);
    auto t2 = dw.wrap(cu, DW_TAG_typedef, con, "reg_t");
    auto restrict_ = dw.wrap(cu, DW_TAG_restrict_type, t2);
    TypeInfo info = resolve(restrict_);
    EXPECT_EQ(info.symbol_type, SymbolType::UINT32);
    EXPECT_EQ(info.size_bytes, 4);
}

struct BaseCase {
    unsigned encoding;
    std::uint64_t size;
    SymbolType expected;
};

TEST_F(TypeResolverTest, BaseTypesFollowEncodingAndSize) {
    // Only a 4-byte float becomes FLOAT32; the other float sizes tried here, 2, 8 and 16, become
    // FLOAT64. Integers have no such fallback: 16 bytes gives UNKNOWN.
    const BaseCase cases[] = {
        {DW_ATE_float, 4, SymbolType::FLOAT32},       {DW_ATE_float, 8, SymbolType::FLOAT64},
        {DW_ATE_float, 2, SymbolType::FLOAT64},       {DW_ATE_float, 16, SymbolType::FLOAT64},
        {DW_ATE_boolean, 1, SymbolType::BOOL},        {DW_ATE_boolean, 4, SymbolType::BOOL},
        {DW_ATE_unsigned_char, 1, SymbolType::UINT8}, {DW_ATE_unsigned, 2, SymbolType::UINT16},
        {DW_ATE_unsigned, 4, SymbolType::UINT32},     {DW_ATE_unsigned, 8, SymbolType::UINT64},
        {DW_ATE_unsigned, 16, SymbolType::UNKNOWN},   {DW_ATE_signed_char, 1, SymbolType::INT8},
        {DW_ATE_signed, 2, SymbolType::INT16},        {DW_ATE_signed, 4, SymbolType::INT32},
        {DW_ATE_signed, 8, SymbolType::INT64},        {DW_ATE_signed, 16, SymbolType::UNKNOWN},
        {DW_ATE_complex_float, 8, SymbolType::UNKNOWN},
    };
    for (const auto& c : cases) {
        TypeInfo info = resolve(dw.base_type(cu, "t", c.encoding, c.size));
        EXPECT_EQ(info.symbol_type, c.expected) << "encoding " << c.encoding << " size " << c.size;
        // The size is kept even when the kind is UNKNOWN, so a 16-byte integer still reports 16.
        EXPECT_EQ(info.size_bytes, static_cast<std::int64_t>(c.size));
    }
}

TEST_F(TypeResolverTest, PointerIsAlwaysFourByteUnsigned) {
    auto u8 = dw.base_type(cu, "char", DW_ATE_unsigned_char, 1);
    auto ptr = dw.wrap(cu, DW_TAG_pointer_type, u8);
    // Contradicts the expected size on purpose: the result must be 4 even though the entry itself
    // says 8.
    dw.set_udata(ptr, DW_AT_byte_size, 8, DW_FORM_data1);
    TypeInfo info = resolve(ptr);
    EXPECT_EQ(info.symbol_type, SymbolType::UINT32);
    EXPECT_EQ(info.size_bytes, 4);
}

TEST_F(TypeResolverTest, EnumerationSizeNameAndValues) {
    auto u8 = dw.base_type(cu, "unsigned char", DW_ATE_unsigned_char, 1);
    auto en = dw.add(cu, DW_TAG_enumeration_type);
    dw.set_udata(en, DW_AT_byte_size, 4, DW_FORM_data1);
    dw.set_ref(en, DW_AT_type, u8);  // the underlying type wins over the byte size
    auto e1 = dw.add(en, DW_TAG_enumerator);
    dw.set_string(e1, DW_AT_name, "MODE_FAULT");
    // Written in a signed form, so it stays -1 even though the underlying type is unsigned.
    dw.set_sdata(e1, DW_AT_const_value, -1);
    auto e2 = dw.add(en, DW_TAG_enumerator);
    // Given a name but no value. Such an enumerator is left out, which is why three are added and
    // two are expected.
    dw.set_string(e2, DW_AT_name, "MODE_NO_VALUE");
    auto e3 = dw.add(en, DW_TAG_enumerator);
    dw.set_string(e3, DW_AT_name, "MODE_HIGH");
    dw.set_udata(e3, DW_AT_const_value, 200, DW_FORM_data1);  // unsigned underlying type: stays 200
    // The enumeration has no name of its own, so a typedef supplies it. Resolving inner passes
    // "inner_alias" first and "outer_t" second, and the typedef nearest the enumeration wins.
    auto outer = dw.wrap(cu, DW_TAG_typedef, en, "outer_t");
    auto inner = dw.wrap(cu, DW_TAG_typedef, outer, "inner_alias");

    TypeInfo info = resolve(inner);
    EXPECT_EQ(info.symbol_type, SymbolType::ENUM);
    EXPECT_EQ(info.size_bytes, 1);
    EXPECT_EQ(info.enum_type_name, "outer_t");
    EXPECT_EQ(info.enum_values, (std::vector<EnumeratorInfo>{{"MODE_FAULT", -1}, {"MODE_HIGH", 200}}));
}

TEST_F(TypeResolverTest, EnumerationSizeFallsBackToByteSizeThenFour) {
    auto tagged = dw.add(cu, DW_TAG_enumeration_type);
    dw.set_string(tagged, DW_AT_name, "state");
    dw.set_udata(tagged, DW_AT_byte_size, 2, DW_FORM_data1);
    // No name, no underlying type and no byte size: this one reaches the last fallback of 4 bytes
    // and leaves the type name unset rather than empty.
    auto bare = dw.add(cu, DW_TAG_enumeration_type);
    EXPECT_EQ(resolve(tagged).size_bytes, 2);
    EXPECT_EQ(resolve(tagged).enum_type_name, "state");
    EXPECT_EQ(resolve(bare).size_bytes, 4);
    EXPECT_FALSE(resolve(bare).enum_type_name.has_value());
}

TEST_F(TypeResolverTest, SignedUnderlyingTypeSignExtendsFixedWidthEnumerators) {
    auto i8 = dw.base_type(cu, "signed char", DW_ATE_signed_char, 1);
    auto en = dw.add(cu, DW_TAG_enumeration_type);
    dw.set_ref(en, DW_AT_type, i8);
    auto e = dw.add(en, DW_TAG_enumerator);
    dw.set_string(e, DW_AT_name, "NEG");
    // One fixed-width byte does not say whether it is signed. The underlying type decides: as a
    // signed byte 0xFE is 254 - 256 = -2. With an unsigned type, as for MODE_HIGH above, the value
    // stays positive.
    dw.set_udata(e, DW_AT_const_value, 0xFE, DW_FORM_data1);
    EXPECT_EQ(resolve(en).enum_values, (std::vector<EnumeratorInfo>{{"NEG", -2}}));
}

TEST_F(TypeResolverTest, EnumerationIsSignedByItsTypeItsEncodingOrANegativeEnumerator) {
    const auto i8 = dw.base_type(cu, "signed char", DW_ATE_signed_char, 1);
    const auto u8 = dw.base_type(cu, "unsigned char", DW_ATE_unsigned_char, 1);
    // An empty optional means the attribute is not written at all. Each row gives at most one
    // reason for being signed, so the rows test the reasons separately and say nothing about which
    // wins when two disagree.
    struct Case {
        const char* what;
        std::optional<std::uint64_t> underlying;
        std::optional<unsigned> encoding;
        std::int64_t first_value;  // a second enumerator is 1
        bool is_signed;
    };
    const Case cases[] = {
        {"signed underlying type, no negative enumerator", i8, std::nullopt, 0, true},
        {"unsigned underlying type", u8, std::nullopt, 0, false},
        {"its own encoding says signed", std::nullopt, DW_ATE_signed, 0, true},
        {"its own encoding says unsigned", std::nullopt, DW_ATE_unsigned, 0, false},
        {"a negative enumerator alone", std::nullopt, std::nullopt, -1, true},
        {"nothing says signed", std::nullopt, std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        auto en = dw.add(cu, DW_TAG_enumeration_type);
        dw.set_udata(en, DW_AT_byte_size, 1, DW_FORM_data1);
        if (c.underlying) dw.set_ref(en, DW_AT_type, *c.underlying);
        if (c.encoding) dw.set_udata(en, DW_AT_encoding, *c.encoding, DW_FORM_data1);
        auto first = dw.add(en, DW_TAG_enumerator);
        dw.set_string(first, DW_AT_name, "FIRST");
        dw.set_sdata(first, DW_AT_const_value, c.first_value);
        auto second = dw.add(en, DW_TAG_enumerator);
        dw.set_string(second, DW_AT_name, "SECOND");
        dw.set_udata(second, DW_AT_const_value, 1, DW_FORM_data1);
        const TypeInfo info = resolve(en);
        EXPECT_EQ(info.enum_signed, c.is_signed) << c.what;
        // The size is 1 by either route, from the underlying type or from DW_AT_byte_size, so the
        // choice of signedness must not disturb it.
        EXPECT_EQ(info.size_bytes, 1) << c.what;
    }
}

// Six members are added and four survive. The cases cover both ways of placing a bit field, and
// the results are given as a byte offset plus a bit offset below 8.
TEST_F(TypeResolverTest, StructureMembersWithOffsetsAndBitFields) {
    auto u32 = dw.base_type(cu, "unsigned int", DW_ATE_unsigned, 4);
    auto st = dw.add(cu, DW_TAG_structure_type);
    dw.set_udata(st, DW_AT_byte_size, 12, DW_FORM_data1);
    dw.member(st, "plain", u32, 0);
    auto modern = dw.add(st, DW_TAG_member);  // DWARF 5 encoding
    dw.set_string(modern, DW_AT_name, "modern");
    dw.set_ref(modern, DW_AT_type, u32);
    dw.set_udata(modern, DW_AT_bit_size, 5, DW_FORM_data1);
    // Counted in bits from the start of the structure: 37 = 4*8 + 5, hence byte 4, bit 5.
    dw.set_udata(modern, DW_AT_data_bit_offset, 37, DW_FORM_data1);
    auto legacy = dw.add(st, DW_TAG_member);  // DWARF 4 encoding, as GCC writes it
    dw.set_string(legacy, DW_AT_name, "legacy");
    dw.set_ref(legacy, DW_AT_type, u32);
    dw.set_udata(legacy, DW_AT_byte_size, 4, DW_FORM_data1);
    dw.set_udata(legacy, DW_AT_bit_size, 20, DW_FORM_data1);
    // The older attribute counts from the most significant end of the storage unit, so the
    // resolver has to turn it round using the storage size and the field width before it matches
    // the newer form.
    dw.set_udata(legacy, DW_AT_bit_offset, 12, DW_FORM_data1);
    dw.set_udata(legacy, DW_AT_data_member_location, 4, DW_FORM_data1);
    auto crossing = dw.add(st, DW_TAG_member);  // packed: crosses its storage unit
    dw.set_string(crossing, DW_AT_name, "crossing");
    dw.set_ref(crossing, DW_AT_type, u32);
    dw.set_udata(crossing, DW_AT_bit_size, 11, DW_FORM_data1);
    // Stored in one unsigned byte but meant as a signed number: 253 - 256 = -3. Read as 253, it
    // would put the field far before its storage unit.
    dw.set_udata(crossing, DW_AT_bit_offset, 0xFD, DW_FORM_data1);  // -3
    // The storage size must come from here and not from the 4-byte type. With 4 bytes the sum
    // would be 64 + 32 + 3 - 11 = 88, which is byte 11 instead of byte 9.
    dw.set_udata(crossing, DW_AT_byte_size, 2, DW_FORM_data1);
    dw.set_udata(crossing, DW_AT_data_member_location, 8, DW_FORM_data1);
    auto nowhere = dw.add(st, DW_TAG_member);  // a bit size and no position at all
    dw.set_string(nowhere, DW_AT_name, "nowhere");
    dw.set_ref(nowhere, DW_AT_type, u32);
    dw.set_udata(nowhere, DW_AT_bit_size, 3, DW_FORM_data1);
    auto dangling = dw.add(st, DW_TAG_member);
    dw.set_string(dangling, DW_AT_name, "dangling");
    // A ref4 value is relative to its unit, so this points to 0xA999, where there is no entry. The
    // member is dropped and the rest of the structure still resolves.
    dw.set_raw_ref(dangling, DW_AT_type, 0x9999, DW_FORM_ref4);
    dw.add(st, DW_TAG_structure_type);  // a nested declaration is not a member

    TypeInfo info = resolve(st);
    EXPECT_EQ(info.symbol_type, SymbolType::STRUCT);
    EXPECT_EQ(info.size_bytes, 12);
    // An ASSERT, because the loop below indexes four members.
    ASSERT_EQ(info.members.size(), 4u);
    struct Expect {
        const char* name;
        std::int64_t byte_offset;
        std::optional<BitfieldInfo> bits;
    };
    const Expect expected[] = {
        {"plain", 0, std::nullopt},
        {"modern", 4, BitfieldInfo(5, 5)},
        {"legacy", 4, BitfieldInfo(0, 20)},    // 4*8 + 32 - 12 - 20 = 32
        {"crossing", 9, BitfieldInfo(0, 11)},  // 8*8 + 16 + 3 - 11 = 72
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(info.members[i].name, expected[i].name);
        EXPECT_EQ(info.members[i].byte_offset, expected[i].byte_offset) << expected[i].name;
        EXPECT_EQ(info.members[i].bitfield, expected[i].bits) << expected[i].name;
    }
    // Exact text in member order. A skipped member has to leave a trace in the log, since the
    // result alone does not show that it existed.
    EXPECT_EQ(warnings("core.elf.type_resolver"),
              (std::vector<std::string>{
                  "Member 'nowhere' has DW_AT_bit_size but no DW_AT_data_bit_offset (legacy DW_AT_bit_offset "
                  "form?) — bitfield position cannot be reliably determined, skipping",
                  "Member 'dangling' has unresolvable DW_AT_type — skipping"}));
}

TEST_F(TypeResolverTest, UnionMembersWithoutLocationSitAtZero) {
    auto u16 = dw.base_type(cu, "short unsigned int", DW_ATE_unsigned, 2);
    auto un = dw.add(cu, DW_TAG_union_type);
    dw.set_udata(un, DW_AT_byte_size, 2, DW_FORM_data1);
    // Has neither name nor location. The name must stay unset, not become an empty string, and the
    // missing offset counts as 0.
    auto a = dw.add(un, DW_TAG_member);
    dw.set_ref(a, DW_AT_type, u16);
    TypeInfo info = resolve(un);
    EXPECT_EQ(info.symbol_type, SymbolType::UNION);
    ASSERT_EQ(info.members.size(), 1u);
    EXPECT_FALSE(info.members[0].name.has_value());
    EXPECT_EQ(info.members[0].byte_offset, 0);
}

TEST_F(TypeResolverTest, ArraysOfEveryShape) {
    auto i32 = dw.base_type(cu, "int", DW_ATE_signed, 4);
    auto m = dw.wrap(cu, DW_TAG_array_type, i32);
    // An upper bound is the last valid index, so 2 means 3 elements; the count on the next line is
    // used as it is. The total is 3 * 4 * 4 = 48 bytes.
    dw.set_udata(dw.add(m, DW_TAG_subrange_type), DW_AT_upper_bound, 2, DW_FORM_data1);
    dw.set_udata(dw.add(m, DW_TAG_subrange_type), DW_AT_count, 4, DW_FORM_data1);
    auto flex = dw.wrap(cu, DW_TAG_array_type, i32);
    // A subrange without a bound still counts as a dimension, but one of unknown length. That
    // differs from the next array, which has no dimension at all and keeps the size of a single
    // element.
    dw.add(flex, DW_TAG_subrange_type);
    auto none = dw.wrap(cu, DW_TAG_array_type, i32);  // no subrange at all: one element
    auto untyped = dw.add(cu, DW_TAG_array_type);
    // Ten elements of no known type: the size has to be 0, and there is no element type to follow.
    dw.set_udata(dw.add(untyped, DW_TAG_subrange_type), DW_AT_upper_bound, 9, DW_FORM_data1);
    auto empty = dw.wrap(cu, DW_TAG_array_type, i32);  // int x[0]: upper bound -1
    dw.set_sdata(dw.add(empty, DW_TAG_subrange_type), DW_AT_upper_bound, -1);
    auto absurd = dw.wrap(cu, DW_TAG_array_type, i32);
    dw.set_udata(dw.add(absurd, DW_TAG_subrange_type), DW_AT_upper_bound, 0xFFFFFFFFFFFFFFFFull, DW_FORM_data8);

    TypeInfo info = resolve(m);
    EXPECT_EQ(info.symbol_type, SymbolType::ARRAY);
    EXPECT_EQ(info.array_count, 3);
    EXPECT_EQ(info.array_dims, (std::vector<std::optional<std::int64_t>>{3, 4}));
    EXPECT_EQ(info.size_bytes, 48);
    ASSERT_TRUE(info.element_type_die.has_value());
    // Both dimensions sit on one array entry, so the element type is the int itself and not a row
    // of four.
    EXPECT_EQ(info.element_type_die->offset, i32);

    info = resolve(flex);
    EXPECT_EQ(info.array_dims, (std::vector<std::optional<std::int64_t>>{std::nullopt}));
    EXPECT_FALSE(info.array_count.has_value());
    EXPECT_EQ(info.size_bytes, 0);

    info = resolve(none);
    EXPECT_TRUE(info.array_dims.empty());
    EXPECT_EQ(info.size_bytes, 4);

    info = resolve(untyped);
    EXPECT_EQ(info.size_bytes, 0);
    EXPECT_FALSE(info.element_type_die.has_value());

    // A declared length of zero gives a count of 0, from -1 + 1, whereas the unbounded array above
    // has no count.
    EXPECT_EQ(resolve(empty).array_count, 0);
    EXPECT_EQ(resolve(empty).size_bytes, 0);
    // A bound of 2^64-1 saturates instead of wrapping to a small size.
    EXPECT_EQ(resolve(absurd).size_bytes, std::numeric_limits<std::int64_t>::max());
}

// Each entry is resolved once, because the expected list holds one warning per entry. A const with
// nothing behind it is reported under its own tag and has size 0.
TEST_F(TypeResolverTest, UnhandledTagsBecomeUnknown) {
    auto fn = dw.add(cu, DW_TAG_subroutine_type);
    auto const_void = dw.add(cu, DW_TAG_const_type);
    EXPECT_EQ(resolve(fn).symbol_type, SymbolType::UNKNOWN);
    EXPECT_EQ(resolve(const_void).size_bytes, 0);
    EXPECT_EQ(warnings("core.elf.type_resolver"),
              (std::vector<std::string>{"Unhandled DWARF type tag: DW_TAG_subroutine_type",
                                        "Unhandled DWARF type tag: DW_TAG_const_type"}));
}

TEST_F(TypeResolverTest, BrokenTypesStopWithAClearError) {
    // typedef a -> volatile -> typedef a: a loop among qualifiers.
    auto a = dw.add(cu, DW_TAG_typedef);
    // The typedef has to exist before the volatile entry can refer to it, so the loop is closed
    // afterwards by setting the typedef's type.
    auto v = dw.wrap(cu, DW_TAG_volatile_type, a);
    dw.set_ref(a, DW_AT_type, v);
    // An enumeration whose underlying type is itself.
    auto en = dw.add(cu, DW_TAG_enumeration_type);
    dw.set_ref(en, DW_AT_type, en);
    // An array whose element type is itself.
    auto arr = dw.add(cu, DW_TAG_array_type);
    dw.set_ref(arr, DW_AT_type, arr);
    // A base type without a size.
    auto sizeless = dw.add(cu, DW_TAG_base_type);
    // The encoding is present, so the missing size is the only thing left to fail on.
    dw.set_udata(sizeless, DW_AT_encoding, DW_ATE_signed);

    // Uses try and catch because the message matters: it must give the offset where the loop was
    // noticed. Starting at a, the walk goes to v and back to a, so a is the one named.
    try {
        resolve(a);
        FAIL() << "a qualifier loop must fail";
    } catch (const DwarfTypeError& e) {
        EXPECT_EQ(std::string(e.what()), "Circular type reference at offset " + std::to_string(a));
    }
    // Here an entry refers straight to itself. Following such a reference without a check would
    // never end, so both must throw.
    EXPECT_THROW(resolve(en), DwarfTypeError);
    EXPECT_THROW(resolve(arr), DwarfTypeError);
    try {
        resolve(sizeless);
        FAIL() << "a base type without a size must fail";
    } catch (const DwarfTypeError& e) {
        EXPECT_EQ(std::string(e.what()), "Base type without DW_AT_byte_size at offset " + std::to_string(sizeless));
    }
}

TEST(DwarfRefs, UnitRelativeAndAbsoluteForms) {
    SyntheticDwarf dw;
    LogCapture logs;
    // Having a second unit at 0x1000 is what makes the test meaningful: in a unit at offset 0
    // relative and absolute references give the same result.
    dw.unit(0x0);
    auto cu = dw.unit(0x1000);
    auto target = dw.add(cu, DW_TAG_base_type, 0x1040);
    auto from = dw.add(cu, DW_TAG_variable, 0x1060);
    struct Case {
        unsigned form;
        std::uint64_t value;
        std::optional<std::uint64_t> expected;
        const char* warning;
    };
    // The ref1, ref4 and ref_udata values are relative to the unit, so 0x40 becomes 0x1000 + 0x40
    // = 0x1040, while ref_addr is absolute already. In the last row 0x4000 becomes 0x5000, the
    // 20480 in the message. The referring entry at 0x1060 appears there as 4192.
    const Case cases[] = {
        {DW_FORM_ref4, 0x40, 0x1040, nullptr},
        {DW_FORM_ref1, 0x40, 0x1040, nullptr},
        {DW_FORM_ref_udata, 0x40, 0x1040, nullptr},
        {DW_FORM_ref_addr, 0x1040, 0x1040, nullptr},
        {DW_FORM_data4, 0x1040, 0x1040,
         "Unexpected form 'DW_FORM_data4' for DW_AT_type on DIE at offset 4192 — treating value as absolute, may be "
         "incorrect"},
        {DW_FORM_ref4, 0x4000, std::nullopt,
         "Could not resolve DW_AT_type=16384 (form=DW_FORM_ref4, corrected=20480) on DIE at offset 4192: no entry at "
         "that offset"},
    };
    for (const auto& c : cases) {
        // Clears the warnings of the previous row; otherwise the rows expecting none could fail
        // because of an earlier one.
        logs.clear();
        dw.set_raw_ref(from, DW_AT_type, c.value, c.form);
        auto found = resolve_ref_attribute(dw, Die{from, {}}, DW_AT_type);
        EXPECT_EQ(found ? std::optional<std::uint64_t>(found->offset) : std::nullopt, c.expected) << c.form;
        auto warnings = logs.messages("core.elf.dwarf_refs", log::Level::Warning);
        // A null warning means the row must log nothing, so a reference that resolves properly
        // also has to be silent.
        if (c.warning != nullptr) {
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        } else {
            EXPECT_TRUE(warnings.empty()) << c.form;
        }
    }
    // The base type was never given a DW_AT_type, so an absent attribute also yields no result.
    EXPECT_FALSE(resolve_ref_attribute(dw, Die{target, {}}, DW_AT_type).has_value());
}

}  // namespace
}  // namespace kelvara::elf
