// The receive side of the peer protocol: a connection's bytes split into
// messages. The first byte seeds how the rest is cut into reads (as TCP may
// deliver it in any pieces); the rest is the byte stream. The same bytes
// given in one piece and in pieces must frame alike, every queued message but
// the last must be complete, no payload may pass the size limit, the memory
// counted for the queue must be what its messages cost, and the
// checks the message handler makes afterwards (header, checksum) must run on
// whatever was framed.
#include "core/protocol.h"
#include "net/framing.h"
#include "net/peer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool f) {
    if (!f) std::abort();
}

bool SameMessage(const CReceivedMessage& a, const CReceivedMessage& b) {
    if (a.fInPayload != b.fInPayload || a.nHeaderPos != b.nHeaderPos || a.nPayloadPos != b.nPayloadPos)
        return false;
    if (!a.fInPayload) return true;
    return std::memcmp(a.header.pchMagic, b.header.pchMagic, MESSAGE_START_SIZE) == 0 &&
           std::memcmp(a.header.pchCommandName, b.header.pchCommandName, CMessageHeader::COMMAND_SIZE) == 0 &&
           a.header.nMessageSize == b.header.nMessageSize && a.header.nChecksum == b.header.nChecksum &&
           a.ssPayload.GetUnreadString() == b.ssPayload.GetUnreadString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint32_t nSeed = data[0] | 1u;
    const char* pch = reinterpret_cast<const char*>(data + 1);
    const size_t nBytes = size - 1;

    CPeerNode whole(platform::INVALID_SOCKET_HANDLE, CPeerAddress(), "whole", true);
    CPeerNode pieces(platform::INVALID_SOCKET_HANDLE, CPeerAddress(), "pieces", true);
    LOCK2(whole.cs_vRecvMsg, pieces.cs_vRecvMsg);

    const bool fWhole = whole.ReceiveBytes(pch, nBytes);
    bool fPieces = true;
    for (size_t nPos = 0; nPos < nBytes && fPieces;) {
        nSeed = nSeed * 1103515245u + 12345u;
        const size_t nChunk = std::min<size_t>(nBytes - nPos, 1 + (nSeed >> 16) % 40);
        fPieces = pieces.ReceiveBytes(pch + nPos, nChunk);
        nPos += nChunk;
    }

    Check(fWhole == fPieces);
    Check(whole.vRecvMsg.size() == pieces.vRecvMsg.size());
    // The memory counted is what the queued messages cost, however the bytes came.
    for (const CPeerNode* pnode : {&whole, &pieces}) {
        size_t nMemory = 0;
        for (const CReceivedMessage& msg : pnode->vRecvMsg)
            nMemory += msg.GetMemoryUsage();
        Check(pnode->nReceiveMemory == nMemory);
    }
    size_t nFramed = 0;
    for (size_t i = 0; i < whole.vRecvMsg.size(); i++) {
        const CReceivedMessage& msg = whole.vRecvMsg[i];
        Check(SameMessage(msg, pieces.vRecvMsg[i]));
        Check(i + 1 == whole.vRecvMsg.size() || msg.IsComplete());
        nFramed += msg.nHeaderPos + msg.nPayloadPos;
        if (!msg.fInPayload) continue;
        Check(msg.header.nMessageSize <= MAX_SIZE);
        Check(msg.ssPayload.size() == msg.nPayloadPos);
        Check(msg.GetPayloadReserved() <= msg.header.nMessageSize);
        if (msg.IsComplete()) {
            (void)msg.header.IsValid();
            (void)msg.header.GetCommand();
            (void)(GetMessageChecksum(msg.ssPayload.data(), msg.ssPayload.size()) == msg.header.nChecksum);
        }
    }
    // Everything is framed unless a bad header ended the stream early.
    if (fWhole) Check(nFramed == nBytes);
    Check(nFramed <= nBytes);
    return 0;
}
