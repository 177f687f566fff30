/*
 * Brings the peer network up and takes it down again. StartNodeThreads prepares the outbound
 * semaphore and pnodeSelf, looks for own addresses and then starts the threads, which work on
 * state shared with the rest of the node, such as vNodes and addrman. LoadAddressBook sets a flag
 * that lets StopNode write the address book, and NetworkCleanup clears it again. The order is
 * interrupt the thread group, StopNode, join, NetworkCleanup, because the last step deletes nodes
 * that a running thread could still be using.
 */
#include "net/netstart.h"

#include "chain/base/chainlock.h"
#include "chain/pool/mempool.h"
#include "chain/storage/blockindex.h"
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
#include "net/seeds.h"
#include "net/sockethandler.h"
#include "net/upnp.h"

#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <mutex>
#include <thread>

std::unique_ptr<CPeerNode> pnodeSelf;

namespace {

// Fifteen minutes: 15 * 60 * 1000 ms.
constexpr int64_t DUMP_ADDRESSES_INTERVAL_MS = 900000;

// Guards fnMiningStop; held only to store or copy the handler, not while it runs.
std::mutex mutexMiningStop;
std::function<void()> fnMiningStop;

std::once_flag onceCleanupAtExit;

// Set once "peers.dat" was read: until then the address manager holds
// nothing worth writing over the file.
std::atomic<bool> fAddressBookLoaded{false};

// After an earlier explicit NetworkCleanup with no new start, this second run finds vNodes empty
// and the owning pointers null.
void CleanupAtExit() {
    NetworkCleanup();
}

// Own addresses from the host name, then the external address lookup.
void DiscoverLocalAddresses() {
    if (!fDiscoverLocal) return;
    char pszHostName[1000] = "";
    // One byte less than the zero-filled buffer is offered, so the text stays terminated even when
    // the name is cut short.
    if (::gethostname(pszHostName, sizeof(pszHostName) - 1) == 0) {
        std::vector<CNetAddr> vAddr;
        // The 0 means no limit on results; DNS is allowed here whatever fAllowDnsLookup says.
        if (ResolveHost(pszHostName, vAddr, 0, true))
            for (const CNetAddr& addr : vAddr)
                AddLocal(addr, LOCAL_IF);
    }
    const NetworkSeeds& seeds = GetNetworkSeeds();
    if (!IsNetworkLimited(NET_IPV4) && seeds.HasEchoService()) StartExternalIpLookup(seeds.echoServices);
}

// An option that is present with an empty value list counts as not given. Looking it up with find
// adds no entry to the map.
bool HasOptionValues(const char* pszName) {
    const auto it = mapOptionMultiValues.find(pszName);
    return it != mapOptionMultiValues.end() && !it->second.empty();
}

// Without seeds of its own the node finds peers only through the user.
void StartPeerSeeding(boost::thread_group& threadGroup) {
    const NetworkSeeds& seeds = GetNetworkSeeds();
    if (!seeds.HasDnsSeed() && !seeds.HasFixedSeed() && !HasOptionValues("-addnode") &&
        !HasOptionValues("-connect") && !HasOptionValues("-seednode"))
        DebugLogPrintf("No seed nodes are configured for this network: give -addnode, -connect or "
                       "-seednode to find peers\n");

    // With "-dnsseed" on but no DNS seed in the table, neither branch runs: no thread and no log
    // line.
    if (!GetBoolOption("-dnsseed", true))
        DebugLogPrintf("DNS seeding disabled\n");
    else if (seeds.HasDnsSeed())
        threadGroup.create_thread([] { RunTracedThread("dnsseed", &DnsSeedThread); });
}

} // namespace

void SetMiningStopHandler(std::function<void()> fnStop) {
    std::lock_guard<std::mutex> lock(mutexMiningStop);
    fnMiningStop = std::move(fnStop);
}

void StartNodeThreads(boost::thread_group& threadGroup) {
    // Registered after the peer list exists, so it runs before the list goes.
    std::call_once(onceCleanupAtExit, [] { std::atexit(&CleanupAtExit); });

    // An existing semaphore is kept. The smaller limit wins, so a node allowed fewer peers than
    // MAX_OUTBOUND_CONNECTIONS gets only that many outbound slots.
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

    StartPeerSeeding(threadGroup);

    SetPortMapping(GetBoolOption("-upnp", true));

    // Started last, so the semaphore, pnodeSelf and the local address source are in place before
    // any of these threads runs.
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
        // The handler is copied under the lock and called after its release, so a slow handler
        // blocks nobody in SetMiningStopHandler, and one that calls it does not deadlock.
        std::function<void()> fnStop;
        {
            std::lock_guard<std::mutex> lock(mutexMiningStop);
            fnStop = fnMiningStop;
        }
        if (fnStop) fnStop();
    }
    StopPortMapping();
    StopExternalIpLookup();
    nMempoolUpdateCount++;
    // Posts the upper bound of slots, which covers a semaphore created with fewer.
    if (semOutboundSlots)
        for (int i = 0; i < MAX_OUTBOUND_CONNECTIONS; i++)
            semOutboundSlots->Post();
    // Not an interruption point: the caller's thread may be interrupted too.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (fAddressBookLoaded) SaveAddressBook();
    // While the log still takes lines: the counts of what peers left out.
    PeerLogBook().ForgetAll();
    return true;
}

void LoadAddressBook() {
    const int64_t nStart = GetWallClockMillis();
    if (!CAddrmanFile().Read(addrman)) DebugLogPrintf("Invalid or missing peers.dat; recreating\n");
    // Set even when the read failed: the file is then missing or invalid, and StopNode may write a
    // new one.
    fAddressBookLoaded = true;
    DebugLogPrintf("Loaded %i addresses from peers.dat  %" PRId64 "ms\n", static_cast<int>(addrman.Count()),
                   GetWallClockMillis() - nStart);
}

void SaveAddressBook() {
    const int64_t nStart = GetWallClockMillis();
    CAddrmanFile().Write(addrman);
    DebugLogPrintf("Flushed %d addresses to peers.dat  %" PRId64 "ms\n", static_cast<int>(addrman.Count()),
                   GetWallClockMillis() - nStart);
}

void NetworkCleanup() {
    StopExternalIpLookup();
    {
        LOCK(cs_vNodes);
        for (CPeerNode* pnode : vNodes) {
            // Lock order here is cs_vNodes first, then the node's cs_hSocket.
            LOCK(pnode->cs_hSocket);
            if (platform::IsValidSocket(pnode->hPeerSocket)) CloseSocketHandle(pnode->hPeerSocket);
        }
    }
    CloseListeningSockets();
    {
        LOCK(cs_vNodes);
        // Deletes each node whatever its reference count, so no thread may still hold a pointer
        // from vNodes.
        for (CPeerNode* pnode : vNodes)
            std::unique_ptr<CPeerNode>{pnode}.reset();
        vNodes.clear();
    }
    listDisconnectedNodes.clear();
    // What peers left out of the log is counted there before the node goes.
    PeerLogBook().ForgetAll();
    // Its node may just have been deleted; a stale pointer could match a later node allocated at
    // the same address.
    pnodeSyncPeer = nullptr;
    semOutboundSlots.reset();
    pnodeSelf.reset();
    // A later StopNode leaves "peers.dat" alone until LoadAddressBook has run again.
    fAddressBookLoaded = false;
}
