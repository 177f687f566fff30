/*
 * Checks how a peer node cuts a byte stream into messages and how it drains its send queue.
 * Receiving tests build wire bytes with FrameMessage or HeaderBytes, pass them to ReceiveBytes,
 * often through Feed, and look at what vRecvMsg then holds. Sending tests go the other way:
 * PushMessage queues a message and tries to write it at once, and SendQueuedData later continues
 * from nSendOffset. Received bytes are handed over under cs_vRecvMsg, and SendQueuedData is called
 * under cs_vSend. Loopback sockets are used where real reads, full buffers or resets matter; the
 * other tests need no socket.
 */
#include "net/framing.h"

#include "net/peer.h"
#include "peer_test_support.h"
#include "support/heapusage.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace peertest;

namespace {

std::unique_ptr<CPeerNode> ReceivingNode() {
    return std::make_unique<CPeerNode>(platform::INVALID_SOCKET_HANDLE, PeerAddress("10.1.2.3", 7143), "",
                                       true);
}

// What a received message came to, for comparing framings.
struct Framed {
    bool fComplete;
    unsigned int nHeaderPos;
    std::string strCommand;
    uint32_t nSize;
    std::string strPayload;
    bool operator==(const Framed& o) const {
        return fComplete == o.fComplete && nHeaderPos == o.nHeaderPos && strCommand == o.strCommand &&
               nSize == o.nSize && strPayload == o.strPayload;
    }
};

// Command and size are read only once fInPayload is set. A message whose header is still partial
// is recorded with an empty command and size 0, and nHeaderPos below 24 tells it apart from a
// framed one.
std::vector<Framed> Contents(const CPeerNode& node) {
    std::vector<Framed> v;
    for (const CReceivedMessage& msg : node.vRecvMsg)
        v.push_back({msg.IsComplete(), msg.nHeaderPos, msg.fInPayload ? msg.header.GetCommand() : "",
                     msg.fInPayload ? msg.header.nMessageSize : 0, msg.ssPayload.GetUnreadString()});
    return v;
}

// Feeds the bytes in pieces of the given sizes (cycling), as reads would deliver them.
bool Feed(CPeerNode& node, const std::string& str, const std::vector<size_t>& vPieces) {
    LOCK(node.cs_vRecvMsg);
    size_t nPos = 0;
    // The last piece is cut to what is left: 50 bytes with sizes {23, 1} go in as 23, 1, 23, 1 and
    // 2. For a non-empty str, vPieces must hold at least one size above zero, or the loop cannot
    // advance.
    for (size_t i = 0; nPos < str.size(); i++) {
        const size_t n = std::min(vPieces[i % vPieces.size()], str.size() - nPos);
        // Bytes after a refusal are not offered to the node, so the queue shows its state at that
        // moment.
        if (!node.ReceiveBytes(str.data() + nPos, n)) return false;
        nPos += n;
    }
    return true;
}

// Five messages back to back, 70168 bytes: no payload, a small one, one larger than a 65536-byte
// read, a command of twelve characters, and a ping cut after 24 header bytes and 5 of its 8
// payload bytes.
std::string Stream() {
    std::string strBig(70000, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so zero
    // bytes and bytes above 0x7f are covered too.
    for (size_t i = 0; i < strBig.size(); i++)
        strBig[i] = static_cast<char>(i * 7);
    return FrameMessage("verack", "") + FrameMessage("inv", std::string(37, '\x01')) +
           FrameMessage("block", strBig) + FrameMessage("abcdefghijkl", "twelve") +
           FrameMessage("ping", "12345678").substr(0, 29);
}

} // namespace

TEST(Framing, HowBytesArriveDoesNotChangeTheMessages) {
    const std::string str = Stream();
    const std::unique_ptr<CPeerNode> pnodeWhole = ReceivingNode();
    ASSERT_TRUE(Feed(*pnodeWhole, str, {str.size()}));
    // The block payload starts at offset 109: 24 bytes of verack, 61 of inv (24 + 37) and the 24
    // of its own header. The last entry has its header in full and so shows size 8, but is not
    // complete with 5 bytes.
    const std::vector<Framed> vExpected = {
        {true, 24, "verack", 0, ""},
        {true, 24, "inv", 37, std::string(37, '\x01')},
        {true, 24, "block", 70000, str.substr(24 + 61 + 24, 70000)},
        {true, 24, "abcdefghijkl", 6, "twelve"},
        {false, 24, "ping", 8, "12345"},
    };
    EXPECT_TRUE(Contents(*pnodeWhole) == vExpected);

    // {23, 1} stops one byte short of the first header and then delivers that byte alone. {24}
    // ends exactly with it, and {25} brings the first byte of the next message along. {65536} cuts
    // inside the block payload, which runs from 109 to 70109.
    const std::vector<std::vector<size_t>> vSplits = {{1}, {23, 1}, {24}, {25}, {7, 65536, 3}, {65536}};
    for (const std::vector<size_t>& vPieces : vSplits) {
        SCOPED_TRACE(::testing::PrintToString(vPieces));
        const std::unique_ptr<CPeerNode> pnode = ReceivingNode();
        ASSERT_TRUE(Feed(*pnode, str, vPieces));
        EXPECT_TRUE(Contents(*pnode) == vExpected);
    }
}

TEST(Framing, PartialHeaderAtTheEndStaysQueued) {
    // 32 bytes of ping, 24 of inv and 10 of an unfinished header, all in one read.
    const std::string str = FrameMessage("ping", "abcdefgh") + FrameMessage("inv", "") +
                            FrameMessage("getaddr", "").substr(0, 10);
    const std::unique_ptr<CPeerNode> pnode = ReceivingNode();
    ASSERT_TRUE(Feed(*pnode, str, {str.size()}));
    ASSERT_EQ(pnode->vRecvMsg.size(), 3u);
    EXPECT_TRUE(pnode->vRecvMsg[0].IsComplete());
    EXPECT_TRUE(pnode->vRecvMsg[1].IsComplete());
    EXPECT_FALSE(pnode->vRecvMsg[2].fInPayload);
    EXPECT_FALSE(pnode->vRecvMsg[2].IsComplete());
    EXPECT_EQ(pnode->vRecvMsg[2].nHeaderPos, 10u);
}

TEST(Framing, EmptyPayloadCompletesWithItsHeader) {
    const std::unique_ptr<CPeerNode> pnode = ReceivingNode();
    // The extra byte belongs to a second message. The first 24 bytes are fed alone, which shows
    // that the verack completes without waiting for anything after it; the last byte must then
    // open a new entry and not be added to the verack.
    const std::string str = FrameMessage("verack", "") + "\xc7";
    ASSERT_TRUE(Feed(*pnode, str.substr(0, 24), {24}));
    ASSERT_EQ(pnode->vRecvMsg.size(), 1u);
    EXPECT_TRUE(pnode->vRecvMsg[0].IsComplete());
    ASSERT_TRUE(Feed(*pnode, str.substr(24), {1}));
    ASSERT_EQ(pnode->vRecvMsg.size(), 2u);
    EXPECT_EQ(pnode->vRecvMsg[1].nHeaderPos, 1u);
}

// A header of more than MAX_SIZE cannot be framed; one above what any command
// needs is refused as soon as its header is in, before any of its payload is
// held (so the rule is the same however many such peers there are).
TEST(Framing, SizeLimitsOfAHeader) {
    const uint32_t nHeld = static_cast<uint32_t>(CReceivedMessage::MAX_PAYLOAD_HELD);
    struct Case {
        uint32_t nSize;
        bool fAccepted;
        bool fLogged; // "more than any command needs"
    };
    // Each limit is tried at its value and one above. nHeld is accepted, nHeld + 1 and MAX_SIZE
    // are refused with the log line, and MAX_SIZE + 1 and 0xffffffff are refused without it.
    for (const Case& c : {Case{nHeld, true, false}, Case{nHeld + 1, false, true}, Case{MAX_SIZE, false, true},
                          Case{MAX_SIZE + 1, false, false}, Case{0xffffffff, false, false}}) {
        SCOPED_TRACE(c.nSize);
        const std::unique_ptr<CPeerNode> pnode = ReceivingNode();
        const std::string str =
            FrameMessage("ping", "") + HeaderBytes("block", c.nSize, std::string(4, '\0')) + "payload";
        // The header's size field arrives in a piece of its own.
        bool fResult = false;
        // The 55 bytes go in as 42, 1 and 12: the ping and 18 bytes of the second header, one more
        // header byte, then the last 5 header bytes together with the 7 of "payload". Feed runs
        // inside the capture so that its log output can be searched.
        const std::string strLog = CaptureLog([&] {
            fResult = Feed(*pnode, str, {24 + 18, 1, str.size() - 43});
        });
        EXPECT_EQ(fResult, c.fAccepted);
        const std::string strLine = "peer 10.1.2.3:7143 sent a message of " + std::to_string(c.nSize) +
                                    " bytes, more than any command needs\n";
        EXPECT_EQ(strLog.find(strLine) != std::string::npos, c.fLogged) << strLog;
        // What came whole before a refused header stays for the handler, and
        // only that is counted.
        ASSERT_EQ(pnode->vRecvMsg.size(), c.fAccepted ? 2u : 1u);
        EXPECT_TRUE(pnode->vRecvMsg[0].IsComplete());
        if (!c.fAccepted) {
            EXPECT_EQ(pnode->nReceiveMemory, pnode->vRecvMsg[0].GetMemoryUsage());
            continue;
        }
        const CReceivedMessage& msg = pnode->vRecvMsg[1];
        EXPECT_TRUE(msg.fInPayload);
        EXPECT_EQ(msg.nPayloadPos, 7u);
        // Announcing 8 MiB does not make the node hold 8 MiB.
        EXPECT_LE(msg.GetPayloadReserved(), CReceivedMessage::INITIAL_PAYLOAD_RESERVE);
        // The total goes by the size a header announces, not by what has arrived: 24 for the ping,
        // 24 for the block header and nHeld for its payload, although only 7 payload bytes are in.
        EXPECT_EQ(pnode->GetTotalReceiveSize(), 24u + 24 + nHeld);
    }
}

TEST(Framing, PayloadMemoryFollowsTheBytesReceived) {
    const uint32_t nSize = 1000000;
    std::string strPayload(nSize, 'q');
    const std::string str = FrameMessage("block", strPayload);
    const std::unique_ptr<CPeerNode> pnode = ReceivingNode();
    // ReceiveBytes is called directly, not through Feed, because the reservation is checked after
    // each piece. That leaves taking the lock to the test.
    LOCK(pnode->cs_vRecvMsg);
    size_t nPos = 0;
    while (nPos < str.size()) {
        const size_t n = std::min<size_t>(65536, str.size() - nPos);
        ASSERT_TRUE(pnode->ReceiveBytes(str.data() + nPos, n));
        nPos += n;
        const CReceivedMessage& msg = pnode->vRecvMsg.back();
        // The reservation may be at most twice the bytes received, or the initial reserve if that
        // is larger, and not above the announced size. After the first read 65536 - 24 = 65512
        // payload bytes are in, so the first bound is 131024 or the initial reserve.
        EXPECT_LE(msg.GetPayloadReserved(),
                  std::max<size_t>(2 * msg.nPayloadPos, CReceivedMessage::INITIAL_PAYLOAD_RESERVE));
        EXPECT_LE(msg.GetPayloadReserved(), nSize);
    }
    ASSERT_EQ(pnode->vRecvMsg.size(), 1u);
    EXPECT_TRUE(pnode->vRecvMsg[0].IsComplete());
    EXPECT_EQ(pnode->vRecvMsg[0].ssPayload.GetUnreadString(), strPayload);
}

TEST(Framing, StartBytesAndChecksumAreLeftToTheHandler) {
    const unsigned char pchTestNet[4] = {0xfc, 0xc1, 0xb7, 0xdc};
    const std::string strPayload = "payload";
    // Three messages that framing must pass on although something is wrong with each: other start
    // bytes with a matching checksum, a checksum that does not fit the payload, and a command with
    // a character after its zero byte. The explicit lengths keep that zero byte from ending the
    // string early.
    const std::string str = HeaderBytes("tx", 7, ChecksumBytes(strPayload), pchTestNet) + strPayload +
                            HeaderBytes("tx", 7, std::string("\x01\x02\x03\x04", 4)) + strPayload +
                            HeaderBytes(std::string("a\0b", 3), 0, ChecksumBytes(""));
    const std::unique_ptr<CPeerNode> pnode = ReceivingNode();
    ASSERT_TRUE(Feed(*pnode, str, {5}));
    ASSERT_EQ(pnode->vRecvMsg.size(), 3u);
    for (const CReceivedMessage& msg : pnode->vRecvMsg)
        EXPECT_TRUE(msg.IsComplete());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pnode->vRecvMsg[0].header.pchMagic), 4),
              std::string(reinterpret_cast<const char*>(pchTestNet), 4));
    EXPECT_FALSE(pnode->vRecvMsg[0].header.IsValid());
    // The checksum field is read as little-endian, so the bytes 01 02 03 04 become 0x04030201.
    EXPECT_EQ(pnode->vRecvMsg[1].header.nChecksum, 0x04030201u);
    EXPECT_NE(GetMessageChecksum(pnode->vRecvMsg[1].ssPayload.data(), 7),
              pnode->vRecvMsg[1].header.nChecksum);
    EXPECT_FALSE(pnode->vRecvMsg[2].header.IsValid());
}

TEST(Framing, MessagesFromARealConnection) {
    LoopbackPair pair;
    const std::unique_ptr<CPeerNode> pnode =
        std::make_unique<CPeerNode>(pair.TakeLocal(), PeerAddress("127.0.0.1", 17143), "", true);
    // Payloads grow from 0 to 49 * 997 = 48853 bytes, so the stream holds an empty message as well
    // as ones that take many writes. Once the writer runs, str is only read, by both threads.
    std::string str;
    for (int i = 0; i < 50; i++)
        str += FrameMessage("inv", std::string(static_cast<size_t>(i) * 997, 'z'));
    std::thread writer([&] {
        // Small writes, so that reads see messages cut at arbitrary places.
        for (size_t nPos = 0; nPos < str.size(); nPos += 1000)
            ASSERT_GT(::send(pair.hRemote, str.data() + nPos, std::min<size_t>(1000, str.size() - nPos), 0),
                      0);
    });

    size_t nReceived = 0;
    // The remote end stays open, so the loop ends by byte count and not by end of stream. A read
    // of 0 would mean a closed connection and fails the test.
    while (nReceived < str.size()) {
        ASSERT_EQ(platform::WaitForSocket(pnode->hPeerSocket, true, false, 5000), 1);
        char buf[65536];
        const ssize_t n = platform::ReceiveSocketBytes(pnode->hPeerSocket, buf, sizeof(buf));
        // A socket reported as readable can still have nothing to give; such an error means
        // waiting again, not failure.
        if (n < 0 && platform::IsTransientSocketError(platform::GetLastSocketError())) continue;
        ASSERT_GT(n, 0);
        LOCK(pnode->cs_vRecvMsg);
        ASSERT_TRUE(pnode->ReceiveBytes(buf, static_cast<size_t>(n)));
        nReceived += static_cast<size_t>(n);
    }
    writer.join();

    ASSERT_EQ(pnode->vRecvMsg.size(), 50u);
    for (size_t i = 0; i < 50; i++) {
        EXPECT_TRUE(pnode->vRecvMsg[i].IsComplete());
        EXPECT_EQ(pnode->vRecvMsg[i].ssPayload.GetUnreadString(), std::string(i * 997, 'z'));
    }
}

TEST(FramingSend, PartlyWrittenMessageContinuesWhereItStopped) {
    LoopbackPair pair;
    // With small buffers on both ends a single write cannot take the whole message of 1000024
    // bytes. They are set before TakeLocal hands the local socket to the node.
    const int nSmall = 65536;
    ASSERT_EQ(::setsockopt(pair.hRemote, SOL_SOCKET, SO_RCVBUF, &nSmall, sizeof(nSmall)), 0);
    ASSERT_EQ(::setsockopt(pair.hLocal, SOL_SOCKET, SO_SNDBUF, &nSmall, sizeof(nSmall)), 0);
    CPeerNode node(pair.TakeLocal(), PeerAddress("127.0.0.1", 17143), "", true);

    // The pattern repeats after 251 bytes, which is no divisor of the usual buffer sizes, so
    // resuming at a wrong offset would show up in the final comparison.
    std::string strBig(1000000, '\0');
    for (size_t i = 0; i < strBig.size(); i++)
        strBig[i] = static_cast<char>(i % 251);
    CDataStream ssBig(strBig.begin(), strBig.end(), SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    node.PushMessage("block", ssBig);
    // The optimistic write filled the socket and stopped inside the message.
    ASSERT_EQ(node.vSendQueue.size(), 1u);
    EXPECT_GT(node.nSendOffset, 0u);
    EXPECT_LT(node.nSendOffset, strBig.size());
    // Only the first message has been touched, so the bytes sent and the offset into the front
    // message are the same number.
    EXPECT_EQ(node.nBytesSent, node.nSendOffset);
    EXPECT_GT(node.nLastSendTime, 0);

    // Queued behind the first, not written yet.
    node.PushMessage("verack");
    ASSERT_EQ(node.vSendQueue.size(), 2u);
    // nSendSize counts queued messages at full length, including the part already written: 1000000
    // + 24 + 24 = 1000048.
    EXPECT_EQ(node.nSendSize, strBig.size() + 24 + 24);

    const std::string strExpected = FrameMessage("block", strBig) + FrameMessage("verack", "");
    std::string strRead;
    // One thread plays both ends, so it has to empty the remote socket before the node can write
    // more. The round limit ends the test if the queue stops draining.
    for (int nRounds = 0; !node.vSendQueue.empty() && nRounds < 100000; nRounds++) {
        // Whatever has arrived, so that the socket takes more.
        if (platform::WaitForSocket(pair.hRemote, true, false, 100) > 0) {
            char buf[65536];
            const ssize_t n = ::recv(pair.hRemote, buf, sizeof(buf), 0);
            ASSERT_GT(n, 0);
            strRead.append(buf, static_cast<size_t>(n));
        }
        LOCK(node.cs_vSend);
        const size_t nOffsetBefore = node.nSendOffset;
        const size_t nQueuedBefore = node.vSendQueue.size();
        // nSendOffset belongs to the front message and starts again when that message leaves, so a
        // smaller offset is accepted only together with a shorter queue.
        SendQueuedData(&node);
        // Progress is only ever forward, and a written message leaves the front.
        EXPECT_TRUE(node.vSendQueue.size() < nQueuedBefore || node.nSendOffset >= nOffsetBefore);
    }
    ASSERT_TRUE(node.vSendQueue.empty());
    EXPECT_EQ(node.nSendOffset, 0u);
    EXPECT_EQ(node.nSendSize, 0u);
    EXPECT_EQ(node.nBytesSent, strExpected.size());
    // An empty queue means the bytes were handed to the socket, not that they were read; the rest
    // is still on its way to the remote end.
    strRead += pair.ReadRemote(strExpected.size() - strRead.size());
    EXPECT_TRUE(strRead == strExpected);
    EXPECT_FALSE(node.fMarkedForDisconnect);
}

TEST(FramingSend, HardSendErrorDisconnects) {
    LoopbackPair pair;
    CPeerNode node(pair.TakeLocal(), PeerAddress("127.0.0.1", 17143), "reset peer", true);
    // Abort the connection: the peer answers further data with a reset.
    const linger lingerAbort{1, 0};
    // Lingering switched on with a timeout of 0 makes close() drop the connection with a reset
    // instead of the normal shutdown.
    ASSERT_EQ(::setsockopt(pair.hRemote, SOL_SOCKET, SO_LINGER, &lingerAbort, sizeof(lingerAbort)), 0);
    ::close(pair.hRemote);
    // The descriptor is closed, so pair must not go on holding its number.
    pair.hRemote = -1;

    std::string strLog;
    // A write may still succeed before the reset is noticed, so pings are repeated for up to 50
    // rounds of 10 ms. The log is collected over all rounds, since the error may come in any of
    // them.
    for (int i = 0; i < 50 && !node.fMarkedForDisconnect; i++) {
        strLog += CaptureLog([&] { node.PushMessage("ping", static_cast<uint64_t>(i)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(node.fMarkedForDisconnect);
    EXPECT_FALSE(platform::IsValidSocket(node.hPeerSocket));
    EXPECT_NE(strLog.find("socket send error "), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("disconnecting node reset peer\n"), std::string::npos) << strLog;

    // With the socket gone the queue just waits; nothing is written or logged.
    const size_t nQueued = node.vSendQueue.size();
    EXPECT_EQ(CaptureLog([&] { node.PushMessage("verack"); }), "");
    EXPECT_EQ(node.vSendQueue.size(), nQueued + 1);
}

TEST(ReceiveMemory, QueuedMessagesCountAtWhatTheHeapHoldsForThem) {
    SKIP_UNLESS_HEAP_MEASURABLE();
    struct Case {
        const char* pszName;
        std::string strBytes;
    };
    std::string strEmpty, strSmall;
    for (int i = 0; i < 20000; i++)
        strEmpty += FrameMessage("verack", "");
    for (int i = 0; i < 5000; i++)
        strSmall += FrameMessage("inv", std::string(37, 'i'));
    const Case cases[] = {
        {"empty messages", strEmpty},
        {"small payloads", strSmall},
        {"one large payload", FrameMessage("block", std::string(1000000, 'b'))},
        {"large payload still arriving", FrameMessage("block", std::string(3000000, 'b')).substr(0, 2500000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::unique_ptr<CPeerNode> pnode = ReceivingNode();
        LOCK(pnode->cs_vRecvMsg);
        // The node and the input strings exist before this reading, so the difference covers only
        // what receiving allocates.
        const size_t nHeapBefore = HeapInUse();
        for (size_t nPos = 0; nPos < c.strBytes.size(); nPos += 65536)
            ASSERT_TRUE(pnode->ReceiveBytes(c.strBytes.data() + nPos,
                                            std::min<size_t>(65536, c.strBytes.size() - nPos)));
        const double dHeap = static_cast<double>(HeapInUse() - nHeapBefore);
        const double dCounted = static_cast<double>(pnode->nReceiveMemory);
        // nReceiveMemory may be up to 15% off: with 1000000 bytes on the heap, a count between
        // 850000 and 1150000 passes. Counting payload bytes alone would give 0 for the empty
        // messages.
        EXPECT_GT(dCounted, 0.85 * dHeap) << dCounted << " counted, " << dHeap << " on the heap";
        EXPECT_LT(dCounted, 1.15 * dHeap) << dCounted << " counted, " << dHeap << " on the heap";

        // What the handler takes off the queue is no longer counted.
        pnode->EraseReceivedMessages(pnode->vRecvMsg.begin() + pnode->vRecvMsg.size() / 2);
        // Half the queue is erased, rounded down, so 10000 of the 20000 empty messages go, but
        // none in the cases with one message. The remaining count must equal the sum over what is
        // left.
        size_t nLeft = 0;
        for (const CReceivedMessage& msg : pnode->vRecvMsg)
            nLeft += msg.GetMemoryUsage();
        EXPECT_EQ(pnode->nReceiveMemory, nLeft);
        pnode->EraseReceivedMessages(pnode->vRecvMsg.end());
        EXPECT_EQ(pnode->nReceiveMemory, 0u);
    }
}
