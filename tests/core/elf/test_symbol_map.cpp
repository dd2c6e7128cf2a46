// The symbol map keys each symbol by its own qualified name: order and
// replacement rules of an ordered map, a key that differs from its symbol's
// name, erasing, and equality.
#include "core/elf/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvara::elf {
namespace {

ElfSymbol named(const std::string& name, std::uint64_t address) {
    ElfSymbol s;
    s.qualified_name = name;
    s.address = address;
    return s;
}

std::vector<std::pair<std::string, std::uint64_t>> contents(const SymbolMap& map) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& [key, symbol] : map) out.emplace_back(key, symbol.address);
    return out;
}

using Contents = std::vector<std::pair<std::string, std::uint64_t>>;

TEST(SymbolMap, ReplacesInPlaceAndKeepsFirstPosition) {
    SymbolMap map;
    std::vector<ElfSymbol> batch{named("a", 1), named("b", 2), named("a", 3), named("c", 4)};
    map.insert_or_assign_all(batch);
    map.insert_or_assign("b", named("b", 5));
    map.insert_or_assign(named("d", 6));
    EXPECT_EQ(contents(map), (Contents{{"a", 3}, {"b", 5}, {"c", 4}, {"d", 6}}));
    EXPECT_EQ(map.position("c"), 2u);
    EXPECT_EQ(map.keys(), (std::vector<std::string>{"a", "b", "c", "d"}));
    ASSERT_NE(map.find("d"), nullptr);
    EXPECT_EQ(map.find("d")->address, 6u);
    EXPECT_FALSE(map.get("zz").has_value());
}

TEST(SymbolMap, KeyOtherThanTheSymbolsNameIsKept) {
    SymbolMap map;
    map.insert_or_assign("first", named("a", 1));
    map.insert_or_assign("b", named("b", 2));
    map["later"].address = 3;  // a default symbol: no name of its own
    map.insert_or_assign("third", named("c", 4));
    EXPECT_EQ(contents(map), (Contents{{"first", 1}, {"b", 2}, {"later", 3}, {"third", 4}}));
    EXPECT_FALSE(map.contains("a"));
    EXPECT_FALSE(map.contains("c"));
    EXPECT_EQ(map.find("first")->qualified_name, "a");  // the symbol as given

    // Erasing moves the later keys up, other keys and all.
    EXPECT_TRUE(map.erase("b"));
    EXPECT_FALSE(map.erase("b"));
    EXPECT_EQ(contents(map), (Contents{{"first", 1}, {"later", 3}, {"third", 4}}));
    EXPECT_EQ(map.position("third"), 2u);

    // Assigning a symbol of the key's own name drops the other key.
    map.insert_or_assign("third", named("third", 7));
    EXPECT_EQ(contents(map), (Contents{{"first", 1}, {"later", 3}, {"third", 7}}));
    map.insert_or_assign("b", named("b", 8));
    EXPECT_EQ(map.position("b"), 3u);
}

TEST(SymbolMap, EqualWhenKeysSymbolsAndOrderAre) {
    SymbolMap a;
    a.insert_or_assign(named("x", 1));
    a.insert_or_assign(named("y", 2));
    SymbolMap copy = a;
    EXPECT_EQ(copy, a);
    SymbolMap other_key;
    other_key.insert_or_assign("z", named("x", 1));
    other_key.insert_or_assign(named("y", 2));
    EXPECT_FALSE(other_key == a);  // same symbols under another key
    SymbolMap reordered;
    reordered.insert_or_assign(named("y", 2));
    reordered.insert_or_assign(named("x", 1));
    EXPECT_FALSE(reordered == a);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_FALSE(copy.contains("x"));
}

TEST(SymbolMap, LargeMapFindsEveryNameAfterGrowth) {
    SymbolMap map;
    map.reserve(10);  // too small on purpose
    std::vector<std::string> names;
    for (int i = 0; i < 20000; ++i) names.push_back("cfg.chan[" + std::to_string(i) + "].gain");
    for (std::size_t i = 0; i < names.size(); ++i) map.insert_or_assign(named(names[i], i));
    ASSERT_EQ(map.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(map.position(names[i]), i);
        ASSERT_EQ(map.find(names[i])->address, i);
    }
    EXPECT_FALSE(map.contains("cfg.chan[20000].gain"));
}

}  // namespace
}  // namespace kelvara::elf
