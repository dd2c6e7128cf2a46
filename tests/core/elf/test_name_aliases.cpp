// Translating between "__struct"/"__union" and the predecessor's "_s"/"_u",
// always against the container being searched.
#include "core/elf/name_aliases.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvara::elf {
namespace {

// One lookup: the names in the container, the name asked for, and the held spelling that should
// come back, or nothing if none matches.
struct AliasCase {
    std::set<std::string> held;
    std::string name;
    std::optional<std::string> expected;
};

// Segments are swapped independently and in either direction, so "x.__union._s.v" finds
// "x._u.__struct.v" by changing both of its alias segments in opposite ways.
TEST(NameAliases, ResolvesAgainstTheContainer) {
    const AliasCase cases[] = {
        {{"a.__struct.b"}, "a._s.b", "a.__struct.b"},
        {{"a._s.b"}, "a.__struct.b", "a._s.b"},
        {{"a._s.b", "a.__struct.b"}, "a._s.b", "a._s.b"},  // the exact spelling wins
        {{"x.__union.__struct.v"}, "x._u._s.v", "x.__union.__struct.v"},
        {{"x._u.__struct.v"}, "x.__union._s.v", "x._u.__struct.v"},
        {{"a.__struct_2.b"}, "a._s.b", std::nullopt},   // numbered names have no counterpart
        {{"a.__struct_2.b"}, "a._s_2.b", std::nullopt},
        {{"a.__struct.b"}, "a.__s.b", std::nullopt},    // only whole segments
        {{"plain"}, "other", std::nullopt},
        {{}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_alias(c.name, c.held), c.expected) << c.name;
    }
}

TEST(NameAliases, SeveralSpellingsAreLeftUnresolved) {
    // The capture must exist before the lookup, or the warning would be missed.
    testing::LogCapture logs;
    // Two alias segments give three other spellings. Two of them are held and the exact one is
    // not, so choosing either would be arbitrary.
    const std::set<std::string> held = {"x.__struct._u.y", "x._s.__union.y"};
    EXPECT_EQ(resolve_alias("x._s._u.y", held), std::nullopt);
    EXPECT_EQ(logs.messages("core.elf.name_aliases", log::Level::Warning),
              std::vector<std::string>{"'x._s._u.y' matches 2 entries under the legacy naming convention "
                                       "(x.__struct._u.y, x._s.__union.y) — leaving it unresolved"});
}

TEST(NameAliases, TooManyAliasSegmentsAreNotTried) {
    int lookups = 0;
    // A predicate can stand in for the container. It never finds anything, so the search cannot
    // stop early and the counter shows the full number of spellings tried.
    auto holds = [&lookups](const std::string&) {
        ++lookups;
        return false;
    };
    // Seven alias segments would mean 2^7 = 128 spellings, and the search gives up after the exact
    // one. Six, as below, give 2^6 = 64 and are still tried in full.
    EXPECT_EQ(resolve_alias("r._s._s._s._s._s._s._s.v", holds), std::nullopt);
    EXPECT_EQ(lookups, 1);  // only the exact spelling
    lookups = 0;
    EXPECT_EQ(resolve_alias("r._s._s._s._s._s._s.v", holds), std::nullopt);
    EXPECT_EQ(lookups, 64);  // the exact spelling and all 63 swaps
}

}  // namespace
}  // namespace kelvara::elf
