// What a peer's bad messages make the node log: a burst of each kind of line,
// then one an interval with the count left out, per address across its
// connections.
#include "msgprocess_test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace msgtest;
using peertest::CaptureLog;
using peertest::ChecksumBytes;
using peertest::HeaderBytes;

namespace {

std::string Repeat(const std::string& str, int n) {
    std::string strAll;
    for (int i = 0; i < n; i++)
        strAll += str;
    return strAll;
}

const std::string NONCE = Payload(PEER_PROTOCOL_VERSION, static_cast<uint64_t>(42));
const std::string BAD_CHECKSUM_PING = HeaderBytes("ping", 8, ChecksumBytes("other")) + NONCE;

class PeerLogTest : public MessageTest {
protected:
    // The peers' log allowance runs on the test's clock.
    void SetUp() override {
        MessageTest::SetUp();
        PeerLogBook().SetClock([this] { return nNow; });
    }
    void TearDown() override {
        PeerLogBook().ForgetAll();
        PeerLogBook().SetClock(CLogLimitBook::ClockFn());
        MessageTest::TearDown();
    }

    CPeerNode& Peer(const char* pszAddress = "93.184.216.34") {
        return HandshakenPeer(PEER_PROTOCOL_VERSION, true, pszAddress);
    }
    // Delivers the bytes and lets the handler run until the queue is empty.
    static std::string DeliverAll(CPeerNode& node, const std::string& strBytes) {
        return CaptureLog([&] {
            LOCK(node.cs_vRecvMsg);
            EXPECT_TRUE(node.ReceiveBytes(strBytes.data(), strBytes.size()));
            for (int i = 0; i < 10000 && !node.vRecvMsg.empty(); i++)
                EXPECT_TRUE(ProcessMessages(&node));
        });
    }

    int64_t nNow = 0;
};

} // namespace

TEST_F(PeerLogTest, FloodOfBadMessagesLogsABurstAndTheNodeGoesOnServingThePeer) {
    struct Case {
        const char* pszName;
        std::string strMessage;
        const char* pszLine; // a text of the line each message logs
        bool fLocal;         // sent from 127.0.0.1, so never banned
    };
    const Case cases[] = {
        {"bad checksum", BAD_CHECKSUM_PING, "CHECKSUM ERROR", false},
        {"command that is no text", FrameMessage(std::string("pi\0ng", 5), ""), "ERRORS IN HEADER", false},
        {"payload cut short", FrameMessage("ping", "abc"), "shorter than its stated length", false},
        {"repeated version", FrameMessage("version", ""), "Warning: Local node", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPeerNode& node = Peer(c.fLocal ? "127.0.0.1" : "93.184.216.34");
        const std::string strLog = DeliverAll(node, Repeat(c.strMessage, 500) + FrameMessage("ping", NONCE));
        EXPECT_EQ(CountInLog(strLog, c.pszLine), 10u) << strLog;
        // Unbounded, the 500 lines alone would pass 25000 bytes.
        EXPECT_LT(strLog.size(), 8000u) << strLog;
        // The good message behind the flood is answered, and the flood freed.
        EXPECT_EQ(SentCommands(node), std::vector<std::string>{"pong"});
        EXPECT_EQ(node.nReceiveMemory, 0u);
        EXPECT_FALSE(node.fMarkedForDisconnect);
        ClearSent(node);

        // An interval later one more line gets through, after the count.
        nNow += CLogLimitBook::LINE_INTERVAL_MILLIS;
        const std::string strLater = DeliverAll(node, Repeat(c.strMessage, 100));
        EXPECT_EQ(CountInLog(strLater, c.pszLine), 1u) << strLater;
        EXPECT_NE(strLater.find("peer " + node.addrPeer.ToHostString() +
                                ": 490 lines like the next were left out\n"),
                  std::string::npos)
            << strLater;
    }
}

TEST_F(PeerLogTest, AllowanceIsPerKindAndPerAddressAcrossConnections) {
    CPeerNode& node = Peer();
    DeliverAll(node, Repeat(BAD_CHECKSUM_PING, 50));
    // Another kind of line from the same peer has its own burst.
    std::string strLog = DeliverAll(node, Repeat(FrameMessage("ping", "abc"), 50));
    EXPECT_EQ(CountInLog(strLog, "shorter than its stated length"), 10u) << strLog;

    // The peer goes, with the count of what it lost, and comes back: the new
    // connection goes on with what the address had left.
    {
        LOCK(cs_vNodes);
        vNodes.clear();
    }
    EXPECT_EQ(CaptureLog([&] { vOwned.clear(); }), "peer 93.184.216.34: 120 more lines were left out\n");
    CPeerNode& nodeAgain = Peer();
    strLog = DeliverAll(nodeAgain, Repeat(BAD_CHECKSUM_PING, 50));
    EXPECT_EQ(CountInLog(strLog, "CHECKSUM ERROR"), 0u) << strLog;

    // Another address has an allowance of its own.
    CPeerNode& nodeOther = Peer("93.184.216.35");
    strLog = DeliverAll(nodeOther, Repeat(BAD_CHECKSUM_PING, 50));
    EXPECT_EQ(CountInLog(strLog, "CHECKSUM ERROR"), 10u) << strLog;

    // Once the address has been quiet long enough, it is forgotten with the
    // count of what it lost, and starts afresh.
    nNow += CLogLimitBook::FORGET_AFTER_MILLIS;
    strLog = DeliverAll(nodeAgain, Repeat(BAD_CHECKSUM_PING, 50));
    EXPECT_NE(strLog.find("peer 93.184.216.34: 50 more lines were left out\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("peer 93.184.216.35: 40 more lines were left out\n"), std::string::npos) << strLog;
    EXPECT_EQ(CountInLog(strLog, "CHECKSUM ERROR"), 10u) << strLog;
}
