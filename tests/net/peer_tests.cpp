/*
 * Checks a single peer node from outside: the bytes it queues or sends, what it makes of received
 * bytes, its relay and request bookkeeping, and its disconnect and destruction. Most tests use a
 * node without a socket and read its send queue; the others give it one end of a loopback TCP pair
 * and act as the peer on the other end. Expected bytes are put together by hand, separately from
 * the node's serialization. Several tests change process-wide state, such as the sync peer, the
 * proxy, the address source or the request map, and put it back themselves.
 */
#include "net/bloom.h"
#include "net/peer.h"

#include "chain/base/chainlock.h"
#include "chain/params/genesis.h"
#include "chain/storage/blockindex.h"
#include "core/random.h"
#include "core/util/format.h"
#include "core/util/time.h"
#include "core/util/version.h"
#include "net/netbase.h"
#include "peer_test_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <functional>
#include <ios>
#include <memory>
#include <thread>

using namespace peertest;

namespace {

// The bytes in memory order, which is also their order on the wire; the hex text of a hash would
// not do here.
std::string HashBytes(const uint256& hash) {
    return std::string(reinterpret_cast<const char*>(hash.begin()), 32);
}

// Low half first: 0x0102030405060708 becomes 08 07 06 05 04 03 02 01.
std::string LE64(uint64_t n) {
    return LE32(static_cast<uint32_t>(n)) + LE32(static_cast<uint32_t>(n >> 32));
}

// A node without a socket keeps every finished message in its send queue.
std::unique_ptr<CPeerNode> QueueOnlyNode(bool fInbound = true) {
    return std::make_unique<CPeerNode>(platform::INVALID_SOCKET_HANDLE, PeerAddress("10.1.2.3", 7143), "",
                                       fInbound);
}

// A value whose serialization fails half-way through.
struct FailingValue {
    // Writes four bytes before it throws, so the send buffer holds part of a message that has to
    // be discarded.
    template <typename Stream> void Serialize(Stream& s) const {
        s << static_cast<uint32_t>(0xdeadbeef);
        throw std::ios_base::failure("cannot serialize");
    }
};

// Whether another thread can take the mutex now (this thread's own holds do
// not count, the mutex being recursive).
bool FreeForOtherThreads(CRecursiveMutex& cs) {
    // A try_lock from the calling thread would succeed even while that thread holds the mutex,
    // hence the helper thread. It is joined before fFree is read, so the plain bool needs no
    // synchronization.
    bool fFree = false;
    std::thread([&] {
        if (cs.try_lock()) {
            fFree = true;
            cs.unlock();
        }
    }).join();
    return fFree;
}

} // namespace

TEST(PeerMessages, EmptyMessageIsBareHeaderWithFixedChecksum) {
    const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
    pnode->PushMessage("verack");

    ASSERT_EQ(pnode->vSendQueue.size(), 1u);
    // Magic, command padded to 12 bytes, size and checksum: 4 + 12 + 4 + 4 = 24. The explicit
    // lengths keep the NUL bytes, which would otherwise end the strings. The checksum is written
    // out, so this test does not lean on the ChecksumBytes helper.
    const std::string strExpected = std::string("\xc7\xc0\xfc\xd5", 4) +
                                    std::string("verack\0\0\0\0\0\0", 12) + std::string(4, '\0') +
                                    std::string("\x5d\xf6\xe0\xe2", 4);
    EXPECT_EQ(QueuedBytes(*pnode, 0), strExpected);
    EXPECT_EQ(pnode->nSendSize, 24u);
    EXPECT_EQ(pnode->ssSend.size(), 0u);
    // Composing a message holds cs_vSend from start to end; a hold left behind would block other
    // threads that want to send.
    EXPECT_TRUE(FreeForOtherThreads(pnode->cs_vSend));
}

TEST(PeerMessages, TypedPayloadsMatchAnIndependentEncoding) {
    const uint256 hash1 = GetRandomHash();
    const uint256 hash2 = GetRandomHash();
    // The port is chosen with two different bytes because it goes out high byte first, as 1d 07,
    // unlike the little-endian integers around it.
    CPeerAddress addr = PeerAddress("1.2.3.4", 0x1d07, SERVICE_FULL_NODE | SERVICE_BLOOM);
    addr.nSeenTime = 0x11223344;
    // 26 bytes: services (the two bits add up to 3), the IPv4 address in its IPv6-mapped form of
    // 10 zero bytes, ff ff and four address bytes, then the port.
    const std::string strAddrBody =
        LE64(3) + std::string(10, '\0') + std::string("\xff\xff\x01\x02\x03\x04\x1d\x07", 8);
    // A stream pushed as an argument must go out as its bare bytes, without a length in front. The
    // NUL inside shows that the payload is not cut there.
    CDataStream ssReady(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    ssReady.write("ab\0cd", 5);

    struct Case {
        const char* pszName;
        int nSendVersion;
        std::function<void(CPeerNode&)> push;
        std::string strCommand;
        std::string strPayload;
    };
    // The leading 01 or 02 in a list payload is the element count. The two address cases push the
    // same record and differ just in the send version, which decides whether the four time bytes
    // precede the body.
    const std::vector<Case> cases = {
        {"inventory", HANDSHAKE_STREAM_VERSION,
         [&](CPeerNode& node) {
             node.PushMessage("inv", std::vector<CInv>{CInv(INV_TX, hash1), CInv(INV_BLOCK, hash2)});
         },
         "inv", "\x02" + LE32(1) + HashBytes(hash1) + LE32(2) + HashBytes(hash2)},
        {"nonce", PEER_PROTOCOL_VERSION,
         [](CPeerNode& node) { node.PushMessage("ping", static_cast<uint64_t>(0x0102030405060708ULL)); },
         "ping", LE64(0x0102030405060708ULL)},
        {"ready bytes", PEER_PROTOCOL_VERSION, [&](CPeerNode& node) { node.PushMessage("tx", ssReady); },
         "tx", std::string("ab\0cd", 5)},
        {"addresses before the handshake", HANDSHAKE_STREAM_VERSION,
         [&](CPeerNode& node) { node.PushMessage("addr", std::vector<CPeerAddress>{addr}); }, "addr",
         "\x01" + strAddrBody},
        {"addresses with time", PEER_PROTOCOL_VERSION,
         [&](CPeerNode& node) { node.PushMessage("addr", std::vector<CPeerAddress>{addr}); }, "addr",
         "\x01" + LE32(0x11223344) + strAddrBody},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
        // Has to be set before the push, since the arguments are serialized at the version the
        // buffer has at that moment.
        pnode->ssSend.SetVersion(c.nSendVersion);
        c.push(*pnode);
        ASSERT_EQ(pnode->vSendQueue.size(), 1u);
        EXPECT_EQ(QueuedBytes(*pnode, 0), FrameMessage(c.strCommand, c.strPayload));
        // Composing a message must leave the version alone, or the next message would be encoded
        // differently.
        EXPECT_EQ(pnode->ssSend.GetVersion(), c.nSendVersion);
    }
}

TEST(PeerMessages, FailedSerializationCancelsTheMessage) {
    const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
    // The 8-byte integer and the first four bytes of FailingValue are already in the buffer when
    // the exception comes. It must reach the caller, with the buffer emptied and the lock released
    // on the way.
    EXPECT_THROW(pnode->PushMessage("inv", static_cast<uint64_t>(7), FailingValue()), std::ios_base::failure);
    EXPECT_EQ(pnode->ssSend.size(), 0u);
    EXPECT_TRUE(pnode->vSendQueue.empty());
    EXPECT_EQ(pnode->nSendSize, 0u);
    EXPECT_TRUE(FreeForOtherThreads(pnode->cs_vSend));

    // The node goes on composing messages as before.
    pnode->PushMessage("getaddr");
    ASSERT_EQ(pnode->vSendQueue.size(), 1u);
    EXPECT_EQ(QueuedBytes(*pnode, 0), FrameMessage("getaddr", ""));
}

TEST(PeerMessages, DropMessagesTestOption) {
    struct Case {
        const char* pszValue; // null: option absent
        bool fDropped;
    };
    // The presence of the option is what counts: "0" and text that is no number drop the messages
    // just as "1" does.
    for (const Case& c : {Case{nullptr, false}, Case{"1", true}, Case{"0", true}, Case{"no number", true}}) {
        SCOPED_TRACE(c.pszValue ? c.pszValue : "(absent)");
        // Must stay in scope while the messages are pushed; its destructor restores the previous
        // option.
        ScopedOptions options({{"-dropmessagestest", c.pszValue}});
        const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
        const std::string strLog = CaptureLog([&] {
            for (int i = 0; i < 3; i++)
                pnode->PushMessage("verack");
        });
        EXPECT_EQ(pnode->vSendQueue.size(), c.fDropped ? 0u : 3u);
        EXPECT_EQ(strLog.find("dropmessages DROPPING SEND MESSAGE\n") != std::string::npos, c.fDropped);
        // A dropped message must be cleaned up like a sent one. Leftover bytes would trip the
        // empty-buffer assertion at the next StartMessage.
        EXPECT_EQ(pnode->ssSend.size(), 0u);
        EXPECT_TRUE(FreeForOtherThreads(pnode->cs_vSend));
    }
}

TEST(PeerMessagesDeathTest, BrokenInvariantsStopTheProgram) {
    // The child process runs the test binary afresh up to the death statement instead of going on
    // from a bare fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lock is recursive, so the second StartMessage on the same thread is not held up by it;
    // the non-empty buffer is what must stop the program.
    EXPECT_DEATH(
        {
            const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
            pnode->StartMessage("inv");
            pnode->ssSend << static_cast<uint32_t>(1);
            pnode->StartMessage("getdata");
        },
        "ssSend.size\\(\\) == 0");
    // The count goes 1, 0, -1, and the second Release is the one that must fail.
    EXPECT_DEATH(
        {
            const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
            pnode->AddRef();
            pnode->Release();
            pnode->Release();
        },
        "nRefCount >= 0");
}

TEST(PeerVersion, OutboundNodeSendsVersionBeforeTheConstructorReturns) {
    LoopbackPair pair;
    const CPeerAddress addrPeer = PeerAddress("127.0.0.1", 17143);
    // Read before and after the constructor, so the time in the message can be checked as a range
    // without a fixed clock.
    const int64_t nBefore = GetTimeSeconds();
    std::unique_ptr<CPeerNode> pnode;
    const std::string strLog =
        CaptureLog([&] { pnode = std::make_unique<CPeerNode>(pair.TakeLocal(), addrPeer, "", false); });
    const int64_t nAfter = GetTimeSeconds();
    int nHeight = 0;
    {
        // The height is read under its lock in a scope of its own, so cs_main is not held during
        // the socket read below.
        LOCK(cs_main);
        nHeight = nBestHeight;
    }

    const WireMessage msg = ReadWireMessage(pair);
    ASSERT_EQ(msg.strCommand, "version");
    // The checksum is the last field of the 24-byte header, after 4 + 12 + 4 bytes.
    EXPECT_EQ(msg.strHeader.substr(20), ChecksumBytes(msg.strPayload));
    // At the handshake version the addresses carry no time field; a newer version here would
    // misread everything after the first address.
    CDataStream ss(msg.strPayload.begin(), msg.strPayload.end(), SERIALIZE_NETWORK, HANDSHAKE_STREAM_VERSION);
    int32_t nVersion = 0;
    uint64_t nServices = 0, nNonce = 0;
    int64_t nTime = 0;
    CPeerAddress addrYou, addrMe;
    std::string strUserAgent;
    int32_t nStartHeight = 0;
    ss >> nVersion >> nServices >> nTime >> addrYou >> addrMe >> nNonce >> strUserAgent >> nStartHeight;
    // Nothing may follow the height. The size check below allows one byte for the length of the
    // user agent, which holds while that text is shorter than 253 bytes.
    EXPECT_TRUE(ss.empty());
    // Version, services, time, two 26-byte addresses, nonce, user agent, height.
    EXPECT_EQ(msg.strPayload.size(), 4u + 8 + 8 + 26 + 26 + 8 + 1 + strUserAgent.size() + 4);

    EXPECT_EQ(nVersion, PEER_PROTOCOL_VERSION);
    EXPECT_EQ(nServices, nOwnServices);
    EXPECT_GE(nTime, nBefore);
    EXPECT_LE(nTime, nAfter);
    // 127.0.0.1 is not routable: the peer's address goes out as 0.0.0.0.
    EXPECT_EQ(addrYou.ToString(), "0.0.0.0:0");
    EXPECT_EQ(addrYou.nServiceBits, SERVICE_FULL_NODE);
    EXPECT_EQ(addrMe.ToString(), "0.0.0.0:0");
    EXPECT_EQ(addrMe.nServiceBits, 0u);
    // Compared before SendVersion is called again, because that call draws a new nonce.
    EXPECT_EQ(nNonce, nLocalHostNonce.load());
    EXPECT_EQ(strUserAgent, FormatUserAgent(strClientName, CLIENT_VERSION, {}));
    EXPECT_EQ(nStartHeight, nHeight);
    EXPECT_NE(strLog.find(FormatString("send version message: version 2000001, blocks=%d, us=0.0.0.0:0, "
                                       "them=0.0.0.0:0, peer=127.0.0.1:17143\n",
                                       nHeight)),
              std::string::npos)
        << strLog;

    // Every "version" draws a new nonce.
    pnode->SendVersion();
    const WireMessage msgAgain = ReadWireMessage(pair);
    ASSERT_EQ(msgAgain.strCommand, "version");
    // The nonce starts at 4 + 8 + 8 + 26 + 26 = 72 and is 8 bytes long.
    EXPECT_NE(msgAgain.strPayload.substr(72, 8), msg.strPayload.substr(72, 8));
    // The counter includes headers, 24 bytes for each of the two messages.
    EXPECT_EQ(pnode->nBytesSent,
              msg.strHeader.size() + msg.strPayload.size() + 24 + msgAgain.strPayload.size());
}

TEST(PeerVersion, AddressesAsSent) {
    const CPeerAddress addrRoutable = PeerAddress("1.2.3.4", 7143);
    struct Case {
        const char* pszName;
        CPeerAddress addrPeer;
        bool fProxyAtPeer;
        const char* pszSent;
    };
    for (const Case& c : {Case{"routable", addrRoutable, false, "1.2.3.4:7143"},
                          Case{"the proxy's own address", addrRoutable, true, "0.0.0.0:0"},
                          Case{"private", PeerAddress("192.168.1.7", 7143), false, "0.0.0.0:0"}}) {
        SCOPED_TRACE(c.pszName);
        if (c.fProxyAtPeer) {
            // The proxy has the peer's address but port 9050 instead of 7143, so the comparison
            // has to go by address alone.
            ASSERT_TRUE(SetNetworkProxy(NET_IPV4, CService(addrRoutable, 9050), 5));
        }
        const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
        // Replaces the address the node was built with; SendVersion takes the peer's address from
        // this field.
        pnode->addrPeer = c.addrPeer;
        pnode->SendVersion();
        // The proxy setting is process-wide. It is removed in every case, and before an assertion
        // could leave the test early.
        SetNetworkProxy(NET_IPV4, CService(), 0);

        ASSERT_EQ(pnode->vSendQueue.size(), 1u);
        // Skips the 24 header bytes. Reading stops after the peer's address, the one field of
        // interest here.
        CDataStream ss(pnode->vSendQueue[0].begin() + 24, pnode->vSendQueue[0].end(), SERIALIZE_NETWORK,
                       HANDSHAKE_STREAM_VERSION);
        int32_t nVersion = 0;
        uint64_t nServices = 0;
        int64_t nTime = 0;
        CPeerAddress addrYou;
        ss >> nVersion >> nServices >> nTime >> addrYou;
        EXPECT_EQ(addrYou.ToString(), c.pszSent);
    }
}

namespace {
// Records which peer the node asked about. It is a global because the source is registered as a
// plain function pointer, which cannot carry captured state.
CNetAddr addrAskedFor;
CPeerAddress TestLocalAddress(const CNetAddr* paddrPeer) {
    if (paddrPeer) addrAskedFor = *paddrPeer;
    return PeerAddress("5.6.7.8", 7143, SERVICE_FULL_NODE);
}
} // namespace

TEST(PeerVersion, OwnAddressComesFromTheRegisteredSource) {
    // Registered for the whole process, so it is taken out again straight after the call and
    // before the checks; later tests would otherwise send 5.6.7.8.
    SetLocalAddressSource(&TestLocalAddress);
    const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
    pnode->SendVersion();
    SetLocalAddressSource(nullptr);

    EXPECT_EQ(addrAskedFor.ToString(), "10.1.2.3");
    ASSERT_EQ(pnode->vSendQueue.size(), 1u);
    // The own address follows version, services, time and the peer's address.
    const std::string strPayload = QueuedBytes(*pnode, 0).substr(24);
    // Offset 46 is 4 + 8 + 8 + 26, and the port bytes 1b e7 are 7143, high byte first.
    EXPECT_EQ(strPayload.substr(46, 26), LE64(SERVICE_FULL_NODE) + std::string(10, '\0') +
                                             std::string("\xff\xff\x05\x06\x07\x08\x1b\xe7", 8));
}

TEST(PeerVersion, InboundNodeWaitsForThePeer) {
    LoopbackPair pair;
    const CPeerNode node(pair.TakeLocal(), PeerAddress("127.0.0.1", 17143), "", true);
    EXPECT_TRUE(node.vSendQueue.empty());
    EXPECT_EQ(node.nBytesSent, 0u);
    // An empty result means that nothing arrived within 200 ms. The wait gives a wrongly sent
    // version message time to show up.
    EXPECT_EQ(pair.ReadRemote(1, 200), "");
}

TEST(PeerRelayBookkeeping, AddressesQueuedOnlyWhenValidAndUnknown) {
    const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
    const CPeerAddress addrKnown = PeerAddress("8.8.4.4", 7143);
    pnode->setAddressesKnown.insert(addrKnown);

    pnode->PushAddress(CPeerAddress());
    pnode->PushAddress(addrKnown);
    // Known means the same address and port, whatever the other fields say.
    CPeerAddress addrKnownLater = addrKnown;
    addrKnownLater.nSeenTime = 123456789;
    pnode->PushAddress(addrKnownLater);
    EXPECT_TRUE(pnode->vAddressesToSend.empty());

    // The same host on another port counts as a different address and is queued.
    pnode->PushAddress(PeerAddress("8.8.4.4", 7144));
    ASSERT_EQ(pnode->vAddressesToSend.size(), 1u);
    EXPECT_EQ(pnode->vAddressesToSend[0].ToString(), "8.8.4.4:7144");
}

TEST(PeerRelayBookkeeping, KnownInventoryStaysBoundedWithoutASendBuffer) {
    // A capacity of 0 would keep every item a peer ever saw.
    for (const char* pszSend : {"0", "-5"}) {
        // The capacity of the known set is fixed from this option when the node is built, so the
        // option must be in place first.
        ScopedOptions options({{"-maxsendbuffer", pszSend}});
        const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
        // Zero and negative values are raised to a capacity of one, so three insertions leave one
        // item.
        EXPECT_EQ(pnode->setKnownInventory.GetMaxElements(), 1u) << pszSend;
        for (int i = 0; i < 3; i++)
            pnode->AddInventoryKnown(CInv(INV_TX, GetRandomHash()));
        EXPECT_EQ(pnode->setKnownInventory.size(), 1u) << pszSend;
    }
}

TEST(PeerRelayBookkeeping, InventoryKnownIsNotAnnouncedAgain) {
    ScopedOptions options({{"-maxsendbuffer", "3"}});
    const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
    // The capacity is one item per thousand bytes of send buffer: the option "3" stands for 3000
    // bytes and gives 3 items.
    EXPECT_EQ(pnode->setKnownInventory.GetMaxElements(), 3u);

    const CInv invKnown(INV_TX, GetRandomHash());
    pnode->AddInventoryKnown(invKnown);
    pnode->PushInventory(invKnown);
    EXPECT_TRUE(pnode->vInventoryQueue.empty());

    const CInv invNew(INV_BLOCK, GetRandomHash());
    pnode->PushInventory(invNew);
    ASSERT_EQ(pnode->vInventoryQueue.size(), 1u);
    EXPECT_EQ(pnode->vInventoryQueue[0].hash, invNew.hash);

    // The known set forgets its oldest items beyond its capacity.
    for (int i = 0; i < 3; i++)
        pnode->AddInventoryKnown(CInv(INV_TX, GetRandomHash()));
    // Three newer items have pushed invKnown out of a set of three, so it is queued again beside
    // invNew.
    pnode->PushInventory(invKnown);
    EXPECT_EQ(pnode->vInventoryQueue.size(), 2u);
}

TEST(PeerRequests, ScheduledTimesAreSpacedAndDistinct) {
    // Held for the whole test, since it reads and edits the global request map as well as calling
    // the node.
    LOCK(cs_main);
    const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
    const CInv invRepeated(INV_TX, GetRandomHash());
    const CInv invFirst(INV_BLOCK, GetRandomHash());
    const CInv invSecond(INV_BLOCK, GetRandomHash());

    // In microseconds, like the schedule. One second is taken off because a request may be
    // scheduled from slightly before the current second.
    const int64_t nEarliest = (GetTimeSeconds() - 1) * 1000000;
    const bool fOldDebugNet = logDebugNet;
    logDebugNet = true;
    const std::string strLog = CaptureLog([&] {
        pnode->ScheduleRequest(invRepeated);
        pnode->ScheduleRequest(invRepeated);
    });
    logDebugNet = fOldDebugNet;
    pnode->ScheduleRequest(invFirst);
    pnode->ScheduleRequest(invSecond);

    std::vector<int64_t> vRepeated, vOthers;
    // The schedule is ordered by time, so each vector comes out ascending and the difference of
    // the two repeated entries cannot be negative.
    for (const auto& entry : pnode->mapRequestSchedule)
        (entry.second.hash == invRepeated.hash ? vRepeated : vOthers).push_back(entry.first);
    ASSERT_EQ(vRepeated.size(), 2u);
    EXPECT_GE(vRepeated[0], nEarliest);
    // 120,000,000 microseconds, so a repeated request for the same item waits two minutes after
    // the one before.
    EXPECT_EQ(vRepeated[1] - vRepeated[0], 120000000);
    EXPECT_EQ(mapAlreadyRequested.find(invRepeated)->second, vRepeated[1]);

    ASSERT_EQ(vOthers.size(), 2u);
    // Both blocks are requested within about the same second, yet their times must differ and keep
    // the call order. They are compared with the first repeated entry because the second lies two
    // minutes ahead.
    const int64_t nFirst = mapAlreadyRequested.find(invFirst)->second;
    const int64_t nSecond = mapAlreadyRequested.find(invSecond)->second;
    EXPECT_GT(nFirst, vRepeated[0]);
    EXPECT_GT(nSecond, nFirst);

    // The log shows the time known before the call: 0 for an item not asked for yet, then the
    // first scheduled time on the repeat.
    EXPECT_NE(strLog.find("askfor " + invRepeated.ToString() + "   0 ("), std::string::npos) << strLog;
    EXPECT_NE(strLog.find(FormatString("askfor %s   %lld (", invRepeated.ToString().c_str(),
                                       static_cast<long long>(vRepeated[0]))),
              std::string::npos)
        << strLog;

    // The global map outlives the node, so the entries made here are removed by hand.
    for (const CInv& inv : {invRepeated, invFirst, invSecond})
        mapAlreadyRequested.erase(inv);
}

TEST(PeerRequests, SameBlockRequestIsSentOnce) {
    LOCK(cs_main);
    const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
    const uint256 hashStop = GetRandomHash();
    // A null start gives a locator with just the genesis hash. The second call repeats both start
    // and stop and must send nothing.
    pnode->RequestBlocksFrom(nullptr, hashStop);
    pnode->RequestBlocksFrom(nullptr, hashStop);
    ASSERT_EQ(pnode->vSendQueue.size(), 1u);
    // Locator (stream version, then the genesis hash alone), then the stop hash.
    EXPECT_EQ(QueuedBytes(*pnode, 0),
              FrameMessage("getblocks", LE32(HANDSHAKE_STREAM_VERSION) + "\x01" +
                                            HashBytes(hashGenesisBlock) + HashBytes(hashStop)));
    EXPECT_EQ(pnode->hashLastAskedEnd, hashStop);

    // The start is the same but the stop hash differs, so this is a new request and goes out.
    pnode->RequestBlocksFrom(nullptr, uint256());
    EXPECT_EQ(pnode->vSendQueue.size(), 2u);
}

TEST(PeerReceive, ReceiveVersionReachesQueuedAndNewMessages) {
    const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
    LOCK(pnode->cs_vRecvMsg);
    const std::string strComplete = FrameMessage("ping", std::string(10, 'x'));
    // The whole message has 24 + 100 bytes; the first 30 are its header and 6 payload bytes.
    const std::string strPartial = FrameMessage("inv", std::string(100, 'y')).substr(0, 30);
    ASSERT_TRUE(pnode->ReceiveBytes(strComplete.data(), strComplete.size()));
    ASSERT_TRUE(pnode->ReceiveBytes(strPartial.data(), 12));
    // A header still arriving counts 24 bytes; a complete one its payload too.
    EXPECT_EQ(pnode->GetTotalReceiveSize(), 34u + 24);
    // These 18 bytes complete the header. From then on the message counts with its announced 100
    // payload bytes, although just 6 have come.
    ASSERT_TRUE(pnode->ReceiveBytes(strPartial.data() + 12, strPartial.size() - 12));
    EXPECT_EQ(pnode->GetTotalReceiveSize(), 34u + 124);

    // Must reach the finished ping, the half-received inv and messages that start later, or one
    // connection would decode its messages at different versions.
    pnode->SetReceiveVersion(PEER_PROTOCOL_VERSION);
    EXPECT_EQ(pnode->nReceiveVersion, PEER_PROTOCOL_VERSION);
    for (const CReceivedMessage& msg : pnode->vRecvMsg) {
        EXPECT_EQ(msg.ssPayload.GetVersion(), PEER_PROTOCOL_VERSION);
        EXPECT_EQ(msg.ssHeaderBuffer.GetVersion(), PEER_PROTOCOL_VERSION);
    }
    const std::string strNext = FrameMessage("verack", "");
    const std::string strRest = FrameMessage("inv", std::string(100, 'y')).substr(30);
    // One call delivers the missing 94 bytes together with a whole new message, so the receiver
    // has to split the data at the message boundary.
    ASSERT_TRUE(pnode->ReceiveBytes((strRest + strNext).data(), strRest.size() + strNext.size()));
    ASSERT_EQ(pnode->vRecvMsg.size(), 3u);
    EXPECT_EQ(pnode->vRecvMsg.back().ssPayload.GetVersion(), PEER_PROTOCOL_VERSION);
}

TEST(PeerDisconnect, ClosesTheSocketOnceAndDropsTheSyncRole) {
    LoopbackPair pair;
    CPeerNode node(pair.TakeLocal(), PeerAddress("127.0.0.1", 17143), "peer one", true);
    const std::unique_ptr<CPeerNode> pnodeOther = QueueOnlyNode();

    // The role is a global pointer to the node, so a node that disconnects has to take itself out
    // of it.
    pnodeSyncPeer = &node;
    const std::string strLog = CaptureLog([&] { node.CloseAndDisconnect(); });
    EXPECT_TRUE(node.fMarkedForDisconnect);
    EXPECT_FALSE(platform::IsValidSocket(node.hPeerSocket));
    EXPECT_EQ(pnodeSyncPeer.load(), nullptr);
    EXPECT_NE(strLog.find("disconnecting node peer one\n"), std::string::npos) << strLog;
    char ch = 0;
    EXPECT_EQ(::recv(pair.hRemote, &ch, 1, 0), 0); // orderly close seen by the peer

    // Already closed: nothing more to log; another node's sync role stays.
    pnodeSyncPeer = pnodeOther.get();
    EXPECT_EQ(CaptureLog([&] { node.CloseAndDisconnect(); }), "");
    EXPECT_EQ(pnodeSyncPeer.load(), pnodeOther.get());
    // pnodeOther is destroyed when the test ends, and the global must not go on pointing to it.
    pnodeSyncPeer = nullptr;
}

TEST(PeerDisconnect, MessageInUseSurvivesADisconnectFromItsThread) {
    const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
    const std::string strBytes = FrameMessage("addr", std::string(40, 'a')) + FrameMessage("ping", "");
    // The handler's thread holds this lock while it reads a message. The mutex is recursive, so a
    // disconnect from the same thread could still get at the queue.
    LOCK(pnode->cs_vRecvMsg);
    ASSERT_TRUE(pnode->ReceiveBytes(strBytes.data(), strBytes.size()));

    // As a handler would: disconnect the peer while reading its message.
    const CReceivedMessage& msg = pnode->vRecvMsg.front();
    // Clearing the received messages here would leave msg dangling; the checks below compare its
    // address and its content.
    pnode->CloseAndDisconnect();
    EXPECT_TRUE(pnode->fMarkedForDisconnect);
    ASSERT_EQ(pnode->vRecvMsg.size(), 2u);
    EXPECT_EQ(&pnode->vRecvMsg.front(), &msg);
    EXPECT_EQ(msg.ssPayload.GetUnreadString(), std::string(40, 'a'));
}

TEST(PeerStats, SnapshotCopiesTheFields) {
    const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode(false);
    pnode->nPeerServices = SERVICE_FULL_NODE | SERVICE_BLOOM;
    pnode->nLastSendTime = 1000;
    pnode->nLastReceiveTime = 2000;
    pnode->nPeerVersion = PEER_PROTOCOL_VERSION;
    // The raw and the cleaned user agent differ, so the check below shows that the snapshot takes
    // the cleaned one.
    pnode->strPeerUserAgentRaw = "/raw\x01/";
    pnode->strPeerUserAgent = "/clean/";
    pnode->nPeerStartHeight = 42;
    pnode->nMisbehaviourScore = 7;
    pnode->nBytesReceived = 555;
    pnode->nBlocksRequested = 3;

    CPeerNodeStats stats;
    pnode->CopyStats(stats);
    EXPECT_EQ(stats.nServices, SERVICE_FULL_NODE | SERVICE_BLOOM);
    EXPECT_EQ(stats.nLastSendTime, 1000);
    EXPECT_EQ(stats.nLastReceiveTime, 2000);
    EXPECT_EQ(stats.nConnectTime, pnode->nConnectTime);
    EXPECT_EQ(stats.strPeerName, "10.1.2.3:7143");
    EXPECT_EQ(stats.nVersion, PEER_PROTOCOL_VERSION);
    EXPECT_EQ(stats.strUserAgent, "/clean/");
    EXPECT_FALSE(stats.fInbound);
    EXPECT_EQ(stats.nStartingHeight, 42);
    EXPECT_EQ(stats.nMisbehaviourScore, 7);
    EXPECT_EQ(stats.nBytesSent, 0u);
    EXPECT_EQ(stats.nBytesReceived, 555u);
    EXPECT_EQ(stats.nBlocksRequested, 3u);
    EXPECT_FALSE(stats.fSyncNode);

    // The sync flag is not a field of the node: the snapshot compares the node with this global,
    // which is reset before the check.
    pnodeSyncPeer = pnode.get();
    pnode->CopyStats(stats);
    pnodeSyncPeer = nullptr;
    EXPECT_TRUE(stats.fSyncNode);
}

TEST(PeerNodeLife, FreshNodeFields) {
    const int64_t nBefore = GetTimeSeconds();
    CPeerNode node(platform::INVALID_SOCKET_HANDLE, PeerAddress("10.9.8.7", 7143), "named", true);
    EXPECT_EQ(node.strPeerName, "named");
    EXPECT_EQ(node.ssSend.GetType(), SERIALIZE_NETWORK);
    EXPECT_EQ(node.ssSend.GetVersion(), HANDSHAKE_STREAM_VERSION);
    EXPECT_EQ(node.nReceiveVersion, HANDSHAKE_STREAM_VERSION);
    EXPECT_GE(node.nConnectTime, nBefore);
    EXPECT_GE(node.nLastSendEmptyTime, nBefore);
    // -1 marks a height the peer has not told yet, since 0 would be a real height.
    EXPECT_EQ(node.nPeerStartHeight, -1);
    // A new node starts without references, so whoever lists it has to call AddRef. Going back to
    // 0 does not delete the node, which lives on the stack here.
    EXPECT_EQ(node.GetRefCount(), 0);
    EXPECT_EQ(node.AddRef(), &node);
    EXPECT_EQ(node.GetRefCount(), 1);
    node.Release();
    EXPECT_EQ(node.GetRefCount(), 0);
    EXPECT_FALSE(node.fMarkedForDisconnect);
    EXPECT_FALSE(node.fRelayTransactions);
    ASSERT_TRUE(node.pBloomFilter);
    // The cast to a reference throws if the filter is of another type, which fails the test
    // instead of reading a wrong object.
    EXPECT_TRUE(dynamic_cast<CPeerBloomFilter&>(*node.pBloomFilter).fFilterFull); // matches everything
}

TEST(PeerNodeLife, DestructionClosesAnOpenSocket) {
    LoopbackPair pair;
    { CPeerNode node(pair.TakeLocal(), PeerAddress("127.0.0.1", 17143), "", true); }
    // TakeLocal has made the pair forget the local handle, so the end of stream seen here can come
    // just from the node's destructor.
    char ch = 0;
    EXPECT_EQ(::recv(pair.hRemote, &ch, 1, 0), 0);
}

TEST(PeerBuffers, LimitsComeFromTheOptionsInThousandsOfBytes) {
    struct Case {
        const char* pszSend; // null: option absent
        const char* pszReceive;
        size_t nSend;
        size_t nReceive;
    };
    // The values count thousands of bytes: "7" gives 7000, and a negative value gives 0 instead of
    // wrapping to a huge size_t. Without the options the limits are 1,000,000 and 5,000,000.
    for (const Case& c :
         {Case{nullptr, nullptr, 1000000, 5000000}, Case{"7", "12", 7000, 12000}, Case{"-5", "0", 0, 0}}) {
        SCOPED_TRACE(c.pszSend ? c.pszSend : "(absent)");
        ScopedOptions options({{"-maxsendbuffer", c.pszSend}, {"-maxreceivebuffer", c.pszReceive}});
        EXPECT_EQ(SendBufferLimit(), c.nSend);
        EXPECT_EQ(ReceiveBufferLimit(), c.nReceive);
    }
}
