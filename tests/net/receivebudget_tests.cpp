// The socket thread's passes against many peers that send more than the
// shared receive budget holds: the queues stay within it, and the peers held
// back are still watched for their going. The passes are run one at a time,
// so that the queues are measured after every read.
#include "core/util/time.h"
#include "net/framing.h"
#include "net/netstart.h"
#include "net/peer.h"
#include "net/sockethandler.h"
#include "nodelist_test_support.h"
#include "peer_test_support.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace peertest;

namespace {

using Clock = std::chrono::steady_clock;

// What the receive queues of the listed nodes and of those waiting for
// deletion hold.
size_t HeldReceiveMemory() {
    size_t n = 0;
    {
        LOCK(cs_vNodes);
        for (const CPeerNode* pnode : vNodes)
            n += pnode->nReceiveMemory;
    }
    for (const auto& pnode : listDisconnectedNodes)
        n += pnode->nReceiveMemory;
    return n;
}

// Bytes waiting in the node's socket that it has not read.
int Unread(const CPeerNode* pnode) {
    int n = 0;
    EXPECT_EQ(::ioctl(pnode->hPeerSocket, FIONREAD, &n), 0);
    return n;
}

// What the node holds once it has framed strBytes.
size_t MemoryOfFramed(const std::string& strBytes) {
    CPeerNode node(platform::INVALID_SOCKET_HANDLE, PeerAddress("127.0.0.1", 1), "", true);
    LOCK(node.cs_vRecvMsg);
    for (size_t nPos = 0; nPos < strBytes.size(); nPos += 65536)
        EXPECT_TRUE(
            node.ReceiveBytes(strBytes.data() + nPos, std::min<size_t>(65536, strBytes.size() - nPos)));
    return node.nReceiveMemory;
}

// Inbound peers from 127.0.0.1 on loopback pairs; with fSmallBuffers, little
// of what the test ends send waits in the kernel.
class Peers {
public:
    Peers(size_t nPeers, bool fSmallBuffers) : vSent(nPeers, 0) {
        const int nSmall = 16 * 1024;
        for (size_t i = 0; i < nPeers; i++) {
            vPairs.push_back(std::make_unique<LoopbackPair>());
            if (fSmallBuffers) {
                EXPECT_EQ(::setsockopt(vPairs[i]->hLocal, SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof(nSmall)), 0);
                EXPECT_EQ(::setsockopt(vPairs[i]->hRemote, SOL_SOCKET, SO_SNDBUF, &nSmall, sizeof(nSmall)),
                          0);
            }
            vPeerNodes.push_back(AddNode(std::make_unique<CPeerNode>(
                vPairs[i]->TakeLocal(), PeerAddress("127.0.0.1", static_cast<unsigned short>(1 + i)), "",
                true)));
        }
    }

    // Sends from every test end what its socket takes of the rest of
    // strBytes, without waiting; true once all of it went.
    bool SendWhatFits(const std::string& strBytes) {
        bool fAllSent = true;
        for (size_t i = 0; i < vPairs.size(); i++) {
            while (vSent[i] < strBytes.size()) {
                const ssize_t n = ::send(vPairs[i]->hRemote, strBytes.data() + vSent[i],
                                         strBytes.size() - vSent[i], MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n <= 0) break;
                vSent[i] += static_cast<size_t>(n);
            }
            if (vSent[i] < strBytes.size()) fAllSent = false;
        }
        return fAllSent;
    }

    uint64_t BytesReceived() const {
        uint64_t n = 0;
        for (const CPeerNode* pnode : vPeerNodes)
            n += pnode->nBytesReceived;
        return n;
    }
    size_t ReceiveMemory() const {
        size_t n = 0;
        for (const CPeerNode* pnode : vPeerNodes)
            n += pnode->nReceiveMemory;
        return n;
    }
    bool AllHaveUnreadData() const {
        return std::all_of(vPeerNodes.begin(), vPeerNodes.end(),
                           [](const CPeerNode* p) { return Unread(p) > 0; });
    }

    // Sends strBytes and runs passes until the node reads from none of the
    // peers although every one has data waiting (false: all was sent first,
    // or the time ran out); nPeak is the most their queues held after a pass.
    bool RunUntilAllHeldBack(const std::string& strBytes, size_t& nPeak) {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline) {
            const bool fAllSent = SendWhatFits(strBytes);
            const uint64_t nReadBefore = BytesReceived();
            SocketHandlerPass(nPrevNodeCount);
            nPeak = std::max(nPeak, ReceiveMemory());
            if (BytesReceived() == nReadBefore && AllHaveUnreadData()) return true;
            if (fAllSent) return false;
        }
        return false;
    }

    // Runs passes until fnDone holds, within a generous bound.
    bool RunUntil(const std::function<bool()>& fnDone) {
        return WaitFor([&] {
            SocketHandlerPass(nPrevNodeCount);
            return fnDone();
        });
    }

    std::vector<std::unique_ptr<LoopbackPair>> vPairs;
    // The nodes; valid until the test runs passes after they went.
    std::vector<CPeerNode*> vPeerNodes;
    size_t nPrevNodeCount = 0;

private:
    std::vector<size_t> vSent;
};

class ReceiveBudgetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(NodeCount(), 0u); }
    void TearDown() override { NetworkCleanup(); }
};

} // namespace

// Many peers each send what would make the node hold far more than its
// budget: most of one large message, or a stream of empty ones.
TEST_F(ReceiveBudgetTest, ReceiveQueuesOfManyPeersTogetherStayWithinTheBudget) {
    ScopedOptions options({{"-maxreceivebuffer", "50"}});
    const size_t nBudget = ReceiveMemoryBudget();
    constexpr size_t nPeers = 50;
    // Generous: one read of 64 KiB adds at most some 560 KB (2730 empty messages).
    const size_t nBound = nBudget + nPeers * 1024 * 1024;

    std::string strEmpty;
    for (int i = 0; i < 30000; i++)
        strEmpty += FrameMessage("verack", "");
    struct Case {
        const char* pszName;
        std::string strBytes; // what each peer sends
    };
    const Case cases[] = {
        {"most of a large message",
         HeaderBytes("block", CReceivedMessage::MAX_PAYLOAD_HELD, std::string(4, '\0')) +
             std::string(6 * 1024 * 1024, 'x')},
        {"empty messages", strEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const size_t nUnbounded = nPeers * MemoryOfFramed(c.strBytes);
        Peers peers(nPeers, true);
        size_t nPeak = 0;
        EXPECT_TRUE(peers.RunUntilAllHeldBack(c.strBytes, nPeak));
        std::printf("%s: %zu peers held at most %zu bytes (budget %zu, %zu if nothing held them back)\n",
                    c.pszName, nPeers, nPeak, nBudget, nUnbounded);
        EXPECT_LE(nPeak, nBound);
        EXPECT_LT(nPeak, nUnbounded / 4);

        // A peer that holds nothing is still read.
        LoopbackPair pairNew;
        CPeerNode* const pnode =
            AddNode(std::make_unique<CPeerNode>(pairNew.TakeLocal(), PeerAddress("127.0.0.2", 1), "", true));
        const std::string strPing = FrameMessage("ping", "12345678");
        ASSERT_EQ(::send(pairNew.hRemote, strPing.data(), strPing.size(), 0),
                  static_cast<ssize_t>(strPing.size()));
        EXPECT_TRUE(peers.RunUntil([&] {
            LOCK(pnode->cs_vRecvMsg);
            return !pnode->vRecvMsg.empty() && pnode->vRecvMsg.front().IsComplete();
        }));
        EXPECT_LE(peers.ReceiveMemory(), nBound);
        NetworkCleanup();
    }
}

// Peers stalled inside large messages fill the budget, each holding more
// than an even share, so that the node reads from none of them. Those that
// then close or reset their connection are noticed all the same: the
// connection count and the memory held fall back to nothing. Urgent data
// from a peer held back is no way past the budget either.
TEST_F(ReceiveBudgetTest, PeersHeldBackAreStillWatchedForTheirGoing) {
    ScopedOptions options({{"-maxreceivebuffer", "50"}});
    const size_t nBudget = ReceiveMemoryBudget();
    constexpr size_t nPeers = 50;
    // Each holds some 256 KiB once it is in: more than its share of 8 MiB.
    const std::string strBytes =
        HeaderBytes("block", CReceivedMessage::MAX_PAYLOAD_HELD, std::string(4, '\0')) +
        std::string(192 * 1024, 'x');
    struct Case {
        const char* pszName;
        bool fReset;
        const char* pszLine;
    };
    for (const Case& c :
         {Case{"closed", false, "socket closed\n"}, Case{"reset", true, "socket recv error 104\n"}}) {
        SCOPED_TRACE(c.pszName);
        Peers peers(nPeers, false);
        // As after a handshake: only the long silence rule would drop them.
        for (CPeerNode* pnode : peers.vPeerNodes)
            pnode->nLastSendTime = pnode->nLastReceiveTime = GetTimeSeconds();
        // Until every one holds more than its share, with nothing left to send.
        ASSERT_TRUE(peers.RunUntil([&] {
            return peers.SendWhatFits(strBytes) && peers.ReceiveMemory() >= nBudget &&
                   std::all_of(peers.vPeerNodes.begin(), peers.vPeerNodes.end(),
                               [&](const CPeerNode* p) { return p->nReceiveMemory >= nBudget / nPeers; });
        }));

        // More bytes, then urgent data: neither is read.
        const uint64_t nReadBefore = peers.BytesReceived();
        const int hFirst = peers.vPairs[0]->hRemote;
        ASSERT_EQ(::send(hFirst, strBytes.data() + 24, 1000, 0), 1000);
        ASSERT_EQ(::send(hFirst, "u", 1, MSG_OOB), 1);
        for (int i = 0; i < 20; i++)
            SocketHandlerPass(peers.nPrevNodeCount);
        EXPECT_EQ(peers.BytesReceived(), nReadBefore);
        EXPECT_EQ(NodeCount(), nPeers);
        ASSERT_GE(HeldReceiveMemory(), nBudget);

        const std::string strLog = CaptureLog([&] {
            for (const auto& pair : peers.vPairs) {
                if (c.fReset) {
                    const linger lingerNone{1, 0};
                    EXPECT_EQ(
                        ::setsockopt(pair->hRemote, SOL_SOCKET, SO_LINGER, &lingerNone, sizeof(lingerNone)),
                        0);
                }
                ::close(pair->hRemote);
                pair->hRemote = -1;
            }
            EXPECT_TRUE(peers.RunUntil([] { return NodeCount() == 0 && listDisconnectedNodes.empty(); }));
        });
        EXPECT_NE(strLog.find(c.pszLine), std::string::npos) << strLog;
        EXPECT_EQ(NodeCount(), 0u);
        EXPECT_EQ(HeldReceiveMemory(), 0u);
    }
}

// A peer that announces a message larger than any command needs is dropped
// as soon as the header is in, with the budget as full as it may be: the
// same for 20 such peers as for 50, none of whose messages the node holds.
TEST_F(ReceiveBudgetTest, MessageLargerThanAnyCommandNeedsIsRefusedWhateverTheCount) {
    const std::string strBytes =
        HeaderBytes("block", MAX_SIZE, std::string(4, '\0')) + std::string(1024 * 1024, 'x');
    for (const size_t nPeers : {20, 50}) {
        SCOPED_TRACE(nPeers);
        Peers peers(nPeers, false);
        size_t nPeak = 0;
        EXPECT_TRUE(peers.RunUntil([&] {
            peers.SendWhatFits(strBytes);
            nPeak = std::max(nPeak, HeldReceiveMemory());
            return NodeCount() == 0;
        }));
        // No more than a header that was still arriving at some moment.
        EXPECT_LE(nPeak, nPeers * 1024);
        for (const auto& pair : peers.vPairs) {
            char ch = 0;
            const ssize_t n = ::recv(pair->hRemote, &ch, 1, MSG_DONTWAIT);
            EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n;
        }
        NetworkCleanup();
    }
}
