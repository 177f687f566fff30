// Orphan transactions: transactions from peers that spend outputs of
// transactions this node does not have yet. They wait here, indexed by the
// hashes they spend, until a parent arrives and pulls them into the memory
// pool, or until random eviction bounds their number.
//
// Both maps are guarded by cs_main. The three operations take it themselves
// (it is recursive, so callers that already hold it may call them); readers
// of the maps must hold it.
#pragma once

#include "core/primitives/transaction.h"
#include "core/uint256.h"

#include <cstddef>
#include <map>
#include <set>

// An orphan larger than this (in its network form without the time field)
// is not kept.
constexpr size_t MAX_ORPHAN_TX_SIZE = 5000;
// The count the message handler bounds the pool to after each addition.
constexpr unsigned int MAX_ORPHAN_TRANSACTIONS = 10000;

// Every orphan, by its own id.
extern std::map<uint256, CTransaction> mapOrphanTxByHash;
// For each transaction hash some orphan spends, the ids of those orphans;
// no set is ever left empty.
extern std::map<uint256, std::set<uint256>> mapOrphanTxByPrevHash;

// Stores a copy of tx; false when it is already held or too large.
bool AddOrphanTransaction(const CTransaction& tx);
// Removes the orphan with that id, if held.
void EraseOrphanTransaction(const uint256& hash);
// Evicts random orphans until at most nMaxOrphans remain; returns how many went.
unsigned int LimitOrphanTransactions(unsigned int nMaxOrphans);
