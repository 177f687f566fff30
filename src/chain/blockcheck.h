// The two stages every block passes before it can join the chain:
//
//  - CheckBlock: what the block shows by itself (size, proof of work,
//    timestamps, coinbase and coinstake placement, block signature, the
//    transactions, duplicates, signature operations, merkle root);
//  - AcceptBlock: the block against its predecessor (height rules, target,
//    median time, finality, hardened and sync checkpoints, stake proof), then
//    stored in the block files, entered into the block index (which may
//    switch the best chain) and announced to peers.
//
// Outcomes go to the caller's CValidationResult: a score for the sending
// peer, or the error mode for a failure of the node itself.
//
// Both run with cs_main held by the caller.
#pragma once

#include "core/primitives/block.h"

#include <cstddef>
#include <cstdint>

class CDiskBlockPos;
class CValidationResult;

static constexpr size_t MAX_BLOCK_SIZE = 1000000;
static constexpr size_t MAX_BLOCK_TX_COUNT = 1000000;
static constexpr unsigned int MAX_BLOCK_SIGOPS = 20000;
// How far a block time may run ahead of the network-adjusted time.
static constexpr int64_t MAX_BLOCK_FUTURE_DRIFT = 7200;
// Proof-of-work blocks dated after this are held to the minimum work allowed
// since the last checkpoint (ProcessBlock). CheckBlock tests the work hash of
// every proof-of-work block whatever its time.
static constexpr int64_t MIN_WORK_CHECK_TIME = 1414964233;

bool CheckBlock(const CBlock& block, CValidationResult& state, bool fCheckWork = true,
                bool fCheckMerkleRoot = true, bool fCheckSignature = true);

// With pposKnown the block is already stored there (reindexing, import) and
// is not written again. The block must have passed CheckBlock (ProcessBlock
// checks every block before it is accepted or kept as an orphan): it is
// connected as a new tip without a second check.
bool AcceptBlock(const CBlock& block, CValidationResult& state, const CDiskBlockPos* pposKnown = nullptr);

// Sets up the chain library: its rules reach one another, and the layer
// below, through registered functions: the proof-of-work test of blocks read
// from the block files, the best height that lock-time finality reads, the
// chain switch and orphan lookup the sync checkpoints use, and the sync
// checkpoints' part of block acceptance and processing. Start-up, the tools
// and the tests call it once before any block is read or processed; without
// it those refuse every block rather than skip a rule.
void InitBlockChecks();
