/*
 * Defines the target limits and answers which side of the switch height a chain is on.
 */
#include "chain/params/blockkind.h"

#include "core/primitives/transaction.h"
#include "core/settings.h"

#include <cassert>

namespace {

CBigNum AllOnesShiftedRight(unsigned int nBits) {
    return CBigNum(uint256(~uint256()) >> nBits);
}

CBigNum bnWorkTargetLimitValue = AllOnesShiftedRight(20);

} // namespace

// A reference, so readers see what SetWorkTargetLimit stores later.
const CBigNum& bnWorkTargetLimit = bnWorkTargetLimitValue;
const CBigNum bnStakeTargetLimit = AllOnesShiftedRight(20);
const CBigNum bnFixedTarget160 = AllOnesShiftedRight(26);
const CBigNum bnRestartTarget = AllOnesShiftedRight(32);

int32_t LastProofOfWorkHeight() {
    return fTestNet ? LAST_PROOF_OF_WORK_HEIGHT_TESTNET : LAST_PROOF_OF_WORK_HEIGHT_MAINNET;
}

// The comparison is strict because the tip's successor matters: on the main network tip 369999
// gives 1, tip 370000 gives CURRENT_TRANSACTION_VERSION.
int32_t NewTransactionVersion(int32_t nTipHeight) {
    return nTipHeight < LastProofOfWorkHeight() ? 1 : CURRENT_TRANSACTION_VERSION;
}

void SetWorkTargetLimit(const CBigNum& bnLimit) {
    assert(bnLimit > 0);
    bnWorkTargetLimitValue = bnLimit;
}

CBigNum DefaultWorkTargetLimit() {
    return AllOnesShiftedRight(20);
}
