#include "net/orphantx.h"

#include "chain/chainlock.h"
#include "core/random.h"
#include "core/serialize.h"
#include "core/sync.h"
#include "core/util/logging.h"

std::map<uint256, CTransaction> mapOrphanTxByHash;
std::map<uint256, std::set<uint256>> mapOrphanTxByPrevHash;

bool AddOrphanTransaction(const CTransaction& tx) {
    LOCK(cs_main);
    const uint256 hash = tx.GetHash();
    if (mapOrphanTxByHash.count(hash)) return false;

    // Measured at stream version 2, where the time field is left out; the
    // limit keeps a full pool near 50 MB.
    const size_t nSize = tx.SerializedSize(SERIALIZE_NETWORK, 2);
    if (nSize > MAX_ORPHAN_TX_SIZE) {
        DebugLogPrintf("ignoring large orphan tx (size: %zu, hash: %s)\n", nSize, hash.ToHex().c_str());
        return false;
    }

    mapOrphanTxByHash.emplace(hash, tx);
    for (const CTxIn& txin : tx.vin)
        mapOrphanTxByPrevHash[txin.prevout.hash].insert(hash);

    DebugLogPrintf("stored orphan tx %s (mapsz %zu)\n", hash.ToHex().c_str(), mapOrphanTxByHash.size());
    return true;
}

void EraseOrphanTransaction(const uint256& hash) {
    LOCK(cs_main);
    const auto it = mapOrphanTxByHash.find(hash);
    if (it == mapOrphanTxByHash.end()) return;
    for (const CTxIn& txin : it->second.vin) {
        const auto itPrev = mapOrphanTxByPrevHash.find(txin.prevout.hash);
        // Two inputs may spend the same parent: its set is gone after the first.
        if (itPrev == mapOrphanTxByPrevHash.end()) continue;
        itPrev->second.erase(hash);
        if (itPrev->second.empty()) mapOrphanTxByPrevHash.erase(itPrev);
    }
    mapOrphanTxByHash.erase(it);
}

unsigned int LimitOrphanTransactions(unsigned int nMaxOrphans) {
    LOCK(cs_main);
    unsigned int nEvicted = 0;
    while (mapOrphanTxByHash.size() > nMaxOrphans) {
        // A random point in id order: an attacker cannot choose which orphans stay.
        auto it = mapOrphanTxByHash.lower_bound(GetRandomHash());
        if (it == mapOrphanTxByHash.end()) it = mapOrphanTxByHash.begin();
        const uint256 hashEvict = it->first;
        EraseOrphanTransaction(hashEvict);
        ++nEvicted;
    }
    return nEvicted;
}
