// The message-handler thread "msghand".
#include "net/netstart.h"

#include "chain/base/chainlock.h"
#include "chain/storage/blockindex.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/util/thread.h"
#include "core/util/wakeup.h"
#include "net/msgprocess.h"
#include "net/orphanrelease.h"
#include "net/peer.h"
#include "net/sockethandler.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <limits>

namespace {

constexpr int64_t IDLE_SLEEP_MS = 100;
// A sync peer may lag this many blocks behind our best.
constexpr int SYNC_PEER_MAX_LAG = 143;

// Whether the peer has more for us to do right away. The caller holds its
// cs_vRecvMsg.
CWakeupEvent& MessageHandlerWakeup() {
    static CWakeupEvent wakeup;
    return wakeup;
}

bool HasMoreWork(const CPeerNode* pnode) {
    if (pnode->nSendSize >= SendBufferLimit()) return false;
    return !pnode->vGetDataQueue.empty() ||
           (!pnode->vRecvMsg.empty() && pnode->vRecvMsg.front().IsComplete());
}

} // namespace

CPeerNode* ChooseSyncPeer(const std::vector<CPeerNode*>& vNodesCopy) {
    int nBest;
    {
        LOCK(cs_main);
        nBest = nBestHeight;
    }
    CPeerNode* pnodeBest = nullptr;
    int64_t nBestScore = std::numeric_limits<int64_t>::min();
    for (CPeerNode* pnode : vNodesCopy) {
        if (pnode->fLightClient || pnode->fOneShotPeer || pnode->fMarkedForDisconnect ||
            !pnode->fHandshakeDone)
            continue;
        if (pnode->nPeerStartHeight < nBest - SYNC_PEER_MAX_LAG) continue;
        // Peers of these versions stall block download.
        if (pnode->nPeerVersion >= 32000 && pnode->nPeerVersion < 32400) continue;
        const int64_t nScore = -pnode->nLastReceiveTime;
        if (!pnodeBest || nScore > nBestScore) {
            pnodeBest = pnode;
            nBestScore = nScore;
        }
    }
    if (pnodeBest) {
        pnodeBest->fStartSyncPending = true;
        pnodeSyncPeer = pnodeBest;
    }
    return pnodeBest;
}

namespace {

// One pass over every peer; true when some peer has more work waiting.
bool MessageHandlerPass() {
    {
        std::vector<CPeerNode*> vNodesCopy;
        bool fHaveSyncPeer;
        {
            LOCK(cs_vNodes);
            vNodesCopy = vNodes;
            for (CPeerNode* pnode : vNodesCopy)
                pnode->AddRef();
            fHaveSyncPeer =
                std::find(vNodesCopy.begin(), vNodesCopy.end(), pnodeSyncPeer.load()) != vNodesCopy.end();
        }
        // The references go back even when the thread is interrupted.
        struct ReleaseNodes {
            const std::vector<CPeerNode*>& vNodesHeld;
            ~ReleaseNodes() {
                LOCK(cs_vNodes);
                for (CPeerNode* pnode : vNodesHeld)
                    pnode->Release();
            }
        } releaseNodes{vNodesCopy};

        if (!fHaveSyncPeer && !fImporting && !fReindexing) ChooseSyncPeer(vNodesCopy);

        CPeerNode* pnodeTrickle =
            vNodesCopy.empty() ? nullptr : vNodesCopy[GetRandomBelow(vNodesCopy.size())];

        bool fMoreWork = false;
        for (CPeerNode* pnode : vNodesCopy) {
            if (pnode->fMarkedForDisconnect) continue;
            bool fReceiveRoomMade = false;
            // Raised before the tries: a socket thread that held a lock and
            // lets go of it sees it and wakes this thread.
            pnode->fHandlerLockMissed = true;
            bool fLocksTaken = true;
            {
                TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                fLocksTaken = lockRecv.owns();
                if (lockRecv) {
                    const size_t nMemoryBefore = pnode->nReceiveMemory;
                    if (!ProcessMessages(pnode)) pnode->CloseAndDisconnect();
                    if (HasMoreWork(pnode)) fMoreWork = true;
                    // The socket thread holds back a peer whose queue fills
                    // the receive buffer.
                    fReceiveRoomMade =
                        nMemoryBefore > ReceiveBufferLimit() && pnode->nReceiveMemory <= ReceiveBufferLimit();
                }
            }
            // Once the lock is free: the socket thread may have found it
            // taken, and then waits for this.
            if (pnode->fReceiveLockMissed.exchange(false) || fReceiveRoomMade) WakeSocketThread();
            boost::this_thread::interruption_point();
            {
                TRY_LOCK(pnode->cs_vSend, lockSend);
                if (lockSend) SendPeerMessages(pnode, pnode == pnodeTrickle);
                fLocksTaken = fLocksTaken && lockSend.owns();
            }
            if (fLocksTaken) pnode->fHandlerLockMissed = false;
            boost::this_thread::interruption_point();
        }
        // Orphans a parent released go on here, after every peer had its turn.
        if (ProcessOrphanReleaseBatch()) fMoreWork = true;
        return fMoreWork;
    }
}

} // namespace

void WakeMessageHandler() {
    MessageHandlerWakeup().Signal();
}

void MessageHandlerThread() {
    SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
    for (;;)
        if (!MessageHandlerPass()) MessageHandlerWakeup().WaitFor(IDLE_SLEEP_MS);
}
