/*
 * Keeps the table of addresses at which others can reach this node and picks from it the one to
 * tell each peer. Addresses enter through AddLocal and gain score when learnt again or when passed
 * to MarkLocalSeen. Either path ends in AdvertiseLocalAddresses, which asks GetLocalAddressFor,
 * and through it GetBestLocal, for the address that suits each handshaken peer. The network flags
 * share the table's mutex, which has to be recursive because functions here call one another while
 * holding it.
 */
#include "net/localaddr.h"

#include "chain/base/chainlock.h"
#include "core/util/logging.h"
#include "core/util/time.h"
#include "net/listenport.h"
#include "net/peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cassert>

std::map<CNetAddr, LocalAddrInfo> mapLocalHost;
bool vfNetLimited[NET_MAX] = {};
bool vfNetReachable[NET_MAX] = {};
CRecursiveMutex cs_mapLocalHost;

bool fDiscoverLocal = true;
bool fNoListening = false;

namespace {

void AssertNetKind(int net) {
    assert(net >= 0 && net < NET_MAX);
}

} // namespace

bool AddLocal(const CService& addr, int nScore) {
    if (!addr.IsRoutable()) return false;
    if (!fDiscoverLocal && nScore < LOCAL_MANUAL) return false;
    if (IsNetworkLimited(addr)) return false;

    DebugLogPrintf("AddLocal(%s,%i)\n", addr.ToString().c_str(), nScore);

    {
        // Held for this block only: AdvertiseLocalAddresses below takes cs_main and cs_vNodes
        // first and this mutex last, so calling it from inside would reverse the order and could
        // deadlock.
        LOCK(cs_mapLocalHost);
        // For example, an address stored with score 2 and learnt again with score 3 moves to 4; a
        // later report with score 1 then changes neither score nor port.
        const auto it = mapLocalHost.find(addr);
        if (it == mapLocalHost.end()) {
            LocalAddrInfo& info = mapLocalHost[addr];
            info.nScore = nScore;
            info.nPort = addr.GetPort();
        } else if (nScore >= it->second.nScore) {
            // A second source at least as trusted confirms the address.
            it->second.nScore = nScore + 1;
            it->second.nPort = addr.GetPort();
        }
        SetNetworkReachable(addr.GetNetKind());
    }

    AdvertiseLocalAddresses();
    return true;
}

bool AddLocal(const CNetAddr& addr, int nScore) {
    return AddLocal(CService(addr, static_cast<unsigned short>(GetPeerListenPort())), nScore);
}

bool MarkLocalSeen(const CService& addr) {
    {
        LOCK(cs_mapLocalHost);
        const auto it = mapLocalHost.find(addr);
        if (it == mapLocalHost.end()) return false;
        it->second.nScore++;
    }
    AdvertiseLocalAddresses();
    return true;
}

bool IsOwnAddress(const CService& addr) {
    LOCK(cs_mapLocalHost);
    return mapLocalHost.count(addr) > 0;
}

bool GetBestLocal(CService& addrOut, const CNetAddr* paddrPeer) {
    if (fNoListening) return false;

    bool fFound = false;
    // The starting values do not matter for the first entry, since fFound lets it in whatever its
    // reachability. Of two entries equal in reachability and score, the earlier in map order
    // stays.
    int nBestReachability = 0;
    int nBestScore = 0;
    LOCK(cs_mapLocalHost);
    for (const auto& entry : mapLocalHost) {
        const int nReachability = entry.first.ReachabilityFrom(paddrPeer);
        const int nScore = entry.second.nScore;
        if (!fFound || nReachability > nBestReachability ||
            (nReachability == nBestReachability && nScore > nBestScore)) {
            fFound = true;
            addrOut = CService(entry.first, static_cast<unsigned short>(entry.second.nPort));
            nBestReachability = nReachability;
            nBestScore = nScore;
        }
    }
    return fFound;
}

CPeerAddress GetLocalAddressFor(const CNetAddr* paddrPeer) {
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    CPeerAddress ret(CService(any, 0), 0);
    CService addr;
    if (GetBestLocal(addr, paddrPeer)) {
        ret = CPeerAddress(addr, nOwnServices);
        ret.nSeenTime = static_cast<uint32_t>(GetNetworkAdjustedTime());
    }
    return ret;
}

void AdvertiseLocalAddresses() {
    // The peers' address queues and known sets belong to the message
    // handler, which uses them under cs_main; the UPnP and external-address
    // threads get here without it.
    LOCK2(cs_main, cs_vNodes);
    for (CPeerNode* pnode : vNodes) {
        if (!pnode->fHandshakeDone) continue;
        const CPeerAddress addrLocal = GetLocalAddressFor(&pnode->addrPeer);
        if (addrLocal.IsRoutable() && static_cast<const CService&>(addrLocal) != pnode->addrLocalSeen) {
            pnode->PushAddress(addrLocal);
            pnode->addrLocalSeen = addrLocal;
        }
    }
}

bool IsNetworkLimited(NetKind net) {
    AssertNetKind(net);
    LOCK(cs_mapLocalHost);
    return vfNetLimited[net];
}

bool IsNetworkLimited(const CNetAddr& addr) {
    return IsNetworkLimited(addr.GetNetKind());
}

void SetNetworkLimited(NetKind net, bool fLimited) {
    if (net == NET_NONE) return;
    AssertNetKind(net);
    LOCK(cs_mapLocalHost);
    vfNetLimited[net] = fLimited;
}

void SetNetworkReachable(NetKind net, bool fReachable) {
    AssertNetKind(net);
    LOCK(cs_mapLocalHost);
    vfNetReachable[net] = fReachable;
    // Works one way only: clearing the IPv6 flag later leaves the IPv4 flag as it is.
    if (net == NET_IPV6 && fReachable) vfNetReachable[NET_IPV4] = true;
}

bool IsNetworkReachable(const CNetAddr& addr) {
    const NetKind net = addr.GetNetKind();
    // One lock covers both reads, so the two flags belong to the same moment.
    LOCK(cs_mapLocalHost);
    return vfNetReachable[net] && !vfNetLimited[net];
}
