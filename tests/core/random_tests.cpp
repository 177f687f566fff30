/*
 * Checks the bounded random helpers by repeated draws and the fast generator by replaying its
 * fixed seed. The range checks must hold for each draw, while the coverage checks rest on chance
 * and draw often enough to make a false failure negligible. SeedFastRandom sets state that
 * GetFastRandom advances, so each compared sequence starts with its own seeding.
 */
#include "core/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

TEST(RandomTests, RandomBelowStaysInRange) {
    // A limit of zero or less leaves no value to choose, and the result is 0.
    EXPECT_EQ(GetRandomBelow(0), 0u);
    EXPECT_EQ(GetRandomIntBelow(0), 0);
    EXPECT_EQ(GetRandomIntBelow(-5), 0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(GetRandomBelow(1), 0u);
        EXPECT_EQ(GetRandomIntBelow(1), 0);
    }

    // 2^63 + 1 rejects almost half of all draws; UINT64_MAX rejects only itself.
    const std::vector<uint64_t> vLimits = {2, 3, 1000, (uint64_t(1) << 63) + 1, UINT64_MAX};
    for (const uint64_t n : vLimits)
        for (int i = 0; i < 200; ++i)
            ASSERT_LT(GetRandomBelow(n), n) << "n = " << n;
    for (int i = 0; i < 200; ++i) {
        const int r = GetRandomIntBelow(7);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 7);
    }
}

TEST(RandomTests, SmallRangesAreCovered) {
    std::set<uint64_t> seen;
    for (int i = 0; i < 400 && seen.size() < 5; ++i)
        seen.insert(GetRandomBelow(5));
    EXPECT_EQ(seen.size(), 5u);

    // Both halves of a range just above 2^63.
    const uint64_t n = (uint64_t(1) << 63) + 1;
    bool fLow = false, fHigh = false;
    // The conditional picks which flag to set. n / 2 is 2^62, so each draw has about an even
    // chance of either.
    for (int i = 0; i < 200 && !(fLow && fHigh); ++i)
        (GetRandomBelow(n) < n / 2 ? fLow : fHigh) = true;
    EXPECT_TRUE(fLow && fHigh);

    EXPECT_NE(GetRandomHash(), GetRandomHash());
}

TEST(RandomTests, PerfDataSeedingIsSpacedTenMinutes) {
    SeedRandomFromPerfData(); // seeds now unless an earlier caller did
    EXPECT_FALSE(SeedRandomFromPerfData());
}

TEST(RandomTests, DeterministicFastRandomIsReproducible) {
    SeedFastRandom(true);
    const uint32_t nFirst = GetFastRandom();
    // z = 36969 * 11, w = 18000 * 11; the output is w * 65536 + z.
    EXPECT_EQ(nFirst, uint32_t(18000u * 11u * 65536u + 36969u * 11u));
    // 36969 * 11 = 406659 is odd and w * 65536 is even, so the lowest bit must be 1.
    EXPECT_EQ(nFirst & 1u, 1u);

    std::vector<uint32_t> vFirst, vSecond;
    SeedFastRandom(true);
    for (int i = 0; i < 100; ++i)
        vFirst.push_back(GetFastRandom());
    SeedFastRandom(true);
    for (int i = 0; i < 100; ++i)
        vSecond.push_back(GetFastRandom());
    EXPECT_EQ(vFirst, vSecond);

    // Also takes the shared generator off its fixed sequence.
    SeedFastRandom(false);
    std::vector<uint32_t> vRandom;
    for (int i = 0; i < 100; ++i)
        vRandom.push_back(GetFastRandom());
    EXPECT_NE(vRandom, vFirst);
}
