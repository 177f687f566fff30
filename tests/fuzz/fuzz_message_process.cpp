// The handling of one received message: the first byte picks the command,
// the second how far the peer is in its handshake and which side opened the
// connection, the rest is the payload. The message is framed with a correct
// checksum and goes through the receive queue, the handler and the peer's
// send step as on the message-handler thread; whatever the payload, the node
// must neither crash nor leave the message queued.
#include "chain/base/chainlock.h"
#include "chain/storage/coinsview.h"
#include "core/protocol.h"
#include "core/streams.h"
#include "net/msgprocess.h"
#include "net/peer.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const COMMANDS[] = {"version",    "verack",     "addr",      "getaddr",     "ping",    "alert",
                                "checkpoint", "filterload", "filteradd", "filterclear", "inv",     "getdata",
                                "getblocks",  "getheaders", "tx",        "block",       "mempool", "pong"};

void Check(bool f) {
    if (!f) std::abort();
}

std::string FrameBytes(const char* pszCommand, const uint8_t* pPayload, size_t nSize) {
    CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    CMessageHeader header(pszCommand, static_cast<uint32_t>(nSize));
    header.nChecksum = GetMessageChecksum(pPayload, nSize);
    ss << header;
    ss.write(reinterpret_cast<const char*>(pPayload), nSize);
    return ss.GetUnreadString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static CCoinsView viewEmpty;
    if (!pcoinsChainTip) pcoinsChainTip = std::make_unique<CCoinsViewCache>(viewEmpty);

    const char* pszCommand = COMMANDS[data[0] % (sizeof(COMMANDS) / sizeof(COMMANDS[0]))];
    const uint8_t nFlags = data[1];
    in_addr addr{};
    addr.s_addr = htonl(0x5db8d822); // 93.184.216.34, routable so that scores count
    CPeerNode node(platform::INVALID_SOCKET_HANDLE, CPeerAddress(CService(addr, 7143), SERVICE_FULL_NODE), "",
                   (nFlags & 1) != 0);
    if (nFlags & 2) {
        node.nPeerVersion = (nFlags & 4) ? PING_NONCE_VERSION : PEER_PROTOCOL_VERSION;
        node.fHandshakeDone = true;
        LOCK(node.cs_vSend);
        node.ssSend.SetVersion(node.nPeerVersion);
        node.SetReceiveVersion(node.nPeerVersion);
    }

    const std::string strBytes = FrameBytes(pszCommand, data + 2, size - 2);
    {
        LOCK(node.cs_vRecvMsg);
        Check(node.ReceiveBytes(strBytes.data(), strBytes.size()));
        Check(ProcessMessages(&node));
        Check(node.vRecvMsg.empty() || node.fMarkedForDisconnect || !node.vGetDataQueue.empty());
    }
    {
        LOCK(node.cs_vSend);
        Check(SendPeerMessages(&node, (nFlags & 8) != 0));
    }
    return 0;
}
