/*
 * Turns the time coins have rested into a weight, sums value times weight over a transaction's
 * inputs, and converts coin-days into a staking reward. ComputeCoinAge resolves each input to its
 * source transaction and block under cs_main and weighs it with GetCoinAgeWeight; its result is in
 * the unit GetProofOfStakeReward takes. Consensus depends on where these steps round, so the order
 * of multiplications and divisions must not change.
 */
#include "chain/stake/coinage.h"

#include "chain/base/chainlock.h"
#include "chain/stake/stakesource.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "core/bignum.h"
#include "core/primitives/block.h"
#include "core/primitives/transaction.h"
#include "core/util/logging.h"
#include "core/util/money.h"
#include "core/util/options.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

namespace {

constexpr double AGE_SQUARE_FACTOR = 0.05714286;
constexpr double AGE_CUBE_FACTOR = -0.00408163;
constexpr double AGE_LOG_FACTOR = 8.4;
constexpr double AGE_LOG_OFFSET = 7.94564525;

bool PrintCoinAge() {
    return logDebug && GetBoolOption("-printcoinage", false);
}

} // namespace

int64_t GetCoinAgeWeight(int64_t nIntervalBeginning, int64_t nIntervalEnd) {
    if (nIntervalBeginning <= 0) {
        DebugLogPrintf("WARNING *** GetCoinAgeWeight: nIntervalBeginning (%" PRId64 ") <= 0\n",
                       nIntervalBeginning);
        return 0;
    }
    int64_t nSeconds = nIntervalEnd - nIntervalBeginning - static_cast<int64_t>(nMinStakeAge);
    // Without the clamp, a coin younger than nMinStakeAge would get a negative weight.
    if (nSeconds < 0) nSeconds = 0;

    const long double dDays = static_cast<long double>(nSeconds) / 86400.0L;
    long double dWeight;
    if (dDays <= 7) {
        const long double dSquare = dDays * dDays;
        const long double dCube = dDays * dSquare;
        dWeight = dDays + (static_cast<long double>(AGE_SQUARE_FACTOR) * dSquare +
                           static_cast<long double>(AGE_CUBE_FACTOR) * dCube);
    } else {
        const double dLog = std::log(static_cast<double>(dDays));
        dWeight = static_cast<long double>(AGE_LOG_FACTOR) * static_cast<long double>(dLog) -
                  static_cast<long double>(AGE_LOG_OFFSET);
    }
    // Drops fractions of a second: a coin 115200 seconds old has one day counted, which weighs
    // 1.05306123 days or 90984 seconds. The cap below, 45 days, is reached after about 546 days.
    const int64_t nWeight = static_cast<int64_t>(((dWeight * 24) * 60) * 60);
    return std::min<int64_t>(nWeight, nMaxStakeAge);
}

bool ComputeCoinAge(const CTransaction& tx, uint64_t& nCoinAge) {
    nCoinAge = 0;
    if (tx.IsCoinBaseTx()) return true;

    LOCK(cs_main);
    CBigNum bnCentSecond;
    for (const CTxIn& txin : tx.vin) {
        CTransaction txPrev;
        uint256 hashBlock;
        if (!FindSourceTransaction(txin.prevout.hash, txPrev, hashBlock)) continue;

        const auto mi = mapBlockIndex.find(hashBlock);
        if (mi == mapBlockIndex.end()) return false;
        CBlock block;
        if (!ReadBlockFromDisk(block, mi->second)) return false;

        if (block.nTime + nMinStakeAge > tx.nTime) continue; // too young
        // An input naming no output of its source never comes from a valid
        // coinstake; it counts nothing.
        if (txin.prevout.n >= txPrev.vout.size()) continue;

        const uint32_t nTimePrev = txPrev.nTime != 0 ? txPrev.nTime : block.nTime;
        // The age test above uses the block's time, so a source stamped later than its block can
        // still postdate tx.
        if (tx.nTime < nTimePrev) return false;

        const int64_t nValueIn = txPrev.vout[txin.prevout.n].nValue;
        const int64_t nTimeWeight = GetCoinAgeWeight(nTimePrev, tx.nTime);
        // Each input is rounded down on its own: 5000000000 base units weighing 90984 seconds add
        // 454920000.
        bnCentSecond += CBigNum(nValueIn) * nTimeWeight / 1000000;
        if (PrintCoinAge())
            DebugLogPrintf("coin age nValueIn=%" PRId64 " nTime=%d, txPrev.nTime=%d, nTimeWeight=%" PRId64
                           " bnCentSecond=%s\n",
                           nValueIn, static_cast<int>(tx.nTime), static_cast<int>(nTimePrev), nTimeWeight,
                           bnCentSecond.ToString().c_str());
    }

    // A sum of 454920000 becomes 4549200 coin-seconds, then 52 whole coin-days.
    const CBigNum bnCoinDay = bnCentSecond * 1000000 / 100000000 / 86400;
    if (PrintCoinAge()) DebugLogPrintf("coin age bnCoinDay=%s\n", bnCoinDay.ToString().c_str());
    nCoinAge = bnCoinDay.ToUint64();
    return true;
}

int64_t GetProofOfStakeReward(int64_t nCoinAge, int64_t nFees) {
    // 365 coin-days give 1998672. The product comes first, so nCoinAge must stay below about 139
    // billion to fit.
    const int64_t nSubsidy = nCoinAge * STAKE_REWARD_NUMERATOR / STAKE_REWARD_DENOMINATOR;
    if (logDebug && GetBoolOption("-printcreation", false))
        DebugLogPrintf("GetProofOfStakeReward(): create=%s nCoinAge=%" PRId64 "\n",
                       FormatCoinAmount(nSubsidy).c_str(), nCoinAge);
    return nSubsidy + nFees;
}
