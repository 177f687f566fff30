// chain/: the chain state that ties the groups together: the best chain
// (bestchain.h), connecting and disconnecting blocks (connect.h), block
// acceptance and processing (blockaccept.h, blockprocess.h), orphan blocks
// (orphanblocks.h), the sync state and the warnings (syncstate.h), loading
// at start-up (chaininit.h) and block import (blockimport.h).
//
// The groups, lowest first: base/, params/, storage/, rules/, syncpoint/,
// pool/, stake/, then this chain state, then mining/. A group includes only
// its own headers and those of the groups below it, and no two units (a .cpp
// with its .h) include each other, even through others;
// tests/style/check_layers.py checks both.

// Entering stored blocks into the block index and keeping the best chain:
//
//  - AddToBlockIndex: the new block's entry (chain work, stake data, stake
//    modifier with its checkpoint test), a candidate for the tip;
//  - ConnectBestCandidateChain: finds the candidate with the most work and
//    makes every block on the way to it the tip in turn;
//  - SetBestChain: one switch: disconnect back to the branch point, connect
//    the new branch on a private coin cache, flush coins and files, rewrite
//    the main-chain links, bring the memory pool and the wallets in line,
//    announce the new tip;
//  - InvalidChainFound: records and reports a chain that failed (whether it
//    runs far ahead is IsFailedChainFarAhead of chain/syncstate.h);
//  - setSeenStakeKernels and hashPrevBestCoinBase: the best-chain state these
//    keep besides the block-index globals.
//
// A failure before the coins are flushed leaves the tip, the main-chain
// links and the chain-tip coin cache as they were. Everything runs with
// cs_main held by the caller.
#pragma once

#include "core/primitives/block.h"
#include "core/primitives/transaction.h"
#include "core/uint256.h"

#include <cstdint>
#include <set>
#include <utility>

class CBlockIndexNode;
class CDiskBlockPos;
class CValidationResult;

// (staked outpoint, stake time) of every proof-of-stake entry in the index.
extern std::set<std::pair<COutPoint, uint32_t>> setSeenStakeKernels;
// The coinbase of the previous tip; its wallets are told when it gains a
// confirmation.
extern uint256 hashPrevBestCoinBase;

// Wallet locator intervals, in blocks: always, and outside initial sync.
static constexpr int32_t WALLET_LOCATOR_INTERVAL = 20160;
static constexpr int32_t WALLET_LOCATOR_INTERVAL_SYNCED = 144;
// Disk space reserved per cached coin record before the cache is written.
static constexpr uint64_t COIN_CACHE_DISK_RESERVE = 400;

// The entry for block, stored at pos, with proof hash hashProof; then the
// best chain is sought. The block has passed CheckBlock (every caller checks
// it first; the built-in genesis block needs no check), so connecting it
// neither reads it back nor checks it again. False when the entry is refused
// or the switch failed (the outcome in state).
bool AddToBlockIndex(const CBlock& block, CValidationResult& state, const CDiskBlockPos& pos,
                     const uint256& hashProof);

// pblockHeld, when given, is the block of pindexHeld in memory (the one just
// stored), having passed CheckBlock, so that connecting it needs no read
// from its file and no second check.
bool ConnectBestCandidateChain(CValidationResult& state, const CBlockIndexNode* pindexHeld = nullptr,
                               const CBlock* pblockHeld = nullptr);

// Makes pindexNew the tip; pblockNew, when given, is its block in memory,
// having passed CheckBlock.
bool SetBestChain(CValidationResult& state, CBlockIndexNode* pindexNew, const CBlock* pblockNew = nullptr);

void InvalidChainFound(CBlockIndexNode* pindex);
