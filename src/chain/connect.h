// Applying a block's transactions to a coin view and taking them back:
//
//  - ConnectBlock: nothing unspent is overwritten, every input exists and is
//    spendable, the signature-operation limit holds, the coinbase or
//    coinstake claims no more than allowed, the input scripts verify (on the
//    script-check workers when there are any); then the block's minted value
//    and money supply go into its index entry, the undo data and the entry
//    are written, the transaction positions are stored and the wallets hear
//    of every transaction;
//  - DisconnectBlock: reverses one block on a view from its undo data.
//
// A failure leaves the view partly updated: callers work on a private cache
// and drop it. Both run with cs_main held.
#pragma once

#include "core/primitives/block.h"

#include <cstdint>

class CBlockIndexNode;
class CCoinsViewCache;
class CValidationResult;

// Blocks dated after this apply the pay-to-script-hash rule.
static constexpr int64_t P2SH_SWITCH_TIME = 1349049599;

// The view's best block must be pindex's predecessor. With fJustCheck
// (block creation) the block's work and merkle root are not tested and
// nothing is written or announced.
bool ConnectBlock(const CBlock& block, CValidationResult& state, CBlockIndexNode* pindex, CCoinsViewCache& view,
                  bool fJustCheck = false);

// The view's best block must be pindex. Without pfClean the result tells
// whether the undo was clean; with it the result tells whether the undo data
// could be applied and *pfClean whether it was clean.
bool DisconnectBlock(const CBlock& block, CValidationResult& state, CBlockIndexNode* pindex, CCoinsViewCache& view,
                     bool* pfClean = nullptr);
