#include "net/netstart.h"

#include "chain/blockindex.h"
#include "chain/chainlock.h"
#include "chain/mempool.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/thread.h"
#include "core/util/time.h"
#include "net/addrman.h"
#include "net/addrmanfile.h"
#include "net/externalip.h"
#include "net/listenport.h"
#include "net/localaddr.h"
#include "net/netbase.h"
#include "net/outbound.h"
#include "net/peer.h"
#include "net/sockethandler.h"
#include "net/upnp.h"

#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <mutex>
#include <thread>

std::unique_ptr<CPeerNode> pnodeSelf;

namespace {

constexpr int64_t DUMP_ADDRESSES_INTERVAL_MS = 900000;

std::mutex mutexMiningStop;
std::function<void()> fnMiningStop;

std::once_flag onceCleanupAtExit;

void CleanupAtExit() {
    NetworkCleanup();
}

// Own addresses from the host name, then the external address lookup.
void DiscoverLocalAddresses() {
    if (!fDiscoverLocal) return;
    char pszHostName[1000] = "";
    if (::gethostname(pszHostName, sizeof(pszHostName) - 1) == 0) {
        std::vector<CNetAddr> vAddr;
        if (ResolveHost(pszHostName, vAddr, 0, true))
            for (const CNetAddr& addr : vAddr)
                AddLocal(addr, LOCAL_IF);
    }
    if (!IsNetworkLimited(NET_IPV4)) StartDetachedThread(&ExternalIpThread, nullptr);
}

} // namespace

void SetMiningStopHandler(std::function<void()> fnStop) {
    std::lock_guard<std::mutex> lock(mutexMiningStop);
    fnMiningStop = std::move(fnStop);
}

void StartNodeThreads(boost::thread_group& threadGroup) {
    // Registered after the peer list exists, so it runs before the list goes.
    std::call_once(onceCleanupAtExit, [] { std::atexit(&CleanupAtExit); });

    if (!semOutboundSlots)
        semOutboundSlots =
            std::make_unique<CSlotSemaphore>(std::min(nMaxPeerConnections, MAX_OUTBOUND_CONNECTIONS));
    if (!pnodeSelf) {
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        pnodeSelf = std::make_unique<CPeerNode>(INVALID_SOCKET_HANDLE,
                                                CPeerAddress(CService(loopback, 0), nOwnServices));
    }
    SetLocalAddressSource(&GetLocalAddressFor);

    DiscoverLocalAddresses();

    if (GetBoolOption("-dnsseed", true))
        threadGroup.create_thread([] { RunTracedThread("dnsseed", &DnsSeedThread); });
    else
        DebugLogPrintf("DNS seeding disabled\n");

    SetPortMapping(GetBoolOption("-upnp", true));

    threadGroup.create_thread([] { RunTracedThread("net", &SocketHandlerThread); });
    threadGroup.create_thread([] { RunTracedThread("addcon", &AddedConnectionsThread); });
    threadGroup.create_thread([] { RunTracedThread("opencon", &OpenConnectionsThread); });
    threadGroup.create_thread([] { RunTracedThread("msghand", &MessageHandlerThread); });
    threadGroup.create_thread(
        [] { RunTracedLoop("dumpaddr", &SaveAddressBook, DUMP_ADDRESSES_INTERVAL_MS); });
}

bool StopNode() {
    DebugLogPrintf("StopNode()\n");
    {
        std::function<void()> fnStop;
        {
            std::lock_guard<std::mutex> lock(mutexMiningStop);
            fnStop = fnMiningStop;
        }
        if (fnStop) fnStop();
    }
    StopPortMapping();
    nMempoolUpdateCount++;
    if (semOutboundSlots)
        for (int i = 0; i < MAX_OUTBOUND_CONNECTIONS; i++)
            semOutboundSlots->Post();
    // Not an interruption point: the caller's thread may be interrupted too.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SaveAddressBook();
    return true;
}

void SaveAddressBook() {
    const int64_t nStart = GetWallClockMillis();
    CAddrmanFile().Write(addrman);
    DebugLogPrintf("Flushed %d addresses to peers.dat  %" PRId64 "ms\n", static_cast<int>(addrman.Count()),
                   GetWallClockMillis() - nStart);
}

void NetworkCleanup() {
    {
        LOCK(cs_vNodes);
        for (CPeerNode* pnode : vNodes) {
            LOCK(pnode->cs_hSocket);
            if (platform::IsValidSocket(pnode->hPeerSocket)) CloseSocketHandle(pnode->hPeerSocket);
        }
    }
    CloseListeningSockets();
    {
        LOCK(cs_vNodes);
        for (CPeerNode* pnode : vNodes)
            std::unique_ptr<CPeerNode>{pnode}.reset();
        vNodes.clear();
    }
    listDisconnectedNodes.clear();
    pnodeSyncPeer = nullptr;
    semOutboundSlots.reset();
    pnodeSelf.reset();
}
