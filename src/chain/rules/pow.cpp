/*
 * Tests work hashes against targets and supplies the other bounds and values that proof of work
 * needs: the reward, the easiest target after a gap, and the time of a new header. Targets arrive
 * and leave in compact form and are expanded to CBigNum for comparing and scaling. A larger target
 * means easier work, so every limit here is an upper bound.
 */
#include "chain/rules/pow.h"

#include "chain/params/blockkind.h"
#include "chain/rules/retarget.h"
#include "chain/storage/blockindex.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/time.h"

#include <algorithm>
#include <cassert>

bool CheckProofOfWork(const uint256& hash, uint32_t nBits) {
    CBigNum bnTarget;
    bnTarget.FromCompactBits(nBits);
    // The compact form can encode negative and oversized numbers, so the range is settled before
    // the target is converted to 256 bits.
    if (bnTarget <= 0 || bnTarget > bnWorkTargetLimit)
        return LogError("CheckProofOfWork() : nBits below minimum work");
    if (hash > bnTarget.ToUint256()) return LogError("CheckProofOfWork() : hash doesn't match nBits");
    return true;
}

int64_t GetProofOfWorkReward(int32_t nHeight, int64_t nFees) {
    const int64_t nBase = fTestNet && nHeight <= POW_SUBSIDY_TESTNET_EARLY_LAST_HEIGHT
                              ? POW_SUBSIDY_TESTNET_EARLY
                              : POW_SUBSIDY;
    // Integer division keeps the full subsidy through height 525599; height 525600 gives one
    // halving, 1250000000 >> 1 = 625000000.
    const int32_t nHalvings = nHeight / POW_SUBSIDY_HALVING_INTERVAL;
    // A negative height (never given by the chain) must not shift by a
    // negative count; 63 halvings already leave nothing.
    const int64_t nSubsidy = nHalvings <= 0 ? nBase : nHalvings >= 63 ? 0 : nBase >> nHalvings;
    return nSubsidy + nFees;
}

uint32_t RelaxTargetOverTime(const CBigNum& bnLimit, uint32_t nBase, int64_t nTime) {
    if (fTestNet && nTime > 120) return bnLimit.ToCompactBits();
    CBigNum bnResult;
    bnResult.FromCompactBits(nBase);
    // Each started period counts in full: 1 second already gives a factor of 4, and 34561 seconds
    // give 16. A time of zero or less leaves the base unchanged, apart from the cap below.
    while (nTime > 0 && bnResult < bnLimit) {
        bnResult *= 4;
        nTime -= 34560;
    }
    if (bnResult > bnLimit) bnResult = bnLimit;
    return bnResult.ToCompactBits();
}

uint32_t ComputeMinWorkTarget(uint32_t nBase, int64_t nTime) {
    return RelaxTargetOverTime(CBigNum(bnWorkTargetLimit), nBase, nTime);
}

uint32_t ComputeMinStakeTarget(uint32_t nBase, int64_t nTime) {
    return RelaxTargetOverTime(CBigNum(bnStakeTargetLimit), nBase, nTime);
}

const CBlockIndexNode* GetLastBlockIndexOfKind(const CBlockIndexNode* pindex, bool fProofOfStake) {
    // The pprev test ends the walk at the genesis entry, so the result can be of the other kind
    // and callers cannot assume a match.
    while (pindex && pindex->pprev && pindex->IsProofOfStake() != fProofOfStake)
        pindex = pindex->pprev;
    return pindex;
}

void UpdateBlockTime(CBlockHead& block, const CBlockIndexNode* pindexPrev) {
    assert(pindexPrev != nullptr);
    // The time must exceed the median even when the clock is behind: a median of 1000 and a clock
    // of 990 give 1001.
    const int64_t nTime = std::max(GetMedianTimePast(*pindexPrev) + 1, GetNetworkAdjustedTime());
    block.nTime = static_cast<uint32_t>(nTime);
    if (fTestNet) block.nBits = ComputeNextTarget(pindexPrev);
}
