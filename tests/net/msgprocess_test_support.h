// Shared by the message-processing and sending-loop tests: socketless peers
// (their send queue keeps what the node sends them), messages delivered
// through the receive queue exactly as the socket thread would, the parsing
// of what was queued, and a clean slate of the process-wide state the
// handlers touch.
#pragma once

#include "chain/base/chainlock.h"
#include "chain/storage/blockindex.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/streams.h"
#include "net/addrman.h"
#include "net/localaddr.h"
#include "net/msgprocess.h"
#include "net/orphanrelease.h"
#include "net/orphantx.h"
#include "net/peer.h"
#include "net/relay.h"
#include "peer_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace msgtest {

using peertest::FrameMessage;
using peertest::PeerAddress;

// The serialized fields in a network stream of the given version.
template <typename... Args> std::string Payload(int nVersion, const Args&... args) {
    CDataStream ss(SERIALIZE_NETWORK, nVersion);
    (ss << ... << args);
    return ss.GetUnreadString();
}

// A message as the node queued it for the peer.
struct SentMessage {
    std::string strCommand;
    std::string strPayload;
};

// Every queued message of the node, oldest first.
inline std::vector<SentMessage> SentMessages(const CPeerNode& node) {
    std::vector<SentMessage> vSent;
    for (size_t i = 0; i < node.vSendQueue.size(); i++) {
        const std::string strBytes = peertest::QueuedBytes(node, i);
        const std::string strName = strBytes.substr(MESSAGE_START_SIZE, CMessageHeader::COMMAND_SIZE);
        vSent.push_back(
            {strName.substr(0, strName.find('\0')), strBytes.substr(CMessageHeader::HEADER_SIZE)});
    }
    return vSent;
}

inline std::vector<std::string> SentCommands(const CPeerNode& node) {
    std::vector<std::string> vCommands;
    for (const SentMessage& msg : SentMessages(node))
        vCommands.push_back(msg.strCommand);
    return vCommands;
}

// Reads a payload back in the peer's negotiated stream version.
template <typename T> T ReadPayload(const std::string& strPayload, int nVersion = PEER_PROTOCOL_VERSION) {
    CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SERIALIZE_NETWORK, nVersion);
    T value;
    ss >> value;
    return value;
}

// The locator and stop hash of a "getblocks" payload.
struct GetBlocksPayload {
    CChainLocator locator;
    uint256 hashStop;
};

inline GetBlocksPayload ReadGetBlocks(const std::string& strPayload) {
    CDataStream ss(strPayload.data(), strPayload.data() + strPayload.size(), SERIALIZE_NETWORK,
                   PEER_PROTOCOL_VERSION);
    GetBlocksPayload request;
    ss >> request.locator >> request.hashStop;
    return request;
}

inline void ClearSent(CPeerNode& node) {
    LOCK(node.cs_vSend);
    node.vSendQueue.clear();
    node.nSendSize = 0;
}

// Puts raw bytes on the peer's receive queue and lets the handler take one
// message, as the message-handler thread does.
inline bool DeliverBytes(CPeerNode& node, const std::string& strBytes) {
    LOCK(node.cs_vRecvMsg);
    EXPECT_TRUE(node.ReceiveBytes(strBytes.data(), strBytes.size()));
    return ProcessMessages(&node);
}

inline bool Deliver(CPeerNode& node, const std::string& strCommand, const std::string& strPayload = "") {
    return DeliverBytes(node, FrameMessage(strCommand, strPayload));
}

// Socketless peers, a fresh address book, reachable IPv4, empty relay and
// orphan maps; vNodes lists only what a test adds.
class MessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        fBloomFiltersBefore = fBloomFilters;
        fNoListeningBefore = fNoListening;
        fReachableBefore = vfNetReachable[NET_IPV4];
        fBloomFilters = true;
        fNoListening = true;
        SetNetworkReachable(NET_IPV4, true);
        ResetAddrman();
        ClearMaps();
    }
    void TearDown() override {
        {
            LOCK(cs_vNodes);
            vNodes.clear();
        }
        ClearMaps();
        ResetAddrman();
        vfNetReachable[NET_IPV4] = fReachableBefore;
        fNoListening = fNoListeningBefore;
        fBloomFilters = fBloomFiltersBefore;
    }

    static void ResetAddrman() {
        CAddrman empty;
        CDataStream ss(SERIALIZE_DISK, PEER_PROTOCOL_VERSION);
        empty.SaveToStream(ss);
        addrman.LoadFromStream(ss);
    }
    static void ClearMaps() {
        {
            LOCK(cs_mapRelay);
            mapRelay.clear();
            dequeRelayExpiry.clear();
        }
        {
            LOCK(cs_bannedUntil);
            mapBannedUntil.clear();
        }
        LOCK(cs_main);
        while (!mapOrphanTxByHash.empty())
            EraseOrphanTransaction(mapOrphanTxByHash.begin()->first);
        ClearOrphanRelease();
    }

    // A routable peer (so that its misbehaviour counts), not yet in vNodes.
    CPeerNode& NewPeer(bool fIncoming = true, const char* pszAddress = "93.184.216.34") {
        vOwned.push_back(std::make_unique<CPeerNode>(platform::INVALID_SOCKET_HANDLE,
                                                     PeerAddress(pszAddress, 7143), "", fIncoming));
        return *vOwned.back();
    }
    // A peer past the handshake at nVersion, listed in vNodes.
    CPeerNode& HandshakenPeer(int nVersion = PEER_PROTOCOL_VERSION, bool fIncoming = true,
                              const char* pszAddress = "93.184.216.34") {
        CPeerNode& node = NewPeer(fIncoming, pszAddress);
        node.nPeerVersion = nVersion;
        node.fHandshakeDone = true;
        node.fRelayTransactions = true;
        {
            LOCK(node.cs_vSend);
            node.ssSend.SetVersion(std::min(nVersion, PEER_PROTOCOL_VERSION));
        }
        node.SetReceiveVersion(std::min(nVersion, PEER_PROTOCOL_VERSION));
        LOCK(cs_vNodes);
        vNodes.push_back(&node);
        return node;
    }

    std::vector<std::unique_ptr<CPeerNode>> vOwned;

private:
    bool fBloomFiltersBefore = true;
    bool fNoListeningBefore = false;
    bool fReachableBefore = false;
};

} // namespace msgtest
