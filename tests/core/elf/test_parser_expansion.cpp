// Expansion of variables into qualified names over hand-built entry trees:
// order, anonymous members, arrays, declaration splits, skipped variables and
// the bounds that keep a corrupt file from exhausting memory.
#include "core/elf/elf_error.h"
#include "core/elf/parser.h"
#include "support/log_capture.h"
#include "synthetic_dwarf.h"

#include <gtest/gtest.h>

namespace kelvara::elf {
namespace {

using testing::LogCapture;
using testing::SyntheticDwarf;

// Lists the names in the map's own iteration order, which is the order of first insertion; the
// tests on ordering rely on that.
std::vector<std::string> names(const SymbolMap& symbols) {
    std::vector<std::string> out;
    for (const auto& [name, symbol] : symbols) {
        out.push_back(name);
    }
    return out;
}

// Each test gets a new fixture, and with it a tree holding one unit and two base types. Tests add
// entries to it and then call parse, which can be repeated on the same tree with another budget.
class ParserExpansion : public ::testing::Test {
protected:
    // The path and digest are fixed texts that reappear in each symbol's elf_path and elf_hash and
    // in the log messages. A small max_entries lets a test reach the budget with few entries.
    SymbolMap parse(std::size_t max_entries = MAX_SYMBOL_ENTRIES) {
        return ElfParser::parse_dwarf(dw, "fw.elf", "ab12", max_entries);
    }
    std::uint64_t bitfield_member(std::uint64_t parent, const std::string& name, std::uint64_t type, int bit_offset,
                                  int bits) {
        auto m = dw.add(parent, DW_TAG_member);
        // An empty name leaves the attribute out altogether, which is how DWARF describes an
        // unnamed member.
        if (!name.empty()) {
            dw.set_string(m, DW_AT_name, name);
        }
        dw.set_ref(m, DW_AT_type, type);
        dw.set_udata(m, DW_AT_bit_size, static_cast<std::uint64_t>(bits), DW_FORM_data1);
        // DW_AT_data_bit_offset counts from the start of the enclosing structure, not of the
        // storage unit. The one-byte form limits offset and width to 255.
        dw.set_udata(m, DW_AT_data_bit_offset, static_cast<std::uint64_t>(bit_offset), DW_FORM_data1);
        return m;
    }
    // Dimensions are given outermost first, so {2, 3} describes m[2][3]. The array is added to the
    // first unit, so a test with a second unit builds its arrays there by hand.
    std::uint64_t array_of(std::uint64_t element, std::initializer_list<std::uint64_t> dims) {
        auto arr = dw.wrap(cu, DW_TAG_array_type, element);
        for (auto d : dims) {
            // DWARF stores the highest index and not the count, hence d - 1. A dimension of 0
            // would wrap around to a huge bound, so each one must be at least 1.
            dw.set_udata(dw.add(arr, DW_TAG_subrange_type), DW_AT_upper_bound, d - 1, DW_FORM_data4);
        }
        return arr;
    }

    // The order of these members matters: the unit and the base types are created by calls on dw,
    // and the types also need cu as their parent.
    SyntheticDwarf dw;
    std::uint64_t cu = dw.unit(0x0);
    std::uint64_t u8 = dw.base_type(cu, "unsigned char", DW_ATE_unsigned_char, 1);
    std::uint64_t u16 = dw.base_type(cu, "short unsigned int", DW_ATE_unsigned, 2);
    LogCapture logs;
};

// Entries come out in post-order: a member's own members first, then the member, and the variable
// last. The unnamed structure appears in the path as "__struct".
TEST_F(ParserExpansion, MembersComeBeforeTheirAggregate) {
    auto inner = dw.add(cu, DW_TAG_structure_type);
    dw.set_udata(inner, DW_AT_byte_size, 1, DW_FORM_data1);
    bitfield_member(inner, "x", u8, 0, 3);
    bitfield_member(inner, "y", u8, 3, 5);
    bitfield_member(inner, "", u8, 8, 2);  // an unnamed bit field reserving bits: not surfaced
    auto outer = dw.add(cu, DW_TAG_structure_type);
    dw.set_udata(outer, DW_AT_byte_size, 2, DW_FORM_data1);
    dw.member(outer, "a", u8, 0);
    dw.member(outer, "", inner, 1);
    dw.member(outer, "", u8, 1);  // anonymous non-aggregate: skipped with a warning
    dw.variable(cu, "g", outer, 0x20000010);

    SymbolMap symbols = parse();
    EXPECT_EQ(names(symbols), (std::vector<std::string>{"g.a", "g.__struct.x", "g.__struct.y", "g.__struct", "g"}));
    const ElfSymbol& y = *symbols.find("g.__struct.y");
    // The address is 0x20000010 plus 1 for the unnamed structure. The bit field starts at bit 3,
    // still in the first byte, so nothing more is added and one byte is enough to read its 5 bits.
    EXPECT_EQ(y.address, 0x20000011u);
    EXPECT_EQ(y.type, SymbolType::UINT8);
    EXPECT_EQ(y.size_bytes, 1);
    EXPECT_EQ(y.bitfield, BitfieldInfo(3, 5));
    EXPECT_EQ(y.elf_path, "fw.elf");
    EXPECT_EQ(y.elf_hash, "ab12");
    const ElfSymbol& g = *symbols.find("g");
    EXPECT_EQ(g.type, SymbolType::STRUCT);
    EXPECT_EQ(g.size_bytes, 2);
    // Children are the direct ones; "g.__struct.x" belongs to the list of "g.__struct".
    EXPECT_EQ(g.children, (std::vector<std::string>{"g.a", "g.__struct"}));
    EXPECT_TRUE(logs.contains("core.elf.parser", log::Level::Info, "Parsed 5 symbol(s) from fw.elf"));
    // The inner warning comes first because the unnamed structure is expanded before the outer
    // structure's last member is reached. Neither skipped member adds an entry or stops its
    // siblings.
    EXPECT_EQ(logs.messages("core.elf.parser", log::Level::Warning),
              (std::vector<std::string>{
                  "Anonymous member of 'g.__struct' resolved to non-aggregate type UINT8 — skipping (nothing to "
                  "surface)",
                  "Anonymous member of 'g' resolved to non-aggregate type UINT8 — skipping (nothing to surface)"}));
}

// Numbers run separately for each kind, start at 2 and follow member order. The third member
// repeats the type of the first and still gets "__struct_3", so it is the name already taken that
// counts, not the type.
TEST_F(ParserExpansion, AnonymousMembersNumberThemselves) {
    auto s1 = dw.add(cu, DW_TAG_structure_type);
    dw.set_udata(s1, DW_AT_byte_size, 2, DW_FORM_data1);
    dw.member(s1, "lo", u8, 0);
    auto s2 = dw.add(cu, DW_TAG_structure_type);
    dw.set_udata(s2, DW_AT_byte_size, 2, DW_FORM_data1);
    dw.member(s2, "word", u16, 0);
    auto inner_union = dw.add(cu, DW_TAG_union_type);
    dw.set_udata(inner_union, DW_AT_byte_size, 1, DW_FORM_data1);
    dw.member(inner_union, "b", u8, 0);
    auto un = dw.add(cu, DW_TAG_union_type);
    dw.set_udata(un, DW_AT_byte_size, 2, DW_FORM_data1);
    // These members carry no location attribute, which means offset 0. That is why the addresses
    // checked below equal the address of "u" itself.
    for (auto type : {s1, s2, s1, inner_union}) {
        auto m = dw.add(un, DW_TAG_member);
        dw.set_ref(m, DW_AT_type, type);
    }
    dw.variable(cu, "u", un, 0x20000100);

    SymbolMap symbols = parse();
    EXPECT_EQ(symbols.find("u")->children,
              (std::vector<std::string>{"u.__struct", "u.__struct_2", "u.__struct_3", "u.__union"}));
    EXPECT_EQ(symbols.find("u.__struct_2.word")->address, 0x20000100u);
    EXPECT_EQ(symbols.find("u.__union.b")->address, 0x20000100u);
}

// Each level of indexing is an entry of its own: the rows are arrays of 3 and the whole is an
// array of 2 rows.
TEST_F(ParserExpansion, MultiDimensionalArraysPeelOneDimensionAtATime) {
    dw.variable(cu, "m", array_of(u16, {2, 3}), 0x20000000);
    SymbolMap symbols = parse();
    EXPECT_EQ(names(symbols), (std::vector<std::string>{"m[0][0]", "m[0][1]", "m[0][2]", "m[0]", "m[1][0]", "m[1][1]",
                                                        "m[1][2]", "m[1]", "m"}));
    // One row is 3 * 2 = 6 bytes, so m[1][0] lies 6 bytes after the start.
    EXPECT_EQ(symbols.find("m[1][0]")->address, 0x20000006u);
    EXPECT_EQ(symbols.find("m[1][0]")->type, SymbolType::UINT16);
    const ElfSymbol& row = *symbols.find("m[1]");
    EXPECT_EQ(row.type, SymbolType::ARRAY);
    EXPECT_EQ(row.size_bytes, 6);
    EXPECT_EQ(row.array_count, 3);
    EXPECT_EQ(row.children, (std::vector<std::string>{"m[1][0]", "m[1][1]", "m[1][2]"}));
    // The size covers all dimensions, 2 * 3 * 2 = 12 bytes, but array_count is just the outermost
    // one.
    EXPECT_EQ(symbols.find("m")->size_bytes, 12);
    EXPECT_EQ(symbols.find("m")->array_count, 2);
}

TEST_F(ParserExpansion, ArrayOfStructuresAndFlexibleMember) {
    auto flex = dw.wrap(cu, DW_TAG_array_type, u8);
    // A subrange without a bound is how a flexible array member is described. It has an unknown
    // count, and the entry must say so instead of claiming zero elements.
    dw.add(flex, DW_TAG_subrange_type);
    auto rec = dw.add(cu, DW_TAG_structure_type);
    dw.set_udata(rec, DW_AT_byte_size, 4, DW_FORM_data1);
    dw.member(rec, "gain", u16, 0);
    dw.member(rec, "data", flex, 2);
    dw.variable(cu, "chan", array_of(rec, {2}), 0x20000020);

    SymbolMap symbols = parse();
    // The stride is the structure's full size of 4 bytes, not the 2 bytes of "gain": 0x20000020 +
    // 4 = 0x20000024.
    EXPECT_EQ(symbols.find("chan[1].gain")->address, 0x20000024u);
    const ElfSymbol& data = *symbols.find("chan[1].data");
    EXPECT_EQ(data.type, SymbolType::ARRAY);
    EXPECT_EQ(data.size_bytes, 0);
    EXPECT_FALSE(data.array_count.has_value());
    EXPECT_TRUE(data.children.empty());
}

// The definition supplies the address and refers back to the declaration for whatever it lacks.
// For "table" that is the name, while its own bounded type wins over the unbounded one; for
// "counter" it is both name and type.
TEST_F(ParserExpansion, DeclarationAndDefinitionGiveOneEntry) {
    auto unbounded = dw.wrap(cu, DW_TAG_array_type, u16);
    dw.add(unbounded, DW_TAG_subrange_type);
    auto decl = dw.add(cu, DW_TAG_variable);
    dw.set_string(decl, DW_AT_name, "table");
    dw.set_ref(decl, DW_AT_type, unbounded);
    // The flag marks an entry that reserves no storage, so it must not produce a symbol of its
    // own.
    dw.set_udata(decl, DW_AT_declaration, 1, DW_FORM_flag_present);
    auto def = dw.variable(cu, "", array_of(u16, {5}), 0x20000040);  // the definition knows the bound
    dw.set_ref(def, DW_AT_specification, decl);
    auto decl2 = dw.add(cu, DW_TAG_variable);
    dw.set_string(decl2, DW_AT_name, "counter");
    dw.set_ref(decl2, DW_AT_type, u16);
    auto def2 = dw.add(cu, DW_TAG_variable);  // no type of its own: the declaration's
    dw.set_ref(def2, DW_AT_specification, decl2);
    // The operand of DW_OP_addr is a 4-byte little-endian address: 50 00 00 20 reads as
    // 0x20000050.
    dw.set_block(def2, DW_AT_location, {DW_OP_addr, 0x50, 0x00, 0x00, 0x20});

    SymbolMap symbols = parse();
    EXPECT_EQ(names(symbols).back(), "counter");
    EXPECT_EQ(symbols.find("table")->address, 0x20000040u);
    EXPECT_EQ(symbols.find("table")->array_count, 5);
    EXPECT_EQ(symbols.find("table")->children.size(), 5u);
    EXPECT_EQ(symbols.find("counter")->address, 0x20000050u);
    EXPECT_EQ(symbols.find("counter")->type, SymbolType::UINT16);
}

// Each variable here lacks one thing that an entry needs, and just "kept" has them all. None of
// these cases is an error: the parse goes on to the next variable.
TEST_F(ParserExpansion, VariablesWithoutAStaticAddressAreSkipped) {
    dw.variable(cu, "folded", u8, 0);  // DW_OP_addr 0: folded away or garbage-collected
    auto local = dw.add(cu, DW_TAG_variable);
    dw.set_string(local, DW_AT_name, "on_stack");
    dw.set_ref(local, DW_AT_type, u8);
    // A frame-relative location depends on a running function, so there is no fixed address to
    // record.
    dw.set_block(local, DW_AT_location, {DW_OP_fbreg, 0x7c});
    auto shorty = dw.add(cu, DW_TAG_variable);
    dw.set_string(shorty, DW_AT_name, "short_block");
    dw.set_ref(shorty, DW_AT_type, u8);
    // The opcode promises four address bytes but two follow; the block must be rejected without
    // reading past its end.
    dw.set_block(shorty, DW_AT_location, {DW_OP_addr, 0x00, 0x10});
    auto list = dw.add(cu, DW_TAG_variable);
    dw.set_string(list, DW_AT_name, "location_list");
    dw.set_ref(list, DW_AT_type, u8);
    // With this form the value is an offset into another section, not a location expression, so
    // 0x40 must not be taken for an address.
    dw.set_udata(list, DW_AT_location, 0x40, DW_FORM_sec_offset);
    // The address is valid, but without a type there is neither size nor kind. A missing type
    // skips the variable, while a type that is present but faulty fails the parse, as
    // ATypeFaultFailsTheWholeParse shows.
    auto untyped = dw.add(cu, DW_TAG_variable);
    dw.set_string(untyped, DW_AT_name, "untyped");
    dw.set_block(untyped, DW_AT_location, {DW_OP_addr, 0x00, 0x10, 0x00, 0x20});
    dw.variable(cu, "", u8, 0x20001000);  // no name and no declaration
    // The address is static and valid, but the variable belongs to a function and not directly to
    // the unit, so it is not surfaced.
    auto fn = dw.add(cu, DW_TAG_subprogram);
    dw.variable(fn, "function_static", u8, 0x20001004);
    dw.variable(cu, "kept", u8, 0x20001008);
    EXPECT_EQ(names(parse()), std::vector<std::string>{"kept"});
}

// A later unit's entry replaces the contents but not the place: "s_state" stays ahead of "other"
// yet ends up with the second address and type.
TEST_F(ParserExpansion, ARepeatedNameKeepsItsFirstPosition) {
    dw.variable(cu, "s_state", u8, 0x20000000);
    dw.variable(cu, "other", u8, 0x20000004);
    // The header offset leaves room for the entries of the first unit, which are placed one after
    // another from its start.
    auto cu2 = dw.unit(0x2000);
    auto u16b = dw.base_type(cu2, "short unsigned int", DW_ATE_unsigned, 2);
    dw.variable(cu2, "s_state", u16b, 0x20000008);
    SymbolMap symbols = parse();
    EXPECT_EQ(names(symbols), (std::vector<std::string>{"s_state", "other"}));
    EXPECT_EQ(symbols.find("s_state")->address, 0x20000008u);
    EXPECT_EQ(symbols.find("s_state")->type, SymbolType::UINT16);
}

// Entries reach the map in batches: a repeated name, an anonymous member's
// number and the entry budget must come out as if each entry went in alone,
// including repeats that still wait in a batch.
TEST_F(ParserExpansion, LargeMapsKeepRepeatsNumbersAndBudgetExact) {
    // A variable whose name looks like that of an unnamed member. It occupies the spelling before
    // "u" is expanded, so the structure inside "u" has to take the number 2.
    dw.variable(cu, "u.__struct", u8, 0x20000000);
    dw.variable(cu, "row", array_of(u8, {100}), 0x20000100);
    for (int i = 0; i < 30; ++i) {
        dw.variable(cu, "s" + std::to_string(i), u8, 0x20000200 + static_cast<std::uint32_t>(i));
    }
    // The second unit declares its own base types, because DW_FORM_ref4, the default in set_ref,
    // is relative to the unit header and cannot point back into an earlier unit.
    auto cu2 = dw.unit(0x2000);
    auto u8b = dw.base_type(cu2, "unsigned char", DW_ATE_unsigned_char, 1);
    auto u16b = dw.base_type(cu2, "short unsigned int", DW_ATE_unsigned, 2);
    for (int i = 0; i < 30; ++i) {  // the same names again
        dw.variable(cu2, "s" + std::to_string(i), u16b, 0x20000300 + 2 * static_cast<std::uint32_t>(i));
    }
    auto inner = dw.add(cu2, DW_TAG_structure_type);
    dw.set_udata(inner, DW_AT_byte_size, 1, DW_FORM_data1);
    dw.member(inner, "lo", u8b, 0);
    auto un = dw.add(cu2, DW_TAG_union_type);
    dw.set_udata(un, DW_AT_byte_size, 1, DW_FORM_data1);
    dw.set_ref(dw.add(un, DW_TAG_member), DW_AT_type, inner);
    dw.variable(cu2, "u", un, 0x20000400);
    // Built without array_of, which would attach the array to the first unit. The bounds 2 and 3
    // mean three rows of four elements.
    auto grid = dw.wrap(cu2, DW_TAG_array_type, u8b);  // 1 + 3 * (1 + 4) = 16 entries
    dw.set_udata(dw.add(grid, DW_TAG_subrange_type), DW_AT_upper_bound, 2, DW_FORM_data4);
    dw.set_udata(dw.add(grid, DW_TAG_subrange_type), DW_AT_upper_bound, 3, DW_FORM_data4);
    dw.variable(cu2, "grid", grid, 0x20000500);

    // 1 + 101 + 30 + 3 distinct entries before the grid: it fits 151 exactly.
    SymbolMap symbols = parse(151);
    ASSERT_EQ(symbols.size(), 151u);
    // Position 0 is "u.__struct" and positions 1 to 100 are the elements, so "row" itself follows
    // at 101. The s variables fill 102 to 131, which puts the first entry of "u" at 132.
    EXPECT_EQ(symbols.position("row"), 101u);
    EXPECT_EQ(symbols.position("s0"), 102u);
    EXPECT_EQ(symbols.find("s29")->type, SymbolType::UINT16);
    // Element 29 of the second run, at two bytes each, lies 58 bytes after the base.
    EXPECT_EQ(symbols.find("s29")->address, 0x20000300u + 58);
    EXPECT_EQ(symbols.find("u")->children, std::vector<std::string>{"u.__struct_2"});
    EXPECT_EQ(symbols.position("u.__struct_2.lo"), 132u);
    EXPECT_EQ(symbols.find("grid")->children.size(), 3u);
    EXPECT_TRUE(logs.messages("core.elf.parser", log::Level::Warning).empty());

    // One entry less and the grid is not expanded in part: it stays as a single entry without
    // children, giving 135 + 1 = 136.
    symbols = parse(150);
    EXPECT_EQ(symbols.size(), 136u);
    EXPECT_TRUE(symbols.find("grid")->children.empty());
}

// The highest index 0xFFFFFFFF gives 2^32 elements. The count has to be computed in 64 bits, since
// in 32 bits it would wrap to 0; it is kept in the entry even though no elements are created.
TEST_F(ParserExpansion, AbsurdArrayBoundsAreNotExpanded) {
    auto huge = dw.wrap(cu, DW_TAG_array_type, u8);
    dw.set_udata(dw.add(huge, DW_TAG_subrange_type), DW_AT_upper_bound, 0xFFFFFFFF, DW_FORM_data4);
    dw.variable(cu, "huge", huge, 0x20000000);
    SymbolMap symbols = parse();
    ASSERT_EQ(symbols.size(), 1u);
    EXPECT_EQ(symbols.find("huge")->array_count, 0x100000000LL);
    EXPECT_TRUE(symbols.find("huge")->children.empty());
    EXPECT_EQ(logs.messages("core.elf.parser", log::Level::Warning),
              std::vector<std::string>{
                  "Array 'huge' of 4294967296 element(s) exceeds the 32-bit address space — elements not expanded"});
}

TEST_F(ParserExpansion, ArraysThatWouldPassTheEntryBudgetAreNotExpanded) {
    dw.variable(cu, "small", array_of(u8, {4}), 0x20000000);
    dw.variable(cu, "grid", array_of(u8, {3, 4}), 0x20000010);  // 1 + 3 * (1 + 4) = 16 entries
    dw.variable(cu, "after", u8, 0x20000020);
    // "small" takes 5 entries, so the 16 of the grid would make 21 against a limit of 20. The
    // whole size is checked before the first element goes in, so no half-expanded array is left
    // behind, and later variables are still read.
    SymbolMap symbols = parse(5 + 15);
    EXPECT_EQ(symbols.find("small")->children.size(), 4u);
    EXPECT_TRUE(symbols.find("grid")->children.empty());
    EXPECT_TRUE(symbols.contains("after"));
    // Checked before the second parse below, so the list holds just what the first one logged.
    EXPECT_EQ(logs.messages("core.elf.parser", log::Level::Warning),
              std::vector<std::string>{"Array 'grid' of 3 element(s) is not expanded: the symbol map would pass 20 entries"});
    // With one more entry of room the grid fits exactly.
    EXPECT_EQ(parse(5 + 16).find("grid")->children.size(), 3u);
}

// A structure cannot really contain itself by value, but a corrupt file can say so, and following
// it blindly would never end. With a single member there is one path down, so the stop is reached
// and reported once.
TEST_F(ParserExpansion, AStructureThatContainsItselfStops) {
    auto loop = dw.add(cu, DW_TAG_structure_type);
    dw.set_udata(loop, DW_AT_byte_size, 4, DW_FORM_data1);
    dw.member(loop, "next", loop, 0);
    dw.variable(cu, "ring", loop, 0x20000000);
    SymbolMap symbols = parse();
    EXPECT_TRUE(symbols.contains("ring"));
    EXPECT_EQ(logs.messages("core.elf.parser", log::Level::Warning).size(), 1u);
}

// Two self-referring members double the number of paths at each level, so a depth limit alone
// would not keep the work small; the entry budget has to end it.
TEST_F(ParserExpansion, ASelfReferenceThatBranchesStaysWithinTheBudget) {
    auto loop = dw.add(cu, DW_TAG_structure_type);
    dw.set_udata(loop, DW_AT_byte_size, 4, DW_FORM_data1);
    dw.member(loop, "left", loop, 0);
    dw.member(loop, "right", loop, 0);
    dw.variable(cu, "tree", loop, 0x20000000);
    dw.variable(cu, "after", u8, 0x20000010);
    // The budget is kept low so that the test runs quickly and an overrun shows clearly in the
    // size.
    SymbolMap symbols = parse(1000);  // 2^64 paths without the budget
    // Aggregates already being expanded still enter themselves: one per level.
    EXPECT_LE(symbols.size(), 1000u + MAX_EXPANSION_DEPTH + 2);
    EXPECT_TRUE(symbols.contains("tree"));
}

// The base type has neither size nor encoding, so no value of it could be read. The exception
// leaves parse as a whole and no partial map is returned, in contrast to variables that are merely
// skipped.
TEST_F(ParserExpansion, ATypeFaultFailsTheWholeParse) {
    auto sizeless = dw.add(cu, DW_TAG_base_type);
    dw.variable(cu, "bad", sizeless, 0x20000000);
    EXPECT_THROW(parse(), DwarfTypeError);
}

// A field is read together with the bits before it in its first byte, and the two must fit in 64
// bits. "wide" needs 5 + 62 = 67 and is dropped; "ok" needs 3 + 61 = 64 and just fits, with a read
// of 8 bytes.
TEST_F(ParserExpansion, BitFieldsThatDoNotFitAWideReadAreSkipped) {
    auto u64 = dw.base_type(cu, "long long unsigned int", DW_ATE_unsigned, 8);
    auto st = dw.add(cu, DW_TAG_structure_type);
    dw.set_udata(st, DW_AT_byte_size, 9, DW_FORM_data1);
    bitfield_member(st, "wide", u64, 5, 62);  // bits 5..66 of the first byte
    bitfield_member(st, "ok", u64, 3, 61);
    dw.variable(cu, "p", st, 0x20000000);
    SymbolMap symbols = parse();
    EXPECT_FALSE(symbols.contains("p.wide"));
    EXPECT_EQ(symbols.find("p.ok")->size_bytes, 8);
}

}  // namespace
}  // namespace kelvara::elf
