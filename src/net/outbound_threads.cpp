// The three opener threads of outbound connections.
#include "net/outbound.h"

#include "core/random.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/thread.h"
#include "core/util/time.h"
#include "net/addrman.h"
#include "net/listenport.h"
#include "net/localaddr.h"
#include "net/netbase.h"
#include "net/peer.h"
#include "net/seeds.h"
#include "net/sockethandler.h"

#include <boost/thread/thread.hpp>

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace {

constexpr int64_t OPEN_PAUSE_MS = 500;
constexpr int64_t ADDED_NODE_RETRY_MS = 120000;

// Gives a copy, and an empty list when the option was not given, so callers need only test for
// empty.
std::vector<std::string> OptionValues(const std::string& strName) {
    const auto it = mapOptionMultiValues.find(strName);
    return it != mapOptionMultiValues.end() ? it->second : std::vector<std::string>();
}

CNetAddr LoopbackSource() {
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    return CNetAddr(loopback);
}

// The fixed seed, seen between one and two weeks ago; false when the network
// has none.
bool FixedSeedAddress(CPeerAddress& addrOut) {
    const NetworkSeeds& seeds = GetNetworkSeeds();
    if (!seeds.HasFixedSeed()) return false;
    const std::array<unsigned char, 4>& seed = seeds.fixedSeed;
    in_addr ip{};
    // The four seed bytes are copied in their stored order, which must already be network order;
    // no htonl is applied.
    std::memcpy(&ip.s_addr, seed.data(), seed.size());
    addrOut = CPeerAddress(CService(ip, GetDefaultPeerPort()), SERVICE_FULL_NODE);
    // 604800 seconds are one week: a draw of 100000 gives an age of 704800 seconds, about 8.2
    // days.
    addrOut.nSeenTime =
        static_cast<uint32_t>(GetTimeSeconds() - static_cast<int64_t>(GetRandomBelow(604800)) - 604800);
    return true;
}

// "-connect" mode: only these hosts, every pass, with pauses growing to 5
// seconds per host; no slot is used.
void ConnectOnlyTo(const std::vector<std::string>& vConnect) {
    // This loop has no exit but the thread's interruption, so the caller never gets past it.
    for (int64_t nLoop = 0;; nLoop++) {
        ProcessOneShotConnection();
        for (const std::string& strHost : vConnect) {
            // A host that is still connected is refused by its name before any socket is opened,
            // so repeating the list makes no second connection.
            OpenNetworkConnection(CPeerAddress(), nullptr, strHost.c_str(), false);
            // The first pass adds no pause here, the fourth 3 x 500 ms = 1.5 seconds per host, and
            // the eleventh and later ones 5 seconds.
            for (int64_t i = 0; i < std::min<int64_t>(nLoop, 10); i++)
                SleepMillis(OPEN_PAUSE_MS);
        }
        SleepMillis(OPEN_PAUSE_MS);
    }
}

// One address from the address manager that is not in a /16 (or other
// group) already connected outbound and not own; an invalid one when the
// pass finds none.
CPeerAddress SelectOutboundAddress() {
    std::set<std::vector<unsigned char>> setConnectedGroups;
    int nOutbound = 0;
    {
        // The lock covers only this scan. The groups are a snapshot, and OpenNetworkConnection
        // checks the chosen address against the live nodes again.
        LOCK(cs_vNodes);
        for (const CPeerNode* pnode : vNodes) {
            if (pnode->fIncoming) continue;
            setConnectedGroups.insert(pnode->addrPeer.GetGroupKey());
            nOutbound++;
        }
    }

    const int64_t nNow = GetNetworkAdjustedTime();
    for (int nTries = 0;;) {
        // The argument rises by 10 for each outbound node up to the cap: 10 with none, 30 with
        // two.
        const CPeerAddress addr = addrman.Select(10 + 10 * std::min(nOutbound, MAX_OUTBOUND_CONNECTIONS));
        // These cases end the whole pass rather than draw again; the caller then pauses and comes
        // back with a fresh set of groups.
        if (!addr.IsValid() || setConnectedGroups.count(addr.GetGroupKey()) || IsOwnAddress(addr)) break;
        if (nTries == 100) break;
        // Counted before the filters below, so the limits are met on the 30th and 50th draw: a
        // recently tried address can pass from the 30th on, a non-default port from the 50th.
        // Addresses of limited networks use up draws too.
        nTries++;
        if (IsNetworkLimited(addr)) continue;
        // Recently tried addresses only late in the pass.
        if (nNow - addr.nLastTryTime < 600 && nTries < 30) continue;
        // Other ports than the default only as a last resort.
        if (addr.GetPort() != GetDefaultPeerPort() && nTries < 50) continue;
        return addr;
    }
    return CPeerAddress();
}

} // namespace

void OpenConnectionsThread() {
    const std::vector<std::string> vConnect = OptionValues("-connect");
    // With "-connect" hosts this call does not return, so neither the address manager nor the
    // fixed seed is used.
    if (!vConnect.empty()) ConnectOnlyTo(vConnect);

    assert(semOutboundSlots);
    const int64_t nStart = GetTimeSeconds();
    for (;;) {
        ProcessOneShotConnection();
        SleepMillis(OPEN_PAUSE_MS);

        // Blocks until a slot is free. While all slots are taken the thread stays here, and queued
        // one-shot hosts wait with it.
        CSlotGrant grant(*semOutboundSlots);
        boost::this_thread::interruption_point();

        // The fixed seed is a fallback for an address manager still empty a minute after this
        // thread started. Once it holds an address the condition no longer applies.
        if (addrman.Count() == 0 && GetTimeSeconds() - nStart > 60 && !fTestNet) {
            CPeerAddress addrSeed;
            if (FixedSeedAddress(addrSeed)) addrman.Add(addrSeed, LoopbackSource(), 0);
        }

        // Chosen only after the slot is held, because the wait may be long and the connected
        // groups may have changed meanwhile.
        const CPeerAddress addrConnect = SelectOutboundAddress();
        // The grant goes back at the end of the pass unless a node took it.
        if (addrConnect.IsValid()) OpenNetworkConnection(addrConnect, &grant, nullptr, false);
    }
}

void AddedConnectionsThread() {
    {
        LOCK(cs_vAddedNodes);
        vAddedNodes = OptionValues("-addnode");
    }
    assert(semOutboundSlots);

    // Decided once, when the thread starts; neither branch's loop ends except by interruption.
    if (HasHostnameProxy()) {
        // Names go to the proxy unresolved.
        for (;;) {
            std::vector<std::string> vCopy;
            {
                LOCK(cs_vAddedNodes);
                // Working on a copy keeps cs_vAddedNodes free during the connects and sleeps
                // below.
                vCopy = vAddedNodes;
            }
            for (const std::string& strHost : vCopy) {
                // The slot is taken before the name is looked up among the nodes, so even an
                // already connected host waits for one here; the grant is returned at the end of
                // the iteration if no node took it.
                CSlotGrant grant(*semOutboundSlots);
                OpenNetworkConnection(CPeerAddress(), &grant, strHost.c_str(), false);
                SleepMillis(OPEN_PAUSE_MS);
            }
            SleepMillis(ADDED_NODE_RETRY_MS);
        }
    }

    for (unsigned int i = 0;; i++) {
        std::vector<std::string> vCopy;
        {
            LOCK(cs_vAddedNodes);
            vCopy = vAddedNodes;
        }
        std::vector<std::vector<CService>> vServiceLists;
        for (const std::string& strHost : vCopy) {
            std::vector<CService> vServices;
            // A host that does not resolve is skipped for this pass only and tried again after the
            // retry pause.
            if (!ResolveServices(strHost, vServices, GetDefaultPeerPort(), fAllowDnsLookup, 0)) continue;
            {
                LOCK(cs_setservAddNodeAddresses);
                for (const CService& addr : vServices)
                    setservAddNodeAddresses.insert(addr);
            }
            vServiceLists.push_back(std::move(vServices));
        }
        // Hosts with any address already connected are left alone.
        {
            LOCK(cs_vNodes);
            for (const CPeerNode* pnode : vNodes) {
                const CService& addrNode = pnode->addrPeer;
                // One match drops the host's whole list: with addresses A and B and a node on B, A
                // is not tried either. This compares address and port, while OpenNetworkConnection
                // later refuses on the address alone.
                vServiceLists.erase(std::remove_if(vServiceLists.begin(), vServiceLists.end(),
                                                   [&](const std::vector<CService>& vServices) {
                                                       return std::find(vServices.begin(), vServices.end(),
                                                                        addrNode) != vServices.end();
                                                   }),
                                    vServiceLists.end());
            }
        }
        // With three addresses, passes 0, 1, 2 and 3 pick entries 0, 1, 2 and 0. The index stays
        // in step only as far as the resolver keeps its order.
        for (const std::vector<CService>& vServices : vServiceLists) {
            CSlotGrant grant(*semOutboundSlots);
            // A name with several addresses tries the next one on each pass.
            OpenNetworkConnection(CPeerAddress(vServices[i % vServices.size()], SERVICE_FULL_NODE), &grant,
                                  nullptr, false);
            SleepMillis(OPEN_PAUSE_MS);
        }
        SleepMillis(ADDED_NODE_RETRY_MS);
    }
}

void DnsSeedThread() {
    const NetworkSeeds& seeds = GetNetworkSeeds();
    DebugLogPrintf("Loading addresses from DNS seeds (could take a while)\n");

    int nFound = 0;
    for (const DnsSeed& seed : seeds.dnsSeeds) {
        if (!seed.IsSet()) continue;
        // Behind a host-name proxy nothing is resolved here: the opener thread connects to the
        // seed by name and asks it for addresses. Such seeds add nothing to nFound.
        if (HasHostnameProxy()) {
            AddOneShotConnection(seed.pszHost);
            continue;
        }
        std::vector<CNetAddr> vIPs;
        std::vector<CPeerAddress> vAdd;
        if (ResolveHost(seed.pszHost, vIPs, 0, true)) {
            for (const CNetAddr& ip : vIPs) {
                // A DNS answer carries neither port nor services, so the network's default port
                // and a full node are assumed.
                CPeerAddress addr(CService(ip, GetDefaultPeerPort()), SERVICE_FULL_NODE);
                // Seen between three and seven days ago.
                addr.nSeenTime = static_cast<uint32_t>(GetTimeSeconds() -
                                                       static_cast<int64_t>(GetRandomBelow(345600)) - 259200);
                vAdd.push_back(addr);
                nFound++;
            }
        }
        std::vector<CNetAddr> vSource;
        // The seed's own name is resolved to serve as the source of its addresses; if that fails,
        // a default address takes its place. Adding per seed keeps each batch with its own source.
        const CNetAddr source = ResolveHost(seed.pszName, vSource, 1, true) ? vSource[0] : CNetAddr();
        addrman.Add(vAdd, source, 0);
    }
    DebugLogPrintf("%d addresses found from DNS seeds\n", nFound);
}
