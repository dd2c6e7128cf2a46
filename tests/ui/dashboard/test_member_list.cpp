// The member list every instrument keeps: lookups by either id spelling,
// stable addresses, taking a member out, and the reorder rule.
#include "ui/dashboard/widgets/member_list.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvara::ui {
namespace {

// The two member types differ in how they spell their id, std::string here and QString below. The
// list works with both through the field named id.
struct Named {
    std::string id;
    int value = 0;
};
struct Labelled {
    QString id;
};

MemberList<Named> three() {
    MemberList<Named> list;
    for (const char* id : {"a", "b", "c"}) list.add(Named{id});
    return list;
}

TEST(MemberList, FindsByEitherSpellingWithoutCaringWhichTheMemberUses) {
    MemberList<Named> by_std;
    by_std.add(Named{"motor.speed", 1});
    // The two bytes are the degree sign in UTF-8. The lookups below succeed only if ids are
    // converted as UTF-8; read as Latin-1 they would become two characters.
    by_std.add(Named{"temp\xC2\xB0", 2});  // a non-ASCII id
    ASSERT_NE(by_std.find(QStringLiteral("temp°")), nullptr);
    EXPECT_EQ(by_std.find(QStringLiteral("temp°"))->value, 2);
    EXPECT_EQ(by_std.find(std::string("motor.speed"))->value, 1);
    // Part of an id is no match, and neither is another letter case, as the check with "X" shows.
    EXPECT_EQ(by_std.find(QStringLiteral("motor")), nullptr);
    EXPECT_EQ(by_std.index_of(QStringLiteral("temp°")), 1);
    EXPECT_EQ(by_std.index_of(QStringLiteral("none")), -1);

    MemberList<Labelled> by_q;
    by_q.add(Labelled{QStringLiteral("x")});
    EXPECT_TRUE(by_q.contains(std::string("x")));
    EXPECT_FALSE(by_q.contains(QStringLiteral("X")));
    EXPECT_EQ(by_q.ids(), QStringList{QStringLiteral("x")});
}

TEST(MemberList, MembersKeepTheirAddressesThroughAddsReordersAndRemovals) {
    MemberList<Named> list = three();
    Named* b = list.find(QStringLiteral("b"));
    // Enough additions to make growing storage move its elements, which would leave b dangling if
    // members were stored by value in one block.
    for (int i = 0; i < 100; ++i) list.add(Named{"n" + std::to_string(i)});
    ASSERT_TRUE(list.reorder({QStringLiteral("c"), QStringLiteral("b")}));
    ASSERT_TRUE(list.remove(QStringLiteral("a")));
    EXPECT_EQ(list.find(QStringLiteral("b")), b);
    // The reorder gives c, b, a and then the rest; with a removed, b is second.
    EXPECT_EQ(&*std::next(list.begin()), b);
}

TEST(MemberList, TakeHandsTheMemberOverAndLeavesTheRestInOrder) {
    MemberList<Named> list = three();
    // Ownership passes to the caller, so the member outlives its place in the list. A second take
    // of the same id finds nothing and returns null.
    std::unique_ptr<Named> taken = list.take(QStringLiteral("b"));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->id, "b");
    EXPECT_EQ(list.ids(), (QStringList{"a", "c"}));
    EXPECT_EQ(list.take(QStringLiteral("b")), nullptr);
    EXPECT_FALSE(list.remove(QStringLiteral("zz")));
    list.clear();
    EXPECT_TRUE(list.empty());
}

TEST(MemberList, ReorderPutsListedIdsFirstAndTellsWhetherAnythingMoved) {
    struct Case {
        QStringList ask;
        QStringList expected;
        bool changed;
    };
    // Members not asked for follow in their old order, so asking for c, a leaves b last. The
    // result tells whether the order really changed, not whether an id was recognised.
    const Case cases[] = {
        {{"c", "a"}, {"c", "a", "b"}, true},
        {{"a", "b", "c"}, {"a", "b", "c"}, false},
        {{"a"}, {"a", "b", "c"}, false},          // already first
        {{}, {"a", "b", "c"}, false},
        {{"zz", "b", "b", "zz"}, {"b", "a", "c"}, true},  // unknown and repeated ids skipped
        {{"zz"}, {"a", "b", "c"}, false},
    };
    for (const Case& c : cases) {
        // A fresh list for each case, because reorder works in place and would carry one case's
        // order into the next.
        MemberList<Named> list = three();
        EXPECT_EQ(list.reorder(c.ask), c.changed) << c.ask.join(',').toStdString();
        EXPECT_EQ(list.ids(), c.expected) << c.ask.join(',').toStdString();
    }
}

}  // namespace
}  // namespace kelvara::ui
