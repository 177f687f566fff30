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

#include "chain/storage/blockfiles.h"
#include "core/primitives/block.h"
#include "core/uint256.h"

#include <cstdint>
#include <utility>
#include <vector>

class CBlockIndexNode;
class CCoinsViewCache;
class CValidationResult;

// Blocks dated after this apply the pay-to-script-hash rule.
static constexpr int64_t P2SH_SWITCH_TIME = 1349049599;

// The transaction positions of a connected block, for the block-tree
// database.
using TxPositionList = std::vector<std::pair<uint256, CTxDiskPos>>;

// The view's best block must be pindex's predecessor. With fJustCheck
// (block creation) the block's work and merkle root are not tested and
// nothing is written or announced. Without fTellWallets the wallets are not
// told of the block's transactions: a chain switch tells them once it went
// through. fChecked says that this block has passed CheckBlock with every
// test, so it is not checked again.
bool ConnectBlock(const CBlock& block, CValidationResult& state, CBlockIndexNode* pindex,
                  CCoinsViewCache& view, bool fJustCheck = false, bool fTellWallets = true,
                  bool fChecked = false);

// Where each transaction of the block stored at posBlock lies, as
// ConnectBlock stores them.
TxPositionList ComputeTxPositions(const CBlock& block, const CDiskBlockPos& posBlock);

// The view's best block must be pindex. Without pfClean the result tells
// whether the undo was clean; with it the result tells whether the undo data
// could be applied and *pfClean whether it was clean.
bool DisconnectBlock(const CBlock& block, CValidationResult& state, CBlockIndexNode* pindex,
                     CCoinsViewCache& view, bool* pfClean = nullptr);
