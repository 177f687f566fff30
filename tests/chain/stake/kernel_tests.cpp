/*
 * Checks how a stake kernel is judged: which modifier a coin gets, how its hash compares with a
 * target weighted by coin age, and which coins and coinstakes are refused with which log text.
 * KernelTest extends the fixture's chain far enough for the source block's modifier to exist. Most
 * kernel tests go through Check, which captures the log; several first run it to learn the kernel
 * hash and then derive targets just below and above that hash. The last fixture test sends whole
 * signed coinstakes through CheckProofOfStake and expects the same hash.
 */
#include "chain/stake/stakefixture.h"

#include "chain/rules/blockcheck.h"
#include "chain/stake/coinage.h"
#include "chain/stake/kernel.h"
#include "core/bignum.h"
#include "core/primitives/transaction.h"
#include "core/util/logging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// 115200 s after the source. At this age a coin weighs 90984 s, which is one whole coin-day for
// each coin of value after rounding down.
constexpr uint32_t ONE_DAY_PAST_MINIMUM = 28800 + 86400;

uint256 Decoded(uint32_t nBits) {
    CBigNum bn;
    bn.FromCompactBits(nBits);
    return bn.ToUint256();
}

class KernelTest : public StakeChainTest {
protected:
    // The base set-up must run first, since ExtendChain builds on its tip. From T0 in steps of 600
    // s this adds 100 entries, heights 2 to 101.
    void SetUp() override {
        StakeChainTest::SetUp();
        // The modifier for the source block is the first one generated at
        // least 27489 s after it.
        ExtendChain(T0 + 60000);
    }

    // CheckStakeKernelHash on output n of the source at nTimeTx, with its log.
    bool Check(uint32_t nBits, uint32_t n, uint32_t nTimeTx, uint256& hashProof, uint256& target,
               std::string* pstrLog = nullptr, bool fPrint = false) {
        // Only one stdout capture can be open at a time, so callers must not hold one around
        // Check. Note that n serves twice, as the source's offset argument and as the output
        // index, so a different n may change more than the value staked.
        testing::internal::CaptureStdout();
        const bool fResult =
            CheckStakeKernelHash(nBits, blockSource, n, txSource, COutPoint(txSource.GetHash(), n), nTimeTx,
                                 hashProof, target, fPrint);
        const std::string strLog = testing::internal::GetCapturedStdout();
        if (pstrLog) *pstrLog = strLog;
        return fResult;
    }

    // A compact target whose decoded value times a weight of one coin-day
    // lies just below (fAbove false) or just above hash.
    static uint32_t BitsAround(const uint256& hash, bool fAbove) {
        // Compact form keeps only the top three bytes or so and drops the rest, which rounds down.
        // For example 0x12345678 becomes 0x04123456, which decodes to 0x12345600; adding one to
        // the compact form gives 0x12345700, just above the start value.
        const uint32_t nBelow = CBigNum(hash).ToCompactBits();
        return fAbove ? nBelow + 1 : nBelow;
    }
};

} // namespace

TEST_F(KernelTest, ModifierComesOneSelectionIntervalAfterTheCoin) {
    uint64_t nModifier = 0;
    int32_t nHeight = 0;
    int64_t nTime = 0;
    ASSERT_TRUE(GetKernelStakeModifier(blockSource.GetHash(), false, nModifier, nHeight, nTime));
    // Entries follow every 600 s: 46 * 600 = 27600 is the first at or past
    // 27489.
    EXPECT_EQ(nHeight, SOURCE_HEIGHT + 46);
    // The entry before it, at 45 * 600 = 27000 s, is still too early. The modifier is 47 times the
    // pattern because ExtendChain derives it from the height, and the source sits at height 1.
    EXPECT_EQ(nTime, T0 + 27600);
    EXPECT_EQ(nModifier, 0x0101010101010101ULL * 47);

    // Entries that inherit are walked past.
    chain.At(SOURCE_HEIGHT + 46)->nFlags &= ~uint32_t(FLAG_STAKE_MODIFIER_NEW);
    ASSERT_TRUE(GetKernelStakeModifier(blockSource.GetHash(), false, nModifier, nHeight, nTime));
    EXPECT_EQ(nHeight, SOURCE_HEIGHT + 47);

    // An unknown block is logged even with printing off, unlike a chain that is merely too short.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(GetKernelStakeModifier(GetRandomHash(), false, nModifier, nHeight, nTime));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: GetKernelStakeModifier() : block not indexed\n");
}

TEST_F(KernelTest, ChainNotYetLongEnoughForTheModifier) {
    // A coin near the tip of an old chain: silent (the node is behind); with
    // printing on the failure is logged.
    const uint256 hashNearTip = chain.At(chain.Size() - 10)->GetBlockHash();
    // Nine entries follow this block, which is 5400 s of chain where 27489 s are needed.
    uint64_t nModifier = 0;
    int32_t nHeight = 0;
    int64_t nTime = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(GetKernelStakeModifier(hashNearTip, false, nModifier, nHeight, nTime));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(GetKernelStakeModifier(hashNearTip, true, nModifier, nHeight, nTime));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: GetKernelStakeModifier() : reached best block at height " +
                  std::to_string(chain.Tip()->nHeight) + " from block at hight " +
                  std::to_string(chain.Tip()->nHeight - 9) + "\n");
}

TEST_F(KernelTest, KernelPassesAtTheTargetBoundary) {
    const uint32_t nTimeTx = T0 + ONE_DAY_PAST_MINIMUM; // 1 coin: weight one coin-day
    uint256 hashProof, target;
    // This run only fetches the kernel hash, so its result is ignored. The hash does not depend on
    // nBits, as the comparison with hashAgain confirms.
    Check(0x1d00ffff, 0, nTimeTx, hashProof, target);
    ASSERT_FALSE(hashProof.IsNull());

    const uint32_t nBelow = BitsAround(hashProof, false);
    const uint32_t nAbove = BitsAround(hashProof, true);
    // Compact rounding could in principle hit the hash exactly, so the bracket is checked before
    // the tests below rely on it.
    ASSERT_LT(Decoded(nBelow), hashProof);
    ASSERT_GT(Decoded(nAbove), hashProof);
    uint256 hashAgain;
    std::string strLog;
    EXPECT_FALSE(Check(nBelow, 0, nTimeTx, hashAgain, target, &strLog));
    EXPECT_EQ(strLog, ""); // a kernel above the target is not an error
    EXPECT_EQ(target, Decoded(nBelow));
    EXPECT_EQ(hashAgain, hashProof);
    EXPECT_TRUE(Check(nAbove, 0, nTimeTx, hashAgain, target));
    EXPECT_EQ(target, Decoded(nAbove));

    // Five times the value at the same age: five times the target.
    uint256 target5;
    // 5 coins * 90984 s / 86400 = 5.27, cut to 5 coin-days. Only the target is compared here;
    // whether this kernel passes does not matter.
    Check(nBelow, 1, nTimeTx, hashAgain, target5);
    EXPECT_EQ(CBigNum(target5), CBigNum(Decoded(nBelow)) * 5);
}

TEST_F(KernelTest, KernelHashDependsOnTheCoinstakeTime) {
    uint256 hash1, hash1Again, hash2, target;
    Check(0x1d00ffff, 0, T0 + ONE_DAY_PAST_MINIMUM, hash1, target);
    Check(0x1d00ffff, 0, T0 + ONE_DAY_PAST_MINIMUM, hash1Again, target);
    Check(0x1d00ffff, 0, T0 + ONE_DAY_PAST_MINIMUM + 1, hash2, target);
    EXPECT_EQ(hash1, hash1Again);
    EXPECT_NE(hash1, hash2);

    // A source without its own time takes its block's, in the age and in the
    // kernel: here both are T0, so the kernel is the same.
    CTransaction txUntimed = txSource;
    txUntimed.nTime = 0;
    uint256 hashUntimed, targetUntimed, targetTimed;
    Check(0x1d00ffff, 0, T0 + ONE_DAY_PAST_MINIMUM, hash1, targetTimed);
    testing::internal::CaptureStdout();
    // Called directly because Check passes txSource itself. The prevout keeps the hash of
    // txSource, so the missing time is the only difference between the two kernels.
    CheckStakeKernelHash(0x1d00ffff, blockSource, 0, txUntimed, COutPoint(txSource.GetHash(), 0),
                         T0 + ONE_DAY_PAST_MINIMUM, hashUntimed, targetUntimed);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(hashUntimed, hash1);
    EXPECT_EQ(targetUntimed, targetTimed);
}

TEST_F(KernelTest, RefusedCoins) {
    // The first row is also too young, so its message shows that the time order is checked before
    // the age. The source has outputs 0 to 2, which puts 9 out of range. In the failure label the
    // offset is unsigned, so T0 - 1 prints as 4294967295.
    const struct {
        uint32_t n;
        uint32_t nTimeTx;
        const char* pszLog;
    } cases[] = {
        {0, T0 - 1, "ERROR: CheckStakeKernelHash() : nTime violation: nTimeTx < txPrev.nTime\n"},
        {0, T0 + 28799, "ERROR: CheckStakeKernelHash() : min age violation\n"},
        {9, T0 + ONE_DAY_PAST_MINIMUM, "ERROR: CheckStakeKernelHash() : prevout index out of range\n"},
        // Weight 0: a target of 0, only a zero kernel would pass.
        {2, T0 + ONE_DAY_PAST_MINIMUM, ""},
        // At exactly the minimum age the coin is old enough, but weighs
        // nothing yet.
        {0, T0 + 28800, ""},
    };
    for (const auto& c : cases) {
        uint256 hashProof, target;
        std::string strLog;
        EXPECT_FALSE(Check(0x1e0fffff, c.n, c.nTimeTx, hashProof, target, &strLog)) << c.nTimeTx - T0;
        EXPECT_EQ(strLog, c.pszLog) << c.nTimeTx - T0;
    }
    uint256 hashProof, target;
    Check(0x1e0fffff, 2, T0 + ONE_DAY_PAST_MINIMUM, hashProof, target);
    EXPECT_TRUE(target.IsNull());
}

TEST_F(KernelTest, PrintedKernelLinesNameTheModifier) {
    uint256 hashProof, target;
    std::string strLog;
    // The modifier 0x2f2f2f2f2f2f2f2f is 47 (0x2f) in every byte, from the entry at height 47. The
    // searches match parts of lines, so other output around them is allowed.
    Check(0x1d00ffff, 0, T0 + ONE_DAY_PAST_MINIMUM, hashProof, target, &strLog, true);
    EXPECT_NE(
        strLog.find("CheckStakeKernelHash() : using modifier 0x2f2f2f2f2f2f2f2f at height=47 timestamp="),
        std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("for block from height=1 timestamp=2014-05-13 16:53:20 UTC\n"), std::string::npos)
        << strLog;
    EXPECT_NE(
        strLog.find("CheckStakeKernelHash() : check modifier=0x2f2f2f2f2f2f2f2f nTimeBlockFrom=1400000000 "
                    "nTxPrevOffset=0 nTimeTxPrev=1400000000 nPrevout=0 nTimeTx=1400115200 hashProof=" +
                    hashProof.ToHex() + "\n"),
        std::string::npos)
        << strLog;
}

TEST_F(KernelTest, ProofOfStakeOfACoinstake) {
    const uint32_t nTimeTx = T0 + ONE_DAY_PAST_MINIMUM;
    uint256 hashKernel, target;
    Check(0x1d00ffff, 0, nTimeTx, hashKernel, target);
    const uint32_t nAbove = BitsAround(hashKernel, true);
    const uint32_t nBelow = BitsAround(hashKernel, false);

    const CTransaction txStake = MakeCoinStake(nTimeTx, 0, key);
    uint256 hashProof;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(CheckProofOfStake(txStake, nAbove, hashProof, target));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(hashProof, hashKernel);
    EXPECT_EQ(target, Decoded(nAbove));

    CKey keyOther;
    keyOther.GenerateNew(true);
    CTransaction txPayment = txStake;
    // MakeCoinStake puts an empty output first, which marks a coinstake; without it the
    // transaction is an ordinary payment.
    txPayment.vout.erase(txPayment.vout.begin());
    CTransaction txUnknown = MakeCoinStake(nTimeTx, 0, key);
    txUnknown.vin[0].prevout.hash = GetRandomHash();

    // Each row's message also pins the order of the checks. The unknown source was swapped in
    // after signing, yet the failed read is reported, not the signature. The foreign signature row
    // builds its transaction twice and relies on equal hashes: the foreign key leaves the input
    // unsigned, so nothing differs between the two.
    const struct {
        const char* pszCase;
        CTransaction tx;
        uint32_t nBits;
        std::string strLog;
    } cases[] = {
        {"not a coinstake", txPayment, nAbove,
         "ERROR: CheckProofOfStake() : called on non-coinstake " + txPayment.GetHash().ToHex() + "\n"},
        {"source unknown", txUnknown, nAbove, "ERROR: CheckProofOfStake() : INFO: read txPrev failed\n"},
        {"foreign signature", MakeCoinStake(nTimeTx, 0, keyOther), nAbove,
         "ERROR: CheckProofOfStake() : VerifySignature failed on coinstake " +
             MakeCoinStake(nTimeTx, 0, keyOther).GetHash().ToHex() + "\n"},
        {"kernel above target", txStake, nBelow,
         "ERROR: CheckProofOfStake() : INFO: check kernel failed on coinstake " + txStake.GetHash().ToHex() +
             ", hashProof=" + hashKernel.ToHex() + "\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(CheckProofOfStake(c.tx, c.nBits, hashProof, target)) << c.pszCase;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.strLog) << c.pszCase;
    }
}

TEST(CoinStakeTimeTest, MustEqualTheBlockTime) {
    // There is no tolerance: one second either way is refused.
    EXPECT_TRUE(CheckCoinStakeTime(1400000000, 1400000000));
    EXPECT_FALSE(CheckCoinStakeTime(1400000000, 1400000001));
    EXPECT_FALSE(CheckCoinStakeTime(1400000001, 1400000000));
}
