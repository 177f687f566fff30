// The proof-of-work rules and the constants both block kinds share:
//
//  - the four target limits (bnWorkTargetLimit, bnStakeTargetLimit,
//    bnFixedTarget160, bnRestartTarget), LastProofOfWorkHeight and the
//    version new payments get on either side of it;
//  - CheckProofOfWork: a work hash against a compact target;
//  - GetProofOfWorkReward: the most a proof-of-work coinbase may pay;
//  - RelaxTargetOverTime, ComputeMinWorkTarget, ComputeMinStakeTarget: the
//    easiest target a block may carry some time after a checkpointed one;
//  - GetLastBlockIndexOfKind: the walk back to the last block of a kind;
//  - UpdateBlockTime: the time (and, on the test network, the target) of a
//    block being built.
//
// The targets are built before main() and must not be read by other files'
// static initializers.
#pragma once

#include "core/bignum.h"
#include "core/primitives/block.h"
#include "core/uint256.h"

#include <cstdint>

class CBlockIndexNode;

// Proof-of-work blocks are accepted up to and including this height.
static constexpr int32_t LAST_PROOF_OF_WORK_HEIGHT_MAINNET = 370000;
static constexpr int32_t LAST_PROOF_OF_WORK_HEIGHT_TESTNET = 1300;
// The active network's switch height, by fTestNet.
int32_t LastProofOfWorkHeight();
// The version of a new payment while the best chain is nTipHeight high: 1
// (no time field) while the next block is proof of work, which takes only
// such transactions, then CURRENT_TRANSACTION_VERSION.
int32_t NewTransactionVersion(int32_t nTipHeight);

static constexpr int64_t POW_SUBSIDY = 1250000000;
static constexpr int64_t POW_SUBSIDY_TESTNET_EARLY = 462500000000;
static constexpr int32_t POW_SUBSIDY_TESTNET_EARLY_LAST_HEIGHT = 999;
static constexpr int32_t POW_SUBSIDY_HALVING_INTERVAL = 525600;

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

// True when hash meets the compact target nBits and that target is positive
// and within bnWorkTargetLimit. A hash equal to the target passes. Failures
// are logged. Fits SetStoredBlockWorkCheck (chain/blockfiles.h), with which
// start-up registers it.
bool CheckProofOfWork(const uint256& hash, uint32_t nBits);

// The proof-of-work subsidy at nHeight, halved every 525600 blocks, plus
// nFees.
int64_t GetProofOfWorkReward(int32_t nHeight, int64_t nFees);

// The easiest compact target a block may carry nTime seconds after a block
// of target nBase: four times easier per 34560 s, never above bnLimit. On the
// test network a gap above 120 s allows bnLimit at once.
uint32_t RelaxTargetOverTime(const CBigNum& bnLimit, uint32_t nBase, int64_t nTime);
uint32_t ComputeMinWorkTarget(uint32_t nBase, int64_t nTime);
uint32_t ComputeMinStakeTarget(uint32_t nBase, int64_t nTime);

// From pindex back along pprev to the first entry whose kind matches
// fProofOfStake; the genesis entry when none does; null for null.
const CBlockIndexNode* GetLastBlockIndexOfKind(const CBlockIndexNode* pindex, bool fProofOfStake);

// The header's nTime becomes the later of the median time past of pindexPrev
// plus 1 and the network-adjusted time; on the test network nBits then becomes
// ComputeNextTarget(pindexPrev). pindexPrev must not be null.
void UpdateBlockTime(CBlockHead& block, const CBlockIndexNode* pindexPrev);
