#include "net/framing.h"

#include "core/util/logging.h"
#include "core/util/time.h"
#include "net/peer.h"
#include "platform/socket.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>

namespace {

// What a heap block of n bytes takes from the allocator: glibc adds an
// 8-byte size word and rounds up to 16 bytes, 32 at least.
size_t HeapBytes(size_t n) {
    if (n == 0) return 0;
    return std::max<size_t>(32, (n + 8 + 15) & ~static_cast<size_t>(15));
}

// libstdc++ keeps a deque's elements in heap blocks of 512 bytes (one
// element a block when it is larger) and lists the blocks in a map of
// pointers; this is one queued message's share of both.
size_t QueueSlotBytes() {
    constexpr size_t nElement = sizeof(CReceivedMessage);
    constexpr size_t nPerBlock = nElement < 512 ? 512 / nElement : 1;
    return (HeapBytes(nPerBlock * nElement) + sizeof(void*) + nPerBlock - 1) / nPerBlock;
}

} // namespace

CReceivedMessage::CReceivedMessage(int nType, int nVersion)
    : fInPayload(false), ssHeaderBuffer(nType, nVersion), nHeaderPos(0), ssPayload(nType, nVersion),
      nPayloadPos(0) {
    ssHeaderBuffer.resize(CMessageHeader::HEADER_SIZE);
}

void CReceivedMessage::SetVersion(int nVersion) {
    ssHeaderBuffer.SetVersion(nVersion);
    ssPayload.SetVersion(nVersion);
}

int CReceivedMessage::ReadHeader(const char* pch, size_t nBytes) {
    const size_t nCopy = std::min(CMessageHeader::HEADER_SIZE - nHeaderPos, nBytes);
    if (nCopy > 0) std::memcpy(&ssHeaderBuffer[nHeaderPos], pch, nCopy);
    nHeaderPos += static_cast<unsigned int>(nCopy);
    if (nHeaderPos < CMessageHeader::HEADER_SIZE) return static_cast<int>(nCopy);

    try {
        ssHeaderBuffer >> header;
    } catch (const std::exception&) {
        return -1;
    }
    if (header.nMessageSize > MAX_SIZE) return -1;

    fInPayload = true;
    nPayloadReserved = std::min<size_t>(header.nMessageSize, INITIAL_PAYLOAD_RESERVE);
    ssPayload.reserve(nPayloadReserved);
    return static_cast<int>(nCopy);
}

int CReceivedMessage::ReadData(const char* pch, size_t nBytes) {
    const size_t nCopy = std::min<size_t>(header.nMessageSize - nPayloadPos, nBytes);
    if (nPayloadPos + nCopy > MAX_PAYLOAD_HELD) return -1;
    const size_t nNeeded = nPayloadPos + nCopy;
    if (nNeeded > nPayloadReserved) {
        const size_t nGrown = nPayloadReserved + std::min(nPayloadReserved, MAX_PAYLOAD_GROWTH);
        nPayloadReserved = std::min<size_t>(header.nMessageSize, std::max(nNeeded, nGrown));
        ssPayload.reserve(nPayloadReserved);
    }
    ssPayload.write(pch, nCopy);
    nPayloadPos += static_cast<unsigned int>(nCopy);
    return static_cast<int>(nCopy);
}

size_t CReceivedMessage::GetMemoryUsage() const {
    static const size_t nSlotBytes = QueueSlotBytes();
    return nSlotBytes + HeapBytes(ssHeaderBuffer.capacity()) + HeapBytes(ssPayload.capacity());
}

bool CPeerNode::ReceiveBytes(const char* pch, size_t nBytes) {
    while (nBytes > 0) {
        if (vRecvMsg.empty() || vRecvMsg.back().IsComplete())
            vRecvMsg.emplace_back(SERIALIZE_NETWORK, nReceiveVersion);

        CReceivedMessage& msg = vRecvMsg.back();
        const int nHandled = msg.fInPayload ? msg.ReadData(pch, nBytes) : msg.ReadHeader(pch, nBytes);
        // Refused as soon as the header tells, whatever else the node holds:
        // none of such a message would be of use.
        const bool fOversized =
            nHandled >= 0 && msg.fInPayload && msg.header.nMessageSize > CReceivedMessage::MAX_PAYLOAD_HELD;
        if (nHandled < 0 || fOversized) {
            // Nothing after a bad header or an oversized payload can be
            // framed; keep only what was whole.
            if (fOversized)
                logLimiter.Printf("peer %s sent a message of %u bytes, more than any command needs\n",
                                  strPeerName.c_str(), msg.header.nMessageSize);
            nReceiveMemory -= msg.nMemoryCounted;
            vRecvMsg.pop_back();
            return false;
        }
        const size_t nMemory = msg.GetMemoryUsage();
        nReceiveMemory += nMemory - msg.nMemoryCounted; // buffers only grow while a message arrives
        msg.nMemoryCounted = nMemory;
        pch += nHandled;
        nBytes -= static_cast<size_t>(nHandled);
    }
    return true;
}

void CPeerNode::EraseReceivedMessages(std::deque<CReceivedMessage>::iterator itEnd) {
    for (std::deque<CReceivedMessage>::iterator it = vRecvMsg.begin(); it != itEnd; ++it)
        nReceiveMemory -= it->nMemoryCounted;
    vRecvMsg.erase(vRecvMsg.begin(), itEnd);
}

void SendQueuedData(CPeerNode* pnode) {
    std::deque<CDataStream>::iterator it = pnode->vSendQueue.begin();
    while (it != pnode->vSendQueue.end()) {
        const CDataStream& data = *it;
        assert(data.size() > pnode->nSendOffset);

        ssize_t nWritten = 0;
        int nError = 0;
        {
            LOCK(pnode->cs_hSocket);
            if (!platform::IsValidSocket(pnode->hPeerSocket)) break;
            nWritten = platform::SendSocketBytes(pnode->hPeerSocket, data.data() + pnode->nSendOffset,
                                                 data.size() - pnode->nSendOffset, true);
            if (nWritten < 0) nError = platform::GetLastSocketError();
        }

        if (nWritten > 0) {
            pnode->nLastSendTime = GetTimeSeconds();
            pnode->nBytesSent += static_cast<uint64_t>(nWritten);
            pnode->nSendOffset += static_cast<size_t>(nWritten);
            if (pnode->nSendOffset != data.size()) break; // the socket is full
            pnode->nSendOffset = 0;
            pnode->nSendSize -= data.size();
            ++it;
        } else {
            if (nWritten < 0 && !platform::IsTransientSocketError(nError)) {
                pnode->logLimiter.Printf("socket send error %d\n", nError);
                pnode->CloseAndDisconnect();
            }
            break;
        }
    }

    if (it == pnode->vSendQueue.end()) {
        assert(pnode->nSendOffset == 0);
        assert(pnode->nSendSize == 0);
    }
    pnode->vSendQueue.erase(pnode->vSendQueue.begin(), it);
}
