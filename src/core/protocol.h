// The records of the peer-to-peer protocol: the message start bytes, the
// 24-byte message header and its payload checksum, the peer address record
// with its service bits and last-seen time, the inventory item, the service
// bits and the protocol version numbers that decide which optional fields are
// sent.
#pragma once

#include "core/netaddress.h"
#include "core/serialize.h"
#include "core/uint256.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Message start bytes of the active network: c7 c0 fc d5 on the main network,
// fc c1 b7 dc on the test network. They also open the peer address file and
// every record of the block files.
constexpr size_t MESSAGE_START_SIZE = 4;
extern unsigned char pchNetMagic[MESSAGE_START_SIZE];
// Switches pchNetMagic to the given network's bytes; start-up calls it with
// fTestNet before any thread reads the bytes.
void SelectNetMagic(bool fTestNetwork);

// Protocol versions.
constexpr int PEER_PROTOCOL_VERSION = 2000001; // announced in "version"
constexpr int HANDSHAKE_STREAM_VERSION = 209;  // a peer's streams until the handshake completes
constexpr int MIN_PEER_VERSION = 2000000;      // peers announcing less are disconnected
constexpr int ADDRESS_TIME_VERSION = 31402;    // from here on addresses carry nSeenTime
constexpr int PING_NONCE_VERSION = 1000000;    // peers above it ping with a 64-bit nonce

// Service bits a node announces.
constexpr uint64_t SERVICE_FULL_NODE = 1; // serves the full block chain
constexpr uint64_t SERVICE_BLOOM = 2;     // accepts bloom filter commands

// This node's service bits: SERVICE_FULL_NODE, plus SERVICE_BLOOM when
// fBloomFilters ("-bloomfilters", default on) is set. Both are set by start-up
// before the network threads run.
extern uint64_t nOwnServices;
extern bool fBloomFilters;

// The largest payload a message header may announce.
constexpr uint32_t MAX_SIZE = 0x2000000;

// The first 4 bytes of the double SHA-256 of the payload, read little-endian.
uint32_t GetMessageChecksum(const void* pPayload, size_t nSize);

class CMessageHeader {
public:
    static constexpr size_t COMMAND_SIZE = 12;
    static constexpr size_t MESSAGE_SIZE_OFFSET = MESSAGE_START_SIZE + COMMAND_SIZE;
    static constexpr size_t CHECKSUM_OFFSET = MESSAGE_SIZE_OFFSET + 4;
    static constexpr size_t HEADER_SIZE = CHECKSUM_OFFSET + 4;

    // A placeholder that never passes IsValid; readers overwrite it.
    CMessageHeader();
    // The name is cut to COMMAND_SIZE bytes and padded with NUL; the checksum is
    // filled in when the message is finished.
    CMessageHeader(const char* pszCommand, uint32_t nMessageSizeIn);

    // The bytes before the first NUL, or all 12 when there is none.
    std::string GetCommand() const;
    bool IsValid() const;

    template <typename Stream> void Serialize(Stream& s) const {
        s.write(reinterpret_cast<const char*>(pchMagic), MESSAGE_START_SIZE);
        s.write(pchCommandName, COMMAND_SIZE);
        s << nMessageSize << nChecksum;
    }
    template <typename Stream> void Unserialize(Stream& s) {
        s.read(reinterpret_cast<char*>(pchMagic), MESSAGE_START_SIZE);
        s.read(pchCommandName, COMMAND_SIZE);
        s >> nMessageSize >> nChecksum;
    }

    unsigned char pchMagic[MESSAGE_START_SIZE];
    char pchCommandName[COMMAND_SIZE];
    uint32_t nMessageSize;
    uint32_t nChecksum;
};

// A peer's address as exchanged in "addr" and kept by the address manager.
class CPeerAddress : public CService {
public:
    static constexpr uint32_t UNKNOWN_SEEN_TIME = 100000000;

    CPeerAddress();
    CPeerAddress(const CService& addr, uint64_t nServiceBitsIn);

    // Resets the fields beyond the address (which is kept).
    void SetDefaults();

    // Disk streams carry a 32-bit version (nVersion) and the time; other
    // streams carry the time from ADDRESS_TIME_VERSION on, except hash streams.
    template <typename Stream> void SerializeToStream(Stream& s, int nType, int nVersion) const {
        if (nType & SERIALIZE_DISK) {
            const int32_t nDiskVersion = nVersion;
            s << nDiskVersion << nSeenTime;
        } else if (HasTimeField(nType, nVersion)) {
            s << nSeenTime;
        }
        s << nServiceBits;
        CService::Serialize(s);
    }
    // Fields the form lacks keep their defaults.
    template <typename Stream> void UnserializeFromStream(Stream& s, int nType, int nVersion) {
        SetDefaults();
        if (nType & SERIALIZE_DISK) {
            int32_t nDiskVersion = 0;
            s >> nDiskVersion >> nSeenTime;
        } else if (HasTimeField(nType, nVersion)) {
            s >> nSeenTime;
        }
        s >> nServiceBits;
        CService::Unserialize(s);
    }
    template <typename Stream> void Serialize(Stream& s) const {
        SerializeToStream(s, s.GetType(), s.GetVersion());
    }
    template <typename Stream> void Unserialize(Stream& s) {
        UnserializeFromStream(s, s.GetType(), s.GetVersion());
    }

    uint64_t nServiceBits;
    uint32_t nSeenTime;   // seconds since 1970; UNKNOWN_SEEN_TIME when unknown
    int64_t nLastTryTime; // our last connection attempt; memory only, never serialized

private:
    static bool HasTimeField(int nType, int nVersion) {
        return nVersion >= ADDRESS_TIME_VERSION && !(nType & SERIALIZE_HASH);
    }
};

// Inventory types.
enum InventoryType {
    INV_TX = 1,
    INV_BLOCK = 2,
    INV_FILTERED_BLOCK = 3,
};

// Command name of each inventory type, indexed by type: "ERROR", "tx", "block",
// "filtered block".
extern const char* const inventoryTypeNames[4];

// A transaction or block named by its hash.
class CInv {
public:
    CInv();
    CInv(int typeIn, const uint256& hashIn);
    // Throws std::out_of_range for a name other than those of types 1 to 3.
    CInv(const std::string& strCommand, const uint256& hashIn);

    bool HasKnownType() const;
    // Throws std::out_of_range for a type other than 1 to 3.
    const char* GetCommand() const;
    // "<command> <hash in hex>"; throws like GetCommand.
    std::string ToString() const;
    void Print() const;

    // By type, then by hash.
    friend bool operator<(const CInv& a, const CInv& b);

    template <typename Stream> void Serialize(Stream& s) const {
        const int32_t nType = type;
        s << nType << hash;
    }
    template <typename Stream> void Unserialize(Stream& s) {
        int32_t nType = 0;
        s >> nType >> hash;
        type = nType;
    }

    int type;
    uint256 hash;
};
