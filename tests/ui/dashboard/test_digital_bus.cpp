// Which Digital Plot members form a bus, and where a bit-field struct's
// members sit in the bus's combined number.
#include "ui/dashboard/digital_bus.h"

#include "core/elf/firmware_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kelvara::ui {
namespace {

using Bits = std::vector<std::pair<int, int>>;

// Fields are placed at this address plus a byte offset. Expected bit positions count from the
// lowest member's address, so the base itself does not show up in them.
constexpr std::uint64_t A = 0x20000100;

// A small registry: channels keyed by id and a symbol table.
struct Fixture {
    // Channels are looked up by id and symbols by qualified name; field() fills only the first map
    // and container() only the second, so a test can leave the parent unknown.
    ChannelMap channels;
    elf::SymbolMap symbols;

    void container(const std::string& name, SymbolType type, std::vector<std::string> children) {
        ElfSymbol sym;
        sym.qualified_name = name;
        sym.type = type;
        // The child list matters: a field whose name is missing from it does not belong to the
        // parent, even if the prefix matches.
        sym.children = std::move(children);
        symbols.insert_or_assign(name, sym);
    }

    // An acquired channel of a symbol; a bit field when `bits` is given.
    std::string field(const std::string& name, std::uint64_t address, std::int64_t size,
                      std::optional<std::pair<int, int>> bits = std::nullopt) {
        ElfSymbol sym;
        sym.qualified_name = name;
        sym.address = address;
        sym.size_bytes = size;
        sym.type = bits ? SymbolType::BITFIELD : SymbolType::UINT8;
        // The pair is bit offset and width, with the offset counted inside the field's own byte
        // address: {1, 2} means bits 1 and 2.
        if (bits) sym.bitfield = BitfieldInfo(bits->first, bits->second);
        Channel ch;
        // The prefix keeps ids different from names, so code that mixes up the two cannot pass.
        ch.id = "id-" + name;
        ch.qualified_name = name;
        ch.source = ChannelSource(sym);
        channels.insert_or_assign(ch.id, std::make_shared<const Channel>(ch));
        return ch.id;
    }

    std::string add(Channel ch) {
        // Copied before ch is moved into the map, because its id can no longer be relied on
        // afterwards.
        const std::string id = ch.id;
        channels.insert_or_assign(id, std::make_shared<const Channel>(std::move(ch)));
        return id;
    }

    // The order of ids stands for the order in the instrument and decides the order of groups and
    // members in the result.
    std::vector<DigitalBusGroup> groups(const std::vector<std::string>& ids) const {
        return compute_bus_groups(channels, symbols, ids);
    }
};

TEST(DigitalBus, BitFieldsOfAStructCombineOnConsecutiveBytes) {
    struct Case {
        const char* what;
        // Only the address of the third field changes between the cases. At A + 1 its bit 0
        // becomes 8 * 1 + 0 = 8 in the combined number; at A + 2 byte A + 1 is covered by no field
        // and the run breaks.
        std::uint64_t third_address;
        std::optional<Bits> bits;
    };
    const Case cases[] = {
        {"next byte", A + 1, Bits{{0, 1}, {1, 2}, {8, 1}}},
        {"a byte skipped", A + 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.container("status", SymbolType::STRUCT, {"status.ready", "status.mode", "status.fault"});
        const auto ready = f.field("status.ready", A, 1, std::pair{0, 1});
        const auto mode = f.field("status.mode", A, 1, std::pair{1, 2});
        const auto fault = f.field("status.fault", c.third_address, 1, std::pair{0, 1});
        const auto groups = f.groups({ready, mode, fault});
        // A gap costs the group its combined number but not its existence, so both cases expect
        // one group with all three members.
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].parent_name, "status");
        EXPECT_EQ(groups[0].label, "status");
        EXPECT_EQ(groups[0].kind, "struct");
        EXPECT_EQ(groups[0].member_ids, (std::vector<std::string>{ready, mode, fault}));
        EXPECT_EQ(groups[0].member_bits, c.bits);
    }
}

TEST(DigitalBus, CombinedLayoutFollowsInstrumentOrderAndTheLowestAddress) {
    Fixture f;
    f.container("dev.regs", SymbolType::STRUCT, {"dev.regs.lo", "dev.regs.hi"});
    // The lowest address is A + 4, so lo stays at bit 2, while hi lies one byte higher and lands
    // at 8 + 6 = 14.
    const auto lo = f.field("dev.regs.lo", A + 4, 1, std::pair{2, 3});
    const auto hi = f.field("dev.regs.hi", A + 5, 1, std::pair{6, 1});
    // Instrument order puts the higher byte first; the declaration does not matter.
    const auto groups = f.groups({hi, lo});
    ASSERT_EQ(groups.size(), 1u);
    // The label is the last part of the parent's name, without "dev.".
    EXPECT_EQ(groups[0].label, "regs");
    EXPECT_EQ(groups[0].member_ids, (std::vector<std::string>{hi, lo}));
    // Entries run parallel to member_ids, so hi's position comes first although it is the higher
    // one.
    EXPECT_EQ(groups[0].member_bits, (Bits{{14, 1}, {2, 3}}));
}

TEST(DigitalBus, MembersThatNeverFormABus) {
    struct Case {
        const char* what;
        // Fills the fixture and the id list, so each case can set up its own registry.
        void (*build)(Fixture&, std::vector<std::string>&);
    };
    const Case cases[] = {
        {"a bit field beside a plain byte (8 bits do not group)",
         [](Fixture& f, std::vector<std::string>& ids) {
             f.container("s", SymbolType::STRUCT, {"s.flag", "s.count"});
             // s.count has no bit field and is a full byte wide, so s.flag is left without a
             // partner.
             ids = {f.field("s.flag", A, 1, std::pair{0, 1}), f.field("s.count", A + 1, 1)};
         }},
        {"a single member",
         [](Fixture& f, std::vector<std::string>& ids) {
             f.container("s", SymbolType::STRUCT, {"s.flag", "s.other"});
             // The parent lists two children, but only those shown in the instrument count, and
             // here that is one.
             ids = {f.field("s.flag", A, 1, std::pair{0, 1})};
         }},
        {"an 8-bit field",
         [](Fixture& f, std::vector<std::string>& ids) {
             f.container("s", SymbolType::STRUCT, {"s.a", "s.b"});
             // The width alone rules out s.b: its parent is a struct that lists it, just as in a
             // case that groups.
             ids = {f.field("s.a", A, 1, std::pair{0, 1}), f.field("s.b", A, 2, std::pair{1, 8})};
         }},
        {"the parent is an array, not a struct",
         [](Fixture& f, std::vector<std::string>& ids) {
             f.container("arr", SymbolType::ARRAY, {"arr.a", "arr.b"});
             ids = {f.field("arr.a", A, 1, std::pair{0, 1}), f.field("arr.b", A, 1, std::pair{1, 1})};
         }},
        {"the parent does not list the member",
         [](Fixture& f, std::vector<std::string>& ids) {
             f.container("s", SymbolType::STRUCT, {"s.a"});
             // Both names begin with "s.", yet the struct lists only s.a, so the symbol table
             // overrides the spelling.
             ids = {f.field("s.a", A, 1, std::pair{0, 1}), f.field("s.b", A, 1, std::pair{1, 1})};
         }},
        {"top-level names have no parent",
         [](Fixture& f, std::vector<std::string>& ids) {
             ids = {f.field("a", A, 1, std::pair{0, 1}), f.field("b", A, 1, std::pair{1, 1})};
         }},
        {"ids the registry does not hold",
         [](Fixture& f, std::vector<std::string>& ids) {
             f.container("s", SymbolType::STRUCT, {"s.a", "s.b"});
             // An unknown id is skipped without an error, which leaves a single member.
             ids = {f.field("s.a", A, 1, std::pair{0, 1}), "missing"};
         }},
        {"calculated, constant and user-defined variables, whatever their names",
         [](Fixture& f, std::vector<std::string>& ids) {
             f.container("s", SymbolType::STRUCT, {"s.a", "s.b", "s.c", "s.d"});
             // The one ordinary member. If any of the three that follow were accepted, a bus would
             // form and the case would fail.
             ids.push_back(f.field("s.a", A, 1, std::pair{0, 1}));
             Channel calc;
             calc.kind = std::string(KIND_CALCULATED);
             calc.qualified_name = "s.b";
             ids.push_back(f.add(calc));
             Channel constant;
             constant.kind = std::string(KIND_CONSTANT);
             constant.qualified_name = "s.c";
             ids.push_back(f.add(constant));
             Channel memory;
             memory.qualified_name = "s.d";
             // This channel has a fitting name, address and bit field; being user-defined is what
             // has to keep it out.
             memory.user_defined = true;
             ElfSymbol sym;
             sym.qualified_name = "s.d";
             sym.address = A;
             sym.size_bytes = 1;
             sym.bitfield = BitfieldInfo(3, 1);
             memory.source = ChannelSource(sym);
             ids.push_back(f.add(memory));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture per case, as several cases reuse the names "s" and "s.a".
        Fixture f;
        std::vector<std::string> ids;
        c.build(f, ids);
        EXPECT_TRUE(f.groups(ids).empty());
    }
}

TEST(DigitalBus, UnionAndLongRunsFormABusWithoutACombinedValue) {
    {
        Fixture f;
        f.container("u", SymbolType::UNION, {"u.a", "u.b"});
        // The two members overlap at bit 0, so they cannot sit side by side in one number; union
        // members are grouped without positions.
        const auto groups = f.groups({f.field("u.a", A, 1, std::pair{0, 1}), f.field("u.b", A, 1, std::pair{0, 2})});
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].kind, "union");
        EXPECT_FALSE(groups[0].member_bits);
    }
    {
        // Bit fields over nine consecutive bytes: more than one read covers.
        Fixture f;
        std::vector<std::string> children;
        std::vector<std::string> ids;
        for (int i = 0; i < 9; ++i) children.push_back("wide.b" + std::to_string(i));
        f.container("wide", SymbolType::STRUCT, children);
        // The bytes follow each other without a gap, so only the length is at issue: nine bytes
        // are 72 bits, more than a 64-bit value holds.
        for (int i = 0; i < 9; ++i) ids.push_back(f.field(children[i], A + i, 1, std::pair{0, 1}));
        const auto groups = f.groups(ids);
        ASSERT_EQ(groups.size(), 1u);
        // The limit drops the combined number only; none of the nine members is cut off.
        EXPECT_EQ(groups[0].member_ids.size(), 9u);
        EXPECT_FALSE(groups[0].member_bits);
    }
}

TEST(DigitalBus, WithoutSymbolsTheKindComesFromTheParentName) {
    struct Case {
        const char* parent;
        const char* kind;
        // Only a parent taken for a struct gets bit positions, so this is true exactly where kind
        // is "struct".
        bool combined;
    };
    // Decided by the last part of the name. "_s" as that whole part means struct, while "flags_s"
    // merely ends in it and is treated as a union, as are names that give no hint.
    const Case cases[] = {
        {"hdr.__struct", "struct", true},
        {"hdr._s", "struct", true},
        {"hdr.__union", "union", false},
        {"hdr._u", "union", false},
        {"hdr.flags", "union", false},
        {"flags_s", "union", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parent);
        Fixture f;  // no symbol table: channels restored from a workspace
        const std::string p = c.parent;
        const auto a = f.field(p + ".a", A, 1, std::pair{0, 1});
        // Next to the first field in the same byte, so the layout would always allow a combined
        // number and only the guessed kind can prevent it.
        const auto b = f.field(p + ".b", A, 1, std::pair{1, 1});
        const auto groups = f.groups({a, b});
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].parent_name, p);
        EXPECT_EQ(groups[0].kind, c.kind);
        EXPECT_EQ(groups[0].member_bits.has_value(), c.combined);
    }
}

TEST(DigitalBus, SeveralBusesKeepFirstAppearanceOrder) {
    Fixture f;
    f.container("x", SymbolType::STRUCT, {"x.a", "x.b"});
    f.container("y", SymbolType::UNION, {"y.a", "y.b"});
    const auto ya = f.field("y.a", A + 8, 1, std::pair{0, 1});
    const auto xa = f.field("x.a", A, 1, std::pair{0, 1});
    const auto yb = f.field("y.b", A + 8, 1, std::pair{0, 1});
    const auto xb = f.field("x.b", A, 1, std::pair{1, 1});
    // The members are interleaved on purpose. y comes first because its first member does, not by
    // name or address, and each bus still gathers its members from across the list.
    const auto groups = f.groups({ya, xa, yb, xb});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].parent_name, "y");
    EXPECT_EQ(groups[0].member_ids, (std::vector<std::string>{ya, yb}));
    EXPECT_EQ(groups[1].parent_name, "x");
    EXPECT_EQ(groups[1].member_ids, (std::vector<std::string>{xa, xb}));
}

// A member's share of the combined value holds its own bits only: a signed
// field's negative value gives its two's complement within its width.
TEST(DigitalBus, AMembersShareIsItsBitsAtItsOffset) {
    struct Case {
        const char* what;
        double value;
        int offset, width;
        double share;
    };
    // The value is cut to its width and then shifted. For -1 in two bits at offset 3, 0b11 = 3 and
    // 3 * 8 = 24; for -4 in three bits at offset 5, 0b100 = 4 and 4 * 32 = 128; 7 cut to two bits
    // is 3, which at offset 1 gives 6.
    const Case cases[] = {
        {"unsigned value in place", 3, 0, 3, 3},
        {"-1 in two signed bits is 0b11", -1, 3, 2, 24},
        {"the most negative value of three bits", -4, 5, 3, 128},
        {"bits above the width are not the member's", 7, 1, 2, 6},
        {"one signed bit at the top of 64", -1, 63, 1, 9223372036854775808.0},
        {"zero", 0, 4, 4, 0},
    };
    for (const Case& c : cases) {
        // Exact comparison is fine here, as a double holds each of these shares exactly, 2 to the
        // power of 63 included.
        EXPECT_EQ(bus_member_share(c.value, c.offset, c.width), c.share) << c.what;
    }
    EXPECT_TRUE(std::isnan(bus_member_share(std::nan(""), 2, 2))) << "a break stays a break";
    // An infinity has no bits to cut out, so it is passed through with its sign.
    EXPECT_EQ(bus_member_share(-INFINITY, 0, 1), -INFINITY);
}

TEST(DigitalBus, ChannelBitWidth) {
    ElfSymbol word;
    word.size_bytes = 4;
    // Copies the four-byte size, so the 3 expected below shows that a bit field's width takes
    // precedence over the size of its storage.
    ElfSymbol bits = word;
    bits.bitfield = BitfieldInfo(5, 3);
    Channel plain;
    plain.source = ChannelSource(word);
    Channel field;
    field.source = ChannelSource(bits);
    Channel calc;
    calc.kind = std::string(KIND_CALCULATED);
    EXPECT_EQ(channel_bit_width(plain), 32);
    EXPECT_EQ(channel_bit_width(field), 3);
    // A calculated channel has no symbol to take a width from, so the answer is empty rather than
    // 0.
    EXPECT_EQ(channel_bit_width(calc), std::nullopt);
}

// Bit fields of firmware a real compiler built: where the parser places each
// field decides which members combine.
TEST(DigitalBus, BitFieldStructsOfRealFirmware) {
    // The same expectations hold for both debug formats and both optimisation levels, since the
    // struct layout does not depend on either.
    for (const char* build : {"fw_dwarf4_O0.elf", "fw_dwarf4_O2.elf", "fw_dwarf5_O0.elf", "fw_dwarf5_O2.elf"}) {
        SCOPED_TRACE(build);
        const std::string elf = kelvara::testing::firmware_path(build);
        KELVARA_REQUIRE_FIRMWARE(elf);
        elf::ElfParser parser(elf);
        Fixture f;
        f.symbols = parser.parse();
        const auto channel = [&](const std::string& name) {
            const ElfSymbol* sym = f.symbols.find(name);
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
            // lambda must return an id. A missing symbol is recorded, and the channel goes in
            // without a source.
            EXPECT_NE(sym, nullptr) << name;
            Channel ch;
            ch.id = "id-" + name;
            ch.qualified_name = name;
            if (sym) ch.source = ChannelSource(*sym);
            return f.add(ch);
        };
        // ready:1, error:3, level:5 (bits 4..8) and reserved:3 sit in the
        // first two bytes; count:20 is too wide to group; tail:4 starts the
        // second word, leaving bytes 2 and 3 out of the run.
        const auto ready = channel("g_status.ready");
        const auto error = channel("g_status.error");
        const auto level = channel("g_status.level");
        const auto reserved = channel("g_status.reserved");
        const auto count = channel("g_status.count");
        const auto tail = channel("g_status.tail");
        // count stands between ready and error to show that a member that does not qualify is left
        // out without splitting the group around it.
        auto groups = f.groups({ready, count, error, level, reserved});
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].parent_name, "g_status");
        EXPECT_EQ(groups[0].kind, "struct");
        EXPECT_EQ(groups[0].member_ids, (std::vector<std::string>{ready, error, level, reserved}));
        // level covers bits 4 to 8 and so crosses from the first byte into the second; reserved
        // follows at bit 9.
        EXPECT_EQ(groups[0].member_bits, (Bits{{0, 1}, {1, 3}, {4, 5}, {9, 3}}));

        groups = f.groups({ready, error, tail});
        ASSERT_EQ(groups.size(), 1u);
        // The three still form a bus, but with a gap between their bytes there is no single number
        // to show.
        EXPECT_FALSE(groups[0].member_bits);

        // Two nibbles of one byte inside an anonymous struct.
        const auto flags = channel("g_packet.__struct_2.flags");
        const auto prio = channel("g_packet.__struct_2.prio");
        groups = f.groups({prio, flags});
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].label, "__struct_2");
        // prio is listed first and sits in the upper half of the byte, so its position {4, 4}
        // comes before {0, 4} of flags.
        EXPECT_EQ(groups[0].member_bits, (Bits{{4, 4}, {0, 4}}));
    }
}

}  // namespace
}  // namespace kelvara::ui
