#include "net/outbound.h"

#include "core/util/logging.h"
#include "core/util/time.h"
#include "net/addrman.h"
#include "net/listenport.h"
#include "net/localaddr.h"
#include "net/netbase.h"
#include "net/peer.h"
#include "net/sockethandler.h"

#include <boost/thread/thread.hpp>

#include <algorithm>

std::unique_ptr<CSlotSemaphore> semOutboundSlots;

CRecursiveMutex cs_oneShotHosts;
std::deque<std::string> dequeOneShotHosts;

CRecursiveMutex cs_vAddedNodes;
std::vector<std::string> vAddedNodes;

CRecursiveMutex cs_setservAddNodeAddresses;
std::set<CNetAddr> setservAddNodeAddresses;

bool IsAddedNodeAddress(const CNetAddr& addr) {
    LOCK(cs_setservAddNodeAddresses);
    return setservAddNodeAddresses.count(addr) > 0;
}

CPeerNode* FindNodeByAddress(const CNetAddr& addr) {
    LOCK(cs_vNodes);
    for (CPeerNode* pnode : vNodes)
        if (static_cast<const CNetAddr&>(pnode->addrPeer) == addr) return pnode;
    return nullptr;
}

CPeerNode* FindNodeByService(const CService& addr) {
    LOCK(cs_vNodes);
    for (CPeerNode* pnode : vNodes)
        if (static_cast<const CService&>(pnode->addrPeer) == addr) return pnode;
    return nullptr;
}

CPeerNode* FindNodeByName(const std::string& strName) {
    LOCK(cs_vNodes);
    for (CPeerNode* pnode : vNodes)
        if (pnode->strPeerName == strName) return pnode;
    return nullptr;
}

namespace {

// Connects to pszDest or addr and builds the node, which sends "version";
// none when the connection fails. The node is not listed yet.
std::unique_ptr<CPeerNode> OpenPeerSocket(const CPeerAddress& addrConnect, const char* pszDest) {
    if (logDebug)
        DebugLogPrintf(
            "trying connection %s lastseen=%.1fhrs\n", pszDest ? pszDest : addrConnect.ToString().c_str(),
            pszDest ? 0.0 : static_cast<double>(GetNetworkAdjustedTime() - addrConnect.nSeenTime) / 3600.0);

    CPeerAddress addr = addrConnect;
    SocketHandle hSocket = INVALID_SOCKET_HANDLE;
    const bool fConnected =
        pszDest ? ConnectByName(addr, hSocket, pszDest, GetDefaultPeerPort(), nConnectTimeoutMs)
                : ConnectService(addr, hSocket, nConnectTimeoutMs);
    if (!fConnected) return nullptr;

    addrman.Attempt(addr, GetNetworkAdjustedTime());
    DebugLogPrintf("connected %s\n", pszDest ? pszDest : addr.ToString().c_str());

    if (!platform::SetSocketNonBlocking(hSocket, true))
        DebugLogPrintf("ConnectSocket() : ioctlsocket non-blocking setting failed, error %d\n",
                       platform::GetLastSocketError());

    std::unique_ptr<CPeerNode> pnode =
        std::make_unique<CPeerNode>(hSocket, addr, pszDest ? pszDest : "", false);
    pnode->nConnectTime = GetTimeSeconds();
    return pnode;
}

// Lists the node with one reference and gives it up to vNodes: from here on
// the socket thread may remove and delete it at any time.
CPeerNode* ListNode(std::unique_ptr<CPeerNode> pnode) {
    pnode->AddRef();
    CPeerNode* const pnodeListed = pnode.get();
    {
        LOCK(cs_vNodes);
        vNodes.push_back(pnode.release());
    }
    // Its answer to our "version" is read without waiting out a poll.
    WakeSocketThread();
    return pnodeListed;
}

} // namespace

CPeerNode* ConnectToPeer(const CPeerAddress& addrConnect, const char* pszDest) {
    if (!pszDest) {
        if (IsOwnAddress(addrConnect)) return nullptr;
        LOCK(cs_vNodes);
        if (CPeerNode* pnode = FindNodeByService(addrConnect)) return pnode->AddRef();
    }
    std::unique_ptr<CPeerNode> pnode = OpenPeerSocket(addrConnect, pszDest);
    return pnode ? ListNode(std::move(pnode)) : nullptr;
}

bool OpenNetworkConnection(const CPeerAddress& addrConnect, CSlotGrant* pGrant, const char* pszDest,
                           bool fOneShot) {
    boost::this_thread::interruption_point();
    if (pszDest) {
        if (FindNodeByName(pszDest)) return false;
    } else if (IsOwnAddress(addrConnect) || FindNodeByAddress(addrConnect) ||
               CPeerNode::IsBanned(addrConnect) || FindNodeByName(addrConnect.ToHostPortString())) {
        return false;
    }

    std::unique_ptr<CPeerNode> pnode = OpenPeerSocket(addrConnect, pszDest);
    if (!pnode) {
        boost::this_thread::interruption_point();
        return false;
    }
    // Everything the socket and message threads read of an outbound node is
    // settled before they can see it; the reference taken for the list is
    // the one the socket thread drops when it removes a counted node.
    if (pGrant) pnode->slotGrant = std::move(*pGrant);
    pnode->fCountedOutbound = true;
    pnode->fOneShotPeer = fOneShot;
    ListNode(std::move(pnode));
    boost::this_thread::interruption_point();
    return true;
}

void AddOneShotConnection(const std::string& strHost) {
    LOCK(cs_oneShotHosts);
    dequeOneShotHosts.push_back(strHost);
}

void ProcessOneShotConnection() {
    std::string strHost;
    {
        LOCK(cs_oneShotHosts);
        if (dequeOneShotHosts.empty()) return;
        strHost = dequeOneShotHosts.front();
        dequeOneShotHosts.pop_front();
    }
    if (!semOutboundSlots) return;
    CSlotGrant grant(*semOutboundSlots, true);
    if (!grant) return; // no free slot: the host is dropped
    if (!OpenNetworkConnection(CPeerAddress(), &grant, strHost.c_str(), true)) AddOneShotConnection(strHost);
}

void MarkAddressConnected(const CService& addr) {
    addrman.Connected(addr, GetNetworkAdjustedTime());
}
