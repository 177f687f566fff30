/*
 * Checks the weight a coin gains with age, the proof-of-stake reward, and the coin age summed over
 * a transaction's inputs, all against fixed numbers. The weight and reward tests need no chain.
 * The coin age tests run on StakeChainTest, which stores a block holding txSource; they build a
 * spender, some store a further source block, and then call ComputeCoinAge. Its return value and
 * the age are separate answers: an age of 0 can still be a success.
 */
#include "chain/stake/stakefixture.h"

#include "chain/stake/coinage.h"
#include "core/primitives/transaction.h"
#include "core/util/logging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr int64_t DAY = 86400;

// nMinStakeAge is already added, so 0 days means a coin exactly at the minimum age. One day asks
// for an interval of 28800 + 86400 = 115200 s; negative nExtraSeconds reach below the minimum.
int64_t WeightAfterDays(int64_t nDaysPastMinimum, int64_t nExtraSeconds = 0) {
    const int64_t t = 1400000000;
    return GetCoinAgeWeight(t, t + nMinStakeAge + nDaysPastMinimum * DAY + nExtraSeconds);
}

} // namespace

TEST(CoinAgeWeightTest, CurveAtItsBoundaries) {
    const struct {
        int64_t nDays;
        int64_t nExtra;
        int64_t nWeight;
    } cases[] = {
        {0, -28800, 0},                        // spent at once
        {0, -1, 0},                            // one second short of the minimum age
        {0, 0, 0},                             // exactly the minimum age
        {0, 1, 1},                             // one second past it
        {1, 0, 90984},                         // 1.05306123 days
        {7, 0, 725760},                        // the polynomial's end: 8.40000105 days
        {7, 1, 725761},                        // the logarithm takes over just above it
        {45, 0, 2076219},                      // 24.0303 days
        {546, 0, 3887684},  {547, 0, 3888000}, // capped at nMaxStakeAge
        {5000, 0, 3888000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WeightAfterDays(c.nDays, c.nExtra), c.nWeight) << c.nDays << " days + " << c.nExtra << " s";

    // The curve never falls as the coin ages, across both branches.
    int64_t nLast = 0;
    // Hourly steps over 600 days cross both the switch to the logarithm just past day 7 and the
    // cap near day 547, where badly joined pieces would show as a drop.
    for (int64_t s = 0; s <= 600 * DAY; s += 3600) {
        const int64_t nWeight = WeightAfterDays(0, s);
        EXPECT_GE(nWeight, nLast) << s;
        nLast = nWeight;
    }
}

TEST(CoinAgeWeightTest, NonPositiveBeginningWarnsAndWeighsNothing) {
    // The warning is read from stdout, so console logging has to be on. The flag is global and is
    // put back at the end for later tests.
    logToConsole = true;
    for (const int64_t nBegin : {int64_t(0), int64_t(-5)}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(GetCoinAgeWeight(nBegin, 1400000000), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "WARNING *** GetCoinAgeWeight: nIntervalBeginning (" + std::to_string(nBegin) + ") <= 0\n");
    }
    logToConsole = false;
}

TEST(StakeRewardTest, GrowsWithCoinAge) {
    // Rounding is not done per coin-day: 365 coin-days pay 1998672, more than 365 * 5475 =
    // 1998375. Fees are added on top unchanged.
    const struct {
        int64_t nCoinAge;
        int64_t nFees;
        int64_t nReward;
    } cases[] = {
        {0, 500, 500},
        {1, 0, 5475},
        {12053, 0, 66000000},
        {365, 10, 1998672 + 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetProofOfStakeReward(c.nCoinAge, c.nFees), c.nReward) << c.nCoinAge;
}

using CoinAgeTest = StakeChainTest;

TEST_F(CoinAgeTest, FullySpentSourceIsFoundWithoutTheTransactionIndex) {
    // fTransactionIndex is off and the coin view empty: the source is found
    // through its stored position all the same.
    CTransaction tx = MakeCoinStake(T0 + nMinStakeAge + DAY, 0, key);
    uint64_t nCoinAge = 99;
    ASSERT_TRUE(ComputeCoinAge(tx, nCoinAge));
    EXPECT_EQ(nCoinAge, 1u); // 1 coin, weight 90984 s

    // Two inputs: cent-seconds 9098400 + 45492000, 6 coin-days.
    tx.vin.emplace_back(txSource.GetHash(), 1);
    // 54590400 / 100 / 86400 = 6.3, cut to 6. The added input carries no signature; coin age does
    // not need one.
    ASSERT_TRUE(ComputeCoinAge(tx, nCoinAge));
    EXPECT_EQ(nCoinAge, 6u);
}

// These inputs add 0 without making the call fail, even when the source cannot be found. In
// UnprovableHistoryFails the source is found, but its time or its block does not hold up.
TEST_F(CoinAgeTest, InputsThatCountNothing) {
    const struct {
        const char* pszCase;
        uint256 hash;
        uint32_t n;
        uint32_t nTime;
    } cases[] = {
        {"too young", txSource.GetHash(), 0, T0 + nMinStakeAge - 1},
        {"unknown source", GetRandomHash(), 0, T0 + nMinStakeAge + DAY},
        {"no such output", txSource.GetHash(), 7, T0 + nMinStakeAge + DAY},
        {"dust output", txSource.GetHash(), 2, T0 + nMinStakeAge + DAY},
    };
    for (const auto& c : cases) {
        CTransaction tx;
        tx.nTime = c.nTime;
        tx.vin.emplace_back(c.hash, c.n);
        uint64_t nCoinAge = 99;
        EXPECT_TRUE(ComputeCoinAge(tx, nCoinAge)) << c.pszCase;
        EXPECT_EQ(nCoinAge, 0u) << c.pszCase;
    }
    CTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint());
    uint64_t nCoinAge = 99;
    EXPECT_TRUE(ComputeCoinAge(coinbase, nCoinAge));
    EXPECT_EQ(nCoinAge, 0u);
}

TEST_F(CoinAgeTest, SourceWithoutTimeUsesItsBlockTime) {
    CTransaction txUntimed = txSource;
    // A start time of 0 would weigh nothing, so the age of 1 below shows that the block's time was
    // used instead.
    txUntimed.nTime = 0;
    txUntimed.vin[0].prevout.hash = GetRandomHash();
    const CBlock block = MakeWorkBlock(T0 + SPACING, {txUntimed});
    const uint256 hash = block.GetHash();
    Store(block, chain.Add(block.nTime, block.nBits, 0, &hash));

    CTransaction tx;
    tx.nTime = T0 + SPACING + nMinStakeAge + DAY; // one day past, from the block's time
    tx.vin.emplace_back(txUntimed.GetHash(), 0);
    uint64_t nCoinAge = 0;
    ASSERT_TRUE(ComputeCoinAge(tx, nCoinAge));
    EXPECT_EQ(nCoinAge, 1u);
    tx.nTime -= 7200; // less than a full coin-day's weight
    ASSERT_TRUE(ComputeCoinAge(tx, nCoinAge));
    EXPECT_EQ(nCoinAge, 0u);
}

TEST_F(CoinAgeTest, UnprovableHistoryFails) {
    // A spender older than its (late-stamped) source.
    CTransaction txLate = txSource;
    // The source's block, at T0 + 600, is far older than the spender at day 5. Only the
    // transaction's own time, day 10, stands in the way.
    txLate.nTime = T0 + 10 * DAY;
    txLate.vin[0].prevout.hash = GetRandomHash();
    const CBlock blockLate = MakeWorkBlock(T0 + SPACING, {txLate});
    const uint256 hashLate = blockLate.GetHash();
    Store(blockLate, chain.Add(blockLate.nTime, blockLate.nBits, 0, &hashLate));
    CTransaction tx;
    tx.nTime = T0 + 5 * DAY;
    tx.vin.emplace_back(txLate.GetHash(), 0);
    uint64_t nCoinAge = 99;
    EXPECT_FALSE(ComputeCoinAge(tx, nCoinAge));
    EXPECT_EQ(nCoinAge, 0u);

    // A source whose block is stored but not in the index.
    CTransaction txOrphan = txSource;
    // Without a new prevout the copy would have the hash of txSource, and storing it would record
    // a second position under that hash.
    txOrphan.vin[0].prevout.hash = GetRandomHash();
    Store(MakeWorkBlock(T0, {txOrphan}), nullptr);
    tx.vin[0] = CTxIn(txOrphan.GetHash(), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ComputeCoinAge(tx, nCoinAge));
    testing::internal::GetCapturedStdout();
}
