/*
 * Pins the proof-of-work rules: target limits, the check of a hash against its target, rewards,
 * the easing of targets over time, the search for the last block of a kind and the choice of a
 * block time. Several of these depend on the global fTestNet, which tests switch and the fixture
 * resets. The work limit is global too and is eased only within the scope of a guard object.
 * Failure messages are compared through captured standard output, so console logging is on
 * throughout. Expected values are written out as numbers instead of being recomputed by the code
 * under test.
 */
#include "chain/chainfixture.h"

#include "chain/params/blockkind.h"
#include "chain/rules/pow.h"
#include "chain/storage/blockindex.h"
#include "core/bignum.h"
#include "core/primitives/block.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using testchain::CEasyWorkLimit;
using testchain::CTestChain;

namespace {

class PowTest : public ::testing::Test {
protected:
    void SetUp() override {
        fTestNet = false;
        // Without console logging the captured text would be empty, and the comparisons with error
        // messages would fail.
        logToConsole = true;
    }
    // Both settings are global and would otherwise carry over into the next test.
    void TearDown() override {
        fTestNet = false;
        logToConsole = false;
    }

    // CheckProofOfWork's result and what it logged.
    static bool CheckLogged(const uint256& hash, uint32_t nBits, std::string& strLog) {
        // The capture encloses just the one call, so nothing else can get into the compared text.
        testing::internal::CaptureStdout();
        const bool fResult = CheckProofOfWork(hash, nBits);
        strLog = testing::internal::GetCapturedStdout();
        return fResult;
    }
};

uint256 Decoded(uint32_t nBits) {
    CBigNum bn;
    // The first byte is a length and the other three are the leading digits: 0x1e0fffff is
    // 0x0fffff shifted left by 8 * (30 - 3) = 216 bits.
    bn.FromCompactBits(nBits);
    return bn.ToUint256();
}

} // namespace

TEST_F(PowTest, TargetLimitsHaveTheirCompactForms) {
    // The compact form keeps only the leading digits, so the limit 2^236 - 1 and the slightly
    // smaller value decoded from 0x1e0fffff share it.
    EXPECT_EQ(bnWorkTargetLimit.ToCompactBits(), 0x1e0fffffu);
    EXPECT_EQ(bnStakeTargetLimit.ToCompactBits(), 0x1e0fffffu);
    EXPECT_EQ(bnFixedTarget160.ToCompactBits(), 0x1d3fffffu);
    EXPECT_EQ(bnRestartTarget.ToCompactBits(), 0x1d00ffffu);
    // 2^236 - 1: one below bit 236.
    EXPECT_EQ(bnWorkTargetLimit + 1, CBigNum(1) << 236);
    EXPECT_EQ(bnWorkTargetLimit, bnStakeTargetLimit);
    // Equal values in separate objects: a test can ease the work limit without moving the stake
    // limit.
    EXPECT_NE(&bnWorkTargetLimit, &bnStakeTargetLimit);
}

TEST_F(PowTest, HashIsJudgedAgainstTheDecodedTarget) {
    // 0x1e0fffff decodes to 2^236 - 2^216, below the limit 2^236 - 1.
    const uint256 target = Decoded(0x1e0fffff);
    EXPECT_EQ(CBigNum(target), (CBigNum(1) << 236) - (CBigNum(1) << 216));
    const uint256 limit = bnWorkTargetLimit.ToUint256();

    // A hash equal to the target passes and one above it fails. 0x1e100000 decodes to 2^236, just
    // one above the limit, and 0x1d80ffff has the sign bit set.
    const struct {
        uint256 hash;
        uint32_t nBits;
        bool fPass;
        const char* pszLog;
    } cases[] = {
        {uint256(), 0x1e0fffff, true, ""},
        {target, 0x1e0fffff, true, ""},
        {target + uint256(1), 0x1e0fffff, false, "ERROR: CheckProofOfWork() : hash doesn't match nBits\n"},
        {limit, 0x1e0fffff, false, "ERROR: CheckProofOfWork() : hash doesn't match nBits\n"},
        {Decoded(0x1d00ffff), 0x1d00ffff, true, ""},
        // Targets above the limit, negative or zero refuse any hash.
        {uint256(), 0x1e100000, false, "ERROR: CheckProofOfWork() : nBits below minimum work\n"},
        {uint256(), 0x1f00ffff, false, "ERROR: CheckProofOfWork() : nBits below minimum work\n"},
        {uint256(), 0x1d80ffff, false, "ERROR: CheckProofOfWork() : nBits below minimum work\n"},
        {uint256(), 0x00000000, false, "ERROR: CheckProofOfWork() : nBits below minimum work\n"},
    };
    for (const auto& c : cases) {
        std::string strLog;
        EXPECT_EQ(CheckLogged(c.hash, c.nBits, strLog), c.fPass)
            << std::hex << c.nBits << " " << c.hash.ToHex();
        EXPECT_EQ(strLog, c.pszLog) << std::hex << c.nBits;
    }
}

TEST_F(PowTest, EasedLimitMinesCheaplyAndIsWithdrawnAgain) {
    CBlockHead header;
    header.nTime = 1400000000;
    header.nBits = 0x207fffff;
    {
        CEasyWorkLimit easy;
        EXPECT_EQ(bnWorkTargetLimit.ToCompactBits(), 0x207fffffu);
        testchain::MineHeader(header);
        // About half of all hashes meet this target, so needing 100 attempts is practically
        // impossible.
        EXPECT_LT(header.nNonce, 100u);
        EXPECT_TRUE(CheckProofOfWork(header.GetWorkHash(), header.nBits));
        // Only the work limit moves: the stake limit keeps its own value.
        EXPECT_EQ(ComputeMinStakeTarget(0x1c0fffff, 100 * 34560), 0x1e0fffffu);
        // From 0x1c0fffff eight fourfold steps reach the normal limit and eighteen the eased one,
        // so 100 steps end at either limit.
        EXPECT_EQ(ComputeMinWorkTarget(0x1c0fffff, 100 * 34560), 0x207fffffu);
    }
    EXPECT_EQ(bnWorkTargetLimit.ToCompactBits(), 0x1e0fffffu);
    std::string strLog;
    // The same header that passed above is now refused for its target, before its hash is
    // compared.
    EXPECT_FALSE(CheckLogged(header.GetWorkHash(), header.nBits, strLog));
    EXPECT_EQ(strLog, "ERROR: CheckProofOfWork() : nBits below minimum work\n");
}

TEST_F(PowTest, ProofOfWorkRewardSchedule) {
    // The reward halves every 525600 blocks, so 525599 is the last height with the full amount;
    // fees are added after the halving. The test network pays more below height 1000.
    const struct {
        bool fTestNetwork;
        int32_t nHeight;
        int64_t nFees;
        int64_t nReward;
    } cases[] = {
        {false, 0, 0, 1250000000},     {false, 370000, 7, 1250000007},    {false, 525599, 0, 1250000000},
        {false, 525600, 0, 625000000}, {false, 2 * 525600, 1, 312500001}, {true, 0, 0, 462500000000},
        {true, 999, 5, 462500000005},  {true, 1000, 0, 1250000000},       {true, 525600, 0, 625000000},
    };
    for (const auto& c : cases) {
        fTestNet = c.fTestNetwork;
        EXPECT_EQ(GetProofOfWorkReward(c.nHeight, c.nFees), c.nReward)
            << (c.fTestNetwork ? "test " : "main ") << c.nHeight;
    }
}

TEST_F(PowTest, TargetRelaxesFourfoldPerStep) {
    const CBigNum bnLimit(bnWorkTargetLimit);
    // A step that has begun counts in full. At 34560 seconds one step turns 0x0fffff into
    // 0x3ffffc; at 34561 the second gives 0xfffff0, whose top bit would read as a sign, so it is
    // stored as 0x00ffff with a length one higher and loses its last byte.
    const struct {
        bool fTestNetwork;
        uint32_t nBase;
        int64_t nTime;
        uint32_t nResult;
    } cases[] = {
        {false, 0x1c0fffff, 34560, 0x1c3ffffc},
        {false, 0x1c0fffff, 34561, 0x1d00ffff},
        {false, 0x1c0fffff, 0, 0x1c0fffff},
        {false, 0x1c0fffff, -5, 0x1c0fffff},
        {false, 0x1c0fffff, 40 * 34560, 0x1e0fffff},
        {false, 0x1e0fffff, 34560, 0x1e0fffff}, // already at the limit: no step
        {true, 0x1c0fffff, 121, 0x1e0fffff},
        {true, 0x1c0fffff, 120, 0x1c3ffffc},
    };
    for (const auto& c : cases) {
        fTestNet = c.fTestNetwork;
        EXPECT_EQ(RelaxTargetOverTime(bnLimit, c.nBase, c.nTime), c.nResult)
            << std::hex << c.nBase << std::dec << " after " << c.nTime;
    }
    // The last table rows leave the test network switched on, and its shorter steps would change
    // both results below.
    fTestNet = false;
    EXPECT_EQ(ComputeMinWorkTarget(0x1c0fffff, 34560), 0x1c3ffffcu);
    EXPECT_EQ(ComputeMinStakeTarget(0x1c0fffff, 34561), 0x1d00ffffu);
}

TEST_F(PowTest, LastBlockOfKindWalksBackToTheGenesisEntry) {
    CTestChain chain;
    chain.Add(1400000000, 0x1e0fffff);                      // 0 work (genesis)
    chain.Add(1400000060, 0x1e0fffff, FLAG_PROOF_OF_STAKE); // 1 stake
    chain.Add(1400000120, 0x1e0fffff);                      // 2 work
    chain.Add(1400000180, 0x1e0fffff, FLAG_PROOF_OF_STAKE); // 3 stake
    chain.Add(1400000240, 0x1e0fffff, FLAG_PROOF_OF_STAKE); // 4 stake

    // The search begins with the given entry itself, so an entry of the wanted kind is its own
    // answer.
    EXPECT_EQ(GetLastBlockIndexOfKind(chain.At(4), true), chain.At(4));
    EXPECT_EQ(GetLastBlockIndexOfKind(chain.At(4), false), chain.At(2));
    EXPECT_EQ(GetLastBlockIndexOfKind(chain.At(2), true), chain.At(1));
    EXPECT_EQ(GetLastBlockIndexOfKind(chain.At(1), false), chain.At(0));
    // No stake behind entry 0: the genesis entry is the answer.
    EXPECT_EQ(GetLastBlockIndexOfKind(chain.At(0), true), chain.At(0));
    EXPECT_EQ(GetLastBlockIndexOfKind(nullptr, true), nullptr);
}

TEST_F(PowTest, BlockTimeStaysAboveTheMedianTimePast) {
    const int64_t nNow = GetNetworkAdjustedTime();
    CTestChain chain;
    // Eleven entries dated an hour ahead: the median time past is ahead of
    // the clock.
    chain.Extend(11, 1, 0x1e0fffff, static_cast<uint32_t>(nNow + 3600));
    CBlockHead header;
    header.nBits = 0x1d00ffff;
    UpdateBlockTime(header, chain.Tip());
    // A block time must exceed the median, so one second above it is the smallest permitted value.
    EXPECT_EQ(static_cast<int64_t>(header.nTime), GetMedianTimePast(*chain.Tip()) + 1);
    EXPECT_EQ(header.nBits, 0x1d00ffffu); // the main network leaves the target

    // Entries in the past: the adjusted clock wins.
    CTestChain old;
    old.Extend(11, 60, 0x1e0fffff, 1400000000);
    // The clock is read before and after the call, so the test holds even if a second passes in
    // between.
    const int64_t nBefore = GetNetworkAdjustedTime();
    UpdateBlockTime(header, old.Tip());
    EXPECT_GE(static_cast<int64_t>(header.nTime), nBefore);
    EXPECT_LE(static_cast<int64_t>(header.nTime), GetNetworkAdjustedTime());

    // The test network also refreshes the target.
    fTestNet = true;
    // The capture only keeps the output of the call out of the test log; the text is dropped.
    testing::internal::CaptureStdout();
    UpdateBlockTime(header, old.Tip());
    testing::internal::GetCapturedStdout();
    // The header still held 0x1d00ffff from above, so this value can only come from the refresh.
    EXPECT_EQ(header.nBits, 0x1e0fffffu);
}
