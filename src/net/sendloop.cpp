// The send step of one peer: keep-alive, block download start, wallet
// resends, own address rebroadcast, queued addresses and inventory (with the
// trickle that hides where transactions come from) and due data requests.
#include "net/msgprocess.h"

#include "chain/base/chainlock.h"
#include "chain/pool/walletregistry.h"
#include "chain/storage/blockindex.h"
#include "chain/syncstate.h"
#include "core/hash.h"
#include "core/protocol.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/uint256.h"
#include "core/util/logging.h"
#include "core/util/time.h"
#include "net/blockdownload.h"
#include "net/localaddr.h"
#include "net/peer.h"

#include <cstdint>
#include <vector>

namespace {

// Entries per "addr", "inv" and "getdata" built here.
constexpr size_t MAX_SEND_ITEMS = 1000;
// Seconds without a send after which a handshaken peer gets a "ping".
constexpr int64_t KEEPALIVE_IDLE_SECONDS = 30 * 60;
// Seconds between rebroadcasts of our own address.
constexpr int64_t OWN_ADDRESS_REBROADCAST_SECONDS = 24 * 60 * 60;

// Both guarded by cs_main.
int64_t nLastOwnAddressRebroadcast = 0;
uint256 hashInventoryTrickleSalt;

void SendKeepAlive(CPeerNode* pto) {
    const int64_t nLastSend = pto->nLastSendTime;
    if (nLastSend == 0 || GetTimeSeconds() - nLastSend <= KEEPALIVE_IDLE_SECONDS) return;
    bool fQueueEmpty = false;
    {
        LOCK(pto->cs_vSend);
        fQueueEmpty = pto->vSendQueue.empty();
    }
    if (!fQueueEmpty) return;
    if (pto->nPeerVersion > PING_NONCE_VERSION)
        pto->PushMessage("ping", static_cast<uint64_t>(0));
    else
        pto->PushMessage("ping");
}

void RebroadcastOwnAddress() {
    const int64_t nNow = GetTimeSeconds();
    if (IsInitialBlockSync() || nNow - nLastOwnAddressRebroadcast <= OWN_ADDRESS_REBROADCAST_SECONDS) return;
    {
        LOCK(cs_vNodes);
        for (CPeerNode* pnode : vNodes) {
            // Periodically clear the known set so that addresses may be announced again.
            if (nLastOwnAddressRebroadcast) pnode->setAddressesKnown.clear();
            if (!fNoListening) {
                const CPeerAddress addr = GetLocalAddressFor(&pnode->addrPeer);
                if (addr.IsRoutable()) pnode->PushAddress(addr);
            }
        }
    }
    nLastOwnAddressRebroadcast = nNow;
}

void SendAddresses(CPeerNode* pto) {
    std::vector<CPeerAddress> vAddr;
    vAddr.reserve(pto->vAddressesToSend.size());
    for (const CPeerAddress& addr : pto->vAddressesToSend) {
        // Only what the peer is not known to have.
        if (!pto->setAddressesKnown.insert(addr).second) continue;
        vAddr.push_back(addr);
        // A receiver refuses more than 1000 addresses in one message.
        if (vAddr.size() >= MAX_SEND_ITEMS) {
            pto->PushMessage("addr", vAddr);
            vAddr.clear();
        }
    }
    pto->vAddressesToSend.clear();
    if (!vAddr.empty()) pto->PushMessage("addr", vAddr);
}

// Whether a transaction item waits for a pass in which the peer is the
// trickle peer: three in four do by their salted hash, and our own always do,
// so that a peer cannot tell which transactions started here.
bool TransactionWaits(const CInv& inv) {
    if (hashInventoryTrickleSalt.IsNull()) hashInventoryTrickleSalt = GetRandomHash();
    const uint256 hashSalted = inv.hash ^ hashInventoryTrickleSalt;
    const uint256 hashRand = DoubleSha256(hashSalted.begin(), hashSalted.end());
    if ((hashRand.begin()[0] & 3) != 0) return true;
    for (CWalletInterface* pwallet : setRegisteredWallets) {
        bool fFromMe = false;
        if (pwallet->FindWalletTx(inv.hash, fFromMe) && fFromMe) return true;
    }
    return false;
}

void SendInventory(CPeerNode* pto, bool fSendTrickle) {
    std::vector<CInv> vInv;
    {
        LOCK(pto->cs_inventory);
        vInv.reserve(pto->vInventoryQueue.size());
        std::vector<CInv> vInvWait;
        for (const CInv& inv : pto->vInventoryQueue) {
            if (pto->setKnownInventory.count(inv)) continue;
            if (inv.type == INV_TX && !fSendTrickle && TransactionWaits(inv)) {
                vInvWait.push_back(inv);
                continue;
            }
            if (pto->setKnownInventory.Insert(inv).second) {
                vInv.push_back(inv);
                if (vInv.size() >= MAX_SEND_ITEMS) {
                    pto->PushMessage("inv", vInv);
                    vInv.clear();
                }
            }
        }
        pto->vInventoryQueue = std::move(vInvWait);
    }
    if (!vInv.empty()) pto->PushMessage("inv", vInv);
}

void SendDueRequests(CPeerNode* pto) {
    const int64_t nNow = GetTimeSeconds() * 1000000;
    std::vector<CInv> vGetData;
    while (!pto->mapRequestSchedule.empty() && pto->mapRequestSchedule.begin()->first <= nNow) {
        const CInv& inv = pto->mapRequestSchedule.begin()->second;
        // It may have arrived from another peer meanwhile.
        if (!AlreadyHaveItem(inv)) {
            if (logDebugNet) DebugLogPrintf("sending getdata: %s\n", inv.ToString().c_str());
            vGetData.push_back(inv);
            if (vGetData.size() >= MAX_SEND_ITEMS) {
                pto->PushMessage("getdata", vGetData);
                vGetData.clear();
            }
        }
        pto->mapRequestSchedule.erase(pto->mapRequestSchedule.begin());
    }
    if (!vGetData.empty()) pto->PushMessage("getdata", vGetData);
}

} // namespace

bool SendPeerMessages(CPeerNode* pto, bool fSendTrickle) {
    // Never stall the handler thread behind block processing.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain) return true;

    // Nothing before the peer has told us its version.
    if (pto->nPeerVersion == 0) return true;

    SendKeepAlive(pto);

    // Start block sync.
    if (pto->fStartSyncPending && !fImporting && !fReindexing) {
        pto->fStartSyncPending = false;
        pto->RequestBlocksFrom(pindexChainTip, uint256());
    }

    // Resend wallet transactions that haven't gotten in a block yet, except
    // during reindex, importing and the initial download.
    if (!fReindexing && !fImporting && !IsInitialBlockSync()) {
        for (CWalletInterface* pwallet : setRegisteredWallets)
            pwallet->ResendWalletTransactions();
    }

    RebroadcastOwnAddress();

    if (fSendTrickle) SendAddresses(pto);
    SendInventory(pto, fSendTrickle);
    SendDueRequests(pto);
    return true;
}
