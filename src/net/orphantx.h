// Orphan transactions: transactions from peers that spend outputs of
// transactions this node does not have yet. They wait here, indexed by the
// hashes they spend, until a parent arrives and pulls them into the memory
// pool, or until random eviction bounds their number and their memory.
//
// What an orphan costs is counted as the heap it really takes: its record
// with every input, output and script, and an entry in the index for each
// hash it spends. The index entries and the per-input records make a
// 5000-byte orphan take several times its size, so a bound on count and
// size alone would not hold the store near the 50 MB it reads as.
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
// The memory the orphans may take together: the count times the size, what
// a full store of the largest orphans reads as.
constexpr size_t MAX_ORPHAN_TX_BYTES = MAX_ORPHAN_TRANSACTIONS * MAX_ORPHAN_TX_SIZE;

// Every orphan, by its own id.
extern std::map<uint256, CTransaction> mapOrphanTxByHash;
// For each transaction hash some orphan spends, the ids of those orphans;
// no set is ever left empty.
extern std::map<uint256, std::set<uint256>> mapOrphanTxByPrevHash;

// Stores a copy of tx; false when it is already held or too large.
bool AddOrphanTransaction(const CTransaction& tx);
// Removes the orphan with that id, if held.
void EraseOrphanTransaction(const uint256& hash);
// Evicts random orphans until at most nMaxOrphans remain and they cost no
// more than MAX_ORPHAN_TX_BYTES; returns how many went.
unsigned int LimitOrphanTransactions(unsigned int nMaxOrphans);
// The heap the held orphans and their index entries take.
size_t OrphanTransactionBytes();
// Removes every orphan.
void ClearOrphanTransactions();
