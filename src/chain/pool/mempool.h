// chain/pool/: the memory pool and its coin view (mempool.h), merkle
// transactions and their way back into the pool (merkletx.h,
// merkletx_pool.h), and the wallet interface with its key reservation and
// registry (walletiface.h, reservekey.cpp, walletregistry.h), through which
// the chain reaches the wallets. It includes the libraries below the chain
// and chain/base/, params/, storage/, rules/ and syncpoint/.

// The memory pool: valid transactions that the best chain does not hold yet,
// from peers, the wallet, the RPC interface and blocks disconnected in a chain
// switch.
//
//  - CTxMemPool, the one instance mempool with its lock "mempool.cs": admits a
//    transaction only after the consensus checks, the relay policy, the fee
//    and free-relay rules and the input checks (accept); indexes every
//    outpoint a pool transaction spends, so that a double spend is refused at
//    once and conflicts with a block are found; removes a transaction with
//    everything that spends its outputs;
//  - CFreeRelayLimiter: the decaying byte count that bounds how much low-fee
//    traffic the pool takes in;
//  - nMempoolUpdateCount: bumped for every transaction added or removed, so
//    that block creation notices a stale template;
//  - AcceptToMemoryPool: accept on mempool, with a runtime error turned into
//    the fatal-error path;
//  - CCoinsViewMemPool: a coin view that also sees the pool.
//
// Every caller that admits or removes holds cs_main, so those are serialized;
// the pool's lock guards the maps and the limiter against readers without
// cs_main (peer "mempool" requests, RPC listings, lookups). cs_main comes
// first when both are held.
#pragma once

#include "chain/pool/merkletx.h"
#include "chain/storage/coinsview.h"
#include "core/primitives/transaction.h"
#include "core/sync.h"
#include "core/uint256.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class CValidationResult;

// Bumped by one for every transaction added to or removed from the pool, and
// by the chain switch for every tip change.
extern std::atomic<int> nMempoolUpdateCount;

// One input of a pool transaction: the transaction (the copy held in
// mapTransactions) and the input's index.
struct CPoolInput {
    const CTransaction* ptx = nullptr;
    uint32_t n = 0;
};

// The volume of recently admitted low-fee transactions, in bytes, decaying by
// 1 - 1/600 per second (about a ten-minute window).
class CFreeRelayLimiter {
public:
    // Decays the volume to nNow; whether it is still below nLimitBytes.
    bool HasRoom(int64_t nNow, int64_t nLimitBytes);
    // Counts an admitted transaction; with "-debug" logs the volume before
    // and after.
    void Add(size_t nSize);

    double dFreeCount = 0;
    int64_t nLastTime = 0;
};

class CTxMemPool : public CTxPoolLookup {
public:
    mutable CRecursiveMutex cs;
    std::map<uint256, CTransaction> mapTransactions;
    // Each outpoint a pool transaction spends, exactly while it is in the
    // pool; so at most one pool transaction spends any outpoint.
    std::map<COutPoint, CPoolInput> mapSpentOutpoints;
    // Guarded by cs.
    CFreeRelayLimiter freeRelayLimiter;

    CTxMemPool() = default;
    CTxMemPool(const CTxMemPool&) = delete;
    CTxMemPool& operator=(const CTxMemPool&) = delete;

    // Admits tx after the checks, in order: consensus (CheckTransaction), no
    // coinbase or coinstake, no version 1 from the switch height on, lock
    // time below 2^31, relay policy (not on the test network), not already
    // in the pool, no outpoint spent by a pool transaction. With
    // fCheckInputs also: known and unspent inputs (parents may be pool
    // transactions), standard inputs, the minimum fee and the free-relay
    // limit (with fLimitFree), no insane fee (with fRejectInsaneFee) and the
    // scripts. A refusal is logged and scored on state as the rule says and
    // leaves the pool as it was: a free transaction counts against the
    // free-relay limit only once admitted. *pfMissingInputs, when given,
    // tells whether a parent was unknown. The wallets hear of every
    // admission.
    bool accept(CValidationResult& state, const CTransaction& tx, bool fCheckInputs, bool fLimitFree,
                bool* pfMissingInputs, bool fRejectInsaneFee = false);

    // Stores tx under hash and indexes its inputs, without any check. The
    // caller holds cs.
    bool AddUnchecked(const uint256& hash, const CTransaction& tx);
    // Removes tx when the pool holds it; with fRecursive first every pool
    // transaction that spends its outputs, children before parents. True.
    bool Remove(const CTransaction& tx, bool fRecursive = false);
    // Removes, with their descendants, the pool transactions that spend an
    // outpoint tx spends and are not tx itself. True.
    bool RemoveConflicts(const CTransaction& tx);
    // Clears the outputs of coins (the record of transaction hash) that pool
    // transactions spend.
    void PruneSpentOutputs(const uint256& hash, CCoins& coins) const;
    // The ids of every pool transaction in id order (vtxid is replaced).
    void ListTxHashes(std::vector<uint256>& vtxid) const;

    size_t size() const;
    // The pool holds a transaction with this id.
    bool ContainsTx(const uint256& hash) const override;
    // A copy of the pool's transaction; false when it has none.
    bool LookupTx(const uint256& hash, CTransaction& tx) const override;

private:
    // Erases the entry of hash and its inputs' index entries; false when the
    // pool has no such entry. The caller holds cs.
    bool RemoveEntry(const uint256& hash);
};

// The node's memory pool; it serves the transaction lookup of chain/pool/merkletx.h.
extern CTxMemPool mempool;

// CCoinsViewMemPool: a coin view that also sees the memory pool, so that a
// transaction spending outputs of unconfirmed pool transactions finds them.
//
// A record the base view holds wins unless it is fully spent; otherwise a
// pool transaction with the identifier is presented as coins at
// MEMPOOL_COINS_HEIGHT. The view reads the pool's transaction map directly:
// the caller holds the pool's lock (or cs_main, under which every admission
// and removal runs) while it is in use.
// It lives only for one operation, with a CCoinsViewCache on top.
class CCoinsViewMemPool : public CCoinsViewBacked {
public:
    CCoinsViewMemPool(CCoinsView& baseIn, const CTxMemPool& poolIn)
        : CCoinsViewBacked(baseIn), pool(poolIn) {}

    // The base first, then the pool when the base has nothing unspent.
    bool LookupCoins(const uint256& txid, CCoins& coins) override;
    // The pool first, then the base.
    bool ContainsCoins(const uint256& txid) override;

private:
    const CTxMemPool& pool;
};

// mempool.accept; a runtime error raised inside becomes a fatal node error
// ("System error: " and its text), leaves state in the error mode and gives
// false.
bool AcceptToMemoryPool(const CTransaction& tx, CValidationResult& state, bool fCheckInputs, bool fLimitFree,
                        bool* pfMissingInputs, bool fRejectInsaneFee = false);
