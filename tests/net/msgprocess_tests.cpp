/*
 * Drives the message handler through peers without sockets and checks what each message does to
 * the peer and to process-wide state. Deliver frames a command, puts the bytes on the peer's
 * receive queue and runs ProcessMessages once; replies stay in the send queue, where SentCommands
 * and SentMessages read them. NewPeer gives a peer that still needs its handshake, HandshakenPeer
 * one that is past it and listed in vNodes. The tests cover the handshake, framing errors, flow
 * control, addresses, bloom filters, alerts and address-book refreshes, mostly by looking at
 * replies, misbehaviour score, disconnect mark and log text.
 */
#include "net/msgprocess.h"

#include "addrman_test_support.h"
#include "core/hash.h"
#include "core/key.h"
#include "core/util/encoding.h"
#include "core/util/time.h"
#include "msgprocess_test_support.h"
#include "net/alert.h"
#include "net/bloom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace msgtest;
using peertest::CaptureLog;
using peertest::ChecksumBytes;
using peertest::HeaderBytes;
using peertest::ScopedOptions;

namespace {

// "version" as a peer sends it: the four fixed fields, then nTail of the
// optional groups (sender address and nonce; user agent; start height;
// relay flag).
std::string VersionPayload(int32_t nVersion, int nTail = 4, uint64_t nNonce = 0x1234567890ull,
                           bool fRelay = true, uint64_t nServices = SERVICE_FULL_NODE,
                           const std::string& strUserAgent = "/Peer:1.0/", int32_t nHeight = 77) {
    CDataStream ss(SERIALIZE_NETWORK, HANDSHAKE_STREAM_VERSION);
    ss << nVersion << nServices << GetTimeSeconds() << PeerAddress("93.184.216.1", 7143);
    // The groups build on each other, since a reader can only find the stream ended and not a
    // field skipped: nTail = 3 sends the nonce, user agent and height but no relay flag.
    if (nTail >= 1) ss << PeerAddress("93.184.216.34", 7143) << nNonce;
    if (nTail >= 2) ss << strUserAgent;
    if (nTail >= 3) ss << nHeight;
    if (nTail >= 4) ss << fRelay;
    return ss.GetUnreadString();
}

std::vector<CPeerAddress> FreshAddresses(size_t nCount, int64_t nSeenTime) {
    std::vector<CPeerAddress> vAddr;
    for (size_t i = 0; i < nCount; i++)
        vAddr.push_back(
            addrmantest::MakePeerAddress(addrmantest::SpreadAddress(static_cast<int>(i)), nSeenTime));
    return vAddr;
}

bool QueuedAddress(const CPeerNode& node, const CService& addr) {
    // Only the CService part is compared, so an entry still counts as queued if its seen time or
    // services differ.
    return std::any_of(node.vAddressesToSend.begin(), node.vAddressesToSend.end(),
                       [&](const CPeerAddress& a) { return static_cast<const CService&>(a) == addr; });
}

using MessageProcessTest = MessageTest;

} // namespace

TEST_F(MessageProcessTest, IncomingVersionIsAnsweredWithVersionAndVerackAndSetsTheStreamVersions) {
    CPeerNode& node = NewPeer(true);
    const std::string strAgent = std::string("/Peer:1.0/") + '\x07';
    ASSERT_TRUE(
        Deliver(node, "version", VersionPayload(MIN_PEER_VERSION, 4, 99, true, SERVICE_FULL_NODE, strAgent)));

    EXPECT_EQ(SentCommands(node), (std::vector<std::string>{"version", "verack"}));
    EXPECT_EQ(node.nPeerVersion, MIN_PEER_VERSION);
    EXPECT_TRUE(node.fHandshakeDone);
    EXPECT_FALSE(node.fLightClient);
    EXPECT_EQ(node.nPeerStartHeight, 77);
    EXPECT_EQ(node.strPeerUserAgentRaw, strAgent);
    EXPECT_EQ(node.strPeerUserAgent, "/Peer:1.0/");
    // Sending switches to the negotiated version as soon as "version" is handled, while receiving
    // waits for the peer's "verack", so for a moment the two directions use different versions.
    EXPECT_EQ(node.ssSend.GetVersion(), MIN_PEER_VERSION);
    // Received messages switch only with "verack".
    EXPECT_EQ(node.nReceiveVersion, HANDSHAKE_STREAM_VERSION);
    ASSERT_TRUE(Deliver(node, "verack"));
    EXPECT_EQ(node.nReceiveVersion, MIN_PEER_VERSION);
    EXPECT_EQ(node.nMisbehaviourScore, 0);
}

TEST_F(MessageProcessTest, AHugeUserAgentIsCutToWhatAPeerMayKeep) {
    // A user agent may be as long as the message; the peer keeps it for the
    // connection's life and it is logged, so only its first 256 bytes stay.
    CPeerNode& node = NewPeer(true);
    const std::string strAgent = "/Peer:1.0/" + std::string(4 * 1024 * 1024, 'x');
    std::string strLog;
    // ASSERT_TRUE inside the lambda returns from the lambda only, so the checks after it run even
    // when delivery fails.
    strLog = CaptureLog([&] {
        ASSERT_TRUE(Deliver(node, "version",
                            VersionPayload(PEER_PROTOCOL_VERSION, 4, 99, true, SERVICE_FULL_NODE, strAgent)));
    });
    EXPECT_EQ(node.strPeerUserAgentRaw, strAgent.substr(0, 256));
    EXPECT_EQ(node.strPeerUserAgent, strAgent.substr(0, 256));
    EXPECT_TRUE(node.fHandshakeDone);
    EXPECT_EQ(node.nPeerStartHeight, 77);
    EXPECT_EQ(SentCommands(node), (std::vector<std::string>{"version", "verack"}));
    EXPECT_LT(strLog.size(), 4096u);

    // A user agent within the limit is kept as it came.
    CPeerNode& other = NewPeer(true, "93.184.1.4");
    // Ten characters of prefix and 246 of filling make exactly 256, the longest agent that is kept
    // whole.
    const std::string strShort = "/Peer:1.0/" + std::string(246, 'y');
    ASSERT_TRUE(Deliver(other, "version",
                        VersionPayload(PEER_PROTOCOL_VERSION, 4, 99, true, SERVICE_FULL_NODE, strShort)));
    EXPECT_EQ(other.strPeerUserAgentRaw, strShort);
}

TEST_F(MessageProcessTest, OutgoingVersionAsksForAddresses) {
    CPeerNode& node = NewPeer(false);
    node.fCountedOutbound = true;
    // Services of 0 lack SERVICE_FULL_NODE, which is what marks the peer as a light client below.
    ASSERT_TRUE(Deliver(node, "version", VersionPayload(PEER_PROTOCOL_VERSION, 4, 99, true, 0)));

    // An outbound peer heard our version when we connected.
    EXPECT_EQ(SentCommands(node), (std::vector<std::string>{"verack", "getaddr"}));
    EXPECT_TRUE(node.fAskedForAddresses);
    EXPECT_TRUE(node.fLightClient);
    EXPECT_EQ(node.ssSend.GetVersion(), PEER_PROTOCOL_VERSION);
}

TEST_F(MessageProcessTest, VersionCases) {
    struct Case {
        const char* pszName;
        int32_t nVersion;
        int nTail;
        uint64_t nNonce;
        uint64_t nLocalNonce;
        bool fRelayByte;
        bool fVerack;
        bool fDisconnected;
        bool fRelayTransactions;
        int nStartHeight;
    };
    // A start height of -1 means the field was not read: the obsolete peer is turned away before
    // its optional fields, and the second row sends none. A missing relay flag counts as a wish
    // for transactions, so only an explicit 0 turns relaying off in an accepted handshake. The
    // self-connection row still expects height 77 and relaying on, so the remaining fields are
    // read although the peer is then dropped without "verack". Nonces 0 and 1 do not identify the
    // node even when they equal its own.
    const Case cases[] = {
        {"obsolete", MIN_PEER_VERSION - 1, 4, 99, 5, true, false, true, false, -1},
        {"ends after receiver address", PEER_PROTOCOL_VERSION, 0, 99, 1, true, true, false, true, -1},
        {"relay flag 0", PEER_PROTOCOL_VERSION, 4, 99, 5, false, true, false, false, 77},
        {"no relay flag", PEER_PROTOCOL_VERSION, 3, 99, 5, false, true, false, true, 77},
        {"own nonce", PEER_PROTOCOL_VERSION, 4, 0xabcdef, 0xabcdef, true, false, true, true, 77},
        {"nonce 1 is never self", PEER_PROTOCOL_VERSION, 4, 1, 1, true, true, false, true, 77},
        {"nonce 0 is never self", PEER_PROTOCOL_VERSION, 4, 0, 0, true, true, false, true, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPeerNode& node = NewPeer(false);
        nLocalHostNonce = c.nLocalNonce;
        std::string strLog;
        bool fResult = false;
        strLog = CaptureLog([&] {
            fResult = Deliver(node, "version", VersionPayload(c.nVersion, c.nTail, c.nNonce, c.fRelayByte));
        });
        // The result stays true even for the obsolete and the self-connected peer: closing goes
        // through fMarkedForDisconnect, and neither case adds to the misbehaviour score.
        EXPECT_TRUE(fResult);
        const std::vector<std::string> vSent = SentCommands(node);
        EXPECT_EQ(std::count(vSent.begin(), vSent.end(), "verack"), c.fVerack ? 1 : 0);
        EXPECT_EQ(node.fMarkedForDisconnect.load(), c.fDisconnected);
        EXPECT_EQ(node.fRelayTransactions, c.fRelayTransactions);
        EXPECT_EQ(node.nPeerStartHeight, c.nStartHeight);
        EXPECT_EQ(node.nMisbehaviourScore, 0);
        if (c.nVersion < MIN_PEER_VERSION) {
            // The number in the text is MIN_PEER_VERSION - 1 written out, so raising the minimum
            // means changing this string too.
            EXPECT_NE(strLog.find("using obsolete version 1999999; disconnecting"), std::string::npos);
            EXPECT_NE(strLog.find("ProcessMessage(version, "), std::string::npos);
        }
        // Only the "own nonce" row passes this test, as nonces 0 and 1 are excluded. A
        // self-connection is logged as such but not as a failed message.
        if (c.nNonce == c.nLocalNonce && c.nNonce > 1) {
            EXPECT_NE(strLog.find("connected to self at"), std::string::npos);
            EXPECT_EQ(strLog.find("FAILED"), std::string::npos);
        }
        if (c.nTail == 0) {
            EXPECT_EQ(node.strPeerUserAgent, "");
        }
    }
}

TEST_F(MessageProcessTest, RelayFlagZeroHoldsTransactionsUntilAFilterArrives) {
    CPeerNode& node = NewPeer(true);
    ASSERT_TRUE(Deliver(node, "version", VersionPayload(PEER_PROTOCOL_VERSION, 4, 99, false)));
    EXPECT_FALSE(node.fRelayTransactions);
    ASSERT_TRUE(Deliver(node, "filterclear"));
    EXPECT_TRUE(node.fRelayTransactions);
    // "filterclear" leaves the peer with a filter object rather than none, so code that asks the
    // filter needs one to be there.
    ASSERT_NE(node.pBloomFilter, nullptr);
}

TEST_F(MessageProcessTest, HandshakeComesFirstAndOnlyOnce) {
    CPeerNode& node = NewPeer(true);
    // A "verack" before "version" costs one point and gets no reply, and it must not switch the
    // receive version, because nothing has been negotiated yet.
    std::string strLog = CaptureLog([&] { EXPECT_TRUE(Deliver(node, "verack")); });
    EXPECT_EQ(node.nMisbehaviourScore, 1);
    EXPECT_TRUE(node.vSendQueue.empty());
    EXPECT_NE(strLog.find("ProcessMessage(verack, 0 bytes) FAILED"), std::string::npos);
    EXPECT_EQ(node.nReceiveVersion, HANDSHAKE_STREAM_VERSION);

    // Unknown commands before the handshake score too.
    EXPECT_TRUE(Deliver(node, "headers"));
    EXPECT_EQ(node.nMisbehaviourScore, 2);

    ASSERT_TRUE(Deliver(node, "version", VersionPayload(PEER_PROTOCOL_VERSION)));
    // Emptied so that the queue check below shows that the second "version" was not answered; the
    // replies to the first would hide it.
    ClearSent(node);
    EXPECT_TRUE(Deliver(node, "version", VersionPayload(PEER_PROTOCOL_VERSION)));
    EXPECT_EQ(node.nMisbehaviourScore, 3);
    EXPECT_TRUE(node.vSendQueue.empty());
}

TEST_F(MessageProcessTest, BadChecksumIsDroppedAndTheNextMessageIsProcessedInTheSameCall) {
    CPeerNode& node = HandshakenPeer();
    const std::string strNonce = Payload(PEER_PROTOCOL_VERSION, static_cast<uint64_t>(42));
    // The header states the right length of 8 but a checksum over other data, so the handler can
    // skip exactly this payload and find the next header behind it.
    const std::string strBad = HeaderBytes("ping", 8, ChecksumBytes("other")) + strNonce;
    const std::string strLog =
        CaptureLog([&] { EXPECT_TRUE(DeliverBytes(node, strBad + FrameMessage("ping", strNonce))); });

    EXPECT_NE(strLog.find("ProcessMessages(ping, 8 bytes) : CHECKSUM ERROR nChecksum="), std::string::npos);
    const std::vector<SentMessage> vSent = SentMessages(node);
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(vSent[0].strCommand, "pong");
    EXPECT_EQ(ReadPayload<uint64_t>(vSent[0].strPayload), 42u);
    EXPECT_TRUE(node.vRecvMsg.empty());
    EXPECT_EQ(node.nMisbehaviourScore, 0);
}

TEST_F(MessageProcessTest, MalformedMessagesNeverStopThePeer) {
    struct Case {
        const char* pszName;
        std::string strBytes;
        bool fResult;
        const char* pszLog;
    };
    const unsigned char pchTestNet[MESSAGE_START_SIZE] = {0xfc, 0xc1, 0xb7, 0xdc};
    // The byte 0xfe announces a four-byte count, which makes the payload the 5 bytes named in the
    // log. The count is one above 0x2000000, so it is refused before any address is read.
    std::string strHugeCount = "\xfe";
    strHugeCount += peertest::LE32(0x2000001);
    // Only wrong start bytes make ProcessMessages return false; a bad header and an exception
    // while reading fields are logged and return true. In all four cases the receive queue ends up
    // empty and the score stays 0. The explicit length 5 keeps the zero byte inside "pi\0ng", and
    // the log shows the name only up to it.
    const Case cases[] = {
        {"wrong start bytes", HeaderBytes("ping", 0, ChecksumBytes(""), pchTestNet), false,
         "PROCESSMESSAGE: INVALID MESSAGESTART"},
        {"invalid command", FrameMessage(std::string("pi\0ng", 5), ""), true,
         "PROCESSMESSAGE: ERRORS IN HEADER pi"},
        {"payload shorter than its fields", FrameMessage("ping", "abc"), true,
         "normally caused by a message being shorter than its stated length"},
        {"compact size too large", FrameMessage("addr", strHugeCount), true,
         "ProcessMessages(addr, 5 bytes) : Exception 'ReadCompactSize() : size too large' caught"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CPeerNode& node = HandshakenPeer();
        bool fResult = !c.fResult;
        const std::string strLog = CaptureLog([&] { fResult = DeliverBytes(node, c.strBytes); });
        EXPECT_EQ(fResult, c.fResult);
        EXPECT_NE(strLog.find(c.pszLog), std::string::npos) << strLog;
        EXPECT_TRUE(node.vRecvMsg.empty());
        EXPECT_TRUE(node.vSendQueue.empty());
        EXPECT_EQ(node.nMisbehaviourScore, 0);
        // The peer is still served.
        ASSERT_TRUE(Deliver(node, "ping", Payload(PEER_PROTOCOL_VERSION, static_cast<uint64_t>(7))));
        EXPECT_EQ(SentCommands(node), std::vector<std::string>{"pong"});
    }
}

TEST_F(MessageProcessTest, OneMessagePerCallAndNoneWhileTheSendBufferIsFull) {
    CPeerNode& node = HandshakenPeer();
    const std::string strPing =
        FrameMessage("ping", Payload(PEER_PROTOCOL_VERSION, static_cast<uint64_t>(1)));
    // Both pings are queued, but one call handles one of them: one "pong" goes out and one message
    // stays. Only dropped messages, as in the checksum test, let a call go on to the next.
    ASSERT_TRUE(DeliverBytes(node, strPing + strPing));
    EXPECT_EQ(node.vSendQueue.size(), 1u);
    EXPECT_EQ(node.vRecvMsg.size(), 1u);

    ClearSent(node);
    // Setting the size by hand makes the send buffer look full without queueing anything. The
    // waiting ping must then stay where it is, neither answered nor lost, until the size falls
    // again.
    node.nSendSize = SendBufferLimit();
    {
        LOCK(node.cs_vRecvMsg);
        EXPECT_TRUE(ProcessMessages(&node));
    }
    EXPECT_EQ(node.vRecvMsg.size(), 1u);
    node.nSendSize = 0;
    {
        LOCK(node.cs_vRecvMsg);
        EXPECT_TRUE(ProcessMessages(&node));
    }
    EXPECT_TRUE(node.vRecvMsg.empty());
    EXPECT_EQ(SentCommands(node), std::vector<std::string>{"pong"});
}

TEST_F(MessageProcessTest, DropMessagesTestDropsEveryMessage) {
    ScopedOptions options({{"-dropmessagestest", "1"}});
    CPeerNode& node = NewPeer(true);
    const std::string strLog =
        CaptureLog([&] { EXPECT_TRUE(Deliver(node, "version", VersionPayload(PEER_PROTOCOL_VERSION))); });
    EXPECT_NE(strLog.find("dropmessagestest DROPPING RECV MESSAGE"), std::string::npos);
    // The handler never saw the "version", so the peer is still at version 0, before its
    // handshake.
    EXPECT_EQ(node.nPeerVersion, 0);
    EXPECT_TRUE(node.vSendQueue.empty());
}

TEST_F(MessageProcessTest, PingIsAnsweredOnlyAboveTheNonceVersion) {
    // The limit is exclusive: a peer at exactly PING_NONCE_VERSION sends a ping without a nonce
    // and gets no reply, while one version higher gets its nonce back.
    CPeerNode& oldPeer = HandshakenPeer(PING_NONCE_VERSION);
    ASSERT_TRUE(Deliver(oldPeer, "ping"));
    EXPECT_TRUE(oldPeer.vSendQueue.empty());

    CPeerNode& newPeer = HandshakenPeer(PING_NONCE_VERSION + 1);
    // The nonce needs more than 32 bits, so a reply cut to four bytes would not compare equal.
    ASSERT_TRUE(
        Deliver(newPeer, "ping", Payload(PING_NONCE_VERSION + 1, static_cast<uint64_t>(0x0102030405ull))));
    const std::vector<SentMessage> vSent = SentMessages(newPeer);
    ASSERT_EQ(vSent.size(), 1u);
    EXPECT_EQ(vSent[0].strCommand, "pong");
    EXPECT_EQ(ReadPayload<uint64_t>(vSent[0].strPayload), 0x0102030405ull);
}

TEST_F(MessageProcessTest, AddrCountLimitAndTheAskedFlag) {
    const int64_t nNow = GetNetworkAdjustedTime();
    struct Case {
        size_t nCount;
        int nScore;
        bool fStored;
        bool fAskedAfter;
    };
    // 1001 addresses break the limit: 20 points, nothing stored, and the asked flag untouched. A
    // full message of 1000 is stored but leaves the flag set, and only a shorter one, here 999,
    // clears it.
    const Case cases[] = {{1001, 20, false, true}, {1000, 0, true, true}, {999, 0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCount);
        ResetAddrman();
        CPeerNode& node = HandshakenPeer();
        node.fAskedForAddresses = true;
        ASSERT_TRUE(
            Deliver(node, "addr", Payload(PEER_PROTOCOL_VERSION, FreshAddresses(c.nCount, nNow - 60))));
        EXPECT_EQ(node.nMisbehaviourScore, c.nScore);
        EXPECT_EQ(addrman.Count() > 0, c.fStored);
        EXPECT_EQ(node.fAskedForAddresses, c.fAskedAfter);
    }
}

TEST_F(MessageProcessTest, APeerSendingEverNewAddressesCannotGrowItsKnownSetWithoutEnd) {
    const int64_t nNow = GetNetworkAdjustedTime();
    CPeerNode& node = HandshakenPeer();
    std::vector<CPeerAddress> vLast;
    // Twenty full messages with running indexes 0 to 19999 offer 20000 addresses, four times the
    // bound checked below. vLast is refilled each time, so it ends up holding the last thousand.
    for (int nMessage = 0; nMessage < 20; nMessage++) {
        vLast.clear();
        for (int i = 0; i < 1000; i++)
            vLast.push_back(
                addrmantest::MakePeerAddress(addrmantest::SpreadAddress(nMessage * 1000 + i), nNow - 3600));
        ASSERT_TRUE(Deliver(node, "addr", Payload(PEER_PROTOCOL_VERSION, vLast)));
    }
    EXPECT_EQ(node.nMisbehaviourScore, 0);
    EXPECT_LE(node.setAddressesKnown.size(), 5000u);
    // What the peer sent last is still known to it.
    for (const CPeerAddress& addr : vLast)
        EXPECT_EQ(node.setAddressesKnown.count(addr), 1u);
}

TEST_F(MessageProcessTest, FreshAddressesAreRelayedToTwoPeersAndStaleOnesAreNot) {
    // Built with NewPeer so that it stays out of vNodes and cannot be picked as a relay target
    // itself. The versions that HandshakenPeer would set are therefore set by hand, and the
    // receive version must match the payload's.
    CPeerNode& sender = NewPeer(true, "93.184.216.34");
    sender.nPeerVersion = PEER_PROTOCOL_VERSION;
    sender.SetReceiveVersion(PEER_PROTOCOL_VERSION);
    std::vector<CPeerNode*> vOthers = {&HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.1"),
                                       &HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.2"),
                                       &HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.3"),
                                       // Too old for relayed addresses.
                                       &HandshakenPeer(ADDRESS_TIME_VERSION - 1, true, "93.184.1.4")};
    const int64_t nNow = GetNetworkAdjustedTime();
    CPeerAddress addrFresh = addrmantest::MakePeerAddress(addrmantest::MakeService(60, 1, 2, 3), nNow - 60);
    CPeerAddress addrUnknownTime =
        addrmantest::MakePeerAddress(addrmantest::MakeService(61, 1, 2, 3), CPeerAddress::UNKNOWN_SEEN_TIME);
    CPeerAddress addrFuture =
        addrmantest::MakePeerAddress(addrmantest::MakeService(62, 1, 2, 3), nNow + 3600);
    const std::vector<CPeerAddress> vAddr = {addrFresh, addrUnknownTime, addrFuture};
    ASSERT_TRUE(Deliver(sender, "addr", Payload(PEER_PROTOCOL_VERSION, vAddr)));

    int nGotFresh = 0;
    for (CPeerNode* pnode : vOthers) {
        nGotFresh += QueuedAddress(*pnode, addrFresh) ? 1 : 0;
        EXPECT_FALSE(QueuedAddress(*pnode, addrUnknownTime));
        EXPECT_FALSE(QueuedAddress(*pnode, addrFuture));
    }
    // Three of the four peers are recent enough, yet exactly two get the address; the fourth is
    // checked on its own because the count alone would not exclude it.
    EXPECT_EQ(nGotFresh, 2);
    EXPECT_FALSE(QueuedAddress(*vOthers[3], addrFresh));
    EXPECT_EQ(sender.setAddressesKnown.size(), 3u);

    // Stored as seen five days ago, less the two hours every heard address loses.
    CAddrmanEntry entry;
    ASSERT_TRUE(addrman.GetEntry(addrUnknownTime, entry));
    // 432000 seconds are the five days and 7200 the two hours. An unknown and a future time get
    // the same replacement, which also makes them too old to relay. The margin of 10 allows for
    // the clock moving during the test.
    EXPECT_NEAR(static_cast<double>(entry.nSeenTime), static_cast<double>(nNow - 432000 - 7200), 10.0);
    ASSERT_TRUE(addrman.GetEntry(addrFuture, entry));
    EXPECT_NEAR(static_cast<double>(entry.nSeenTime), static_cast<double>(nNow - 432000 - 7200), 10.0);
}

TEST_F(MessageProcessTest, GetAddrReplacesTheQueueWithTheBook) {
    CPeerNode& node = HandshakenPeer();
    const std::vector<CPeerAddress> vBook = FreshAddresses(50, GetNetworkAdjustedTime() - 60);
    addrman.Add(vBook, addrmantest::MakeNetAddr(93, 184, 216, 34));
    // This entry is not in the book, so finding it after "getaddr" would mean that the reply was
    // appended to the queue instead of replacing it.
    node.vAddressesToSend.push_back(addrmantest::MakePeerAddress(addrmantest::MakeService(70, 1, 1, 1), 0));
    ASSERT_TRUE(Deliver(node, "getaddr"));
    EXPECT_FALSE(node.vAddressesToSend.empty());
    EXPECT_FALSE(QueuedAddress(node, addrmantest::MakeService(70, 1, 1, 1)));
    // Checks that whatever is queued comes from the book, not that the whole book is sent; the
    // check for a non-empty queue above keeps this loop from passing on nothing.
    for (const CPeerAddress& addr : node.vAddressesToSend)
        EXPECT_TRUE(std::any_of(vBook.begin(), vBook.end(), [&](const CPeerAddress& a) {
            return static_cast<const CService&>(a) == static_cast<const CService&>(addr);
        }));
}

TEST_F(MessageProcessTest, BloomFilterCommands) {
    // 520 bytes is the largest element that "filteradd" takes; the same command with 521 bytes
    // below costs 100 points at once.
    const std::vector<unsigned char> vElement(520, 0x5a);
    CPeerBloomFilter filter(10, 0.01, 5, FILTER_UPDATE_NONE);

    CPeerNode& node = HandshakenPeer();
    node.fRelayTransactions = false;
    ASSERT_TRUE(Deliver(node, "filteradd", Payload(PEER_PROTOCOL_VERSION, vElement)));
    EXPECT_EQ(node.nMisbehaviourScore, 0) << "an element added to the default filter";
    // A reference dynamic_cast throws std::bad_cast if the filter has another type, so the test
    // fails there instead of reading a wrong object.
    EXPECT_TRUE(dynamic_cast<CPeerBloomFilter&>(*node.pBloomFilter).fFilterFull)
        << "the default filter matches everything";

    CPeerNode& loader = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.9");
    loader.fRelayTransactions = false;
    ASSERT_TRUE(Deliver(loader, "filterload", Payload(PEER_PROTOCOL_VERSION, filter)));
    EXPECT_TRUE(loader.fRelayTransactions);
    ASSERT_NE(loader.pBloomFilter, nullptr);
    ASSERT_TRUE(Deliver(loader, "filteradd", Payload(PEER_PROTOCOL_VERSION, vElement)));
    EXPECT_EQ(loader.nMisbehaviourScore, 0);
    EXPECT_TRUE(dynamic_cast<CPeerBloomFilter&>(*loader.pBloomFilter).Contains(vElement));
    ASSERT_TRUE(
        Deliver(loader, "filteradd", Payload(PEER_PROTOCOL_VERSION, std::vector<unsigned char>(521, 1))));
    EXPECT_EQ(loader.nMisbehaviourScore, 100);

    CPeerNode& big = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.10");
    CPeerBloomFilter filterBig;
    // One byte over the limit, with a single hash function so that the size is what gets the
    // filter refused.
    filterBig.vchFilterBits.assign(MAX_BLOOM_FILTER_BYTES + 1, 0x01);
    filterBig.nHashFunctionCount = 1;
    ASSERT_TRUE(Deliver(big, "filterload", Payload(PEER_PROTOCOL_VERSION, filterBig)));
    EXPECT_EQ(big.nMisbehaviourScore, 100);
    ASSERT_NE(big.pBloomFilter, nullptr) << "a refused filter leaves the default one";
    EXPECT_TRUE(dynamic_cast<CPeerBloomFilter&>(*big.pBloomFilter).fFilterFull);
}

TEST_F(MessageProcessTest, FilterCommandsCloseTheConnectionWhenBloomFiltersAreOff) {
    fBloomFilters = false;
    CPeerNode& node = HandshakenPeer();
    // Kept only to compare identity afterwards: the node still owns the filter, and a replaced one
    // would have a different address.
    const CPeerTxFilter* const pFilterBefore = node.pBloomFilter.get();
    const std::string strLog = CaptureLog([&] { EXPECT_TRUE(Deliver(node, "filterclear")); });
    EXPECT_TRUE(node.fMarkedForDisconnect);
    EXPECT_NE(strLog.find("attempted to set a bloom filter even though we do not advertise that service"),
              std::string::npos);
    EXPECT_NE(strLog.find("ProcessMessage(filterclear, 0 bytes) FAILED"), std::string::npos);
    EXPECT_EQ(node.pBloomFilter.get(), pFilterBefore) << "the refused command left the filter alone";
}

namespace {

// Swaps the process-wide alert key for one whose private half the test holds, so that Signed can
// produce alerts the node accepts. The old key is put back and the alert map emptied afterwards,
// because both outlive a single test.
class AlertMessageTest : public MessageTest {
protected:
    void SetUp() override {
        MessageTest::SetUp();
        strSavedKey = strAlertPublicKey;
        key.GenerateNew(false);
        const CPubKey pub = key.GetPubKey();
        strAlertPublicKey = HexEncode(pub.begin(), pub.end());
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }
    void TearDown() override {
        {
            // The inner block releases cs_mapAlerts before MessageTest::TearDown takes its own
            // locks.
            LOCK(cs_mapAlerts);
            mapAlerts.clear();
        }
        strAlertPublicKey = strSavedKey;
        MessageTest::TearDown();
    }

    // An alert for every version, in effect for an hour, signed with signer.
    static CAlert Signed(const CKey& signer) {
        CAlert alert;
        alert.nRelayUntil = GetNetworkAdjustedTime() + 3600;
        alert.nExpiration = GetNetworkAdjustedTime() + 3600;
        alert.nID = 1;
        alert.nMinVer = 0;
        alert.nMaxVer = 9999999;
        alert.strStatusBar = "test alert";
        CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
        // The cast picks the body without the signature, and these bytes are both what is signed
        // and what travels. Fields must be set before this point: a later change would not reach
        // vchAlertBody or the signature.
        ss << static_cast<const CAlertBody&>(alert);
        alert.vchAlertBody.assign(ss.begin(), ss.end());
        EXPECT_TRUE(signer.Sign(DoubleSha256(alert.vchAlertBody), alert.vchAlertSignature));
        return alert;
    }

    CKey key;
    std::string strSavedKey;
};

} // namespace

TEST_F(AlertMessageTest, AlertIsProcessedOncePerPeerAndRelayed) {
    CPeerNode& sender = HandshakenPeer();
    CPeerNode& other = HandshakenPeer(PEER_PROTOCOL_VERSION, true, "93.184.1.1");
    const CAlert alert = Signed(key);
    const std::string strPayload = Payload(PEER_PROTOCOL_VERSION, alert);

    ASSERT_TRUE(Deliver(sender, "alert", strPayload));
    EXPECT_EQ(sender.nMisbehaviourScore, 0);
    EXPECT_EQ(sender.setKnownHashes.count(alert.GetHash()), 1u);
    {
        LOCK(cs_mapAlerts);
        EXPECT_EQ(mapAlerts.count(alert.GetHash()), 1u);
        // Emptied so that a second processing would show as a new entry. What stops it is the hash
        // in the sender's setKnownHashes.
        mapAlerts.clear();
    }
    EXPECT_EQ(SentCommands(other), std::vector<std::string>{"alert"});

    // The second copy from the same peer is neither processed nor scored.
    ASSERT_TRUE(Deliver(sender, "alert", strPayload));
    EXPECT_EQ(sender.nMisbehaviourScore, 0);
    LOCK(cs_mapAlerts);
    EXPECT_TRUE(mapAlerts.empty());
}

TEST_F(AlertMessageTest, RefusedAlertScoresTen) {
    CPeerNode& sender = HandshakenPeer();
    CKey keyOther;
    keyOther.GenerateNew(false);
    // The alert is well formed and signed, but with a key other than the one installed by SetUp.
    // Its hash is not remembered, so being refused does not mark it as known.
    ASSERT_TRUE(Deliver(sender, "alert", Payload(PEER_PROTOCOL_VERSION, Signed(keyOther))));
    EXPECT_EQ(sender.nMisbehaviourScore, 10);
    EXPECT_TRUE(sender.setKnownHashes.empty());
}

TEST_F(MessageProcessTest, OutboundPeerRefreshesItsBookEntryOnTheListedCommands) {
    const int64_t nNow = GetNetworkAdjustedTime();
    struct Case {
        const char* pszCommand;
        std::string strPayload;
        bool fCounted;
        bool fRefreshed;
    };
    // A refresh needs both a peer counted as outbound and a command on the list: "ping" and an
    // empty "inv" qualify, "getaddr" does not, and the same "ping" from an uncounted peer changes
    // nothing.
    const Case cases[] = {
        {"ping", Payload(PEER_PROTOCOL_VERSION, static_cast<uint64_t>(1)), true, true},
        {"inv", Payload(PEER_PROTOCOL_VERSION, std::vector<CInv>()), true, true},
        {"getaddr", "", true, false},
        {"ping", Payload(PEER_PROTOCOL_VERSION, static_cast<uint64_t>(1)), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszCommand) + (c.fCounted ? " counted" : " not counted"));
        ResetAddrman();
        CPeerNode& node = HandshakenPeer(PEER_PROTOCOL_VERSION, false);
        node.fCountedOutbound = c.fCounted;
        // The entry starts three hours old, far outside the 60 seconds allowed below, so only a
        // refresh can make it look recent.
        ASSERT_TRUE(addrman.Add(addrmantest::MakePeerAddress(node.addrPeer, nNow - 3 * 3600),
                                addrmantest::MakeNetAddr(93, 184, 1, 1)));
        ASSERT_TRUE(Deliver(node, c.pszCommand, c.strPayload));
        CAddrmanEntry entry;
        ASSERT_TRUE(addrman.GetEntry(node.addrPeer, entry));
        EXPECT_EQ(entry.nSeenTime >= nNow - 60, c.fRefreshed) << entry.nSeenTime;
    }
}

TEST_F(MessageProcessTest, VersionCutShortInItsFixedFieldsLeavesThePeerBeforeTheHandshake) {
    CPeerNode& node = NewPeer(true);
    const std::string strLog = CaptureLog([&] {
        // Four bytes hold the version alone, so reading the next field throws. The peer's version
        // may be stored only after the fixed fields have been read; the following "ping" then
        // still counts as sent before the handshake and gives the single point, the cut message
        // itself none.
        EXPECT_TRUE(Deliver(node, "version", Payload(HANDSHAKE_STREAM_VERSION, static_cast<int32_t>(5))));
    });
    EXPECT_NE(strLog.find("shorter than its stated length"), std::string::npos);
    // A version of 5 must not stick and let the peer past the obsolete-version check.
    EXPECT_EQ(node.nPeerVersion, 0);
    EXPECT_TRUE(Deliver(node, "ping"));
    EXPECT_EQ(node.nMisbehaviourScore, 1);
    EXPECT_TRUE(node.vSendQueue.empty());
}
