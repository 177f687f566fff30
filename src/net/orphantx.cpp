#include "net/orphantx.h"

#include "chain/base/chainlock.h"
#include "core/memusage.h"
#include "core/random.h"
#include "core/serialize.h"
#include "core/sync.h"
#include "core/util/logging.h"

#include <algorithm>
#include <utility>
#include <vector>

std::map<uint256, CTransaction> mapOrphanTxByHash;
std::map<uint256, std::set<uint256>> mapOrphanTxByPrevHash;

namespace {

// The sum of OrphanCost over mapOrphanTxByHash; guarded by cs_main.
size_t nOrphanTxBytes = 0;

// What the stored record of an orphan and its index entries take. Each hash
// it spends is counted with an entry of its own in mapOrphanTxByPrevHash,
// as if no other orphan shared it, so that the figure depends on the
// record alone and erasing takes off exactly what adding put on.
size_t OrphanCost(const CTransaction& txStored) {
    using namespace memusage;
    std::vector<uint256> vSpent;
    vSpent.reserve(txStored.vin.size());
    for (const CTxIn& txin : txStored.vin)
        vSpent.push_back(txin.prevout.hash);
    std::sort(vSpent.begin(), vSpent.end());
    const size_t nSpent = std::unique(vSpent.begin(), vSpent.end()) - vSpent.begin();
    return TreeNodeUsage<std::pair<const uint256, CTransaction>>() + TransactionHeapUsage(txStored) +
           nSpent * (TreeNodeUsage<std::pair<const uint256, std::set<uint256>>>() + TreeNodeUsage<uint256>());
}

} // namespace

bool AddOrphanTransaction(const CTransaction& tx) {
    LOCK(cs_main);
    const uint256 hash = tx.GetHash();
    if (mapOrphanTxByHash.count(hash)) return false;

    // Measured at stream version 2, where the time field is left out.
    const size_t nSize = tx.SerializedSize(SERIALIZE_NETWORK, 2);
    if (nSize > MAX_ORPHAN_TX_SIZE) {
        DebugLogPrintf("ignoring large orphan tx (size: %zu, hash: %s)\n", nSize, hash.ToHex().c_str());
        return false;
    }

    const CTransaction& txStored = mapOrphanTxByHash.emplace(hash, tx).first->second;
    nOrphanTxBytes += OrphanCost(txStored);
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
    nOrphanTxBytes -= OrphanCost(it->second);
    mapOrphanTxByHash.erase(it);
}

unsigned int LimitOrphanTransactions(unsigned int nMaxOrphans) {
    LOCK(cs_main);
    unsigned int nEvicted = 0;
    while (mapOrphanTxByHash.size() > nMaxOrphans || nOrphanTxBytes > MAX_ORPHAN_TX_BYTES) {
        // A random point in id order: an attacker cannot choose which orphans stay.
        auto it = mapOrphanTxByHash.lower_bound(GetRandomHash());
        if (it == mapOrphanTxByHash.end()) it = mapOrphanTxByHash.begin();
        const uint256 hashEvict = it->first;
        EraseOrphanTransaction(hashEvict);
        ++nEvicted;
    }
    return nEvicted;
}

size_t OrphanTransactionBytes() {
    LOCK(cs_main);
    return nOrphanTxBytes;
}

void ClearOrphanTransactions() {
    LOCK(cs_main);
    mapOrphanTxByHash.clear();
    mapOrphanTxByPrevHash.clear();
    nOrphanTxBytes = 0;
}
