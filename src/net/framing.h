// Message framing of one peer connection: splitting the received byte stream
// into CReceivedMessage objects (a 24-byte header, then the payload it
// announces) and writing a peer's queue of finished messages to its
// non-blocking socket, remembering how much of the first message went out.
//
// Only the size limits of a header are enforced here (MAX_SIZE, and the
// smaller MAX_PAYLOAD_HELD); its start bytes, command and checksum are checked
// when the message is processed.
//
// The receive side is CPeerNode::ReceiveBytes (declared with the peer object,
// defined in framing.cpp); the send side is SendQueuedData.
#pragma once

#include "core/protocol.h"
#include "core/streams.h"

#include <cstddef>

class CPeerNode;

// One received message, complete or still arriving.
class CReceivedMessage {
public:
    // Payload bytes reserved when a header completes. The buffer then grows
    // with the bytes that actually arrive (doubling, by MAX_PAYLOAD_GROWTH at
    // most, never past the announced size), so a header alone cannot make the
    // node hold MAX_SIZE bytes, and one read adds little to what is held.
    static constexpr size_t INITIAL_PAYLOAD_RESERVE = 64 * 1024;
    static constexpr size_t MAX_PAYLOAD_GROWTH = 256 * 1024;
    // Payload bytes of one message the node will hold. The largest any
    // command needs is under 2 MB (an "inv" or "getdata" of 50000 items), so
    // CPeerNode::ReceiveBytes refuses a message announced above this as soon
    // as its header is in, instead of holding up to MAX_SIZE bytes of it.
    static constexpr size_t MAX_PAYLOAD_HELD = 8 * 1024 * 1024;

    bool fInPayload;            // the header is complete
    CDataStream ssHeaderBuffer; // the 24 header bytes as they arrive
    CMessageHeader header;      // parsed once the 24 bytes are in
    unsigned int nHeaderPos;    // header bytes received, 0..24
    CDataStream ssPayload;      // the payload bytes received so far
    unsigned int nPayloadPos;   // payload bytes received

    CReceivedMessage(int nType, int nVersion);

    // The header is in and the whole announced payload with it; a message
    // of size 0 is complete as soon as its header is.
    bool IsComplete() const { return fInPayload && nPayloadPos == header.nMessageSize; }
    // Version of both streams (the peer's version becomes known in "version").
    void SetVersion(int nVersion);

    // Takes header bytes; returns the number taken, or -1 for a header that
    // cannot be parsed or announces more than MAX_SIZE bytes.
    int ReadHeader(const char* pch, size_t nBytes);
    // Takes payload bytes up to the announced size; returns the number taken,
    // or -1 when they would take the payload past MAX_PAYLOAD_HELD.
    int ReadData(const char* pch, size_t nBytes);

    // Payload bytes reserved so far (at most the announced size).
    size_t GetPayloadReserved() const { return nPayloadReserved; }
    // What the message costs in memory: its share of the receive queue and
    // the heap blocks of its two buffers (an empty message is some 170 bytes).
    size_t GetMemoryUsage() const;

    // The part of the node's nReceiveMemory that stands for this message;
    // kept by the node as the message grows.
    size_t nMemoryCounted = 0;

private:
    size_t nPayloadReserved = 0;
};

// Writes as much of the node's vSendQueue as its socket accepts, from the
// front, continuing a partly written first message at nSendOffset. Fully
// written messages leave the queue. A hard send error logs "socket send
// error %d" and disconnects the node; would-block style errors leave the rest
// for the next writable event. A node whose socket is already closed is left
// as it is. The caller holds the node's cs_vSend.
void SendQueuedData(CPeerNode* pnode);
