/*
 * Derives the next block's compact target from the chain behind it. Fixed phases are answered
 * first; otherwise a walk back from the last block keeps a running average of targets and the time
 * spanned, until the rate leaves a band or the walk reaches a limit. The average is then scaled by
 * actual over expected time and capped. Floating point decides only where the window ends, while
 * the target itself is computed in integers. Nodes must agree on the result exactly, so precision,
 * rounding and the order of operations are part of the rule.
 */
#include "chain/rules/retarget.h"

#include "chain/params/blockkind.h"
#include "chain/storage/blockindex.h"
#include "core/bignum.h"
#include "core/settings.h"
#include "core/util/logging.h"

#include <cassert>
#include <cmath>

namespace {

// Stored in the precisions consensus fixed for them.
constexpr double KGW_BAND_FACTOR = 0.7084;
constexpr double KGW_BAND_EXPONENT = -1.228;
constexpr float KGW_BAND_BASE = 144.0f;

// Used only for the log lines.
std::string TargetHex(const CBigNum& bn) {
    return bn.ToUint256().ToHex();
}

} // namespace

// At n = 144 the power is 1 and the limit is 1.7084, with a reciprocal near 0.585. At n = 1440 the
// limit is about 1.042, so long windows tolerate little deviation.
long double KimotoEventHorizon(int32_t n) {
    const double dPow =
        std::pow(static_cast<double>(n) / static_cast<double>(KGW_BAND_BASE), KGW_BAND_EXPONENT);
    return 1.0L + static_cast<long double>(KGW_BAND_FACTOR) * static_cast<long double>(dPow);
}

uint32_t ComputeNextTarget(const CBlockIndexNode* pindexLast) {
    assert(pindexLast != nullptr);
    if (fTestNet && pindexLast->nHeight < LAST_PROOF_OF_WORK_HEIGHT_TESTNET)
        return bnWorkTargetLimit.ToCompactBits();
    return ComputeKimotoGravityWell(pindexLast);
}

uint32_t ComputeKimotoGravityWell(const CBlockIndexNode* pindexLast) {
    assert(pindexLast != nullptr);
    const int32_t nHeight = pindexLast->nHeight;
    const int32_t nSwitch = LastProofOfWorkHeight();

    // The height is that of the parent, so this sets the target of block 160 alone.
    if (nHeight == 159) return bnFixedTarget160.ToCompactBits();
    if (nHeight < KGW_PHASE_LENGTH) return bnWorkTargetLimit.ToCompactBits();
    // Covers the 144 parents from nSwitch to nSwitch + 143. From the next one on, the window has
    // 144 blocks above the floor to draw on.
    if (nHeight >= nSwitch && nHeight - nSwitch <= KGW_PHASE_LENGTH - 1)
        return (fTestNet ? bnStakeTargetLimit : bnRestartTarget).ToCompactBits();

    // No block at or below the floor counts: in the old regime not the
    // genesis block, in the new one nothing of the proof-of-work era.
    const bool fNewRegime = nHeight >= nSwitch;
    const int32_t nFloor = fNewRegime ? nSwitch : 0;

    int64_t nLatestTime = pindexLast->GetBlockTime();
    CBigNum bnAverage;
    // The values of the last block taken into the window.
    int32_t nTaken = 0;
    int64_t nActualSeconds = 0;
    int64_t nTargetSeconds = 0;
    double dRateRatio = 1.0;

    const CBlockIndexNode* pindexRead = pindexLast;
    for (int32_t n = 1; pindexRead != nullptr; n++) {
        if (pindexRead->nHeight <= nFloor || n == KGW_WINDOW_STOP) break;

        CBigNum bnTarget;
        bnTarget.FromCompactBits(pindexRead->nBits);
        // A running mean: targets 100, 70 and 40 give 100, then (70 - 100) / 2 + 100 = 85, then
        // (40 - 85) / 3 + 85 = 70. The integer division rounds at each step, so summing first and
        // dividing once could give another target.
        if (n == 1)
            bnAverage = bnTarget;
        else
            bnAverage = (bnTarget - bnAverage) / n + bnAverage;
        nTaken = n;

        const int64_t nTime = pindexRead->GetBlockTime();
        const bool fTimeWarpRules = pindexRead->nHeight > KGW_TIME_WARP_HEIGHT;
        // Raises the end of the span to the latest time met so far. If the last block is at 1000
        // and an older one at 1010, the span becomes 0 and is then lifted to 1; a block at 950
        // next gives 60.
        if (fTimeWarpRules && nLatestTime < nTime) nLatestTime = nTime;
        nActualSeconds = nLatestTime - nTime;
        if (fTimeWarpRules) {
            if (nActualSeconds < 1) nActualSeconds = 1;
        } else if (nActualSeconds < 0) {
            nActualSeconds = 0;
        }
        nTargetSeconds = KGW_TARGET_SPACING * n;
        // Above 1 means blocks came faster than one per 60 seconds. A zero span, possible under
        // the older rules, counts as exactly on schedule.
        dRateRatio = nActualSeconds != 0
                         ? static_cast<double>(nTargetSeconds) / static_cast<double>(nActualSeconds)
                         : 1.0;

        if (n >= KGW_PHASE_LENGTH) {
            const long double dFast = KimotoEventHorizon(n);
            const long double dSlow = 1.0L / dFast;
            const long double dRatio = dRateRatio;
            // With 144 blocks, 8640 seconds are expected, and the window ends if they took about
            // 5057 seconds or less, or about 14761 or more. The block just read is already in the
            // average when the walk stops.
            if (dRatio <= dSlow || dRatio >= dFast) break;
        }
        pindexRead = pindexRead->pprev;
    }
    // The fixed phases leave pindexLast itself above the floor.
    assert(nTaken > 0);

    CBigNum bnNew = bnAverage;
    if (nActualSeconds != 0 && nTargetSeconds != 0) {
        // Multiplying before dividing keeps the precision. If 144 blocks took 4320 seconds instead
        // of 8640, the target halves and the work doubles. A zero span leaves the average
        // unscaled.
        bnNew *= nActualSeconds;
        bnNew /= nTargetSeconds;
    }
    const CBigNum& bnCeiling = fNewRegime ? bnStakeTargetLimit : bnWorkTargetLimit;
    if (bnNew > bnCeiling) bnNew = bnCeiling;

    CBigNum bnBefore;
    bnBefore.FromCompactBits(pindexLast->nBits);
    DebugLogPrintf("Difficulty Retarget - Kimoto Gravity Well (Time-warp patched 4/5/14)\n");
    DebugLogPrintf("PastRateAdjustmentRatio = %g\n", dRateRatio);
    DebugLogPrintf("Before: %08x %s\n", pindexLast->nBits, TargetHex(bnBefore).c_str());
    DebugLogPrintf("After: %08x %s\n", bnNew.ToCompactBits(), TargetHex(bnNew).c_str());
    // The compact form keeps only the leading digits of the target, and this rounded value is what
    // the next block must carry.
    return bnNew.ToCompactBits();
}
