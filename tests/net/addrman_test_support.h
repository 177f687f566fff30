// Shared by the address manager and peers file tests: addresses made from
// numbers, and serialized books written by hand (so that the loader is checked
// against an independent writer, and damaged forms can be made at will).
#pragma once

#include "core/netaddress.h"
#include "core/protocol.h"
#include "core/serialize.h"
#include "core/streams.h"
#include "net/addrman.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace addrmantest {

inline CService MakeService(int a, int b, int c, int d, unsigned short nPort = 7143) {
    struct in_addr ipv4;
    ipv4.s_addr = htonl((static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
                        (static_cast<uint32_t>(c) << 8) | static_cast<uint32_t>(d));
    return CService(ipv4, nPort);
}

inline CNetAddr MakeNetAddr(int a, int b, int c, int d) {
    return MakeService(a, b, c, d);
}

inline CPeerAddress MakePeerAddress(const CService& service, int64_t nSeenTime, uint64_t nServices = 1) {
    CPeerAddress addr(service, nServices);
    addr.nSeenTime = static_cast<uint32_t>(nSeenTime);
    return addr;
}

// The n-th address of the 1.2.0.0/16 group (one network group).
inline CService GroupAddress(int n, unsigned short nPort = 7143) {
    return MakeService(1, 2, (n >> 8) & 0xff, n & 0xff, nPort);
}

// The n-th address of a distinct, routable /16 group (n below 22500).
inline CService SpreadAddress(int n, unsigned short nPort = 7143) {
    return MakeService(30 + n / 250 % 90, n % 250, 7, 9, nPort);
}

inline CAddrmanEntry MakeEntry(const CService& service, const CNetAddr& source, int64_t nSeenTime) {
    return CAddrmanEntry(MakePeerAddress(service, nSeenTime), source);
}

// A serialized book written field by field. Counts default to the sizes of
// the lists; bucket lists default to one empty list per declared bucket.
struct CBookImage {
    uint8_t nFormatVersion = 0;
    std::vector<unsigned char> vchKey = std::vector<unsigned char>(32, 0x5a);
    std::vector<CAddrmanEntry> vNew;
    std::vector<CAddrmanEntry> vTried;
    std::optional<int32_t> nNewDeclared;
    std::optional<int32_t> nTriedDeclared;
    int32_t nNewBuckets = ADDRMAN_NEW_BUCKET_COUNT;
    std::vector<std::vector<int32_t>> vBuckets;
    // Sizes written in place of a bucket list's real size.
    std::map<int32_t, int32_t> mapSizeOverride;

    CDataStream Write() const {
        CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
        ss << nFormatVersion << vchKey;
        ss << nNewDeclared.value_or(static_cast<int32_t>(vNew.size()))
           << nTriedDeclared.value_or(static_cast<int32_t>(vTried.size())) << nNewBuckets;
        for (const CAddrmanEntry& entry : vNew)
            WriteEntry(ss, entry);
        for (const CAddrmanEntry& entry : vTried)
            WriteEntry(ss, entry);
        for (int32_t b = 0; b < nNewBuckets; b++) {
            const std::vector<int32_t> vEmpty;
            const std::vector<int32_t>& vList =
                static_cast<size_t>(b) < vBuckets.size() ? vBuckets[b] : vEmpty;
            const auto it = mapSizeOverride.find(b);
            ss << (it != mapSizeOverride.end() ? it->second : static_cast<int32_t>(vList.size()));
            for (const int32_t n : vList)
                ss << n;
        }
        return ss;
    }

    // 62 bytes: disk version 0, seen time, services, address, port (big-endian),
    // source address, last success, attempts.
    static void WriteEntry(CDataStream& ss, const CAddrmanEntry& entry) {
        ss << int32_t(0) << entry.nSeenTime << entry.nServiceBits;
        const std::vector<unsigned char> vchKeyBytes = entry.GetKeyBytes();
        ss.write(reinterpret_cast<const char*>(vchKeyBytes.data()), vchKeyBytes.size());
        entry.addrSource.Serialize(ss);
        ss << entry.nLastSuccessTime << entry.nAttemptCount;
    }
};

} // namespace addrmantest
