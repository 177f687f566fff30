// The proof-of-work rules (the constants both block kinds share are in
// chain/params/blockkind.h):
//
//  - CheckProofOfWork: a work hash against a compact target;
//  - GetProofOfWorkReward: the most a proof-of-work coinbase may pay;
//  - RelaxTargetOverTime, ComputeMinWorkTarget, ComputeMinStakeTarget: the
//    easiest target a block may carry some time after a checkpointed one;
//  - GetLastBlockIndexOfKind: the walk back to the last block of a kind;
//  - UpdateBlockTime: the time (and, on the test network, the target) of a
//    block being built.
#pragma once

#include "core/bignum.h"
#include "core/primitives/block.h"
#include "core/uint256.h"

#include <cstdint>

class CBlockIndexNode;

static constexpr int64_t POW_SUBSIDY = 1250000000;
static constexpr int64_t POW_SUBSIDY_TESTNET_EARLY = 462500000000;
static constexpr int32_t POW_SUBSIDY_TESTNET_EARLY_LAST_HEIGHT = 999;
static constexpr int32_t POW_SUBSIDY_HALVING_INTERVAL = 525600;

// True when hash meets the compact target nBits and that target is positive
// and within bnWorkTargetLimit. A hash equal to the target passes. Failures
// are logged. Fits SetStoredBlockWorkCheck (chain/storage/blockfiles.h), with which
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
