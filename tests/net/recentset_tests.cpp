#include "net/recentset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Contents(const RecentSet<std::string>& set) {
    return std::vector<std::string>(set.begin(), set.end());
}

using Strings = std::vector<std::string>;

} // namespace

TEST(RecentSetTests, DropsTheOldestInsertBeyondTheCapacity) {
    RecentSet<std::string> set(3);
    for (const char* psz : {"a", "b", "c", "d"})
        EXPECT_TRUE(set.Insert(psz).second);
    EXPECT_EQ(Contents(set), (Strings{"b", "c", "d"}));
    EXPECT_EQ(set.count("a"), 0u);

    // The dropped element is new again, and its return pushes out the next oldest.
    const auto result = set.Insert("a");
    EXPECT_TRUE(result.second);
    EXPECT_EQ(*result.first, "a");
    EXPECT_EQ(Contents(set), (Strings{"a", "c", "d"}));
}

TEST(RecentSetTests, RepeatedInsertDoesNotRenewAge) {
    RecentSet<std::string> set(3);
    set.Insert("a");
    set.Insert("b");
    set.Insert("c");
    const auto result = set.Insert("a");
    EXPECT_FALSE(result.second);
    EXPECT_EQ(*result.first, "a");
    EXPECT_EQ(set.size(), 3u);
    set.Insert("d");
    EXPECT_EQ(Contents(set), (Strings{"b", "c", "d"}));
    EXPECT_TRUE(set.find("a") == set.end());
    EXPECT_EQ(*set.find("b"), "b");
}

TEST(RecentSetTests, CapacityZeroKeepsEverything) {
    RecentSet<int> set;
    for (int i = 0; i < 5000; i++)
        set.Insert(i);
    EXPECT_EQ(set.size(), 5000u);
    EXPECT_EQ(set.count(0), 1u);
}

TEST(RecentSetTests, LoweringTheCapacityKeepsTheNewest) {
    RecentSet<int> set(5);
    for (int i : {50, 10, 40, 20, 30})
        set.Insert(i);
    set.SetMaxElements(2);
    EXPECT_EQ(set.GetMaxElements(), 2u);
    EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector<int>{20, 30}));
    // The queue shrank with the set: the next insert drops 20, not an element already gone.
    set.Insert(60);
    EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector<int>{30, 60}));

    // Raising it, or setting 0, drops nothing and lets the set grow again.
    set.SetMaxElements(0);
    for (int i = 0; i < 10; i++)
        set.Insert(i);
    EXPECT_EQ(set.size(), 12u);
    set.SetMaxElements(3);
    EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector<int>{7, 8, 9}));
}
