// The peer connection object CPeerNode: its socket, the message being built
// and the queue of finished outgoing messages, the queue of received
// messages, what the peer announced about itself, the relay bookkeeping
// (what it knows, what is queued for it, what will be asked of it) and its
// misbehaviour score. Also the list of live peers (vNodes under cs_vNodes),
// reference counting, the typed push operations that compose messages, the
// scheduling of data requests and the statistics snapshot CPeerNodeStats.
//
// Life of a node: whoever creates it takes one reference before appending it
// to vNodes; every thread that uses a node outside cs_vNodes holds a
// reference; only the socket thread removes a node that is marked for
// disconnect and deletes it once unreferenced and none of its locks is held.
//
// Locks of a node: cs_vSend (the message being built and the send queue; held
// from StartMessage to FinishMessage or CancelMessage), cs_vRecvMsg (the
// receive queue; taken before cs_main on the road of a received message),
// cs_inventory, cs_filter, and cs_hSocket, the innermost, held only around a
// single call on the socket so that a close on one thread cannot hand the
// descriptor's number to another connection while a send or receive is
// under way.
#pragma once

#include "core/limitedmap.h"
#include "core/protocol.h"
#include "core/streams.h"
#include "core/sync.h"
#include "core/uint256.h"
#include "core/util/loglimit.h"
#include "net/framing.h"
#include "net/recentset.h"
#include "net/slotgrant.h"
#include "platform/socket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CBlockIndexNode;
class CTransaction;

// The transaction filter a peer can load (a bloom filter). Relay announces a
// transaction to a filtered peer only when the filter matches it; matching
// may also update the filter.
class CPeerTxFilter {
public:
    virtual ~CPeerTxFilter() = default;
    virtual bool MatchAndUpdate(const CTransaction& tx, const uint256& hash) = 0;
};

// The snapshot of one peer for the peer-information command.
struct CPeerNodeStats {
    uint64_t nServices = 0;
    int64_t nLastSendTime = 0;
    int64_t nLastReceiveTime = 0;
    int64_t nConnectTime = 0;
    std::string strPeerName;
    int nVersion = 0;
    std::string strUserAgent; // sanitized
    bool fInbound = false;
    int nStartingHeight = -1;
    int nMisbehaviourScore = 0;
    uint64_t nBytesSent = 0;
    uint64_t nBytesReceived = 0;
    uint64_t nBlocksRequested = 0;
    bool fSyncNode = false;
};

// Orders peer addresses by address and port only.
struct CServiceOrder {
    bool operator()(const CService& a, const CService& b) const { return a < b; }
};

class CPeerNode {
public:
    uint64_t nPeerServices;
    platform::SocketHandle hPeerSocket; // the invalid handle once closed; changed under cs_hSocket
    CDataStream ssSend;                 // the message being built
    std::atomic<size_t> nSendSize;      // bytes in vSendQueue
    size_t nSendOffset;                 // bytes of the first queued message already written
    std::atomic<uint64_t> nBytesSent;
    std::deque<CDataStream> vSendQueue; // finished messages; buffers are wiped when freed
    CRecursiveMutex cs_vSend;

    std::deque<CInv> vGetDataQueue; // items the peer asked for, not yet answered

    std::deque<CReceivedMessage> vRecvMsg; // the last one possibly incomplete
    CRecursiveMutex cs_vRecvMsg;
    // What vRecvMsg costs in memory (CReceivedMessage::GetMemoryUsage of
    // each message); read by the socket thread without cs_vRecvMsg.
    std::atomic<size_t> nReceiveMemory;
    std::atomic<uint64_t> nBytesReceived;
    int nReceiveVersion;

    std::atomic<int64_t> nLastSendTime;
    std::atomic<int64_t> nLastReceiveTime;
    std::atomic<int64_t> nLastSendEmptyTime;
    int64_t nConnectTime;
    uint64_t nBlocksRequested;

    CPeerAddress addrPeer;
    std::string strPeerName;
    CService addrLocalSeen; // this node's address as the peer saw it
    int nPeerVersion;
    std::string strPeerUserAgentRaw;
    std::string strPeerUserAgent;
    bool fOneShotPeer;
    bool fLightClient;
    bool fIncoming;
    bool fCountedOutbound;
    bool fHandshakeDone;
    std::atomic<bool> fMarkedForDisconnect;
    // The socket thread found cs_vRecvMsg taken when it meant to read; the
    // thread that lets go of the lock wakes it (WakeSocketThread).
    std::atomic<bool> fReceiveLockMissed;
    // The message handler found cs_vRecvMsg or cs_vSend taken and passed the
    // node by; the socket thread, once it lets go of them, wakes it
    // (WakeMessageHandler).
    std::atomic<bool> fHandlerLockMissed;
    bool fRelayTransactions;
    CSlotGrant slotGrant; // outbound slot held by the node; given back when the node goes

    CRecursiveMutex cs_filter;
    std::unique_ptr<CPeerTxFilter> pBloomFilter; // none: every transaction is relayed

    std::atomic<int> nRefCount;
    int nMisbehaviourScore;

    uint256 hashGetBlocksContinue;
    CBlockIndexNode* pindexLastAskedBegin;
    uint256 hashLastAskedEnd;
    int nPeerStartHeight;
    bool fStartSyncPending;

    std::vector<CPeerAddress> vAddressesToSend;
    std::set<CPeerAddress, CServiceOrder> setAddressesKnown;
    bool fAskedForAddresses;
    std::set<uint256> setKnownHashes; // alerts the peer has
    uint256 hashKnownCheckpoint;

    RecentSet<CInv> setKnownInventory;
    std::vector<CInv> vInventoryQueue;
    CRecursiveMutex cs_inventory;

    // Items to ask the peer for, keyed by the earliest request time (microseconds).
    std::multimap<int64_t, CInv> mapRequestSchedule;

    CRecursiveMutex cs_hSocket;

    // Lines this peer causes (its connecting and going, bad messages,
    // misbehaviour) are logged through it, so that a peer cannot fill the
    // disk: per kind of line a burst, then one every few seconds with a count
    // of those left out. The allowance is its address's (PeerLogBook), which
    // a new connection from there goes on with; what was left out is counted
    // when the node goes.
    CLogRateLimiter logLimiter;

    // strName empty: the name is the address text. An outbound node with a
    // valid socket sends "version" at once.
    CPeerNode(platform::SocketHandle hSocketIn, const CPeerAddress& addrIn, const std::string& strNameIn = "",
              bool fIncomingIn = false);
    // Closes a still open socket.
    ~CPeerNode();
    CPeerNode(const CPeerNode&) = delete;
    CPeerNode& operator=(const CPeerNode&) = delete;

    // Change the count under cs_vNodes, or before the node is visible to
    // other threads.
    CPeerNode* AddRef();
    void Release();
    int GetRefCount() const { return nRefCount.load(); }

    // Composing a message: StartMessage takes cs_vSend and keeps it until
    // FinishMessage (which queues the message and tries to write it at once
    // when the queue was empty, and wakes the socket thread for what is left
    // queued) or CancelMessage (which discards it).
    void StartMessage(const char* pszCommand);
    void FinishMessage();
    void CancelMessage();

    // The command followed by each value in the send stream's form; a
    // CDataStream value contributes its bytes as they are. A value whose
    // serialization throws cancels the message, and the exception propagates.
    template <typename... Args> void PushMessage(const char* pszCommand, const Args&... args) {
        StartMessage(pszCommand);
        try {
            (AppendPayload(args), ...);
        } catch (...) {
            CancelMessage();
            throw;
        }
        FinishMessage();
    }

    // Queues a valid address the peer is not known to have for the next "addr".
    void PushAddress(const CPeerAddress& addr);
    void AddInventoryKnown(const CInv& inv);
    // Queues an item for the next "inv" unless the peer is known to have it.
    void PushInventory(const CInv& inv);
    // Plans to ask this peer for the item, two minutes after the last time any
    // peer was asked for it; no two requests get the same time. Nothing is
    // planned while MAX_REQUEST_SCHEDULE requests are waiting. Called with
    // cs_main held.
    void ScheduleRequest(const CInv& inv);

    // Version of the received message streams, queued ones included.
    void SetReceiveVersion(int nVersion);
    // Announced payload sizes plus 24 per message (a message whose header is
    // still arriving counts its 24 bytes only): the size on the wire, not in
    // memory, which nReceiveMemory tells. The caller holds cs_vRecvMsg.
    size_t GetTotalReceiveSize() const;
    // Splits received bytes into messages on vRecvMsg; false when the stream
    // cannot be framed (the caller disconnects): a bad header, or one that
    // announces more than CReceivedMessage::MAX_PAYLOAD_HELD. Messages
    // completed before it stay queued. The caller holds cs_vRecvMsg.
    bool ReceiveBytes(const char* pch, size_t nBytes);
    // Drops the messages before itEnd from vRecvMsg (the handler is done
    // with them). The caller holds cs_vRecvMsg.
    void EraseReceivedMessages(std::deque<CReceivedMessage>::iterator itEnd);

    // Sends "version" and draws a new nLocalHostNonce.
    void SendVersion();
    // Sends "getblocks" from pindexBegin (none: from the genesis block) to
    // hashEnd, unless exactly that was the last request. Called with cs_main held.
    void RequestBlocksFrom(CBlockIndexNode* pindexBegin, const uint256& hashEnd);
    // Marks the node, closes its socket and stops it being the sync peer.
    // Its received messages stay until the node is deleted.
    void CloseAndDisconnect();
    void CopyStats(CPeerNodeStats& stats) const;

    // Adds to the score; at "-banscore" (100) bans the address for "-bantime"
    // seconds and disconnects. True when the peer was banned.
    bool Misbehaving(int nHowMuch);
    // Whether the address (port ignored) is banned now.
    static bool IsBanned(const CNetAddr& ip);

private:
    template <typename T> void AppendPayload(const T& obj) { ssSend << obj; }
    void AppendPayload(const CDataStream& ss) { ssSend.write(ss.data(), ss.size()); }
};

// The allowance of log lines of each peer address, whatever the port and
// across its connections.
CLogLimitBook& PeerLogBook();

// Live connections; nodes are added by the outbound code and the socket
// thread, removed and deleted only by the socket thread.
extern std::vector<CPeerNode*> vNodes;
extern CRecursiveMutex cs_vNodes;

// The nonce of the last "version" this node sent (a connection to ourselves
// echoes it).
extern std::atomic<uint64_t> nLocalHostNonce;
// The peer the chain is downloaded from; cleared when it disconnects.
extern std::atomic<CPeerNode*> pnodeSyncPeer;
// Per item, the time (microseconds) it was last scheduled from any peer;
// guarded by cs_main.
constexpr size_t ALREADY_REQUESTED_CAPACITY = 50000;
extern limitedmap<CInv, int64_t> mapAlreadyRequested;
// Most requests waiting in one peer's mapRequestSchedule. A peer announcing
// one item over and over gets a request two minutes later each time, which
// would keep the entries from ever coming due and let one peer grow the
// schedule without end.
constexpr size_t MAX_REQUEST_SCHEDULE = 50000;

// "-maxsendbuffer" (default 1000) and "-maxreceivebuffer" (default 5000) times
// 1000 bytes; negative values count as 0.
size_t SendBufferLimit();
size_t ReceiveBufferLimit();
// The memory the receive queues of all peers together may hold before the
// socket thread stops reading from those holding the most: 64 times
// ReceiveBufferLimit (320 MB by default), and never below one largest
// message (CReceivedMessage::MAX_PAYLOAD_HELD).
size_t ReceiveMemoryBudget();

// Supplies the address this node advertises to a peer (none: no peer
// known). Registered by the local-address service; until then the node
// advertises 0.0.0.0 port 0 without services.
using LocalAddressSourceFn = CPeerAddress (*)(const CNetAddr* paddrPeer);
void SetLocalAddressSource(LocalAddressSourceFn fn);
