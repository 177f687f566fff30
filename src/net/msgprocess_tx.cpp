// Transactions from peers: "tx" (memory pool admission, relay, orphans and
// the first batch of the orphans a new parent releases) and "mempool" (the
// pool's inventory).
#include "net/msgprocess_handlers.h"

#include "chain/pool/mempool.h"
#include "chain/rules/txcheck.h"
#include "core/primitives/transaction.h"
#include "core/util/logging.h"
#include "net/blockdownload.h"
#include "net/orphanrelease.h"
#include "net/orphantx.h"
#include "net/peer.h"
#include "net/relay.h"

#include <map>
#include <vector>

namespace {

// Items in one "mempool" answer.
constexpr size_t MAX_MEMPOOL_ANSWER_ITEMS = 50000;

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
        // The rest of a large release follows between other peers' messages.
        QueueOrphanRelease(hashTx);
        ProcessOrphanReleaseBatch();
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
