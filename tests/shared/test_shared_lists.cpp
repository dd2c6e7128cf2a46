// The compact list of child names and the shared list of enumerators read as
// the vectors they stand for: same names in the same order, equality with a
// vector, copies that share, and a change to one copy that leaves the others.
#include "shared/records/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara {
namespace {

// Holds each way of building a list against the plain vector it stands for, through size,
// iteration, indexing and equality.
TEST(ChildNames, EveryFormReadsAsItsNames) {
    const std::vector<std::string> members{"cfg.gain", "cfg.__struct", "cfg.axis"};
    const std::vector<std::string> endings{".gain", ".__struct", ".axis"};
    // Twelve elements take the indexes past 9, so names with two digits such as buf[10] are
    // covered.
    const std::vector<std::string> elements{"buf[0]", "buf[1]", "buf[2]", "buf[3]", "buf[4]", "buf[5]",
                                            "buf[6]", "buf[7]", "buf[8]", "buf[9]", "buf[10]", "buf[11]"};
    struct Case {
        const char* what;
        ChildNames list;
        std::vector<std::string> expected;
    };
    // Prefix and ending are joined with nothing between them: "cfg" and ".gain" give "cfg.gain",
    // so the ending has to bring its own dot or bracket. An indexed list of size 0 equals a
    // default one.
    const std::vector<Case> cases{
        {"from a vector", ChildNames(members), members},
        {"prefix and endings", ChildNames("cfg", endings), members},
        {"indexed", ChildNames::indexed("buf", elements.size()), elements},
        {"empty", ChildNames(), {}},
        {"indexed, none", ChildNames::indexed("buf", 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.list.size(), c.expected.size());
        EXPECT_EQ(c.list.empty(), c.expected.empty());
        EXPECT_EQ(c.list.to_vector(), c.expected);
        EXPECT_EQ(std::vector<std::string>(c.list.begin(), c.list.end()), c.expected);
        EXPECT_EQ(c.list, c.expected);
        EXPECT_EQ(c.list, ChildNames(c.expected));  // equal across forms
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(c.list[i], c.expected[i]);
    }
    // Unlike a plain index, at() checks its range: position 1 is the second of two names, but
    // throws when there is only one.
    EXPECT_EQ(ChildNames({"a.x", "a.y"}).at(1), "a.y");
    EXPECT_THROW(ChildNames({"a.x"}).at(1), std::out_of_range);
}

TEST(ChildNames, NearMissesAreNotEqual) {
    const ChildNames buf = ChildNames::indexed("buf", 11);
    // Each text takes the place of "buf[1]" in an otherwise equal list. "buf[01]" has the same
    // number but different characters, so a comparison that only parsed the index would wrongly
    // accept it.
    for (const char* other : {"buf[01]", "buf[1", "buf1]", "bu[1]", "buf[1]x", "buf(1)", "buff[1]", "buf[]"}) {
        SCOPED_TRACE(other);
        std::vector<std::string> names = buf.to_vector();
        names[1] = other;
        // Compared once with the plain vector and once with a list built from it, since the
        // indexed form has to refuse both.
        EXPECT_FALSE(buf == names);
        EXPECT_FALSE(buf == ChildNames(names));
    }
    // Same prefix and same first ten names, so only the count, 11 against 10, tells these apart.
    EXPECT_FALSE(buf == ChildNames::indexed("buf", 10));
    EXPECT_FALSE(ChildNames("s", std::vector<std::string>{".a", ".b"}) ==
                 (std::vector<std::string>{"s.a", "s.c"}));
    const ChildNames members({"s.a", "s.b"});
    EXPECT_NE(std::find(members.begin(), members.end(), "s.b"), members.end());
    EXPECT_EQ(std::find(members.begin(), members.end(), "s.c"), members.end());
    std::ostringstream out;
    out << members;
    EXPECT_EQ(out.str(), "[\"s.a\", \"s.b\"]");
}

TEST(ChildNames, CopiesOutliveTheOriginal) {
    ChildNames copy;
    {
        // Both the original and the list moved from it are destroyed at the end of this block, so
        // the last check passes only if the copy keeps the names alive by itself.
        ChildNames original("grid", std::vector<std::string>{"[0]", "[1]"});
        copy = original;
        ChildNames moved = std::move(original);
        EXPECT_EQ(moved, copy);
    }
    EXPECT_EQ(copy, (std::vector<std::string>{"grid[0]", "grid[1]"}));
}

TEST(EnumeratorList, CopiesShareUntilOneChanges) {
    EnumeratorList modes = {{"IDLE", 0}, {"RUN", 1}};
    EnumeratorList copy = modes;
    EXPECT_EQ(&copy.items(), &modes.items());  // one list, not two
    // The list is still shared here, so the copy has to get one of its own before it grows;
    // otherwise FAULT would turn up in modes as well.
    copy.push_back({"FAULT", -1});
    EXPECT_EQ(modes, (std::vector<EnumeratorInfo>{{"IDLE", 0}, {"RUN", 1}}));
    EXPECT_EQ(copy, (std::vector<EnumeratorInfo>{{"IDLE", 0}, {"RUN", 1}, {"FAULT", -1}}));
    EXPECT_FALSE(copy == modes);

    // A default list has no enumerators to start from, and the first push_back must still work on
    // it.
    EnumeratorList grown;
    EXPECT_TRUE(grown.empty());
    grown.push_back({"A", 5});
    EXPECT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown.front().value, 5);
    modes.clear();
    EXPECT_TRUE(modes.empty());
    EXPECT_EQ(copy.size(), 3u);  // untouched by clearing another copy
}

}  // namespace
}  // namespace kelvara
