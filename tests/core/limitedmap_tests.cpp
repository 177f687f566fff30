#include "core/limitedmap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every entry's value must be reachable through the index: erasing every key
// and finding the map empty with no abort shows the two structures agree.
template <typename K, typename V> void ExpectConsistent(limitedmap<K, V> m) {
    std::vector<K> keys;
    for (const auto& entry : m)
        keys.push_back(entry.first);
    for (const K& k : keys)
        m.erase(k);
    EXPECT_TRUE(m.empty());
}

} // namespace

TEST(LimitedMapTest, DropsSmallestValueWhenFull) {
    limitedmap<std::string, int> m(3);
    m.insert("a", 10);
    m.insert("b", 20);
    EXPECT_EQ(m.size(), 2u);
    m.insert("c", 30);
    // Reaching the capacity dropped a, the smallest value indexed before c.
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m.count("a"), 0u);
    EXPECT_EQ(m.count("b"), 1u);
    EXPECT_EQ(m.count("c"), 1u);

    // The new entry is never the one dropped, even with the smallest value.
    m.insert("d", 1);
    EXPECT_EQ(m.count("d"), 1u);
    EXPECT_EQ(m.count("b"), 0u);
    EXPECT_EQ(m.count("c"), 1u);
    ExpectConsistent(m);
}

TEST(LimitedMapTest, InsertKeepsOldValueAndUpdateChangesIt) {
    limitedmap<std::string, int> m(3);
    m.insert("a", 10);
    m.insert("b", 20);
    m.insert("a", 99);
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m.find("a")->second, 10);

    // After the update a is no longer the smallest: b goes first.
    m.update(m.find("a"), 50);
    EXPECT_EQ(m.find("a")->second, 50);
    m.insert("c", 30);
    EXPECT_EQ(m.count("b"), 0u);
    EXPECT_EQ(m.count("a"), 1u);
    EXPECT_EQ(m.count("c"), 1u);
    ExpectConsistent(m);
}

TEST(LimitedMapTest, EqualValuesLeaveInIndexOrder) {
    limitedmap<int, int> m(4);
    m.insert(3, 7);
    m.insert(1, 7);
    m.insert(2, 7);
    m.insert(4, 7); // full: 3 was indexed first
    EXPECT_EQ(m.count(3), 0u);
    m.insert(5, 7);
    EXPECT_EQ(m.count(1), 0u);
    EXPECT_EQ(m.count(2), 1u);
    // Updating one of equal values must find its own index element.
    m.update(m.find(4), 7);
    m.insert(6, 7);
    EXPECT_EQ(m.count(2), 0u);
    EXPECT_EQ(m.count(5), 1u);
    EXPECT_EQ(m.count(4), 1u);
    ExpectConsistent(m);
}

TEST(LimitedMapTest, EraseAndUnlimited) {
    limitedmap<int, int> m(3);
    m.insert(1, 5);
    m.erase(42);
    EXPECT_EQ(m.size(), 1u);
    m.erase(1);
    EXPECT_TRUE(m.empty());
    m.insert(1, 6);
    EXPECT_EQ(m.find(1)->second, 6);
    // The erased entry's index element is gone: filling the map drops the
    // live entry 1, not a stale one.
    m.insert(2, 8);
    m.insert(3, 9);
    EXPECT_EQ(m.count(1), 0u);
    EXPECT_EQ(m.size(), 2u);

    limitedmap<int, int> unlimited;
    for (int i = 0; i < 1000; i++)
        unlimited.insert(i, i % 7);
    EXPECT_EQ(unlimited.size(), 1000u);
    ExpectConsistent(unlimited);

    // A capacity of 1 keeps the latest entry.
    limitedmap<int, int> one(1);
    one.insert(1, 1);
    one.insert(2, 2);
    one.insert(3, 0);
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(one.count(3), 1u);
}

TEST(LimitedMapTest, CopiesHaveTheirOwnIndex) {
    limitedmap<int, int> m(3);
    m.insert(1, 10);
    m.insert(2, 20);
    limitedmap<int, int> copy(5);
    copy = m;
    {
        limitedmap<int, int> temp(m);
        temp.update(temp.find(1), 30);
        temp.insert(3, 40); // full: drops 2 from the copy only
        EXPECT_EQ(temp.count(2), 0u);
    }
    EXPECT_EQ(m.find(1)->second, 10);
    m.insert(3, 40); // drops 1 from the original
    EXPECT_EQ(m.count(1), 0u);
    EXPECT_EQ(copy.size(), 2u);
    copy.insert(4, 5);
    EXPECT_EQ(copy.count(1), 0u);
    EXPECT_EQ(copy.count(4), 1u);
    ExpectConsistent(copy);
    ExpectConsistent(m);
}
