// The second of the two stages every block passes before it can join the
// chain (the first, CheckBlock, is in chain/rules/blockcheck.h), and the set-up
// that ties the chain's rules together:
//
//  - AcceptBlock: the block against its predecessor (height rules, target,
//    median time, finality, hardened and sync checkpoints, stake proof), then
//    stored in the block files, entered into the block index (which may
//    switch the best chain) and announced to peers;
//  - InitBlockChecks: the registrations through which the rules reach one
//    another and the layers below.
//
// Outcomes go to the caller's CValidationResult: a score for the sending
// peer, or the error mode for a failure of the node itself. AcceptBlock runs
// with cs_main held by the caller.
#pragma once

#include "core/primitives/block.h"

class CDiskBlockPos;
class CValidationResult;

// With pposKnown the block is already stored there (reindexing, import) and
// is not written again. The block must have passed CheckBlock (ProcessBlock
// checks every block before it is accepted or kept as an orphan): it is
// connected as a new tip without a second check.
bool AcceptBlock(const CBlock& block, CValidationResult& state, const CDiskBlockPos* pposKnown = nullptr);

// Sets up the chain library: its rules reach one another, and the layer
// below, through registered functions: the proof-of-work test of blocks read
// from the block files, whether their writes are committed one by one, the
// best height that lock-time finality reads, the chain switch and orphan
// lookup the sync checkpoints use, and the sync checkpoints' part of block
// acceptance and processing. Start-up, the tools
// and the tests call it once before any block is read or processed; without
// it those refuse every block rather than skip a rule.
void InitBlockChecks();
