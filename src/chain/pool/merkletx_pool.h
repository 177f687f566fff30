// Putting merkle-branch transactions back into the memory pool: a wallet
// transaction on its own, or together with the unconfirmed transactions it
// spends from (its supporting transactions), parents first.
//
// Like every admission these run with cs_main held by the caller.
#pragma once

#include "chain/pool/merkletx.h"

#include <vector>

// AcceptToMemoryPool for tx with a fresh result, no missing-inputs report and
// no insane-fee refusal.
bool AcceptToMemoryPool(const CMerkleBranchTx& tx, bool fCheckInputs, bool fLimitFree);

// Under the pool's lock, submits each supporting transaction in order that is
// neither a coinbase nor a coinstake, nor in the pool, nor confirmed (coins
// for it in the tip coin view), without the free-transaction limit and
// ignoring the result; then tx itself the same way, whose result is returned.
bool AcceptWithSupportingTxs(const CMerkleBranchTx& tx, const std::vector<CMerkleBranchTx>& vtxSupporting,
                             bool fCheckInputs);
