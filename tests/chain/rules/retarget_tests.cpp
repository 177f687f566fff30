#include "chain/chainfixture.h"

#include "chain/rules/pow.h"
#include "chain/rules/retarget.h"
#include "chain/storage/blockindex.h"
#include "core/bignum.h"
#include "core/settings.h"
#include "core/util/logging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using testchain::CTestChain;

namespace {

constexpr uint32_t BITS = 0x1c0fffff;

CBigNum Target(uint32_t nBits) {
    CBigNum bn;
    bn.FromCompactBits(nBits);
    return bn;
}

uint32_t Scaled(uint32_t nBits, int64_t nActual, int64_t nTargetSeconds) {
    return (Target(nBits) * nActual / nTargetSeconds).ToCompactBits();
}

class RetargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        fTestNet = false;
        logToConsole = true;
    }
    void TearDown() override {
        fTestNet = false;
        logToConsole = false;
    }

    // The next target after pindexLast, with the log it wrote.
    static uint32_t Next(const CBlockIndexNode* pindexLast, std::string* pstrLog = nullptr) {
        testing::internal::CaptureStdout();
        const uint32_t nBits = ComputeNextTarget(pindexLast);
        const std::string strLog = testing::internal::GetCapturedStdout();
        if (pstrLog) *pstrLog = strLog;
        return nBits;
    }

    // A chain from height nFirst with a constant spacing, nCount entries.
    static void Build(CTestChain& chain, int32_t nFirst, int nCount, int64_t nSpacing,
                      uint32_t nBits = BITS) {
        chain.nFirstHeight = nFirst;
        chain.Extend(nCount, nSpacing, nBits);
    }
};

} // namespace

TEST_F(RetargetTest, FixedPhasesOfTheMainNetwork) {
    CTestChain chain;
    Build(chain, 0, 161, 60);
    std::string strLog;
    EXPECT_EQ(Next(chain.At(143), &strLog), 0x1e0fffffu);
    EXPECT_EQ(strLog, "");
    EXPECT_EQ(Next(chain.At(159), &strLog), 0x1d3fffffu);
    EXPECT_EQ(strLog, "");
    // From 144 on the window runs, except at 159.
    Next(chain.At(144), &strLog);
    EXPECT_NE(strLog.find("Difficulty Retarget - Kimoto Gravity Well (Time-warp patched 4/5/14)\n"),
              std::string::npos);
    EXPECT_NE(strLog.find("PastRateAdjustmentRatio = "), std::string::npos);
    EXPECT_NE(strLog.find("Before: 1c0fffff 00000000"), std::string::npos);
    EXPECT_NE(strLog.find("\nAfter: "), std::string::npos);
    Next(chain.At(160), &strLog);
    EXPECT_NE(strLog.find("Kimoto Gravity Well"), std::string::npos);

    CTestChain restart;
    Build(restart, 369990, 160, 60);
    EXPECT_EQ(Next(restart.At(10), &strLog), 0x1d00ffffu);  // height 370000
    EXPECT_EQ(Next(restart.At(153), &strLog), 0x1d00ffffu); // 370143
    EXPECT_EQ(strLog, "");
}

TEST_F(RetargetTest, NewRegimeWindowNeverReachesTheSwitchHeight) {
    // Up to the switch height the targets are far easier: taking any of them
    // would show in the average.
    CTestChain chain;
    Build(chain, 369900, 101, 60, 0x1d7fffff); // 369900 .. 370000
    chain.Extend(144, 60, BITS);               // 370001 .. 370144
    ASSERT_EQ(chain.Tip()->nHeight, 370144);
    // Steady spacing: the 144th block (370001) is taken, its actual time is
    // 143 spacings, and the walk stops at the floor.
    EXPECT_EQ(Next(chain.Tip()), Scaled(BITS, 143 * 60, 144 * 60));
}

TEST_F(RetargetTest, TestNetworkPhases) {
    fTestNet = true;
    CTestChain chain;
    Build(chain, 1290, 300, 60, BITS); // 1290 .. 1589
    std::string strLog;
    EXPECT_EQ(Next(chain.At(9), &strLog), 0x1e0fffffu); // 1299
    EXPECT_EQ(strLog, "");
    EXPECT_EQ(Next(chain.At(10)), 0x1e0fffffu);  // 1300
    EXPECT_EQ(Next(chain.At(153)), 0x1e0fffffu); // 1443
    // 1444: the window in the new regime, 144 blocks down to 1301.
    EXPECT_EQ(Next(chain.At(154), &strLog), Scaled(BITS, 143 * 60, 144 * 60));
    EXPECT_NE(strLog.find("Kimoto Gravity Well"), std::string::npos);
}

TEST_F(RetargetTest, SteadySpacingAveragesTheLongestWindow) {
    CTestChain chain;
    Build(chain, 20000, 4100, 60);
    std::string strLog;
    // 4031 blocks: actual 4030 spacings over a target of 4031.
    EXPECT_EQ(Next(chain.Tip(), &strLog), Scaled(BITS, 241800, 241860));
    EXPECT_NE(strLog.find("PastRateAdjustmentRatio = 1.00025\n"), std::string::npos) << strLog;

    // Both block kinds count alike: flagging every other entry as proof of
    // stake changes nothing.
    CTestChain mixed;
    mixed.nFirstHeight = 20000;
    for (int i = 0; i < 4100; i++)
        mixed.Add(1400000000 + 60 * i, BITS, i % 2 ? uint32_t(FLAG_PROOF_OF_STAKE) : 0u);
    EXPECT_EQ(Next(mixed.Tip()), Scaled(BITS, 241800, 241860));
}

TEST_F(RetargetTest, BandEndsTheWindowForFastAndSlowBlocks) {
    const struct {
        int64_t nSpacing;
        int nTaken; // where the rate first leaves the band
    } cases[] = {
        {10, 144}, {40, 189}, {45, 263}, {50, 399}, {80, 270}, {90, 194}, {600, 144},
    };
    for (const auto& c : cases) {
        CTestChain chain;
        Build(chain, 20000, 500, c.nSpacing);
        EXPECT_EQ(Next(chain.Tip()), Scaled(BITS, c.nSpacing * (c.nTaken - 1), 60 * c.nTaken))
            << "spacing " << c.nSpacing;
    }
}

TEST_F(RetargetTest, AverageFollowsTheWindowTargets) {
    // Targets alternate; the running average over the 144-block window of a
    // fast chain is what the result scales.
    CTestChain chain;
    chain.nFirstHeight = 20000;
    for (int i = 0; i < 300; i++)
        chain.Add(1400000000 + 10 * i, i % 2 ? 0x1c0fffff : 0x1c07ffff);
    CBigNum bnAverage;
    const CBlockIndexNode* p = chain.Tip();
    for (int n = 1; n <= 144; n++, p = p->pprev)
        bnAverage = n == 1 ? Target(p->nBits) : (Target(p->nBits) - bnAverage) / n + bnAverage;
    EXPECT_EQ(Next(chain.Tip()), (bnAverage * 1430 / 8640).ToCompactBits());
}

TEST_F(RetargetTest, ResultNeverExceedsTheLimit) {
    CTestChain chain;
    Build(chain, 20000, 300, 6000, 0x1e0fffff);
    EXPECT_EQ(Next(chain.Tip()), 0x1e0fffffu);
    CTestChain early;
    Build(early, 0, 300, 6000, 0x1e0fffff);
    EXPECT_EQ(Next(early.Tip()), 0x1e0fffffu);
    CTestChain restartRegime;
    Build(restartRegime, 370000, 300, 6000, 0x1e0fffff);
    EXPECT_EQ(Next(restartRegime.Tip()), 0x1e0fffffu);
}

TEST_F(RetargetTest, FutureBlockTimeCannotMakeTheActualTimeVanish) {
    // Above 16000: the newest entry but one is dated a day ahead of the rest.
    // It becomes the latest time, so later entries measure from it; the
    // fast-looking window still yields a positive actual time.
    CTestChain chain;
    Build(chain, 20000, 299, 10);
    chain.Add(chain.Tip()->nTime + 86400, BITS);
    chain.Add(chain.Tip()->nTime - 86400 + 10, BITS);
    std::string strLog;
    const uint32_t nBits = Next(chain.Tip(), &strLog);
    // n = 1 and n = 2 get the clamped actual time of 1 s; from n = 3 on the
    // actual time counts from the future entry, and at n = 144 the slow
    // ratio ends the window.
    const int64_t nActual =
        chain.At(chain.Size() - 2)->GetBlockTime() - chain.At(chain.Size() - 144)->GetBlockTime();
    EXPECT_GT(nActual, 0);
    EXPECT_EQ(nBits, Scaled(BITS, nActual, 144 * 60));
}

TEST_F(RetargetTest, OldRegimeLaterTimeGivesThePlainAverage) {
    // At or below 16000 the entry at height 1 is dated after pindexLast: its
    // actual time is 0, its ratio 1.0 and the average is not scaled.
    CTestChain chain;
    Build(chain, 0, 150, 60);
    chain.At(1)->nTime = chain.Tip()->nTime + 1000;
    std::string strLog;
    EXPECT_EQ(Next(chain.Tip(), &strLog), BITS);
    EXPECT_NE(strLog.find("PastRateAdjustmentRatio = 1\n"), std::string::npos) << strLog;
}

TEST(KimotoBandTest, BandIsCarriedInExtendedPrecision) {
    // At n = 144 the band is 1 + 0.7084 exactly as the extended sum gives
    // it; a double sum would round it up.
    const volatile double dFactor = 0.7084;
    EXPECT_EQ(KimotoEventHorizon(144), 1.0L + static_cast<long double>(dFactor));
    EXPECT_NE(KimotoEventHorizon(144), static_cast<long double>(1.0 + dFactor));
    // The band narrows as the window grows.
    EXPECT_GT(KimotoEventHorizon(144), KimotoEventHorizon(145));
    EXPECT_GT(KimotoEventHorizon(4031), 1.0L);
    EXPECT_LT(KimotoEventHorizon(4031), 1.02L);
}
