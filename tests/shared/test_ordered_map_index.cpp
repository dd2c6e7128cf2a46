// The ordered map's hash index on large maps: every key found at its
// position after growth, erase and re-insertion, for string keys and for
// integer keys that share their low bits.
#include "shared/json/ordered_map.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvara {
namespace {

template <typename K>
void expect_positions(const OrderedMap<K, int>& map, const std::vector<K>& order) {
    ASSERT_EQ(map.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(map.position(order[i]), i);
        ASSERT_EQ(*map.find(order[i]), static_cast<int>(i));
    }
}

TEST(OrderedMapIndex, LargeMapsKeepEveryKeyAtItsPosition) {
    std::vector<std::string> names;
    std::vector<std::int64_t> numbers;
    for (int i = 0; i < 50000; ++i) {
        names.push_back("cfg.chan[" + std::to_string(i) + "].gain");
        numbers.push_back(static_cast<std::int64_t>(i) << 20);  // identical low bits
    }
    OrderedMap<std::string, int> by_name;
    OrderedMap<std::int64_t, int> by_number;
    by_name.reserve(10);  // too small on purpose: the index grows on the way
    for (std::size_t i = 0; i < names.size(); ++i) {
        by_name.insert_or_assign(names[i], static_cast<int>(i));
        by_number[numbers[i]] = static_cast<int>(i);
    }
    expect_positions(by_name, names);
    expect_positions(by_number, numbers);
    EXPECT_FALSE(by_name.contains("cfg.chan[50000].gain"));
    EXPECT_FALSE(by_number.contains(1));

    // Erasing moves later keys up; inserting again puts the key at the end.
    ASSERT_TRUE(by_name.erase(names[100]));
    EXPECT_FALSE(by_name.erase(names[100]));
    std::string moved = names[100];
    names.erase(names.begin() + 100);
    names.push_back(moved);
    by_name.insert_or_assign(moved, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        *by_name.find(names[i]) = static_cast<int>(i);
    }
    expect_positions(by_name, names);

    // A copy has its own index.
    OrderedMap<std::string, int> copy = by_name;
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_FALSE(copy.contains(names[0]));
    copy.insert_or_assign("only", 0);
    expect_positions(copy, std::vector<std::string>{"only"});
    expect_positions(by_name, names);
}

TEST(OrderedMapIndex, BatchInsertionMatchesOneByOne) {
    // Repeats inside one batch, across batches and of keys already present;
    // the index grows in the middle of a batch.
    std::vector<std::pair<std::string, int>> inserts;
    for (int i = 0; i < 3000; ++i) {
        inserts.emplace_back("k" + std::to_string((i * 7919) % 1000), i);
    }
    OrderedMap<std::string, int> one_by_one{{"k5", -1}, {"first", -2}};
    OrderedMap<std::string, int> batched = one_by_one;
    for (const auto& [key, value] : inserts) {
        one_by_one.insert_or_assign(key, value);
    }
    auto batch = inserts;
    batched.insert_or_assign_all(batch);
    EXPECT_EQ(batched, one_by_one);
    ASSERT_EQ(batched.size(), 1001u);
    EXPECT_EQ(batched.position("k5"), 0u);
    EXPECT_EQ(*batched.find("k0"), 2000);
    std::size_t position = 0;
    for (const auto& item : batched) {  // the index agrees with the order
        ASSERT_EQ(batched.position(item.first), position++);
    }
}

}  // namespace
}  // namespace kelvara
