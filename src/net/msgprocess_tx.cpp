// Transactions from peers: "tx" (memory pool admission, relay, orphans and
// the orphans a new parent releases) and "mempool" (the pool's inventory).
#include "net/msgprocess_handlers.h"

#include "chain/mempool.h"
#include "chain/txcheck.h"
#include "core/primitives/transaction.h"
#include "core/util/logging.h"
#include "net/blockdownload.h"
#include "net/orphantx.h"
#include "net/peer.h"
#include "net/relay.h"

#include <map>
#include <set>
#include <vector>

namespace {

// Items in one "mempool" answer.
constexpr size_t MAX_MEMPOOL_ANSWER_ITEMS = 50000;

// Admits the orphans that waited for hashParent and, in turn, those that
// waited for them; erases from the orphan maps what got in or is invalid.
void AcceptWaitingOrphans(const uint256& hashParent) {
    std::vector<uint256> vWorkQueue(1, hashParent);
    std::vector<uint256> vEraseQueue(1, hashParent);

    // The queue grows while it is walked.
    for (size_t i = 0; i < vWorkQueue.size(); i++) {
        const std::map<uint256, std::set<uint256>>::const_iterator itByPrev =
            mapOrphanTxByPrevHash.find(vWorkQueue[i]);
        if (itByPrev == mapOrphanTxByPrevHash.end()) continue;
        const std::set<uint256> setOrphans = itByPrev->second;
        for (const uint256& hashOrphan : setOrphans) {
            const std::map<uint256, CTransaction>::const_iterator itOrphan =
                mapOrphanTxByHash.find(hashOrphan);
            if (itOrphan == mapOrphanTxByHash.end()) continue;
            const CTransaction orphanTx = itOrphan->second;

            // An orphan's faults are not its relaying peer's.
            CValidationResult stateDummy;
            bool fMissingInputs = false;
            if (AcceptToMemoryPool(orphanTx, stateDummy, true, true, &fMissingInputs)) {
                DebugLogPrintf("   accepted orphan tx %s\n", hashOrphan.ToHex().c_str());
                RelayTx(orphanTx, hashOrphan);
                mapAlreadyRequested.erase(CInv(INV_TX, hashOrphan));
                vWorkQueue.push_back(hashOrphan);
                vEraseQueue.push_back(hashOrphan);
            } else if (!fMissingInputs) {
                vEraseQueue.push_back(hashOrphan);
                DebugLogPrintf("   removed orphan tx %s\n", hashOrphan.ToHex().c_str());
            }
        }
    }

    for (const uint256& hash : vEraseQueue)
        EraseOrphanTransaction(hash);
}

} // namespace

HandlerResult HandleTx(CPeerNode* pfrom, CDataStream& vRecv) {
    CTransaction tx;
    vRecv >> tx;
    const uint256 hashTx = tx.GetHash();
    const CInv inv(INV_TX, hashTx);
    pfrom->AddInventoryKnown(inv);

    CValidationResult state;
    bool fMissingInputs = false;
    if (AcceptToMemoryPool(tx, state, true, true, &fMissingInputs)) {
        RelayTx(tx, hashTx);
        mapAlreadyRequested.erase(inv);
        DebugLogPrintf("AcceptToMemoryPool: %s %s : accepted %s (poolsz %u)\n",
                       pfrom->addrPeer.ToString().c_str(), pfrom->strPeerUserAgent.c_str(),
                       hashTx.ToHex().c_str(), static_cast<unsigned int>(mempool.size()));
        AcceptWaitingOrphans(hashTx);
    } else if (fMissingInputs) {
        AddOrphanTransaction(tx);
        // The orphan maps are bounded, so a peer cannot fill the memory.
        const unsigned int nEvicted = LimitOrphanTransactions(MAX_ORPHAN_TRANSACTIONS);
        if (nEvicted > 0) DebugLogPrintf("mapOrphan overflow, removed %u tx\n", nEvicted);
    }

    int nDoS = 0;
    if (state.IsInvalid(nDoS)) {
        DebugLogPrintf("%s from %s %s was not accepted into the memory pool\n", hashTx.ToHex().c_str(),
                       pfrom->addrPeer.ToString().c_str(), pfrom->strPeerUserAgent.c_str());
        if (nDoS > 0) pfrom->Misbehaving(nDoS);
    }
    return HandlerResult::CONTINUE;
}

HandlerResult HandleMempool(CPeerNode* pfrom) {
    std::vector<CInv> vInv;
    {
        LOCK2(mempool.cs, pfrom->cs_filter);
        std::vector<uint256> vtxid;
        mempool.ListTxHashes(vtxid);
        for (const uint256& hash : vtxid) {
            if (pfrom->pBloomFilter) {
                const std::map<uint256, CTransaction>::const_iterator mi = mempool.mapTransactions.find(hash);
                if (mi == mempool.mapTransactions.end() ||
                    !pfrom->pBloomFilter->MatchAndUpdate(mi->second, hash))
                    continue;
            }
            vInv.push_back(CInv(INV_TX, hash));
            if (vInv.size() == MAX_MEMPOOL_ANSWER_ITEMS) break;
        }
    }
    if (!vInv.empty()) pfrom->PushMessage("inv", vInv);
    return HandlerResult::CONTINUE;
}
