// chain/stake/: proof of stake: the kernel and the stake proof (kernel.h),
// the stake modifier (stakemodifier.h), coin age and the stake reward
// (coinage.h), where a staked coin's transaction is found (stakesource.h),
// and the staker's signing of a block (blocksig.h). It includes the
// libraries below the chain and chain/base/, params/, storage/, rules/,
// syncpoint/ and pool/.

// The stake kernel and the proof-of-stake check.
//
// A proof-of-stake block is valid when its coinstake spends a coin whose
// kernel hash lies at or below the block's target times the coin's value
// and weighted age (in coin-days). The 28-byte kernel mixes the stake
// modifier in force one selection interval after the coin's block with fixed
// facts of the coin and the coinstake's time, the only field a staker can
// vary.
//
// The checks read mapBlockIndex, the main-chain links and the block files;
// callers hold cs_main. A staker that tries one coin at many times looks
// the coin's facts up once (GetStakeKernelSource, under cs_main) and hashes
// each time without the lock.
#pragma once

#include "core/uint256.h"

#include <cstdint>

class CBlockHead;
class COutPoint;
class CTransaction;

static constexpr size_t STAKE_KERNEL_SIZE = 28;

// Whether the coin prevout (output of txPrev, stored in blockFrom) may stake
// at nTimeTx under nBits. hashProofOfStake gets the kernel hash,
// targetProofOfStake the low 256 bits of the weighted target (set before the
// modifier is looked up). Failures other than a kernel above the target are
// logged.
bool CheckStakeKernelHash(uint32_t nBits, const CBlockHead& blockFrom, uint32_t nTxPrevOffset,
                          const CTransaction& txPrev, const COutPoint& prevout, uint32_t nTimeTx,
                          uint256& hashProofOfStake, uint256& targetProofOfStake,
                          bool fPrintProofOfStake = false);

// What the kernel of one staked coin takes from the chain: every field but
// the coinstake's time, and what the log lines name.
struct CStakeKernelSource {
    uint64_t nStakeModifier = 0;
    int32_t nStakeModifierHeight = 0;
    int64_t nStakeModifierTime = 0;
    // The height of the coin's block, -1 when not indexed (log lines only).
    int32_t nHeightFrom = -1;
    uint32_t nTimeBlockFrom = 0;
    uint32_t nTxPrevOffset = 0;
    // The source transaction's time, or its block's when that is 0.
    uint32_t nTimeTxPrev = 0;
    uint32_t nPrevout = 0;
    int64_t nValueIn = 0;
};

// The kernel facts of the coin prevout (output of txPrev, stored in
// blockFrom). False, as CheckStakeKernelHash fails, when the output index is
// out of range or the stake modifier cannot be found. The caller holds
// cs_main.
bool GetStakeKernelSource(const CBlockHead& blockFrom, uint32_t nTxPrevOffset, const CTransaction& txPrev,
                          const COutPoint& prevout, bool fPrintProofOfStake, CStakeKernelSource& source);
// CheckStakeKernelHash for a coin whose facts were looked up before: the
// same checks, outputs and log lines. Reads nothing of the chain, so it
// needs no lock.
bool CheckStakeKernelHash(const CStakeKernelSource& source, uint32_t nBits, uint32_t nTimeTx,
                          uint256& hashProofOfStake, uint256& targetProofOfStake, bool fPrintProofOfStake);

// The modifier of the first main-chain entry after hashBlockFrom's that
// generated one at least a selection interval after hashBlockFrom's time,
// with that entry's height and time. False when hashBlockFrom is not indexed
// or the main chain does not reach that far yet (logged only when the node
// should have got there, or with fPrintProofOfStake).
bool GetKernelStakeModifier(const uint256& hashBlockFrom, bool fPrintProofOfStake, uint64_t& nStakeModifier,
                            int32_t& nStakeModifierHeight, int64_t& nStakeModifierTime);

// The stake proof of coinstake tx under nBits: its staked source found
// (whatever "-txindex" says), the staked input's signature, and the kernel.
bool CheckProofOfStake(const CTransaction& tx, uint32_t nBits, uint256& hashProofOfStake,
                       uint256& targetProofOfStake);
