#include "net/peer.h"

#include "chain/base/chainlock.h"
#include "chain/storage/blockindex.h"
#include "core/random.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/text.h"
#include "core/util/time.h"
#include "core/util/version.h"
#include "net/bloom.h"
#include "net/netbase.h"
#include "net/sockethandler.h"

#include <boost/thread/lock_types.hpp>

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cstring>
#include <netinet/in.h>

std::vector<CPeerNode*> vNodes;
CRecursiveMutex cs_vNodes;

std::atomic<uint64_t> nLocalHostNonce{0};
std::atomic<CPeerNode*> pnodeSyncPeer{nullptr};
limitedmap<CInv, int64_t> mapAlreadyRequested(ALREADY_REQUESTED_CAPACITY);

namespace {

// The last request time handed out by ScheduleRequest; guarded by cs_main.
int64_t nLastRequestTime = 0;

// The own address when nothing better is known: 0.0.0.0 port 0, no services.
CPeerAddress NoLocalAddress(const CNetAddr*) {
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    return CPeerAddress(CService(any, 0), 0);
}

std::atomic<LocalAddressSourceFn> pfnLocalAddressSource{&NoLocalAddress};

size_t BufferLimitOption(const char* pszName, int64_t nDefault) {
    const int64_t nValue = GetOptionInt64(pszName, nDefault);
    if (nValue <= 0) return 0;
    // Keep the product within size_t; no real buffer comes near this.
    const int64_t nMax = static_cast<int64_t>(SIZE_MAX / 2000);
    return static_cast<size_t>(std::min(nValue, nMax)) * 1000;
}

void WriteLE32(char* p, uint32_t n) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                    static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    std::memcpy(p, bytes, sizeof(bytes));
}

// The log text of an item from a peer, whose type may be one we do not know.
std::string InventoryText(const CInv& inv) {
    if (inv.HasKnownType()) return inv.ToString();
    return FormatString("type%d %s", inv.type, inv.hash.ToHex().c_str());
}

} // namespace

CLogLimitBook& PeerLogBook() {
    // Never destroyed: nodes still listed at exit are deleted by a handler
    // that runs after the destructors of statics made later than it was set.
    static CLogLimitBook* const pBook = new CLogLimitBook("peer");
    return *pBook;
}

size_t SendBufferLimit() {
    return BufferLimitOption("-maxsendbuffer", 1000);
}
size_t ReceiveBufferLimit() {
    return BufferLimitOption("-maxreceivebuffer", 5000);
}
size_t ReceiveMemoryBudget() {
    constexpr size_t nScale = 64;
    const size_t nLimit = std::min(ReceiveBufferLimit(), SIZE_MAX / nScale);
    return std::max(nLimit * nScale, CReceivedMessage::MAX_PAYLOAD_HELD);
}

void SetLocalAddressSource(LocalAddressSourceFn fn) {
    pfnLocalAddressSource = fn ? fn : &NoLocalAddress;
}

CPeerNode::CPeerNode(platform::SocketHandle hSocketIn, const CPeerAddress& addrIn,
                     const std::string& strNameIn, bool fIncomingIn)
    : nPeerServices(0), hPeerSocket(hSocketIn), ssSend(SERIALIZE_NETWORK, HANDSHAKE_STREAM_VERSION),
      nSendSize(0), nSendOffset(0), nBytesSent(0), nReceiveMemory(0), nBytesReceived(0),
      nReceiveVersion(HANDSHAKE_STREAM_VERSION), nLastSendTime(0), nLastReceiveTime(0),
      nLastSendEmptyTime(GetTimeSeconds()), nConnectTime(GetTimeSeconds()), nBlocksRequested(0),
      addrPeer(addrIn), strPeerName(strNameIn.empty() ? addrIn.ToString() : strNameIn), nPeerVersion(0),
      fOneShotPeer(false), fLightClient(false), fIncoming(fIncomingIn), fCountedOutbound(false),
      fHandshakeDone(false), fMarkedForDisconnect(false), fReceiveLockMissed(false),
      fHandlerLockMissed(false), fRelayTransactions(false), nRefCount(0), nMisbehaviourScore(0),
      pindexLastAskedBegin(nullptr), nPeerStartHeight(-1), fStartSyncPending(false),
      fAskedForAddresses(false), setKnownInventory(std::max<size_t>(SendBufferLimit() / 1000, 1)),
      logLimiter(PeerLogBook(), addrIn.ToHostString()) {
    // Every peer starts with the full filter, which matches everything.
    pBloomFilter = std::make_unique<CPeerBloomFilter>();
    if (platform::IsValidSocket(hPeerSocket) && !fIncoming) SendVersion();
}

CPeerNode::~CPeerNode() {
    LOCK(cs_hSocket);
    if (platform::IsValidSocket(hPeerSocket)) CloseSocketHandle(hPeerSocket);
}

CPeerNode* CPeerNode::AddRef() {
    ++nRefCount;
    return this;
}

void CPeerNode::Release() {
    --nRefCount;
    assert(nRefCount >= 0);
}

void CPeerNode::StartMessage(const char* pszCommand) {
    cs_vSend.lock();
    assert(ssSend.size() == 0);
    ssSend << CMessageHeader(pszCommand, 0);
    if (logDebug) DebugLogPrintf("sending: %s ", pszCommand);
}

void CPeerNode::CancelMessage() {
    ssSend.clear();
    cs_vSend.unlock();
    if (logDebug) DebugLogPrintf("(aborted)\n");
}

void CPeerNode::FinishMessage() {
    if (mapOptionValues.count("-dropmessagestest")) {
        const uint64_t nOneIn = static_cast<uint64_t>(GetOptionInt64("-dropmessagestest", 0));
        if (GetRandomBelow(nOneIn) == 0) {
            DebugLogPrintf("dropmessages DROPPING SEND MESSAGE\n");
            CancelMessage();
            return;
        }
    }

    // From here on the lock goes with this scope, whatever happens.
    boost::unique_lock<CRecursiveMutex> lockSend(cs_vSend, boost::adopt_lock);

    uint32_t nChecksum = 0;
    // The assertion keeps the text the node has always reported.
    // clang-format off
    assert(ssSend.size () >= CMessageHeader::CHECKSUM_OFFSET + sizeof(nChecksum));
    // clang-format on
    const uint32_t nSize = static_cast<uint32_t>(ssSend.size() - CMessageHeader::HEADER_SIZE);
    WriteLE32(ssSend.data() + CMessageHeader::MESSAGE_SIZE_OFFSET, nSize);
    nChecksum = GetMessageChecksum(ssSend.data() + CMessageHeader::HEADER_SIZE, nSize);
    WriteLE32(ssSend.data() + CMessageHeader::CHECKSUM_OFFSET, nChecksum);

    if (logDebug) DebugLogPrintf("(%d bytes)\n", static_cast<int>(nSize));

    const int nType = ssSend.GetType();
    const int nVersion = ssSend.GetVersion();
    vSendQueue.push_back(std::move(ssSend));
    ssSend = CDataStream(nType, nVersion);
    nSendSize += vSendQueue.back().size();

    // Write at once rather than wait for the socket thread's next pass; what
    // the socket does not take now, the socket thread writes without waiting
    // out its poll.
    if (vSendQueue.size() == 1) SendQueuedData(this);
    if (!vSendQueue.empty()) WakeSocketThread();
}

void CPeerNode::PushAddress(const CPeerAddress& addr) {
    if (addr.IsValid() && !setAddressesKnown.count(addr)) vAddressesToSend.push_back(addr);
}

void CPeerNode::AddInventoryKnown(const CInv& inv) {
    LOCK(cs_inventory);
    setKnownInventory.Insert(inv);
}

void CPeerNode::PushInventory(const CInv& inv) {
    LOCK(cs_inventory);
    if (!setKnownInventory.count(inv)) vInventoryQueue.push_back(inv);
}

void CPeerNode::ScheduleRequest(const CInv& inv) {
    // Checked first, so that a flood neither grows the schedule nor pushes
    // the item's next request (from any peer) further out.
    if (mapRequestSchedule.size() >= MAX_REQUEST_SCHEDULE) return;
    const limitedmap<CInv, int64_t>::const_iterator it = mapAlreadyRequested.find(inv);
    const int64_t nPreviousTime = it != mapAlreadyRequested.end() ? it->second : 0;
    if (logDebugNet)
        DebugLogPrintf("askfor %s   %" PRId64 " (%s)\n", InventoryText(inv).c_str(), nPreviousTime,
                       FormatDateTime("%H:%M:%S", nPreviousTime / 1000000).c_str());

    // One microsecond apart at least, so that no two requests share a time.
    int64_t nNow = (GetTimeSeconds() - 1) * 1000000;
    nLastRequestTime++;
    nNow = std::max(nNow, nLastRequestTime);
    nLastRequestTime = nNow;

    const int64_t nRequestTime = std::max(nPreviousTime + 120000000, nNow);
    if (it != mapAlreadyRequested.end())
        mapAlreadyRequested.update(it, nRequestTime);
    else
        mapAlreadyRequested.insert(inv, nRequestTime);
    mapRequestSchedule.insert(std::make_pair(nRequestTime, inv));
}

void CPeerNode::SetReceiveVersion(int nVersion) {
    LOCK(cs_vRecvMsg);
    nReceiveVersion = nVersion;
    for (CReceivedMessage& msg : vRecvMsg)
        msg.SetVersion(nVersion);
}

size_t CPeerNode::GetTotalReceiveSize() const {
    size_t nTotal = 0;
    for (const CReceivedMessage& msg : vRecvMsg)
        nTotal += (msg.fInPayload ? msg.header.nMessageSize : 0) + CMessageHeader::HEADER_SIZE;
    return nTotal;
}

void CPeerNode::SendVersion() {
    const int64_t nTime = fIncoming ? GetNetworkAdjustedTime() : GetTimeSeconds();

    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    const CPeerAddress addrYou = addrPeer.IsRoutable() && !IsProxyAddress(addrPeer)
                                     ? addrPeer
                                     : CPeerAddress(CService(any, 0), SERVICE_FULL_NODE);
    const CPeerAddress addrMe = pfnLocalAddressSource.load()(&addrPeer);

    uint64_t nNonce = 0;
    GetRandomBytes(reinterpret_cast<unsigned char*>(&nNonce), sizeof(nNonce));
    nLocalHostNonce = nNonce;

    int32_t nHeight = 0;
    {
        LOCK(cs_main);
        nHeight = nBestHeight;
    }

    logLimiter.Printf("send version message: version %d, blocks=%d, us=%s, them=%s, peer=%s\n",
                      PEER_PROTOCOL_VERSION, nHeight, addrMe.ToString().c_str(), addrYou.ToString().c_str(),
                      addrPeer.ToString().c_str());
    PushMessage("version", static_cast<int32_t>(PEER_PROTOCOL_VERSION), nOwnServices, nTime, addrYou, addrMe,
                nNonce, FormatUserAgent(strClientName, CLIENT_VERSION, std::vector<std::string>()), nHeight);
}

void CPeerNode::RequestBlocksFrom(CBlockIndexNode* pindexBegin, const uint256& hashEnd) {
    if (pindexBegin == pindexLastAskedBegin && hashEnd == hashLastAskedEnd) return;
    pindexLastAskedBegin = pindexBegin;
    hashLastAskedEnd = hashEnd;
    PushMessage("getblocks", CChainLocator(pindexBegin), hashEnd);
}

void CPeerNode::CloseAndDisconnect() {
    fMarkedForDisconnect = true;
    {
        LOCK(cs_hSocket);
        if (platform::IsValidSocket(hPeerSocket)) {
            logLimiter.Printf("disconnecting node %s\n", strPeerName.c_str());
            CloseSocketHandle(hPeerSocket);
        }
    }
    // The received messages are left for the deletion of the node to free.
    // Clearing them here whenever a try on cs_vRecvMsg succeeds is not safe:
    // the lock is recursive, so the try also succeeds on the thread that
    // already holds it, and that thread is the message handler, in the middle
    // of a message taken from this very queue (a handler that bans its peer
    // would go on with a freed payload). Nothing reads the queue of a node
    // marked for disconnect, and the socket thread deletes the node, with the
    // queue, once nobody holds a reference or a lock on it.
    CPeerNode* pThis = this;
    pnodeSyncPeer.compare_exchange_strong(pThis, nullptr);
}

void CPeerNode::CopyStats(CPeerNodeStats& stats) const {
    stats.nServices = nPeerServices;
    stats.nLastSendTime = nLastSendTime;
    stats.nLastReceiveTime = nLastReceiveTime;
    stats.nConnectTime = nConnectTime;
    stats.strPeerName = strPeerName;
    stats.nVersion = nPeerVersion;
    stats.strUserAgent = strPeerUserAgent;
    stats.fInbound = fIncoming;
    stats.nStartingHeight = nPeerStartHeight;
    stats.nMisbehaviourScore = nMisbehaviourScore;
    stats.nBytesSent = nBytesSent;
    stats.nBytesReceived = nBytesReceived;
    stats.nBlocksRequested = nBlocksRequested;
    stats.fSyncNode = pnodeSyncPeer.load() == this;
}
