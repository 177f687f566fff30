// How the stake checks find the transaction that a coinstake stakes or an
// input spends, with the hash of the block holding it.
//
// Whether a block is valid must not depend on a node's options: with
// "-txindex=0" the ordinary lookup (GetTransaction) finds a fully spent
// transaction only through the index, so one node would accept a stake that
// another refuses. The stake checks therefore read the block-tree database's
// transaction positions whatever fTransactionIndex says, and the chain keeps
// those positions for every connected block; only then the coins-view and
// memory-pool ways of GetTransaction are tried. Takes cs_main.
#pragma once

#include "core/primitives/transaction.h"
#include "core/uint256.h"

// True with tx and the hash of its block when the transaction is stored in a
// block; a transaction only the memory pool holds comes back with a zero
// block hash, which no index entry has.
bool FindSourceTransaction(const uint256& hash, CTransaction& tx, uint256& hashBlock);
