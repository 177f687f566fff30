/*
 * Checks the table of the node's own addresses: which ones AddLocal takes in, how scores rise,
 * which address a given peer is told, and how the reachable and limited flags act. The state is
 * process-wide (mapLocalHost, the two flag arrays, fDiscoverLocal and fNoListening), so the
 * fixture resets it around each test. The last tests also put nodes into vNodes, because a change
 * to the table is passed on to connected peers through vAddressesToSend.
 */
#include "net/localaddr.h"

#include "chain/base/chainlock.h"
#include "core/util/time.h"
#include "net/peer.h"
#include "net/peer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

// A text that does not parse is reported with the text itself, but the test goes on with the
// address as ParseNumericHost left it.
CService Service(const char* pszText, unsigned short nPort) {
    CNetAddr addr;
    EXPECT_TRUE(ParseNumericHost(pszText, addr)) << pszText;
    return CService(addr, nPort);
}

CNetAddr Addr(const char* pszText) {
    return Service(pszText, 0);
}

// Returns -1 for an address that is not in the table, which keeps "absent" apart from any stored
// score. It takes cs_mapLocalHost itself, so callers need not hold it.
int ScoreOf(const CNetAddr& addr) {
    LOCK(cs_mapLocalHost);
    const auto it = mapLocalHost.find(addr);
    return it == mapLocalHost.end() ? -1 : it->second.nScore;
}

// Every test starts with an empty table, no flags and the default settings,
// and leaves the process that way.
class LocalAddrTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Static and callable in mid-test: tests with a table of cases use it to give each case a
    // fresh start. The flag arrays are cleared along with the table because a successful AddLocal
    // marks the address's network as reachable.
    static void Reset() {
        LOCK(cs_mapLocalHost);
        mapLocalHost.clear();
        std::fill(std::begin(vfNetLimited), std::end(vfNetLimited), false);
        std::fill(std::begin(vfNetReachable), std::end(vfNetReachable), false);
        fDiscoverLocal = true;
        fNoListening = false;
    }
};

TEST_F(LocalAddrTest, AddLocalRefusals) {
    struct Case {
        const char* pszAddr;
        int nScore;
        bool fDiscover;
        NetKind netLimited;
        bool fAccepted;
    };
    const Case cases[] = {
        {"10.0.0.1", LOCAL_MANUAL, true, NET_NONE, false},    // not routable
        {"127.0.0.1", LOCAL_MANUAL, true, NET_NONE, false},   // local
        {"8.8.4.4", LOCAL_HTTP, false, NET_NONE, false},      // discovery off, below manual
        {"8.8.4.4", LOCAL_MANUAL, false, NET_NONE, true},     // manual goes in anyway
        {"8.8.4.4", LOCAL_IF, true, NET_NONE, true},          // discovery on
        {"8.8.4.4", LOCAL_MANUAL, true, NET_IPV4, false},     // limited network
        {"2a00:1450::1", LOCAL_MANUAL, true, NET_IPV4, true}, // another network is limited
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszAddr) + " score " + std::to_string(c.nScore));
        Reset();
        fDiscoverLocal = c.fDiscover;
        // NET_NONE in a case means that no network is limited, since setting that flag has no
        // effect; NetworkFlags checks this.
        SetNetworkLimited(c.netLimited);
        const CService addr = Service(c.pszAddr, 7143);
        bool fResult = false;
        const std::string strLog = peertest::CaptureLog([&] { fResult = AddLocal(addr, c.nScore); });
        EXPECT_EQ(fResult, c.fAccepted);
        EXPECT_EQ(IsOwnAddress(addr), c.fAccepted);
        // Reset left no network reachable, so a true result here comes from AddLocal. A refused
        // address must leave the flag unset as well.
        EXPECT_EQ(IsNetworkReachable(addr), c.fAccepted);
        const std::string strLine = "AddLocal(" + addr.ToString() + "," + std::to_string(c.nScore) + ")\n";
        EXPECT_EQ(strLog.find(strLine) != std::string::npos, c.fAccepted) << strLog;
    }
}

TEST_F(LocalAddrTest, EqualOrHigherScorePromotes) {
    // The calls use different ports so that the stored port shows which call last changed the
    // entry. Scores go 1, 2, 2, 3: the third call offers 1 against a stored 2, returns true, but
    // leaves both score and port 2000 alone.
    const CNetAddr addr = Addr("8.8.4.4");
    ASSERT_TRUE(AddLocal(CService(addr, 1000), LOCAL_IF));
    EXPECT_EQ(ScoreOf(addr), 1);
    ASSERT_TRUE(AddLocal(CService(addr, 2000), LOCAL_IF)); // equal score confirms
    EXPECT_EQ(ScoreOf(addr), 2);
    ASSERT_TRUE(AddLocal(CService(addr, 3000), LOCAL_IF)); // lower than stored: unchanged
    EXPECT_EQ(ScoreOf(addr), 2);
    {
        LOCK(cs_mapLocalHost);
        EXPECT_EQ(mapLocalHost.at(addr).nPort, 2000);
    }
    ASSERT_TRUE(AddLocal(CService(addr, 4000), LOCAL_BIND));
    EXPECT_EQ(ScoreOf(addr), 3);
    {
        LOCK(cs_mapLocalHost);
        EXPECT_EQ(mapLocalHost.size(), 1u); // one entry whatever the port
        EXPECT_EQ(mapLocalHost.at(addr).nPort, 4000);
    }

    // A peer seeing us there promotes by one; an unknown address is not added.
    EXPECT_TRUE(MarkLocalSeen(CService(addr, 9)));
    EXPECT_EQ(ScoreOf(addr), 4);
    EXPECT_FALSE(MarkLocalSeen(Service("8.8.8.8", 7143)));
    EXPECT_EQ(ScoreOf(Addr("8.8.8.8")), -1);

    EXPECT_TRUE(IsOwnAddress(CService(addr, 1)));
    EXPECT_FALSE(IsOwnAddress(Service("8.8.8.8", 4000)));
}

TEST_F(LocalAddrTest, AddressWithoutPortTakesTheListeningPort) {
    // The table has to hold a port that peers can connect to, so the overload without one reads
    // the -port option: 12345 here.
    peertest::ScopedOptions options({{"-port", "12345"}});
    const CNetAddr addr = Addr("8.8.4.4");
    ASSERT_TRUE(AddLocal(addr, LOCAL_IF));
    LOCK(cs_mapLocalHost);
    EXPECT_EQ(mapLocalHost.at(addr).nPort, 12345);
}

TEST_F(LocalAddrTest, BestLocalFollowsThePeersNetwork) {
    struct Case {
        const char* pszOwnIPv6;
        const char* pszPeer;
        const char* pszExpected;
    };
    const Case cases[] = {
        {"2a00:1450::1", "2a01:4f8::2", "2a00:1450::1"}, // native IPv6 to an IPv6 peer
        {"2a00:1450::1", "9.9.9.9", "8.8.4.4"},          // IPv4 peer
        {"2002:808:404::1", "2a01:4f8::2", "8.8.4.4"},   // 6to4 is weaker than IPv4
        {"64:ff9b::808:808", "2a01:4f8::2", "8.8.4.4"},  // so is NAT64
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszOwnIPv6) + " for " + c.pszPeer);
        Reset();
        ASSERT_TRUE(AddLocal(Service("8.8.4.4", 7143), LOCAL_IF));
        ASSERT_TRUE(AddLocal(Service(c.pszOwnIPv6, 7144), LOCAL_IF));
        const CNetAddr addrPeer = Addr(c.pszPeer);
        CService addrBest;
        ASSERT_TRUE(GetBestLocal(addrBest, &addrPeer));
        EXPECT_EQ(addrBest.ToHostString(), Addr(c.pszExpected).ToHostString());
        // The two entries carry different ports, so this shows that address and port come from the
        // same entry.
        EXPECT_EQ(addrBest.GetPort(), addrBest.IsIPv4() ? 7143 : 7144);
    }

    // Equal reachability: the higher score wins.
    Reset();
    // Both are IPv4 addresses for an IPv4 peer, so only the score separates them, and the later
    // one wins with LOCAL_MANUAL over LOCAL_IF.
    ASSERT_TRUE(AddLocal(Service("8.8.4.4", 7143), LOCAL_IF));
    ASSERT_TRUE(AddLocal(Service("9.9.9.9", 7143), LOCAL_MANUAL));
    const CNetAddr addrPeer = Addr("1.1.1.1");
    CService addrBest;
    ASSERT_TRUE(GetBestLocal(addrBest, &addrPeer));
    EXPECT_EQ(addrBest, Service("9.9.9.9", 7143));
}

TEST_F(LocalAddrTest, LocalAddressForPeer) {
    const CNetAddr addrPeer = Addr("1.1.1.1");

    // Nothing known yet: the all-zero IPv4 address.
    CPeerAddress addrNone = GetLocalAddressFor(&addrPeer);
    EXPECT_EQ(addrNone.ToString(), "0.0.0.0:0");
    EXPECT_EQ(addrNone.nServiceBits, 0u);

    ASSERT_TRUE(AddLocal(Service("8.8.4.4", 7143), LOCAL_MANUAL));
    const CPeerAddress addrLocal = GetLocalAddressFor(&addrPeer);
    EXPECT_EQ(static_cast<const CService&>(addrLocal), Service("8.8.4.4", 7143));
    EXPECT_EQ(addrLocal.nServiceBits, nOwnServices);
    // The time is stamped from the network-adjusted clock; 5 seconds leave room for the clock
    // moving between the two calls.
    EXPECT_LE(std::llabs(static_cast<long long>(addrLocal.nSeenTime) - GetNetworkAdjustedTime()), 5);

    // Not listening: nothing to advertise.
    fNoListening = true;
    CService addrBest;
    EXPECT_FALSE(GetBestLocal(addrBest, &addrPeer));
    addrNone = GetLocalAddressFor(&addrPeer);
    EXPECT_EQ(addrNone.ToString(), "0.0.0.0:0");
    EXPECT_EQ(addrNone.nServiceBits, 0u);
}

TEST_F(LocalAddrTest, NetworkFlags) {
    SetNetworkReachable(NET_IPV4);
    EXPECT_FALSE(vfNetReachable[NET_IPV6]);
    SetNetworkReachable(NET_IPV6);
    EXPECT_TRUE(vfNetReachable[NET_IPV6]);
    EXPECT_TRUE(vfNetReachable[NET_IPV4]);

    // Clearing IPv6 leaves IPv4 alone.
    SetNetworkReachable(NET_IPV6, false);
    EXPECT_TRUE(vfNetReachable[NET_IPV4]);

    SetNetworkLimited(NET_NONE);
    EXPECT_FALSE(vfNetLimited[NET_NONE]);
    EXPECT_FALSE(IsNetworkLimited(NET_NONE));

    const CNetAddr addrIPv4 = Addr("8.8.4.4");
    // Being reachable takes both flags: the network marked reachable and not limited. Lifting the
    // limit is therefore enough to bring IPv4 back, while the IPv6 address below stays unreachable
    // because its flag was cleared above.
    EXPECT_TRUE(IsNetworkReachable(addrIPv4));
    SetNetworkLimited(NET_IPV4);
    EXPECT_TRUE(IsNetworkLimited(addrIPv4));
    EXPECT_FALSE(IsNetworkReachable(addrIPv4)); // reachable but limited
    SetNetworkLimited(NET_IPV4, false);
    EXPECT_TRUE(IsNetworkReachable(addrIPv4));
    EXPECT_FALSE(IsNetworkReachable(Addr("2a00:1450::1")));
}

// Nodes in vNodes for one test; removed again at the end.
class ScopedNodes {
public:
    // vNodes gets a plain pointer while vOwned keeps the node alive, so the returned pointer is
    // valid as long as this object. The node has no socket, and what is meant for the peer can be
    // read from its queues.
    CPeerNode* Add(const char* pszPeer, bool fHandshakeDone) {
        auto pnode = std::make_unique<CPeerNode>(platform::INVALID_SOCKET_HANDLE,
                                                 peertest::PeerAddress(pszPeer, 7143), "", true);
        pnode->fHandshakeDone = fHandshakeDone;
        CPeerNode* p = pnode.get();
        LOCK(cs_vNodes);
        vNodes.push_back(p);
        vOwned.push_back(std::move(pnode));
        return p;
    }
    // The pointers must leave vNodes before the nodes are destroyed. This holds because vOwned is
    // released only after the destructor body has run.
    ~ScopedNodes() {
        LOCK(cs_vNodes);
        for (const auto& pnode : vOwned)
            vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode.get()), vNodes.end());
    }

private:
    std::vector<std::unique_ptr<CPeerNode>> vOwned;
};

TEST_F(LocalAddrTest, NewAddressIsAdvertisedOnceToHandshakenPeers) {
    ScopedNodes nodes;
    CPeerNode* pReady = nodes.Add("1.1.1.1", true);
    CPeerNode* pNew = nodes.Add("2.2.2.2", false);

    // AddLocal itself reaches the peers: the address is queued for the node that has finished its
    // handshake, and addrLocalSeen records what that peer was told, so that it is not told again.
    // The other node gets nothing.
    ASSERT_TRUE(AddLocal(Service("8.8.4.4", 7143), LOCAL_MANUAL));
    ASSERT_EQ(pReady->vAddressesToSend.size(), 1u);
    EXPECT_EQ(static_cast<const CService&>(pReady->vAddressesToSend[0]), Service("8.8.4.4", 7143));
    EXPECT_EQ(pReady->addrLocalSeen, Service("8.8.4.4", 7143));
    EXPECT_TRUE(pNew->vAddressesToSend.empty());

    // Promoting the same address changes nothing the peer sees.
    ASSERT_TRUE(MarkLocalSeen(Service("8.8.4.4", 7143)));
    EXPECT_EQ(pReady->vAddressesToSend.size(), 1u);

    // A better address replaces it.
    ASSERT_TRUE(AddLocal(Service("9.9.9.9", 7143), LOCAL_MANUAL));
    EXPECT_EQ(pReady->vAddressesToSend.size(), 1u); // a tie keeps the first in address order
    ASSERT_TRUE(MarkLocalSeen(Service("9.9.9.9", 7143)));
    ASSERT_TRUE(MarkLocalSeen(Service("9.9.9.9", 7143)));
    ASSERT_EQ(pReady->vAddressesToSend.size(), 2u);
    EXPECT_EQ(pReady->addrLocalSeen, Service("9.9.9.9", 7143));
}

TEST_F(LocalAddrTest, AnAddressFoundOnAnotherThreadWaitsForTheMessageHandlerToLetGo) {
    // The UPnP and external-address threads find addresses while the message
    // handler may be sending a peer its queued addresses under cs_main.
    ScopedNodes nodes;
    CPeerNode* pReady = nodes.Add("1.1.1.1", true);
    std::atomic<bool> fAdded{false};
    // Declared outside the block so that it can be joined after cs_main is released. Joining while
    // the lock is held would never return, as the finder needs that lock to finish.
    std::thread finder;
    {
        LOCK(cs_main);
        finder = std::thread([&] {
            AddLocal(Service("8.8.4.4", 7143), LOCAL_MANUAL);
            fAdded = true;
        });
        // Gives the finder time to start and run into the lock. The checks after it must not leave
        // the function early, because destroying a thread that has not been joined ends the
        // process.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(fAdded.load());
        EXPECT_TRUE(pReady->vAddressesToSend.empty());
    }
    finder.join();
    ASSERT_EQ(pReady->vAddressesToSend.size(), 1u);
    EXPECT_EQ(static_cast<const CService&>(pReady->vAddressesToSend[0]), Service("8.8.4.4", 7143));
}

} // namespace
