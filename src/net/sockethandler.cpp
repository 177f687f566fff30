#include "net/sockethandler.h"

#include "core/uisignals.h"
#include "core/util/logging.h"
#include "core/util/thread.h"
#include "core/util/time.h"
#include "net/framing.h"
#include "net/listenport.h"
#include "net/netstart.h"
#include "net/outbound.h"
#include "net/peer.h"
#include "platform/pollwakeup.h"

#include <boost/thread/thread.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <cassert>
#include <vector>

int nMaxPeerConnections = 125;
std::list<std::unique_ptr<CPeerNode>> listDisconnectedNodes;

namespace {

constexpr int SELECT_TIMEOUT_MS = 50;
constexpr size_t RECEIVE_CHUNK = 65536;
constexpr int64_t FIRST_MESSAGE_SECONDS = 60;
constexpr int64_t PASS_PAUSE_MS = 10;

// In the thread's poll set. Made on first use, by whichever thread comes
// first; it lives as long as the process.
platform::CPollWakeup& SocketThreadWakeup() {
    static platform::CPollWakeup wakeup;
    return wakeup;
}

// Moves nodes that are marked, or that nobody uses and that have nothing
// left to send or process, from vNodes to listDisconnectedNodes.
void RemoveFinishedNodes() {
    LOCK(cs_vNodes);
    const std::vector<CPeerNode*> vNodesCopy = vNodes;
    for (CPeerNode* pnode : vNodesCopy) {
        bool fRemove = pnode->fMarkedForDisconnect;
        if (!fRemove && pnode->GetRefCount() <= 0) {
            // Nobody holds a reference; the tries only keep the reads clean.
            TRY_LOCK(pnode->cs_vSend, lockSend);
            TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
            fRemove = lockSend && lockRecv && pnode->vRecvMsg.empty() && pnode->nSendSize == 0 &&
                      pnode->ssSend.empty();
        }
        if (!fRemove) continue;

        vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
        pnode->slotGrant.Release();
        pnode->CloseAndDisconnect();
        if (pnode->fCountedOutbound || pnode->fIncoming) pnode->Release();
        listDisconnectedNodes.emplace_back(pnode);
    }
}

// Deletes removed nodes once unreferenced and with none of their locks held
// by another thread.
void DeleteDisconnectedNodes() {
    for (auto it = listDisconnectedNodes.begin(); it != listDisconnectedNodes.end();) {
        CPeerNode* pnode = it->get();
        assert(pnode->GetRefCount() >= 0);
        bool fDelete = false;
        if (pnode->GetRefCount() == 0) {
            TRY_LOCK(pnode->cs_vSend, lockSend);
            if (lockSend) {
                TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                if (lockRecv) {
                    TRY_LOCK(pnode->cs_inventory, lockInv);
                    fDelete = lockInv.owns();
                }
            }
        }
        if (fDelete) {
            // The message handler may have chosen the node as its sync peer
            // after the removal cleared that (it held a reference then); a
            // node made later at the same address must not inherit the role.
            CPeerNode* pnodeExpected = pnode;
            pnodeSyncPeer.compare_exchange_strong(pnodeExpected, nullptr);
            it = listDisconnectedNodes.erase(it);
        } else {
            ++it;
        }
    }
}

void ReportConnectionCount(size_t& nPrevNodeCount) {
    size_t nCount;
    {
        LOCK(cs_vNodes);
        nCount = vNodes.size();
    }
    if (nCount != nPrevNodeCount) {
        nPrevNodeCount = nCount;
        uiSignalHub.ConnectionCountChanged(static_cast<int>(nCount));
    }
}

// What the pass waits for on a peer's socket, and what came of it.
struct PeerPoll {
    CPeerNode* pnode;
    size_t nEntry; // index into the poll entries; NOT_POLLED for a node without a socket
};
constexpr size_t NOT_POLLED = static_cast<size_t>(-1);

// How the memory of all receive queues stands against the budget in this pass.
struct ReceiveBudgetState {
    bool fOver = false;    // the peers together hold the budget or more
    size_t nFairShare = 0; // the budget divided among the listed peers
};

// Called with cs_vNodes held.
ReceiveBudgetState GetReceiveBudgetState() {
    size_t nTotal = 0;
    for (const CPeerNode* pnode : vNodes)
        nTotal += pnode->nReceiveMemory;
    const size_t nBudget = ReceiveMemoryBudget();
    ReceiveBudgetState state;
    state.fOver = nTotal >= nBudget;
    state.nFairShare = nBudget / std::max<size_t>(1, vNodes.size());
    return state;
}

bool WantsToRead(CPeerNode* pnode, const ReceiveBudgetState& budget) {
    // Over the budget, the peers holding the most are not read until the
    // message handler has freed some of it; the others still are.
    if (budget.fOver && pnode->nReceiveMemory >= budget.nFairShare) return false;
    // Raised before the try: a message handler that lets go of the lock
    // after a failed try sees it and wakes this thread.
    pnode->fReceiveLockMissed = true;
    TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
    if (!lockRecv) return false;
    pnode->fReceiveLockMissed = false;
    // A peer whose processed-later messages already fill the receive buffer
    // waits until the message handler has consumed them. The messages count
    // at what they cost in memory, not at their size on the wire.
    return pnode->vRecvMsg.empty() || !pnode->vRecvMsg.front().IsComplete() ||
           pnode->nReceiveMemory <= ReceiveBufferLimit();
}

// Complete messages on a receive queue: all but an unfinished last one.
size_t CountCompleteMessages(const std::deque<CReceivedMessage>& vRecvMsg) {
    return vRecvMsg.size() - (!vRecvMsg.empty() && !vRecvMsg.back().IsComplete() ? 1 : 0);
}

// True when a connection was taken (and kept or closed).
bool AcceptConnection(platform::SocketHandle hListenSocket) {
    sockaddr_storage sockaddr{};
    socklen_t nLength = sizeof(sockaddr);
    const platform::SocketHandle hSocket = ::accept4(
        hListenSocket, reinterpret_cast<struct sockaddr*>(&sockaddr), &nLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    const int nError = platform::IsValidSocket(hSocket) ? 0 : platform::GetLastSocketError();

    CPeerAddress addr;
    if (platform::IsValidSocket(hSocket) &&
        !addr.SetSockAddr(reinterpret_cast<const struct sockaddr*>(&sockaddr)))
        DebugLogPrintf("Warning: Unknown socket family\n");

    int nInbound = 0;
    {
        LOCK(cs_vNodes);
        for (const CPeerNode* pnode : vNodes)
            if (pnode->fIncoming) nInbound++;
    }

    if (!platform::IsValidSocket(hSocket)) {
        if (nError != platform::SOCKET_ERR_WOULDBLOCK && nError != EAGAIN)
            DebugLogPrintf("socket error accept failed: %d\n", nError);
        return false;
    }
    if (nInbound >= nMaxPeerConnections - MAX_OUTBOUND_CONNECTIONS && !IsAddedNodeAddress(addr)) {
        platform::CloseSocket(hSocket);
        return true;
    }
    if (CPeerNode::IsBanned(addr)) {
        PeerLogBook().Printf(addr.ToHostString(), "connection from %s dropped (banned)\n",
                             addr.ToString().c_str());
        platform::CloseSocket(hSocket);
        return true;
    }
    PeerLogBook().Printf(addr.ToHostString(), "accepted connection %s\n", addr.ToString().c_str());
    std::unique_ptr<CPeerNode> pnode = std::make_unique<CPeerNode>(hSocket, addr, "", true);
    pnode->AddRef();
    LOCK(cs_vNodes);
    vNodes.push_back(pnode.release());
    return true;
}

// True when bytes arrived (or the connection ended); fNewMessage when they
// completed a message.
bool ReceiveFromPeer(CPeerNode* pnode, bool& fNewMessage) {
    TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
    if (!lockRecv) return false;

    char pchBuf[RECEIVE_CHUNK];
    ssize_t nBytes;
    int nError = 0;
    {
        LOCK(pnode->cs_hSocket);
        if (!platform::IsValidSocket(pnode->hPeerSocket)) return false;
        nBytes = platform::ReceiveSocketBytes(pnode->hPeerSocket, pchBuf, sizeof(pchBuf), true);
        if (nBytes < 0) nError = platform::GetLastSocketError();
    }

    if (nBytes > 0) {
        const size_t nCompleteBefore = CountCompleteMessages(pnode->vRecvMsg);
        if (!pnode->ReceiveBytes(pchBuf, static_cast<size_t>(nBytes))) pnode->CloseAndDisconnect();
        pnode->nLastReceiveTime = GetTimeSeconds();
        pnode->nBytesReceived += static_cast<uint64_t>(nBytes);
        fNewMessage = CountCompleteMessages(pnode->vRecvMsg) > nCompleteBefore;
        return true;
    }
    if (nBytes == 0) {
        if (!pnode->fMarkedForDisconnect) pnode->logLimiter.Printf("socket closed\n");
        pnode->CloseAndDisconnect();
        return true;
    }
    if (!platform::IsTransientSocketError(nError)) {
        if (!pnode->fMarkedForDisconnect) pnode->logLimiter.Printf("socket recv error %d\n", nError);
        pnode->CloseAndDisconnect();
        return true;
    }
    return false;
}

// For a peer not read in this pass whose socket reported an error or its
// close: reading would take in what it is held back from, so the socket's
// state is asked instead. True when the peer was disconnected.
bool NoticeGoneWithoutReading(CPeerNode* pnode, bool fHungUp) {
    int nError = 0;
    {
        LOCK(pnode->cs_hSocket);
        if (!platform::IsValidSocket(pnode->hPeerSocket)) return false;
        if (!platform::GetPendingSocketError(pnode->hPeerSocket, nError))
            nError = platform::GetLastSocketError();
    }
    if (nError != 0 && !platform::IsTransientSocketError(nError)) {
        if (!pnode->fMarkedForDisconnect) pnode->logLimiter.Printf("socket recv error %d\n", nError);
    } else if (fHungUp) {
        if (!pnode->fMarkedForDisconnect) pnode->logLimiter.Printf("socket closed\n");
    } else {
        return false; // urgent data only: it waits with the rest
    }
    pnode->CloseAndDisconnect();
    return true;
}

// True when bytes were written.
bool SendToPeer(CPeerNode* pnode) {
    TRY_LOCK(pnode->cs_vSend, lockSend);
    if (!lockSend) return false;
    const uint64_t nSentBefore = pnode->nBytesSent;
    const bool fWasFull = pnode->nSendSize >= SendBufferLimit();
    SendQueuedData(pnode);
    // A peer at its send limit gets no message processed; the handler goes
    // on with it as soon as there is room again.
    if (fWasFull && pnode->nSendSize < SendBufferLimit()) WakeMessageHandler();
    return pnode->nBytesSent != nSentBefore;
}

// The message handler passed the node by because this thread held one of
// its locks: now that they are free, it looks again at once.
void WakeHandlerIfItMissedALock(CPeerNode* pnode) {
    if (pnode->fHandlerLockMissed.exchange(false)) WakeMessageHandler();
}

void CheckInactivity(CPeerNode* pnode) {
    const int64_t nNow = GetTimeSeconds();
    {
        TRY_LOCK(pnode->cs_vSend, lockSend);
        if (lockSend && pnode->vSendQueue.empty()) pnode->nLastSendEmptyTime = nNow;
    }
    if (nNow - pnode->nConnectTime <= FIRST_MESSAGE_SECONDS) return;

    const int64_t nLastReceive = pnode->nLastReceiveTime;
    const int64_t nLastSend = pnode->nLastSendTime;
    if (nLastReceive == 0 || nLastSend == 0) {
        pnode->logLimiter.Printf("socket no message in first 60 seconds, %d %d\n", nLastReceive != 0,
                                 nLastSend != 0);
        pnode->fMarkedForDisconnect = true;
    } else if (nNow - nLastSend > PEER_INACTIVITY_TIMEOUT &&
               nNow - pnode->nLastSendEmptyTime > PEER_INACTIVITY_TIMEOUT) {
        pnode->logLimiter.Printf("socket not sending\n");
        pnode->fMarkedForDisconnect = true;
    } else if (nNow - nLastReceive > PEER_INACTIVITY_TIMEOUT) {
        pnode->logLimiter.Printf("socket inactivity timeout\n");
        pnode->fMarkedForDisconnect = true;
    }
}

} // namespace

void WakeSocketThread() {
    SocketThreadWakeup().Signal();
}

bool SocketHandlerPass(size_t& nPrevNodeCount) {
    RemoveFinishedNodes();
    DeleteDisconnectedNodes();
    ReportConnectionCount(nPrevNodeCount);
    // Counts of lines addresses left out are logged once they have gone quiet.
    PeerLogBook().ForgetQuietSources();

    std::vector<platform::SocketPollEntry> vEntries;
    {
        platform::SocketPollEntry entry;
        entry.hSocket = SocketThreadWakeup().GetHandle();
        entry.fWantRead = true;
        vEntries.push_back(entry);
    }
    const size_t nWakeupEntry = 0;
    for (const platform::SocketHandle hListenSocket : vListenSockets) {
        if (!platform::IsValidSocket(hListenSocket)) continue;
        platform::SocketPollEntry entry;
        entry.hSocket = hListenSocket;
        entry.fWantRead = true;
        vEntries.push_back(entry);
    }
    const size_t nListenEnd = vEntries.size();

    std::vector<PeerPoll> vPeerPolls;
    {
        LOCK(cs_vNodes);
        const ReceiveBudgetState budget = GetReceiveBudgetState();
        for (CPeerNode* pnode : vNodes) {
            platform::SocketPollEntry entry;
            {
                // The handle is only read here; closing it needs cs_hSocket.
                LOCK(pnode->cs_hSocket);
                entry.hSocket = pnode->hPeerSocket;
            }
            if (!platform::IsValidSocket(entry.hSocket)) {
                vPeerPolls.push_back(PeerPoll{pnode, NOT_POLLED});
                continue;
            }
            {
                TRY_LOCK(pnode->cs_vSend, lockSend);
                // Queued output is drained before more is read.
                if (lockSend && !pnode->vSendQueue.empty()) entry.fWantWrite = true;
            }
            if (!entry.fWantWrite) entry.fWantRead = WantsToRead(pnode, budget);
            // A peer held back from reading is still watched for its going.
            entry.fWantHangUp = !entry.fWantRead && !entry.fWantWrite;
            WakeHandlerIfItMissedALock(pnode);
            vPeerPolls.push_back(PeerPoll{pnode, vEntries.size()});
            vEntries.push_back(entry);
        }
    }

    const int nReady = platform::PollSockets(vEntries, SELECT_TIMEOUT_MS);
    boost::this_thread::interruption_point();
    if (nReady < 0) {
        // The wake-up descriptor alone does not make a pass with sockets.
        if (vEntries.size() > nWakeupEntry + 1) {
            DebugLogPrintf("socket select error %d\n", platform::GetLastSocketError());
            // Try every socket once rather than stall traffic.
            for (platform::SocketPollEntry& entry : vEntries)
                entry.fReadable = true;
        }
        SleepMillis(SELECT_TIMEOUT_MS);
    }
    // Signals sent from here on end the next wait. A woken pass goes on to
    // the next without the pause: what it was woken for (a write, a read no
    // longer held back) needs the poll set of that pass.
    bool fProgress = false;
    if (vEntries[nWakeupEntry].fReadable) {
        SocketThreadWakeup().Drain();
        fProgress = true;
    }

    for (size_t i = nWakeupEntry + 1; i < nListenEnd; i++)
        if (vEntries[i].fReadable && AcceptConnection(vEntries[i].hSocket)) fProgress = true;

    // Service the nodes; the references keep them alive without the list
    // lock, and are given back even when the thread is interrupted.
    {
        LOCK(cs_vNodes);
        for (const PeerPoll& poll : vPeerPolls)
            poll.pnode->AddRef();
    }
    struct ReleaseNodes {
        const std::vector<PeerPoll>& vPolls;
        ~ReleaseNodes() {
            LOCK(cs_vNodes);
            for (const PeerPoll& poll : vPolls)
                poll.pnode->Release();
        }
    } releaseNodes{vPeerPolls};

    for (const PeerPoll& poll : vPeerPolls) {
        boost::this_thread::interruption_point();
        CPeerNode* pnode = poll.pnode;
        if (poll.nEntry != NOT_POLLED) {
            const platform::SocketPollEntry& entry = vEntries[poll.nEntry];
            bool fNewMessage = false;
            if (entry.fReadable || (entry.fWantRead && entry.fError)) {
                if (ReceiveFromPeer(pnode, fNewMessage)) fProgress = true;
            } else if ((entry.fError || entry.fHungUp) && NoticeGoneWithoutReading(pnode, entry.fHungUp)) {
                fProgress = true;
            }
            // A message to process: the handler need not wait out its pause.
            // Told once the receive lock is free, so that it finds it so.
            if (fNewMessage) WakeMessageHandler();
            if (entry.fWritable && SendToPeer(pnode)) fProgress = true;
        }
        CheckInactivity(pnode);
        WakeHandlerIfItMissedALock(pnode);
    }
    return fProgress;
}

void SocketHandlerThread() {
    size_t nPrevNodeCount = 0;
    for (;;)
        if (!SocketHandlerPass(nPrevNodeCount)) SleepMillis(PASS_PAUSE_MS);
}
