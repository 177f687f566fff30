/*
 * Drives the peer commands through Outcome and compares each reply or error as complete text. The
 * fixture puts peers without sockets into the global vNodes while keeping their ownership itself,
 * and tests set vAddedNodes, pnodeSyncPeer and fAllowDnsLookup directly, so what a command reports
 * depends on these globals alone. The fixture's destructor puts them back, which lets the next
 * test start from an empty node. The one-try test is the exception: it makes a real loopback
 * connection and has to unlist and delete the resulting peer by hand.
 */
#include "rpc/net.h"

#include "core/netaddress.h"
#include "core/protocol.h"
#include "net/addrman_test_support.h"
#include "net/netbase.h"
#include "net/outbound.h"
#include "net/peer.h"
#include "outcome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using addrmantest::MakeService;

// Peers listed in vNodes for the life of the test, without sockets; the
// added-node list, the sync peer and the lookup flag are restored too.
class PeerCommandsTest : public ::testing::Test {
protected:
    // A destructor body runs before the members are destroyed, so the raw pointers leave vNodes
    // while vOwned still keeps the peers alive. Dropping this step would leave dangling pointers
    // in the global list for the next test.
    ~PeerCommandsTest() override {
        // May point at a peer of vOwned. It is cleared here as well as in the test, because a
        // failed ASSERT can leave the test body early.
        pnodeSyncPeer = nullptr;
        {
            // The inner scope releases cs_vNodes before cs_vAddedNodes is taken, so the two locks
            // are not nested here and no lock order is introduced.
            LOCK(cs_vNodes);
            for (const auto& pnode : vOwned)
                vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode.get()), vNodes.end());
        }
        LOCK(cs_vAddedNodes);
        vAddedNodes.clear();
        // Set to true outright, not to a saved value: a test that turns lookups off needs no
        // cleanup of its own.
        fAllowDnsLookup = true;
    }

    // Lists a peer with the given address and direction. Ownership goes to vOwned and only a raw
    // pointer to vNodes; the returned pointer stays valid when more peers are added, since a
    // growing vector moves the unique_ptrs and not the peers.
    CPeerNode* AddPeer(const CService& addr, bool fInbound) {
        vOwned.push_back(std::make_unique<CPeerNode>(platform::INVALID_SOCKET_HANDLE, CPeerAddress(addr, 1),
                                                     "", fInbound));
        LOCK(cs_vNodes);
        vNodes.push_back(vOwned.back().get());
        return vOwned.back().get();
    }

    // Sole owner of the peers AddPeer makes; vNodes merely borrows them.
    std::vector<std::unique_ptr<CPeerNode>> vOwned;
};

// The leading -1 is the error code that Outcome writes before the message. The same text answers a
// wrong number of parameters and an action word that is not known, "ADD" in capitals included.
const std::string strAddNodeHelp =
    "-1 addnode <node> <add|remove|onetry>\n"
    "Attempts add or remove <node> from the addnode list or try a connection to "
    "<node> once.";

// The copy is made while the lock is held and compared after it is released, so a failing
// comparison prints without holding cs_vAddedNodes.
std::vector<std::string> AddedNodes() {
    LOCK(cs_vAddedNodes);
    return vAddedNodes;
}

} // namespace

TEST_F(PeerCommandsTest, CountAndStatisticsOfEachPeer) {
    // An empty peer list gives "0" and an empty array, not null. This also shows that no earlier
    // test left a peer behind.
    EXPECT_EQ(Outcome("getconnectioncount"), "0");
    EXPECT_EQ(Outcome("getpeerinfo"), "[]");

    // One that has not sent "version" yet, one that has and is the download peer.
    CPeerNode* pnodeNew = AddPeer(MakeService(127, 0, 0, 1, 5001), true);
    // A fixed connect time, because the reply prints it and is compared as a whole. Apart from the
    // services, this peer keeps its constructed values, which the first expected object shows:
    // version 0, an empty subver and a starting height of -1.
    pnodeNew->nConnectTime = 1400000000;
    pnodeNew->nPeerServices = 1;
    CPeerNode* pnodeSync = AddPeer(MakeService(127, 0, 0, 2, 5002), false);
    // Needs more than 32 bits on purpose. The reply pads services to at least eight hex digits but
    // does not cut them: 1 is written "00000001", this value with nine digits "10000000d".
    pnodeSync->nPeerServices = 0x10000000dULL;
    pnodeSync->nPeerVersion = 2000001;
    pnodeSync->strPeerUserAgent = "/peer:1.0/";
    pnodeSync->nPeerStartHeight = 1234;
    pnodeSync->nMisbehaviourScore = 7;
    pnodeSync->nLastSendTime = 1400000010;
    pnodeSync->nLastReceiveTime = 1400000011;
    pnodeSync->nBytesSent = 300;
    pnodeSync->nBytesReceived = 400;
    pnodeSync->nBlocksRequested = 3;
    pnodeSync->nConnectTime = 1400000001;
    // The "syncnode" key follows from this global pointer and not from a field of the peer.
    pnodeSyncPeer = pnodeSync;

    EXPECT_EQ(Outcome("getconnectioncount"), "2");
    // The objects come in the order of vNodes, and the text comparison also fixes the order of the
    // keys. Only the second peer has "syncnode", as its last key.
    EXPECT_EQ(
        Outcome("getpeerinfo"),
        R"([{"addr":"127.0.0.1:5001","services":"00000001","lastsend":0,"lastrecv":0,"bytessent":0,)"
        R"("bytesrecv":0,"blocksrequested":0,"conntime":1400000000,"version":0,"subver":"","inbound":true,)"
        R"("startingheight":-1,"banscore":0},)"
        R"({"addr":"127.0.0.2:5002","services":"10000000d","lastsend":1400000010,"lastrecv":1400000011,)"
        R"("bytessent":300,"bytesrecv":400,"blocksrequested":3,"conntime":1400000001,"version":2000001,)"
        R"("subver":"/peer:1.0/","inbound":false,"startingheight":1234,"banscore":7,"syncnode":true}])");

    // Without a sync peer the key is left out altogether; it is not written as false.
    pnodeSyncPeer = nullptr;
    EXPECT_EQ(Outcome("getpeerinfo").find("syncnode"), std::string::npos);
    EXPECT_EQ(Outcome("getconnectioncount", {1}),
              "-1 getconnectioncount\nReturns the number of connections to other nodes.");
    EXPECT_EQ(Outcome("getpeerinfo", {1}), "-1 getpeerinfo\nReturns data about each connected network node.");
}

TEST_F(PeerCommandsTest, AddAndRemoveKeepOneExactEntryPerHost) {
    // The steps share one list and run in order, so each row builds on the ones before it. The
    // first row adds the name, the second is refused with -23 because of it, and once a later row
    // has removed it, removing it again gives -24. The list is compared after refusals too, to
    // show that they change nothing.
    const struct {
        JSONArray params;
        std::string strOutcome;
        std::vector<std::string> vListAfter;
    } vSteps[] = {
        {{"node.example:7143", "add"}, "null", {"node.example:7143"}},
        {{"node.example:7143", "add"}, "-23 Error: Node already added", {"node.example:7143"}},
        {{"10.0.0.1", "add"}, "null", {"node.example:7143", "10.0.0.1"}},
        // Names compare exactly, letter case included.
        {{"Node.example:7143", "remove"},
         "-24 Error: Node has not been added.",
         {"node.example:7143", "10.0.0.1"}},
        {{"node.example:7143", "ADD"}, strAddNodeHelp, {"node.example:7143", "10.0.0.1"}},
        {{"node.example:7143"}, strAddNodeHelp, {"node.example:7143", "10.0.0.1"}},
        {{"node.example:7143", "add", 1}, strAddNodeHelp, {"node.example:7143", "10.0.0.1"}},
        {{"node.example:7143", 1}, "-1 value is type int, expected str", {"node.example:7143", "10.0.0.1"}},
        {{"node.example:7143", "remove"}, "null", {"10.0.0.1"}},
        {{"node.example:7143", "remove"}, "-24 Error: Node has not been added.", {"10.0.0.1"}},
    };
    for (const auto& step : vSteps) {
        EXPECT_EQ(Outcome("addnode", step.params), step.strOutcome) << WriteJSON(step.params);
        // The comparison includes the order: new entries go to the end, and a removal keeps the
        // rest in place.
        EXPECT_EQ(AddedNodes(), step.vListAfter) << WriteJSON(step.params);
    }
}

TEST_F(PeerCommandsTest, AddedNodeInfoWithAndWithoutLookups) {
    // No name lookup goes out: host names do not resolve at all.
    fAllowDnsLookup = false;
    // One outbound and one inbound peer, so that both words of the "connected" field appear in the
    // reply.
    AddPeer(MakeService(127, 0, 0, 1, 6001), false);
    AddPeer(MakeService(127, 0, 0, 3, 6002), true);
    // The same address on another port is not the added node.
    AddPeer(MakeService(127, 0, 0, 4, 6004), false);
    {
        LOCK(cs_vAddedNodes);
        // Written directly, without addnode. The name that cannot resolve stands second on
        // purpose: the reply without lookups keeps it there, while the one with lookups moves it
        // to the front.
        vAddedNodes = {"127.0.0.1:6001", "unknown.invalid", "127.0.0.3:6002", "127.0.0.4:6003"};
    }

    // With dns false the reply holds just the names in list order, with no addresses and no
    // connection state.
    EXPECT_EQ(Outcome("getaddednodeinfo", {false}),
              R"([{"addednode":"127.0.0.1:6001"},{"addednode":"unknown.invalid"},)"
              R"({"addednode":"127.0.0.3:6002"},{"addednode":"127.0.0.4:6003"}])");
    // Hosts that do not resolve come first.
    EXPECT_EQ(
        Outcome("getaddednodeinfo", {true}),
        R"([{"addednode":"unknown.invalid","connected":false,"addresses":[]},)"
        R"({"addednode":"127.0.0.1:6001","connected":true,"addresses":[{"address":"127.0.0.1:6001","connected":"outbound"}]},)"
        R"({"addednode":"127.0.0.3:6002","connected":true,"addresses":[{"address":"127.0.0.3:6002","connected":"inbound"}]},)"
        R"({"addednode":"127.0.0.4:6003","connected":false,"addresses":[{"address":"127.0.0.4:6003","connected":"false"}]}])");
    // Naming a node narrows the reply to that entry, still inside an array.
    EXPECT_EQ(
        Outcome("getaddednodeinfo", {true, "127.0.0.3:6002"}),
        R"([{"addednode":"127.0.0.3:6002","connected":true,"addresses":[{"address":"127.0.0.3:6002","connected":"inbound"}]}])");
    EXPECT_EQ(Outcome("getaddednodeinfo", {false, "unknown.invalid"}),
              R"([{"addednode":"unknown.invalid"}])");

    const std::string strHelp = "-1 getaddednodeinfo <dns> [node]\n"
                                "Returns information about the given added node, or all added nodes\n"
                                "(note that onetry addnodes are not listed here)\n"
                                "If dns is false, only a list of added nodes will be provided,\n"
                                "otherwise connected information will also be available.";
    // The node is searched for by its exact text, so "Unknown.invalid" does not find
    // "unknown.invalid". The text "true" is not converted to a bool, and a missing first parameter
    // gives the help.
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vRefusals[] = {
        {{true, "127.0.0.9:1"}, "-24 Error: Node has not been added."},
        {{true, "Unknown.invalid"}, "-24 Error: Node has not been added."},
        {{}, strHelp},
        {{true, "unknown.invalid", 1}, strHelp},
        {{"true"}, "-1 value is type str, expected bool"},
    };
    for (const auto& c : vRefusals)
        EXPECT_EQ(Outcome("getaddednodeinfo", c.params), c.strOutcome) << WriteJSON(c.params);

    // Without any added node, both forms are empty.
    {
        LOCK(cs_vAddedNodes);
        vAddedNodes.clear();
    }
    EXPECT_EQ(Outcome("getaddednodeinfo", {true}), "[]");
    EXPECT_EQ(Outcome("getaddednodeinfo", {false}), "[]");
}

TEST_F(PeerCommandsTest, OneTryConnectsOnceAndLeavesTheListAlone) {
    // A listening socket of the test plays the remote node. The system completes the handshake for
    // a listening socket by itself, so the command can connect before accept is called and one
    // thread is enough.
    const int hListen = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(hListen, 0);
    // Zeroed, so the port passed to bind is 0 and the system picks a free one. getsockname below
    // reads the chosen port back, in network byte order, for the target text.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(hListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(hListen, 4), 0);
    socklen_t nLength = sizeof(addr);
    ASSERT_EQ(::getsockname(hListen, reinterpret_cast<sockaddr*>(&addr), &nLength), 0);
    const std::string strTarget = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    EXPECT_EQ(Outcome("addnode", {strTarget, "onetry"}), "null");
    // Returns the connection the command has opened. Nothing else connects to this port, so a
    // valid handle proves that addnode really went out.
    const int hAccepted = ::accept(hListen, nullptr, nullptr);
    EXPECT_GE(hAccepted, 0);
    EXPECT_TRUE(AddedNodes().empty());

    // The peer is found under the same text that was given to addnode.
    CPeerNode* pnode = FindNodeByName(strTarget);
    ASSERT_NE(pnode, nullptr);
    EXPECT_FALSE(pnode->fIncoming);
    // The list holds the only reference, which the socket thread drops when
    // it removes the peer.
    EXPECT_TRUE(pnode->fCountedOutbound);
    // A count of 1 also means that FindNodeByName took no reference which this test would have to
    // give back.
    EXPECT_EQ(pnode->GetRefCount(), 1);
    {
        // This peer is not in vOwned, so the fixture would neither unlist nor free it. It has to
        // leave vNodes before it is deleted, and the list's reference is released under the same
        // lock.
        LOCK(cs_vNodes);
        vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
        pnode->Release();
    }
    delete pnode;
    // The accept was checked with EXPECT, which lets the test go on, so the handle can still be
    // negative here.
    if (hAccepted >= 0) ::close(hAccepted);
    ::close(hListen);
}
