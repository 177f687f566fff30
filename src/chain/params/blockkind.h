// What proof-of-work and proof-of-stake blocks share: the height where proof
// of work ends, the version new payments get on either side of it, and the
// four target limits (bnWorkTargetLimit, bnStakeTargetLimit,
// bnFixedTarget160, bnRestartTarget) that the proof-of-work rules and the
// retargeting both read.
//
// The targets are built before main() and must not be read by other files'
// static initializers.
#pragma once

#include "core/bignum.h"

#include <cstdint>

// Proof-of-work blocks are accepted up to and including this height.
static constexpr int32_t LAST_PROOF_OF_WORK_HEIGHT_MAINNET = 370000;
static constexpr int32_t LAST_PROOF_OF_WORK_HEIGHT_TESTNET = 1300;
// The active network's switch height, by fTestNet.
int32_t LastProofOfWorkHeight();
// The version of a new payment while the best chain is nTipHeight high: 1
// (no time field) while the next block is proof of work, which takes only
// such transactions, then CURRENT_TRANSACTION_VERSION.
int32_t NewTransactionVersion(int32_t nTipHeight);

// The proof-of-work limit, 2^236 - 1 (compact 0x1e0fffff): ceiling of
// CheckProofOfWork and of the old-regime difficulty. It is a chain
// parameter: the program never changes it, but test code eases it for its own
// process (SetWorkTargetLimit) so that blocks are mined in a few hashes. No
// option reaches it.
extern const CBigNum& bnWorkTargetLimit;
// Same value, its own role: ceiling of the new-regime difficulty.
extern const CBigNum bnStakeTargetLimit;
// 2^230 - 1 (0x1d3fffff): the target of the block after height 159.
extern const CBigNum bnFixedTarget160;
// 2^224 - 1 (0x1d00ffff): the main network's 144 blocks after the switch.
extern const CBigNum bnRestartTarget;

// Replaces the proof-of-work limit. For test code only, before any chain
// code runs; a limit that is not positive is refused (asserted).
void SetWorkTargetLimit(const CBigNum& bnLimit);
// The shipped value, 2^236 - 1.
CBigNum DefaultWorkTargetLimit();
