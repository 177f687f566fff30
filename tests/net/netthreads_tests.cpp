// The socket thread, outbound connections and network start and stop, over
// real sockets on 127.0.0.1.
#include "chain/storage/blockindex.h"
#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/time.h"
#include "net/addrman.h"
#include "net/addrmanfile.h"
#include "net/listenport.h"
#include "net/localaddr.h"
#include "net/netbase.h"
#include "net/netstart.h"
#include "net/outbound.h"
#include "net/peer.h"
#include "net/relay.h"
#include "net/sockethandler.h"
#include "nodelist_test_support.h"
#include "peer_test_support.h"
#include "support/waitfor.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

using namespace peertest;

namespace {

using Clock = std::chrono::steady_clock;

CPeerNode* NodeAt(size_t i) {
    LOCK(cs_vNodes);
    return i < vNodes.size() ? vNodes[i] : nullptr;
}

CService Loopback(unsigned short nPort) {
    return PeerAddress("127.0.0.1", nPort);
}

unsigned short PortOf(platform::SocketHandle hSocket) {
    sockaddr_in addr{};
    socklen_t nLength = sizeof(addr);
    EXPECT_EQ(::getsockname(hSocket, reinterpret_cast<sockaddr*>(&addr), &nLength), 0);
    return ntohs(addr.sin_port);
}

// Exactly nBytes from a blocking socket, or fewer when nothing more comes in time.
std::string ReadBytes(int h, size_t nBytes, int nTimeoutMs = WAIT_BOUND_MS) {
    std::string str;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (str.size() < nBytes && Clock::now() < deadline) {
        if (platform::WaitForSocket(h, true, false, 50) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::recv(h, buf, std::min(sizeof(buf), nBytes - str.size()), 0);
        if (n <= 0) break;
        str.append(buf, static_cast<size_t>(n));
    }
    return str;
}

// The command of the next whole message on the socket; empty when none comes.
std::string ReadCommand(int h) {
    const std::string strHeader = ReadBytes(h, CMessageHeader::HEADER_SIZE);
    if (strHeader.size() != CMessageHeader::HEADER_SIZE) return "";
    uint32_t nSize = 0;
    for (int i = 3; i >= 0; i--)
        nSize = (nSize << 8) | static_cast<unsigned char>(strHeader[CMessageHeader::MESSAGE_SIZE_OFFSET + i]);
    if (ReadBytes(h, nSize).size() != nSize) return "";
    const std::string strName = strHeader.substr(MESSAGE_START_SIZE, CMessageHeader::COMMAND_SIZE);
    return strName.substr(0, strName.find('\0'));
}

// A blocking client socket connected to 127.0.0.1:nPort; closed when it goes.
class Client {
public:
    explicit Client(unsigned short nPort) {
        h = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(nPort);
        EXPECT_EQ(::connect(h, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void Send(const std::string& str) {
        EXPECT_EQ(::send(h, str.data(), str.size(), MSG_NOSIGNAL), (ssize_t)str.size());
    }
    // Whether the other end closed the connection within the time.
    bool ClosedByPeer(int nTimeoutMs = WAIT_BOUND_MS) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (Clock::now() < deadline) {
            if (platform::WaitForSocket(h, true, false, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(h, buf, sizeof(buf), 0);
            if (n <= 0) return true;
        }
        return false;
    }
    void Close() {
        if (h >= 0) ::close(h);
        h = -1;
    }
    int h = -1;
};

// A plain listener on 127.0.0.1, port chosen by the system.
class Listener {
public:
    Listener() {
        h = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(h, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(::listen(h, 8), 0);
        nPort = PortOf(h);
    }
    ~Listener() { ::close(h); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int h = -1;
    unsigned short nPort = 0;
};

// A fresh data directory on the test network for one test, removed at its end.
class ScopedDataDirectory {
public:
    ScopedDataDirectory()
        : pathTemp(MakeDirectory()),
          options({{"-datadir", pathTemp.string().c_str()}, {"-testnet", nullptr}}) {
        ClearDataDirectoryCache();
    }
    ~ScopedDataDirectory() {
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathTemp, ec);
    }
    ScopedDataDirectory(const ScopedDataDirectory&) = delete;
    ScopedDataDirectory& operator=(const ScopedDataDirectory&) = delete;

private:
    static boost::filesystem::path MakeDirectory() {
        const boost::filesystem::path path = boost::filesystem::temp_directory_path() /
                                             boost::filesystem::unique_path("quorvelle-net-%%%%-%%%%");
        boost::filesystem::create_directories(path);
        return path;
    }

    const boost::filesystem::path pathTemp;
    ScopedOptions options;
};

// A transaction filter that tells when the node owning it is deleted.
class DeletionFlag : public CPeerTxFilter {
public:
    explicit DeletionFlag(std::atomic<bool>& fDeletedIn) : fDeleted(fDeletedIn) {}
    ~DeletionFlag() override { fDeleted = true; }
    bool MatchAndUpdate(const CTransaction&, const uint256&) override { return true; }

private:
    std::atomic<bool>& fDeleted;
};

class NetThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NodeCount(), 0u);
        nSavedMaxConnections = nMaxPeerConnections;
        semOutboundSlots = std::make_unique<CSlotSemaphore>(MAX_OUTBOUND_CONNECTIONS);
        ClearBans();
        connection = uiSignalHub.ConnectionCountChanged.connect([this](int n) {
            std::lock_guard<std::mutex> lock(mutexCounts);
            vCounts.push_back(n);
        });
    }
    void TearDown() override {
        StopSocketThread();
        NetworkCleanup();
        connection.disconnect();
        nMaxPeerConnections = nSavedMaxConnections;
        ClearBans();
        LOCK(cs_setservAddNodeAddresses);
        setservAddNodeAddresses.clear();
    }

    static void ClearBans() {
        LOCK(cs_bannedUntil);
        mapBannedUntil.clear();
    }

    // Listens on 127.0.0.1 with a port chosen by the system.
    void Listen() {
        std::string strError;
        ASSERT_TRUE(BindListeningSocket(Loopback(0), strError)) << strError;
        EXPECT_EQ(strError, "");
        nListenPort = PortOf(vListenSockets.back());
    }
    void StartSocketThread() { threadSocket = boost::thread(&SocketHandlerThread); }
    // Interrupts the thread and checks that it ends (it has no end of its own).
    void StopSocketThread() {
        if (!threadSocket.joinable()) return;
        threadSocket.interrupt();
        if (threadSocket.try_join_for(boost::chrono::milliseconds(WAIT_BOUND_MS))) return;
        ADD_FAILURE() << "the socket thread did not end when interrupted";
        threadSocket.join();
    }

    // Lists an inbound node on pair's local end that sets fDeleted when it
    // is deleted.
    static CPeerNode* AddWatchedNode(LoopbackPair& pair, std::atomic<bool>& fDeleted) {
        auto pnode = std::make_unique<CPeerNode>(pair.TakeLocal(), PeerAddress("127.0.0.1", 1), "", true);
        pnode->pBloomFilter = std::make_unique<DeletionFlag>(fDeleted);
        return AddNode(std::move(pnode));
    }

    std::vector<int> Counts() {
        std::lock_guard<std::mutex> lock(mutexCounts);
        return vCounts;
    }

    int nSavedMaxConnections = 0;
    unsigned short nListenPort = 0;
    boost::thread threadSocket;
    boost::signals2::connection connection;
    std::mutex mutexCounts;
    std::vector<int> vCounts;
};

} // namespace

TEST_F(NetThreadsTest, AcceptedPeerIsListedAndFreedWhenItCloses) {
    Listen();
    StartSocketThread();
    std::atomic<bool> fDeleted{false};
    {
        Client client(nListenPort);
        ASSERT_TRUE(WaitFor([] { return NodeCount() == 1; }));
        {
            LOCK(cs_vNodes);
            CPeerNode* pnode = vNodes[0];
            EXPECT_TRUE(pnode->fIncoming);
            EXPECT_EQ(pnode->GetRefCount(), 1);
            EXPECT_EQ(pnode->addrPeer.ToHostString(), "127.0.0.1");
            pnode->pBloomFilter = std::make_unique<DeletionFlag>(fDeleted);
        }
        // Received bytes reach the peer's framing: a whole "ping" and part of
        // the next header.
        client.Send(FrameMessage("ping", std::string(8, '\x07')) + HeaderBytes("pong", 8, "").substr(0, 10));
        ASSERT_TRUE(WaitFor([] {
            CPeerNode* pnode = NodeAt(0);
            LOCK(pnode->cs_vRecvMsg);
            return pnode->vRecvMsg.size() == 2 && pnode->vRecvMsg.back().nHeaderPos == 10;
        }));
        CPeerNode* pnode = NodeAt(0);
        LOCK(pnode->cs_vRecvMsg);
        EXPECT_TRUE(pnode->vRecvMsg.front().IsComplete());
        EXPECT_EQ(pnode->vRecvMsg.front().header.GetCommand(), "ping");
        EXPECT_EQ(pnode->nBytesReceived, 24u + 8u + 10u);
        EXPECT_GT(pnode->nLastReceiveTime, 0);
    }
    ASSERT_TRUE(WaitFor([] { return NodeCount() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return fDeleted.load(); }));
    // Each change is reported once, not on every pass: a second peer comes
    // and goes only after the thread has made passes with none.
    {
        Client client(nListenPort);
        ASSERT_TRUE(WaitFor([] { return NodeCount() == 1; }));
    }
    ASSERT_TRUE(WaitFor([] { return NodeCount() == 0; }));
    EXPECT_TRUE(WaitFor([this] { return Counts().size() >= 4; }));
    EXPECT_EQ(Counts(), (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(NetThreadsTest, InboundLimitKeepsOutboundSlotsFreeExceptForAddedNodes) {
    // Two inbound connections fit beside the outbound slots.
    nMaxPeerConnections = MAX_OUTBOUND_CONNECTIONS + 2;
    Listen();
    StartSocketThread();
    Client first(nListenPort), second(nListenPort);
    ASSERT_TRUE(WaitFor([] { return NodeCount() == 2; }));

    Client third(nListenPort);
    EXPECT_TRUE(third.ClosedByPeer());
    EXPECT_EQ(NodeCount(), 2u);

    {
        LOCK(cs_setservAddNodeAddresses);
        setservAddNodeAddresses.insert(Loopback(0));
    }
    Client added(nListenPort);
    EXPECT_TRUE(WaitFor([] { return NodeCount() == 3; }));
    EXPECT_FALSE(added.ClosedByPeer(200));
}

// What an address that connects and closes over and over makes the node log:
// one burst of each line for the address, not one per connection. The
// allowance's clock stands still, so none of it comes back meanwhile.
TEST_F(NetThreadsTest, AddressThatReconnectsHasOneLogAllowanceForAllItsConnections) {
    PeerLogBook().ForgetAll();
    PeerLogBook().SetClock([] { return int64_t{0}; });
    Listen();
    StartSocketThread();
    const std::string strLog = CaptureLog([&] {
        for (int i = 0; i < 30; i++) {
            Client client(nListenPort);
            ASSERT_TRUE(WaitFor([] { return NodeCount() == 1; }));
            client.Close();
            ASSERT_TRUE(WaitFor([] { return NodeCount() == 0; }));
        }
        PeerLogBook().ForgetAll();
    });
    PeerLogBook().SetClock(CLogLimitBook::ClockFn());
    EXPECT_EQ(CountInLog(strLog, "accepted connection 127.0.0.1:"), 10u) << strLog;
    EXPECT_EQ(CountInLog(strLog, "socket closed\n"), 10u) << strLog;
    EXPECT_EQ(CountInLog(strLog, "disconnecting node 127.0.0.1:"), 10u) << strLog;
    // Counted as connections end, within an allowance of such counts, and
    // the rest at the end.
    const std::regex reCount("peer 127\\.0\\.0\\.1: (\\d+) more lines were left out\n");
    int nCounted = 0;
    size_t nCountLines = 0;
    for (std::sregex_iterator it(strLog.begin(), strLog.end(), reCount), end; it != end; ++it, nCountLines++)
        nCounted += std::stoi((*it)[1].str());
    EXPECT_EQ(nCounted, 60) << strLog;
    EXPECT_LE(nCountLines, 11u) << strLog;
}

TEST_F(NetThreadsTest, BannedAddressIsRefusedEvenWithFreeSlots) {
    Listen();
    StartSocketThread();
    {
        LOCK(cs_bannedUntil);
        mapBannedUntil[Loopback(0)] = GetTimeSeconds() + 3600;
    }
    bool fClosed = false;
    const std::string strLog = CaptureLog([&] {
        Client client(nListenPort);
        fClosed = client.ClosedByPeer();
    });
    EXPECT_TRUE(fClosed);
    EXPECT_NE(strLog.find("connection from 127.0.0.1:"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("dropped (banned)"), std::string::npos) << strLog;
    EXPECT_EQ(NodeCount(), 0u);
}

TEST_F(NetThreadsTest, UnframableStreamDisconnects) {
    Listen();
    StartSocketThread();
    const std::string strBeyondHeld =
        HeaderBytes("block", CReceivedMessage::MAX_PAYLOAD_HELD + 1, std::string(4, '\0')) + "xyz";
    for (const std::string& strBytes :
         {HeaderBytes("block", 33554433, std::string(4, '\0')), strBeyondHeld}) {
        SCOPED_TRACE(strBytes.size());
        Client client(nListenPort);
        ASSERT_TRUE(WaitFor([] { return NodeCount() == 1; }));
        client.Send(strBytes);
        EXPECT_TRUE(client.ClosedByPeer(60000));
        EXPECT_TRUE(WaitFor([] { return NodeCount() == 0; }, 60000));
    }
}

TEST_F(NetThreadsTest, QueuedDataBeyondTheSocketBufferIsWrittenByTheThread) {
    LoopbackPair pair;
    CPeerNode* pnode =
        AddNode(std::make_unique<CPeerNode>(pair.TakeLocal(), PeerAddress("127.0.0.1", 1), "", true));
    StartSocketThread();

    // Far more than the socket takes at once: the optimistic write leaves
    // most of it queued for the thread.
    CDataStream ssPayload(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    const std::string strPayload(8 * 1024 * 1024, 'x');
    ssPayload.write(strPayload.data(), strPayload.size());
    pnode->PushMessage("block", ssPayload);

    const WireMessage msg = ReadWireMessage(pair);
    EXPECT_EQ(msg.strCommand, "block");
    EXPECT_EQ(msg.strPayload.size(), strPayload.size());
    EXPECT_TRUE(WaitFor([&] {
        LOCK(pnode->cs_vSend);
        return pnode->vSendQueue.empty() && pnode->nSendSize == 0;
    }));
    // Read under the lock the thread takes before it deletes a node: once the
    // pair closes at the end of the test it may do so.
    LOCK(pnode->cs_vSend);
    EXPECT_EQ(pnode->nBytesSent, 24u + strPayload.size());
}

TEST_F(NetThreadsTest, PassIsWokenForAHeldReceiveLockAndQueuedData) {
    LoopbackPair pair;
    CPeerNode* pnode =
        AddNode(std::make_unique<CPeerNode>(pair.TakeLocal(), PeerAddress("127.0.0.1", 1), "", true));
    size_t nPrevNodeCount = 0;
    // Whatever earlier tests left signalled is used up.
    SocketHandlerPass(nPrevNodeCount);

    // The message handler holds the receive lock while a message waits: the
    // pass cannot read, and says so for whoever lets go of the lock.
    const std::string strPing = FrameMessage("ping", "12345678");
    ASSERT_EQ(::send(pair.hRemote, strPing.data(), strPing.size(), 0), static_cast<ssize_t>(strPing.size()));
    {
        std::promise<void> held, release;
        std::thread handler([&] {
            LOCK(pnode->cs_vRecvMsg);
            held.set_value();
            release.get_future().wait();
        });
        held.get_future().wait();
        EXPECT_FALSE(SocketHandlerPass(nPrevNodeCount)) << "nothing read, nothing woke it";
        EXPECT_TRUE(pnode->fReceiveLockMissed);
        release.set_value();
        handler.join();
    }
    {
        LOCK(pnode->cs_vRecvMsg);
        EXPECT_TRUE(pnode->vRecvMsg.empty());
    }
    // As the handler does once the lock is free.
    ASSERT_TRUE(pnode->fReceiveLockMissed.exchange(false));
    WakeSocketThread();
    EXPECT_TRUE(SocketHandlerPass(nPrevNodeCount)) << "woken";
    EXPECT_TRUE(WaitFor([&] {
        SocketHandlerPass(nPrevNodeCount);
        LOCK(pnode->cs_vRecvMsg);
        return !pnode->vRecvMsg.empty() && pnode->vRecvMsg.front().IsComplete();
    }));
    EXPECT_FALSE(pnode->fReceiveLockMissed);

    // A wake sent while no pass runs is kept for the next one, and used up
    // by it.
    WakeSocketThread();
    WakeSocketThread();
    EXPECT_TRUE(SocketHandlerPass(nPrevNodeCount));
    EXPECT_FALSE(SocketHandlerPass(nPrevNodeCount));

    // The other way round: word that the message handler found a lock of the
    // node taken is taken up by the next pass, which wakes the handler.
    pnode->fHandlerLockMissed = true;
    SocketHandlerPass(nPrevNodeCount);
    EXPECT_FALSE(pnode->fHandlerLockMissed);
}

TEST_F(NetThreadsTest, AWakeForANodeBeingDeletedIsHarmless) {
    StartSocketThread();
    // Each node leaves data queued (FinishMessage wakes the thread for it)
    // and is disconnected at once; the wakes find it gone or going.
    CDataStream ssPayload(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    const std::string strPayload(4 * 1024 * 1024, 'x');
    ssPayload.write(strPayload.data(), strPayload.size());
    for (int nRound = 0; nRound < 10; nRound++) {
        LoopbackPair pair;
        std::atomic<bool> fDeleted{false};
        CPeerNode* pnode = AddWatchedNode(pair, fDeleted);
        pnode->PushMessage("block", ssPayload);
        pnode->CloseAndDisconnect();
        WakeSocketThread();
        ASSERT_TRUE(WaitFor([&] { return fDeleted.load(); })) << "round " << nRound;
        WakeSocketThread();
        WakeMessageHandler();
    }
    // The thread goes on serving the others.
    LoopbackPair pair;
    CPeerNode* pnode =
        AddNode(std::make_unique<CPeerNode>(pair.TakeLocal(), PeerAddress("127.0.0.1", 2), "", true));
    pnode->PushMessage("block", ssPayload);
    const WireMessage msg = ReadWireMessage(pair);
    EXPECT_EQ(msg.strCommand, "block");
    EXPECT_EQ(msg.strPayload.size(), strPayload.size());
}

TEST_F(NetThreadsTest, SilentPeerIsDroppedAfterTheFirstMinute) {
    // An outbound node has written "version"; an inbound one waits for the
    // peer's "version" first.
    const struct {
        bool fInbound;
        const char* pszLine;
    } cases[] = {
        {true, "socket no message in first 60 seconds, 0 0\n"},
        {false, "socket no message in first 60 seconds, 0 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fInbound ? "inbound" : "outbound");
        LoopbackPair pair;
        std::unique_ptr<CPeerNode> pnode =
            std::make_unique<CPeerNode>(pair.TakeLocal(), PeerAddress("127.0.0.1", 1), "", c.fInbound);
        pnode->fCountedOutbound = !c.fInbound;
        pnode->nConnectTime = GetTimeSeconds() - 61;
        AddNode(std::move(pnode));
        const std::string strLog = CaptureLog([&] {
            StartSocketThread();
            EXPECT_TRUE(WaitFor([] { return NodeCount() == 0; }));
            StopSocketThread();
        });
        EXPECT_NE(strLog.find(c.pszLine), std::string::npos) << strLog;
        EXPECT_TRUE(listDisconnectedNodes.empty());
    }
}

TEST_F(NetThreadsTest, NodeIsDeletedOnlyOnceNoThreadHoldsItsLocks) {
    LoopbackPair pair;
    std::atomic<bool> fDeleted{false};
    CPeerNode* pnode = AddWatchedNode(pair, fDeleted);
    StartSocketThread();
    {
        // As the message handler does while it processes the node.
        LOCK(pnode->cs_vRecvMsg);
        pnode->CloseAndDisconnect();
        ASSERT_TRUE(WaitFor([] { return NodeCount() == 0; }));
        // A node removed later is deleted in a pass that also went over the
        // held one, which stays.
        LoopbackPair pairLater;
        std::atomic<bool> fLaterDeleted{false};
        AddWatchedNode(pairLater, fLaterDeleted)->CloseAndDisconnect();
        ASSERT_TRUE(WaitFor([&] { return fLaterDeleted.load(); }));
        EXPECT_FALSE(fDeleted);
    }
    EXPECT_TRUE(WaitFor([&] { return fDeleted.load(); }));
}

TEST_F(NetThreadsTest, ADeletedNodeIsNeverLeftAsTheSyncPeer) {
    LoopbackPair pair;
    std::atomic<bool> fDeleted{false};
    CPeerNode* pnode = AddWatchedNode(pair, fDeleted);
    {
        LOCK(cs_vNodes);
        pnode->AddRef(); // the message handler's copy of the list
    }
    StartSocketThread();
    pnode->fMarkedForDisconnect = true;
    ASSERT_TRUE(WaitFor([] { return NodeCount() == 0; }));
    // The handler, still holding its reference, picks the node as the
    // removal clears the choice.
    pnodeSyncPeer = pnode;
    {
        LOCK(cs_vNodes);
        pnode->Release();
    }
    ASSERT_TRUE(WaitFor([&] { return fDeleted.load(); }));
    EXPECT_EQ(pnodeSyncPeer.load(), nullptr);
}

TEST_F(NetThreadsTest, OutboundConnectionHoldsItsSlotUntilRemoved) {
    Listener listener;
    StartSocketThread();

    CSlotGrant grant(*semOutboundSlots);
    ASSERT_EQ(semOutboundSlots->GetCount(), MAX_OUTBOUND_CONNECTIONS - 1);
    ASSERT_TRUE(OpenNetworkConnection(PeerAddress("127.0.0.1", listener.nPort), &grant));
    EXPECT_FALSE(grant.IsHeld());

    const int hAccepted = ::accept(listener.h, nullptr, nullptr);
    ASSERT_GE(hAccepted, 0);
    // The node speaks first.
    EXPECT_EQ(ReadCommand(hAccepted), "version");

    {
        LOCK(cs_vNodes);
        ASSERT_EQ(vNodes.size(), 1u);
        EXPECT_TRUE(vNodes[0]->fCountedOutbound);
        EXPECT_FALSE(vNodes[0]->fIncoming);
        EXPECT_EQ(vNodes[0]->GetRefCount(), 1);
        EXPECT_EQ(vNodes[0]->strPeerName, PeerAddress("127.0.0.1", listener.nPort).ToString());
    }
    // One connection per address, whatever the port; none to a banned one.
    EXPECT_FALSE(OpenNetworkConnection(PeerAddress("127.0.0.1", listener.nPort + 1)));
    EXPECT_EQ(NodeCount(), 1u);

    ::close(hAccepted);
    EXPECT_TRUE(WaitFor([] { return NodeCount() == 0; }));
    EXPECT_EQ(semOutboundSlots->GetCount(), MAX_OUTBOUND_CONNECTIONS);
}

// The socket and message threads read an outbound node's flags and slot
// under their own locks: whenever a node can be seen in vNodes it is already
// counted, one-shot as asked, and holds its grant. A watcher looks at the
// list as often as it can while nodes are opened one after another.
TEST_F(NetThreadsTest, OutboundNodeIsSettledBeforeItCanBeSeen) {
    Listener listener;
    const std::string strHost = "127.0.0.1:" + std::to_string(listener.nPort);
    std::atomic<bool> fStop{false};
    std::atomic<int> nSeen{0}, nUnsettled{0};
    std::thread watcher([&] {
        while (!fStop) {
            LOCK(cs_vNodes);
            for (const CPeerNode* pnode : vNodes) {
                ++nSeen;
                if (!pnode->fCountedOutbound || !pnode->fOneShotPeer || !pnode->slotGrant.IsHeld())
                    ++nUnsettled;
            }
        }
    });
    // The openings run in a function of their own, so that a failed
    // assertion still stops the watcher.
    [&] {
        for (int i = 0; i < 40; i++) {
            CSlotGrant grant(*semOutboundSlots);
            ASSERT_TRUE(OpenNetworkConnection(CPeerAddress(), &grant, strHost.c_str(), true));
            EXPECT_FALSE(grant.IsHeld());
            const int nSeenBefore = nSeen;
            ASSERT_TRUE(WaitFor([&] { return nSeen > nSeenBefore; }, 60000));
            const int hAccepted = ::accept(listener.h, nullptr, nullptr);
            ASSERT_GE(hAccepted, 0);
            ::close(hAccepted);
            // Taken off the list as the socket thread would, giving the slot back.
            CPeerNode* pnode = nullptr;
            {
                LOCK(cs_vNodes);
                ASSERT_EQ(vNodes.size(), 1u);
                pnode = vNodes[0];
                vNodes.clear();
            }
            EXPECT_EQ(pnode->GetRefCount(), 1);
            std::unique_ptr<CPeerNode>{pnode}.reset();
            EXPECT_EQ(semOutboundSlots->GetCount(), MAX_OUTBOUND_CONNECTIONS);
        }
    }();
    fStop = true;
    watcher.join();
    EXPECT_EQ(nUnsettled.load(), 0);
}

TEST_F(NetThreadsTest, FailedOrRefusedConnectionLeavesNoNodeAndKeepsTheGrant) {
    // Nothing listens on 127.0.0.2, and the port lies below those the
    // system hands out.
    CSlotGrant grant(*semOutboundSlots);
    EXPECT_FALSE(OpenNetworkConnection(PeerAddress("127.0.0.2", 1), &grant));
    EXPECT_TRUE(grant.IsHeld());

    Listener listener;
    {
        LOCK(cs_bannedUntil);
        mapBannedUntil[Loopback(0)] = GetTimeSeconds() + 3600;
    }
    EXPECT_FALSE(OpenNetworkConnection(PeerAddress("127.0.0.1", listener.nPort), &grant));
    EXPECT_TRUE(grant.IsHeld());
    EXPECT_EQ(NodeCount(), 0u);
}

TEST_F(NetThreadsTest, OneShotHostIsConnectedOnlyWithAFreeSlot) {
    Listener listener;
    const std::string strHost = "127.0.0.1:" + std::to_string(listener.nPort);

    // Every slot taken: the host is dropped.
    {
        std::vector<CSlotGrant> vGrants;
        for (int i = 0; i < MAX_OUTBOUND_CONNECTIONS; i++)
            vGrants.emplace_back(*semOutboundSlots);
        AddOneShotConnection(strHost);
        ProcessOneShotConnection();
        EXPECT_EQ(NodeCount(), 0u);
        LOCK(cs_oneShotHosts);
        EXPECT_TRUE(dequeOneShotHosts.empty());
    }

    AddOneShotConnection(strHost);
    ProcessOneShotConnection();
    LOCK(cs_vNodes);
    ASSERT_EQ(vNodes.size(), 1u);
    EXPECT_TRUE(vNodes[0]->fOneShotPeer);
    EXPECT_EQ(vNodes[0]->strPeerName, strHost);
    EXPECT_EQ(semOutboundSlots->GetCount(), MAX_OUTBOUND_CONNECTIONS - 1);
}

TEST_F(NetThreadsTest, SyncPeerIsTheEligiblePeerHeardFromLongestAgo) {
    std::vector<std::unique_ptr<CPeerNode>> vOwned;
    const auto MakeNode = [&](int64_t nLastReceive) {
        vOwned.push_back(std::make_unique<CPeerNode>(INVALID_SOCKET_HANDLE, PeerAddress("127.0.0.1", 1)));
        CPeerNode* pnode = vOwned.back().get();
        pnode->fHandshakeDone = true;
        pnode->nPeerStartHeight = 1000000;
        pnode->nPeerVersion = PEER_PROTOCOL_VERSION;
        pnode->nLastReceiveTime = nLastReceive;
        return pnode;
    };
    // Each of these would win on its time but is not eligible.
    MakeNode(1)->fLightClient = true;
    MakeNode(1)->fOneShotPeer = true;
    MakeNode(1)->fMarkedForDisconnect = true;
    MakeNode(1)->fHandshakeDone = false;
    MakeNode(1)->nPeerStartHeight = nBestHeight - 144;
    MakeNode(1)->nPeerVersion = 32100;
    std::vector<CPeerNode*> vCandidates;
    for (const auto& pnode : vOwned)
        vCandidates.push_back(pnode.get());
    EXPECT_EQ(ChooseSyncPeer(vCandidates), nullptr);
    EXPECT_EQ(pnodeSyncPeer.load(), nullptr);

    CPeerNode* pnodeLagging = MakeNode(300);
    pnodeLagging->nPeerStartHeight = nBestHeight - 143;
    CPeerNode* pnodeOld = MakeNode(200);
    MakeNode(200); // equal score: the first keeps it
    vCandidates.assign({pnodeLagging, pnodeOld, vOwned.back().get()});
    EXPECT_EQ(ChooseSyncPeer(vCandidates), pnodeOld);
    EXPECT_EQ(pnodeSyncPeer.load(), pnodeOld);
    EXPECT_TRUE(pnodeOld->fStartSyncPending);
    pnodeSyncPeer = nullptr;
}

TEST_F(NetThreadsTest, StopNodeWakesAThreadWaitingForASlot) {
    ScopedDataDirectory dataDir;
    std::vector<CSlotGrant> vGrants;
    for (int i = 0; i < MAX_OUTBOUND_CONNECTIONS; i++)
        vGrants.emplace_back(*semOutboundSlots);
    std::atomic<bool> fWoken{false};
    std::thread waiter([&] {
        CSlotGrant grant(*semOutboundSlots);
        fWoken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fWoken);

    const std::string strLog = CaptureLog([] { EXPECT_TRUE(StopNode()); });
    waiter.join();
    EXPECT_TRUE(fWoken);
    EXPECT_NE(strLog.find("StopNode()\n"), std::string::npos);
}

// A start-up that stops before the address book is read still stops the
// network: that must not put an empty book in place of the file.
TEST_F(NetThreadsTest, StopNodeSavesTheAddressBookOnlyOnceItWasLoaded) {
    ScopedDataDirectory dataDir;
    const boost::filesystem::path pathPeers = GetDataDirectory() / "peers.dat";
    const std::string strKept = "not ours to replace";
    const auto WriteKept = [&] {
        std::ofstream file(pathPeers.string(), std::ios::binary);
        file << strKept;
    };
    WriteKept();
    const auto FileText = [&] {
        std::ifstream file(pathPeers.string(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };

    std::string strLog = CaptureLog([] { EXPECT_TRUE(StopNode()); });
    EXPECT_EQ(FileText(), strKept);
    EXPECT_EQ(strLog.find("peers.dat"), std::string::npos) << strLog;

    strLog = CaptureLog([] {
        LoadAddressBook();
        EXPECT_TRUE(StopNode());
    });
    EXPECT_NE(strLog.find("Invalid or missing peers.dat; recreating\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Loaded 0 addresses from peers.dat  "), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Flushed 0 addresses to peers.dat  "), std::string::npos) << strLog;
    EXPECT_NE(FileText(), strKept);
    CAddrman addrRead;
    EXPECT_TRUE(CAddrmanFile().Read(addrRead));

    // The clean-up at the end forgets that the book was loaded.
    NetworkCleanup();
    WriteKept();
    CaptureLog([] { EXPECT_TRUE(StopNode()); });
    EXPECT_EQ(FileText(), strKept);
}

TEST(ListenPort, DefaultPortFollowsTheNetwork) {
    ScopedOptions options({{"-port", nullptr}});
    const bool fSaved = fTestNet;
    fTestNet = false;
    EXPECT_EQ(GetPeerListenPort(), 7143);
    fTestNet = true;
    EXPECT_EQ(GetPeerListenPort(), 17143);
    {
        ScopedOptions port({{"-port", "7000"}});
        EXPECT_EQ(GetPeerListenPort(), 7000);
        EXPECT_EQ(GetDefaultPeerPort(), 17143);
    }
    fTestNet = fSaved;
}

TEST(ListenPort, BindFailuresSayWhy) {
    std::string strError;
    ASSERT_TRUE(BindListeningSocket(Loopback(0), strError)) << strError;
    const unsigned short nPort = PortOf(vListenSockets.back());
    const size_t nSockets = vListenSockets.size();

    EXPECT_FALSE(BindListeningSocket(Loopback(nPort), strError));
    EXPECT_EQ(strError, "Unable to bind to 127.0.0.1:" + std::to_string(nPort) +
                            " on this computer. Quorvelle is probably already running.");

    CNetAddr onion;
    ASSERT_TRUE(onion.SetOnionName("5wyqrzbvrdsumnok.onion"));
    EXPECT_FALSE(BindListeningSocket(CService(onion, 7143), strError));
    EXPECT_EQ(strError.rfind("Error: bind address family for ", 0), 0u) << strError;
    EXPECT_EQ(vListenSockets.size(), nSockets);

    CloseListeningSockets();
    EXPECT_TRUE(vListenSockets.empty());
}

namespace {

// Multi-value options for one test.
class ScopedMultiOption {
public:
    ScopedMultiOption(const std::string& strNameIn, std::vector<std::string> vValues) : strName(strNameIn) {
        mapOptionMultiValues[strName] = std::move(vValues);
    }
    ~ScopedMultiOption() { mapOptionMultiValues.erase(strName); }
    ScopedMultiOption(const ScopedMultiOption&) = delete;
    ScopedMultiOption& operator=(const ScopedMultiOption&) = delete;

private:
    std::string strName;
};

// Runs an opener thread until the test ends.
class ScopedThread {
public:
    explicit ScopedThread(void (*pfn)()) : thread(pfn) {}
    ~ScopedThread() {
        thread.interrupt();
        thread.join();
    }
    ScopedThread(const ScopedThread&) = delete;
    ScopedThread& operator=(const ScopedThread&) = delete;

private:
    boost::thread thread;
};

} // namespace

TEST_F(NetThreadsTest, ConnectModeUsesOnlyItsHostsAndNoSlot) {
    Listener listener;
    ScopedMultiOption connect("-connect", {"127.0.0.1:" + std::to_string(listener.nPort)});
    {
        ScopedThread opener(&OpenConnectionsThread);
        ASSERT_TRUE(WaitFor([] { return NodeCount() == 1; }));
        EXPECT_EQ(semOutboundSlots->GetCount(), MAX_OUTBOUND_CONNECTIONS);
    }
    LOCK(cs_vNodes);
    EXPECT_TRUE(vNodes[0]->fCountedOutbound);
    EXPECT_FALSE(vNodes[0]->fOneShotPeer);
}

TEST_F(NetThreadsTest, AddedNodeIsConnectedAndItsAddressRemembered) {
    Listener listener;
    ScopedMultiOption addnode("-addnode", {"127.0.0.1:" + std::to_string(listener.nPort)});
    {
        ScopedThread adder(&AddedConnectionsThread);
        ASSERT_TRUE(WaitFor([] { return NodeCount() == 1; }));
    }
    EXPECT_TRUE(IsAddedNodeAddress(Loopback(0)));
    EXPECT_EQ(semOutboundSlots->GetCount(), MAX_OUTBOUND_CONNECTIONS - 1);
    LOCK(cs_vAddedNodes);
    EXPECT_EQ(vAddedNodes, (std::vector<std::string>{"127.0.0.1:" + std::to_string(listener.nPort)}));
}

TEST_F(NetThreadsTest, NetworkThreadsStartAndStopPromptly) {
    ScopedDataDirectory dataDir;
    const bool fSavedDiscover = fDiscoverLocal;
    fDiscoverLocal = false;
    semOutboundSlots.reset(); // start creates its own
    {
        ScopedOptions options({{"-dnsseed", "0"}, {"-upnp", "0"}});
        Listen();

        boost::thread_group threadGroup;
        const std::string strLog = CaptureLog([&] { StartNodeThreads(threadGroup); });
        EXPECT_NE(strLog.find("DNS seeding disabled\n"), std::string::npos) << strLog;
        ASSERT_TRUE(semOutboundSlots);
        EXPECT_EQ(semOutboundSlots->GetCount(), MAX_OUTBOUND_CONNECTIONS);
        ASSERT_TRUE(pnodeSelf);
        EXPECT_EQ(pnodeSelf->addrPeer.ToString(), "127.0.0.1:0");

        {
            // The message handler answers an inbound peer's "version" with ours.
            Client client(nListenPort);
            EXPECT_TRUE(WaitFor([] { return NodeCount() == 1; }));
            CDataStream ssVersion(SERIALIZE_NETWORK, HANDSHAKE_STREAM_VERSION);
            ssVersion << int32_t(PEER_PROTOCOL_VERSION) << uint64_t(SERVICE_FULL_NODE) << GetTimeSeconds()
                      << PeerAddress("127.0.0.1", nListenPort) << PeerAddress("127.0.0.1", 1)
                      << uint64_t(12345) << std::string("/test/") << int32_t(0);
            client.Send(FrameMessage("version", ssVersion.GetUnreadString()));
            EXPECT_EQ(ReadCommand(client.h), "version");
        }

        // Well before the first pause of "addcon" (2 minutes) or "dumpaddr"
        // (15 minutes) would end by itself.
        const Clock::time_point start = Clock::now();
        threadGroup.interrupt_all();
        threadGroup.join_all();
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(WAIT_BOUND_MS));
        EXPECT_TRUE(StopNode());
    }
    NetworkCleanup();
    EXPECT_FALSE(pnodeSelf);
    EXPECT_FALSE(semOutboundSlots);
    EXPECT_TRUE(vListenSockets.empty());
    fDiscoverLocal = fSavedDiscover;
}

// The shipped seed tables name nobody: no DNS seed is looked up, and unless
// the user gave a peer to start from the log says what to give.
TEST_F(NetThreadsTest, WithoutSeedsNothingIsLookedUpAndTheLogSaysWhatToGive) {
    ScopedDataDirectory dataDir;
    const bool fSavedDiscover = fDiscoverLocal;
    // Looking up the host's own name could leave the machine.
    fDiscoverLocal = false;
    const char* const pszLine =
        "No seed nodes are configured for this network: give -addnode, -connect or -seednode to find peers\n";
    const struct {
        const char* pszOption; // given with a closed loopback peer, or none
        bool fLogged;
    } cases[] = {{nullptr, true}, {"-connect", false}, {"-addnode", false}, {"-seednode", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszOption ? c.pszOption : "no peer given");
        ScopedOptions options({{"-dnsseed", nullptr}, {"-upnp", "0"}});
        ScopedMultiOption peer(c.pszOption ? c.pszOption : "-unused", {"127.0.0.2:1"});
        semOutboundSlots.reset();

        boost::thread_group threadGroup;
        const std::string strLog = CaptureLog([&] {
            StartNodeThreads(threadGroup);
            threadGroup.interrupt_all();
            threadGroup.join_all();
            EXPECT_TRUE(StopNode());
        });
        size_t nLines = 0;
        for (size_t nPos = strLog.find(pszLine); nPos != std::string::npos;
             nPos = strLog.find(pszLine, nPos + 1))
            nLines++;
        EXPECT_EQ(nLines, c.fLogged ? 1u : 0u) << strLog;
        EXPECT_EQ(strLog.find("dnsseed thread"), std::string::npos) << strLog;
        EXPECT_EQ(strLog.find("DNS seeding disabled"), std::string::npos) << strLog;
        NetworkCleanup();
    }
    fDiscoverLocal = fSavedDiscover;
}
