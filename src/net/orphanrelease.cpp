#include "net/orphanrelease.h"

#include "chain/base/chainlock.h"
#include "chain/pool/mempool.h"
#include "chain/rules/txcheck.h"
#include "core/protocol.h"
#include "core/sync.h"
#include "core/util/logging.h"
#include "net/orphantx.h"
#include "net/peer.h"
#include "net/relay.h"

#include <deque>

namespace {

// Guarded by cs_main. Transactions in the pool whose waiting orphans are
// still to be listed, oldest first.
std::deque<uint256> dequeParents;
// Orphans listed from the front parents and not yet tried, in order.
std::deque<uint256> dequeOrphans;

// Tries one orphan; false when it is no longer held (it got in through
// another parent, or was evicted or erased since it was listed).
bool TryOrphan(const uint256& hashOrphan) {
    const std::map<uint256, CTransaction>::const_iterator itOrphan = mapOrphanTxByHash.find(hashOrphan);
    if (itOrphan == mapOrphanTxByHash.end()) return false;
    const CTransaction orphanTx = itOrphan->second;

    // An orphan's faults are not its relaying peer's.
    CValidationResult stateDummy;
    bool fMissingInputs = false;
    if (AcceptToMemoryPool(orphanTx, stateDummy, true, true, &fMissingInputs)) {
        DebugLogPrintf("   accepted orphan tx %s\n", hashOrphan.ToHex().c_str());
        RelayTx(orphanTx, hashOrphan);
        mapAlreadyRequested.erase(CInv(INV_TX, hashOrphan));
        dequeParents.push_back(hashOrphan);
        EraseOrphanTransaction(hashOrphan);
    } else if (!fMissingInputs) {
        DebugLogPrintf("   removed orphan tx %s\n", hashOrphan.ToHex().c_str());
        EraseOrphanTransaction(hashOrphan);
    }
    return true;
}

} // namespace

void QueueOrphanRelease(const uint256& hashParent) {
    LOCK(cs_main);
    EraseOrphanTransaction(hashParent);
    dequeParents.push_back(hashParent);
}

bool ProcessOrphanReleaseBatch() {
    LOCK(cs_main);
    size_t nTried = 0;
    while (nTried < ORPHAN_RELEASE_BATCH) {
        if (dequeOrphans.empty()) {
            if (dequeParents.empty()) break;
            // Listed when the parent's turn comes, so orphans that arrived
            // meanwhile are included.
            const auto itByPrev = mapOrphanTxByPrevHash.find(dequeParents.front());
            if (itByPrev != mapOrphanTxByPrevHash.end())
                dequeOrphans.assign(itByPrev->second.begin(), itByPrev->second.end());
            dequeParents.pop_front();
            continue;
        }
        const uint256 hashOrphan = dequeOrphans.front();
        dequeOrphans.pop_front();
        if (TryOrphan(hashOrphan)) nTried++;
    }
    return !dequeOrphans.empty() || !dequeParents.empty();
}

void ClearOrphanRelease() {
    LOCK(cs_main);
    dequeParents.clear();
    dequeOrphans.clear();
}
