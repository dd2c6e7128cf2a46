/*
 * Checks the records behind a sampled channel, from the words read in target memory to the names
 * and value texts shown for it. A symbol supplies address, size, type and bitfield; a
 * ChannelSource is built from it and attached to a Channel, which also works without one. Expected
 * results sit in tables, so a new edge case is usually one more row. Insertion order matters to
 * value aliases and processor parameters, so the ordered map is tested here as well.
 */
#include "shared/records/channel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace kelvara;

namespace {

struct WordsCase {
    std::uint64_t address;
    std::optional<std::int64_t> size;
    std::vector<std::uint64_t> words;
};

TEST(ReadWords, WordCountFollowsSizeCappedAtTwoWords) {
    // A word is 4 bytes, and a partly covered second word is still read: size 5 gives two
    // addresses, size 4 gives one. Absent, zero and negative sizes fall back to a single word.
    const std::vector<WordsCase> cases{
        {0x20000000, 8, {0x20000000, 0x20000004}},
        {0x20000000, 5, {0x20000000, 0x20000004}},
        {0x20000000, 12, {0x20000000, 0x20000004}},  // wider than 8 bytes is capped
        {0x20000000, 4, {0x20000000}},
        {0x20000000, 1, {0x20000000}},
        {0x20000000, 0, {0x20000000}},
        {0x20000000, -3, {0x20000000}},
        {0x20000000, std::nullopt, {0x20000000}},
        // the second word of a variable at the top of the address space does
        // not wrap around to 0
        {0xFFFFFFFC, 8, {0xFFFFFFFC, 0x100000000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_words(c.address, c.size), c.words)
            << std::hex << c.address << " size " << (c.size ? std::to_string(*c.size) : "absent");
    }
}

TEST(SampleDtype, LooksUpKindNameCaseInsensitivelyAndDefaults) {
    // This lookup ignores case, unlike symbol_type_from_name. STRUCT and ARRAY share the float32
    // default with absent, empty and unrecognised names.
    const std::vector<std::pair<std::optional<std::string_view>, std::string_view>> cases{
        {"enum", "int32"},    {"ENUM", "int32"},     {"Enum", "int32"},     {"BOOL", "uint8"},
        {"bitfield", "uint32"}, {"UINT64", "uint64"}, {"int8", "int8"},      {"FLOAT64", "float64"},
        {"STRUCT", "float32"}, {"ARRAY", "float32"},  {"UNKNOWN", "float32"}, {"", "float32"},
        {std::nullopt, "float32"}, {"not a kind", "float32"},
    };
    for (const auto& [name, dtype] : cases) {
        EXPECT_EQ(sample_dtype_for(name), dtype) << (name ? *name : "absent");
    }
}

TEST(SymbolTypeNames, EveryKindRoundTripsByNameAndOnlyExactNamesParse) {
    std::set<std::string_view> seen;
    for (SymbolType t : ALL_SYMBOL_TYPES) {
        const auto name = symbol_type_name(t);
        // insert reports false when two kinds share a name, which would make parsing it back
        // ambiguous.
        EXPECT_TRUE(seen.insert(name).second) << name;
        EXPECT_EQ(symbol_type_from_name(name), t) << name;
    }
    // Fixes the number of kinds; adding one to ALL_SYMBOL_TYPES means raising this count.
    EXPECT_EQ(seen.size(), 17u);
    EXPECT_EQ(symbol_type_name(SymbolType::FLOAT32), "FLOAT32");
    EXPECT_EQ(symbol_type_name(SymbolType::UNKNOWN), "UNKNOWN");
    // Parsing is strict: wrong case, part of a name, a number and a trailing blank are refused
    // alike.
    for (std::string_view bad : {"", "float32", "FLOAT", "3", "UINT32 "}) {
        EXPECT_FALSE(symbol_type_from_name(bad).has_value()) << "'" << bad << "'";
    }
    EXPECT_TRUE(is_container(SymbolType::STRUCT));
    EXPECT_TRUE(is_container(SymbolType::UNION));
    EXPECT_TRUE(is_container(SymbolType::ARRAY));
    EXPECT_FALSE(is_container(SymbolType::ENUM));
    EXPECT_FALSE(is_container(SymbolType::BITFIELD));
}

TEST(Bitfield, FieldsThatDoNotFitIn64BitsAreRefused) {
    struct Case {
        int offset, width;
        bool ok;
    };
    // A field needs an offset of at least 0, a width of at least 1 and a sum of at most 64: 63 + 1
    // passes, 60 + 5 = 65 does not. In the last row the sum no longer fits a 32-bit int, so the
    // check must not depend on adding the two as ints.
    const std::vector<Case> cases{
        {0, 1, true},  {7, 1, true},   {0, 64, true},  {63, 1, true},  {32, 32, true},
        {60, 5, false}, {64, 1, false}, {0, 65, false}, {1, 64, false}, {-1, 3, false},
        {0, 0, false},  {3, -2, false}, {2147483647, 1, false},
    };
    for (const auto& c : cases) {
        if (c.ok) {
            EXPECT_NO_THROW(BitfieldInfo(c.offset, c.width)) << c.offset << "+" << c.width;
        } else {
            EXPECT_THROW(BitfieldInfo(c.offset, c.width), ValueError) << c.offset << "+" << c.width;
        }
    }
    try {
        BitfieldInfo(60, 5);
        FAIL() << "accepted";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("at most 64"), std::string::npos) << e.what();
    }
}

TEST(Bitfield, ExtractsItsBitsIncludingTheFullWidthField) {
    struct Case {
        int offset, width;
        std::uint64_t raw, field;
    };
    // The raw value is shifted down by the offset and cut to the width: 0b1011 at offset 1 becomes
    // 0b101, of which two bits leave 0b01. Width 64 has its own row because shifting a 64-bit
    // value by 64 to build a mask is undefined in C++.
    const std::vector<Case> cases{
        {0, 1, 0b1011, 1},
        {1, 2, 0b1011, 0b01},
        {5, 5, 0x3E0, 0x1F},
        {0, 64, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
        {63, 1, 0x8000000000000000, 1},
        {28, 8, 0x0000000AB0000000, 0xAB},  // crosses the 32-bit word boundary
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BitfieldInfo(c.offset, c.width).extract(c.raw), c.field) << c.offset << "+" << c.width;
    }
    EXPECT_EQ(BitfieldInfo(3, 4), BitfieldInfo(3, 4));
    EXPECT_NE(BitfieldInfo(3, 4), BitfieldInfo(4, 3));
}

TEST(ChannelSourceRecord, ReadsFromTheSymbolsAddressSizeAndBitfield) {
    ElfSymbol sym;
    sym.qualified_name = "motor.flags";
    sym.address = 0x20000010;
    sym.size_bytes = 2;
    sym.type = SymbolType::UINT16;
    sym.elf_path = "fw.elf";
    sym.elf_hash = std::string(64, 'a');
    sym.bitfield = BitfieldInfo(3, 9);
    ChannelSource src(sym);
    EXPECT_EQ(src.read_address, 0x20000010u);
    EXPECT_EQ(src.read_size, 2);
    EXPECT_EQ(src.bitfield, BitfieldInfo(3, 9));
    EXPECT_EQ(src.symbol, sym);
}

// Leaves id alone, so the channel keeps the fresh one it was constructed with.
Channel channel_with(std::string qualified_name, std::string alias = {}, std::string kind = "acquired") {
    Channel ch;
    ch.qualified_name = std::move(qualified_name);
    ch.alias = std::move(alias);
    ch.kind = std::move(kind);
    return ch;
}

TEST(ChannelRecord, DisplayNamePrefersAliasThenLastPathPart) {
    Channel calc = channel_with("", "", "calculated");
    // The name contains the channel's own id, which exists only after construction, so it cannot
    // be passed to the helper.
    calc.qualified_name = "calc:" + calc.id;
    // The alias wins; otherwise the text after the last slash is shown. Dots do not split, so
    // motor.speed stays whole, and a trailing slash leaves an empty name.
    const std::vector<std::pair<Channel, std::string>> cases{
        {channel_with("a/b/c", "Speed"), "Speed"},
        {channel_with("a/b/c"), "c"},
        {channel_with("motor.speed"), "motor.speed"},
        {channel_with("trailing/"), ""},
        {calc, "calc:" + calc.id},
    };
    for (const auto& [ch, expected] : cases) EXPECT_EQ(ch.display_name(), expected) << ch.qualified_name;
}

TEST(ChannelRecord, KindPredicates) {
    EXPECT_FALSE(channel_with("x").is_derived());
    EXPECT_TRUE(channel_with("", "", "calculated").is_calculated());
    EXPECT_TRUE(channel_with("", "", "calculated").is_derived());
    EXPECT_TRUE(channel_with("", "", "constant").is_constant());
    EXPECT_TRUE(channel_with("", "", "constant").is_derived());
    EXPECT_FALSE(channel_with("", "", "constant").is_calculated());
}

TEST(ChannelRecord, DefaultsMatchAFreshAcquiredVariable) {
    Channel ch;
    EXPECT_EQ(ch.kind, "acquired");
    EXPECT_TRUE(ch.visible);
    EXPECT_TRUE(ch.active);
    EXPECT_FALSE(ch.stale);
    EXPECT_FALSE(ch.hidden);
    EXPECT_FALSE(ch.user_defined);
    EXPECT_FALSE(ch.source.has_value());
    EXPECT_EQ(ch.constant_value, 0.0);
    EXPECT_TRUE(ch.value_aliases.empty());
}

TEST(ChannelRecord, FreshIdsAreDistinctLowerCaseVersion4Uuids) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        Channel ch;
        ASSERT_EQ(ch.id.size(), 36u) << ch.id;
        // In the 8-4-4-4-12 layout, index 14 (8 + 1 + 4 + 1) is the version digit. The length
        // assertion before it ends the test rather than let a short id be indexed.
        EXPECT_EQ(ch.id[14], '4') << ch.id;
        EXPECT_EQ(ch.id.find_first_not_of("0123456789abcdef-"), std::string::npos) << ch.id;
        ids.insert(ch.id);
    }
    EXPECT_EQ(ids.size(), 1000u);
    Channel a;
    Channel b = a;  // a copy is the same channel
    EXPECT_EQ(a.id, b.id);
}

// Copies the pairs into a vector so that a comparison also checks their order.
std::vector<std::pair<std::int64_t, std::string>> items(const ValueAliases& m) { return {m.begin(), m.end()}; }

TEST(ChannelRecord, EffectiveValueAliasesLayUserNamesOverEnumerators) {
    ElfSymbol sym;
    sym.qualified_name = "state";
    sym.address = 0x20000000;
    sym.size_bytes = 4;
    sym.type = SymbolType::ENUM;
    // Enumerators are stored name to value while aliases run value to name, so the merge has to
    // turn them round.
    sym.enum_values = {{"IDLE", 0}, {"RUN", 1}};

    struct Case {
        const char* what;
        bool with_source;
        ValueAliases user;
        std::vector<std::pair<std::int64_t, std::string>> expected;
    };
    // Enumerators go in first and user names are assigned over them. With user names for 9, -2 and
    // 0, the start is 0, 1; then 9 and -2 are appended and 0 is renamed where it stands, giving 0,
    // 1, 9, -2.
    const std::vector<Case> cases{
        {"user names replace in place and extend", true, {{1, "Running"}, {7, "Fault"}},
         {{0, "IDLE"}, {1, "Running"}, {7, "Fault"}}},
        {"user order is kept after enumerators", true, {{9, "Nine"}, {-2, "Minus"}, {0, "Zero"}},
         {{0, "Zero"}, {1, "RUN"}, {9, "Nine"}, {-2, "Minus"}}},
        {"enumerators alone", true, {}, {{0, "IDLE"}, {1, "RUN"}}},
        {"no source: user names alone", false, {{7, "Fault"}, {1, "One"}}, {{7, "Fault"}, {1, "One"}}},
    };
    for (const auto& c : cases) {
        Channel ch = channel_with("state");
        if (c.with_source) ch.source = ChannelSource(sym);
        ch.value_aliases = c.user;
        EXPECT_EQ(items(ch.effective_value_aliases()), c.expected) << c.what;
    }
}

TEST(OrderedMapContainer, KeepsFirstInsertionPositionAndReindexesAfterErase) {
    OrderedMap<std::string, int> m;
    m.insert_or_assign("b", 1);
    m.insert_or_assign("a", 2);
    m.insert_or_assign("c", 3);
    m.insert_or_assign("b", 10);  // replaced in place
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(m.get("b"), 10);
    EXPECT_TRUE(m.erase("b"));
    EXPECT_FALSE(m.erase("b"));
    // Erasing b closes the gap: a moves from position 1 to 0 and c from 2 to 1, and find has to
    // follow the new positions.
    EXPECT_EQ(m.position("a"), 0u);
    EXPECT_EQ(m.position("c"), 1u);
    EXPECT_EQ(*m.find("c"), 3);
    m["b"] = 4;  // back at the end
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(m.find("zz"), nullptr);
}

TEST(ProcessorConfigRecord, ParamsKeepKeyOrderAndJsonKinds) {
    ProcessorConfig cfg;
    cfg.type = "scale";
    cfg.params.insert_or_assign("gain", 2.5);
    cfg.params.insert_or_assign("expr", "x*2");
    // Stored as an integer, yet as_double still reads it as 3.0.
    cfg.params.insert_or_assign("n", std::int64_t{3});
    cfg.params.insert_or_assign("list", JsonValue::Array{1, "a", nullptr, true});
    EXPECT_EQ(cfg.params.keys(), (std::vector<std::string>{"gain", "expr", "n", "list"}));
    EXPECT_TRUE(cfg.params.find("gain")->is_number());
    EXPECT_EQ(cfg.params.find("n")->as_double(), 3.0);
    EXPECT_FALSE(JsonValue(true).is_number());
    EXPECT_EQ(cfg.params.find("list")->as_array().size(), 4u);
    EXPECT_TRUE(cfg.params.find("list")->as_array()[2].is_null());
    ProcessorConfig copy = cfg;
    EXPECT_EQ(copy, cfg);
}

}  // namespace
