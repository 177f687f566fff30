/*
 * Parses, classifies, compares and prints network addresses, with or without a port. Every address
 * is held as 16 bytes in network order; IPv4 and onion addresses are embedded behind fixed
 * prefixes, and the class tests mostly compare such prefixes. Text goes through the installed
 * resolver functions, or through the numeric parsers when none is set. Routability rests on the
 * class tests, and network kind, group key and reachability rest on routability in turn. CService
 * adds a port in host order and converts to and from socket address structures.
 */
#include "core/netaddress.h"

#include "core/hash.h"
#include "core/uint256.h"
#include "core/util/encoding.h"
#include "core/util/format.h"
#include "core/util/logging.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The 12 bytes that precede an embedded IPv4 address, whose own four bytes then sit in ip[12] to
// ip[15].
const unsigned char pchIPv4Mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
const unsigned char pchOnionCat[6] = {0xfd, 0x87, 0xd8, 0x7e, 0xeb, 0x43};
const unsigned char pchNat64[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
const unsigned char pchIPv4Translated[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0};
const unsigned char pchLinkLocal[8] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0};
const unsigned char pchLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

const char* const strOnionSuffix = ".onion";
const size_t nOnionSuffixLength = 6;
// 16 - 6 = 10 bytes, which base32 spells as exactly 16 characters.
const size_t nOnionBytes = CNetAddr::ADDRESS_SIZE - sizeof(pchOnionCat);

// Null until SetNameResolver is called, and then only numeric text and onion names are understood,
// whatever fAllowLookup says. Atomic, so that a resolver can be installed while other threads are
// parsing.
std::atomic<HostResolverFn> pfnHostResolver{nullptr};
std::atomic<ServiceResolverFn> pfnServiceResolver{nullptr};

bool ResolveOneHost(const std::string& strHost, CNetAddr& addr, bool fAllowLookup) {
    const HostResolverFn pfn = pfnHostResolver.load();
    if (!pfn) return ParseNumericHost(strHost, addr);
    std::vector<CNetAddr> vAddr;
    // Success with an empty list counts as failure, which keeps front() valid.
    if (!pfn(strHost, vAddr, 1, fAllowLookup) || vAddr.empty()) return false;
    addr = vAddr.front();
    return true;
}

bool ResolveOneService(const std::string& strText, CService& addr, int nDefaultPort, bool fAllowLookup) {
    const ServiceResolverFn pfn = pfnServiceResolver.load();
    if (!pfn) return ParseNumericService(strText, addr, nDefaultPort);
    return pfn(strText, addr, nDefaultPort, fAllowLookup);
}

// A whole decimal integer, optionally signed; values beyond the range of
// long long saturate, which only matters for telling 1..65535 from the rest.
bool ParseWholeInteger(const std::string& str, long long& nOut) {
    size_t i = 0;
    bool fNegative = false;
    if (i < str.size() && (str[i] == '+' || str[i] == '-')) fNegative = str[i++] == '-';
    // Rejects the empty string and a lone sign.
    if (i == str.size()) return false;
    constexpr long long nMax = std::numeric_limits<long long>::max();
    long long n = 0;
    for (; i < str.size(); i++) {
        if (str[i] < '0' || str[i] > '9') return false;
        // Once n has saturated at nMax it exceeds the bound below for every further digit, so it
        // stays there while the remaining characters are still checked.
        const int nDigit = str[i] - '0';
        // Checked before the step, so the step itself never overflows.
        n = n <= (nMax - nDigit) / 10 ? n * 10 + nDigit : nMax;
    }
    nOut = fNegative ? -n : n;
    return true;
}

// An onion name or a numeric IPv4 or IPv6 address, without brackets.
bool ParseNumericHostRaw(const std::string& strName, CNetAddr& addr) {
    // The C parsers would stop at an embedded NUL and accept a prefix.
    if (strName.empty() || strName.find('\0') != std::string::npos) return false;
    // The onion form is tried first, then IPv4, then IPv6. addr is written only on success, so a
    // caller's earlier value survives a failed parse.
    CNetAddr result;
    if (result.SetOnionName(strName)) {
        addr = result;
        return true;
    }
    struct in_addr ipv4Addr;
    if (inet_pton(AF_INET, strName.c_str(), &ipv4Addr) == 1) {
        addr = CNetAddr(ipv4Addr);
        return true;
    }
    struct in6_addr ipv6Addr;
    if (inet_pton(AF_INET6, strName.c_str(), &ipv6Addr) == 1) {
        addr = CNetAddr(ipv6Addr);
        return true;
    }
    return false;
}

} // namespace

NetKind ParseNetworkName(const std::string& strName) {
    std::string strLower = strName;
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
    // which a plain char above 127 may be.
    std::transform(strLower.begin(), strLower.end(), strLower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (strLower == "ipv4") return NET_IPV4;
    if (strLower == "ipv6") return NET_IPV6;
    if (strLower == "tor") return NET_TOR;
    return NET_NONE;
}

void SetNameResolver(HostResolverFn pfnHost, ServiceResolverFn pfnService) {
    pfnHostResolver.store(pfnHost);
    pfnServiceResolver.store(pfnService);
}

void SplitHostAndPort(const std::string& strIn, int& nPortOut, std::string& strHostOut) {
    std::string strRest = strIn;
    const size_t nColon = strRest.find_last_of(':');
    if (nColon != std::string::npos) {
        const bool fFirst = nColon == 0;
        const bool fBracketed = !fFirst && strRest[0] == '[' && strRest[nColon - 1] == ']';
        const bool fOtherColon = !fFirst && strRest.find_last_of(':', nColon - 1) != std::string::npos;
        long long nPort = 0;
        if ((fFirst || fBracketed || !fOtherColon) && ParseWholeInteger(strRest.substr(nColon + 1), nPort) &&
            nPort >= 0) {
            // Any non-negative number is cut off the host, but only 1 to 65535 is stored. "host:0"
            // and "host:70000" both give "host" with nPortOut unchanged. "host:" has no digits, so
            // it keeps its colon.
            strRest.erase(nColon);
            if (nPort > 0 && nPort < 0x10000) nPortOut = static_cast<int>(nPort);
        }
    }
    // Brackets come off even when no port followed, so "[::1]" gives "::1".
    if (strRest.size() >= 2 && strRest.front() == '[' && strRest.back() == ']')
        strHostOut = strRest.substr(1, strRest.size() - 2);
    else
        strHostOut = strRest;
}

bool ParseNumericHost(const std::string& strHost, CNetAddr& addr) {
    if (strHost.size() >= 2 && strHost.front() == '[' && strHost.back() == ']')
        return ParseNumericHostRaw(strHost.substr(1, strHost.size() - 2), addr);
    return ParseNumericHostRaw(strHost, addr);
}

bool ParseNumericService(const std::string& strText, CService& addr, int nDefaultPort) {
    if (strText.empty()) return false;
    // Keeps the default unless the text carries a port from 1 to 65535.
    int nPort = nDefaultPort;
    std::string strHost;
    SplitHostAndPort(strText, nPort, strHost);
    CNetAddr host;
    if (!ParseNumericHostRaw(strHost, host)) return false;
    // The cast keeps the low 16 bits, so nDefaultPort has to lie in 0 to 65535.
    addr = CService(host, static_cast<unsigned short>(nPort));
    return true;
}

// ---------------------------------------------------------------- CNetAddr

CNetAddr::CNetAddr(const struct in_addr& ipv4Addr) {
    std::memcpy(ip, pchIPv4Mapped, sizeof(pchIPv4Mapped));
    std::memcpy(ip + 12, &ipv4Addr, 4);
}

CNetAddr::CNetAddr(const struct in6_addr& ipv6Addr) {
    std::memcpy(ip, &ipv6Addr, ADDRESS_SIZE);
}

CNetAddr::CNetAddr(const char* pszHost, bool fAllowLookup) : CNetAddr(std::string(pszHost), fAllowLookup) {}

CNetAddr::CNetAddr(const std::string& strHost, bool fAllowLookup) {
    // A host that does not resolve leaves all zeros, which IsValid rejects, so callers can detect
    // the failure that way.
    Init();
    CNetAddr resolved;
    if (ResolveOneHost(strHost, resolved, fAllowLookup)) AssignIP(resolved);
}

void CNetAddr::Init() {
    std::memset(ip, 0, ADDRESS_SIZE);
}

void CNetAddr::AssignIP(const CNetAddr& other) {
    std::memcpy(ip, other.ip, ADDRESS_SIZE);
}

bool CNetAddr::SetOnionName(const std::string& strName) {
    // The name needs at least one character before the suffix, and the suffix must be in lower
    // case. ip is not touched until all checks have passed.
    if (strName.size() <= nOnionSuffixLength ||
        strName.compare(strName.size() - nOnionSuffixLength, nOnionSuffixLength, strOnionSuffix) != 0)
        return false;
    const std::string strLabel = strName.substr(0, strName.size() - nOnionSuffixLength);
    const std::vector<unsigned char> vchDecoded = Base32Decode(strLabel);
    if (vchDecoded.size() != nOnionBytes) return false;
    // The decoder stops at the first foreign character; only the canonical
    // spelling of the 10 bytes is an onion name.
    if (Base32Encode(vchDecoded) != strLabel) return false;
    std::memcpy(ip, pchOnionCat, sizeof(pchOnionCat));
    std::memcpy(ip + sizeof(pchOnionCat), vchDecoded.data(), nOnionBytes);
    return true;
}

bool CNetAddr::IsIPv4() const {
    return std::memcmp(ip, pchIPv4Mapped, sizeof(pchIPv4Mapped)) == 0;
}

// Covers whatever is neither IPv4 nor Tor, including the tunnelled forms and the all-zero address.
bool CNetAddr::IsIPv6() const {
    return !IsIPv4() && !IsTor();
}

bool CNetAddr::IsTor() const {
    return std::memcmp(ip, pchOnionCat, sizeof(pchOnionCat)) == 0;
}

bool CNetAddr::IsPrivateIPv4() const {
    return IsIPv4() && (GetByte(3) == 10 || (GetByte(3) == 172 && GetByte(2) >= 16 && GetByte(2) <= 31) ||
                        (GetByte(3) == 192 && GetByte(2) == 168));
}

bool CNetAddr::IsLinkLocalIPv4() const {
    return IsIPv4() && GetByte(3) == 169 && GetByte(2) == 254;
}

bool CNetAddr::IsDocumentationIPv6() const {
    return ip[0] == 0x20 && ip[1] == 0x01 && ip[2] == 0x0d && ip[3] == 0xb8;
}

bool CNetAddr::Is6to4() const {
    // Addresses in 2002::/16 carry an IPv4 address in bytes 2 to 5, which GetGroupKey relies on.
    return ip[0] == 0x20 && ip[1] == 0x02;
}

bool CNetAddr::IsNat64() const {
    return std::memcmp(ip, pchNat64, sizeof(pchNat64)) == 0;
}

bool CNetAddr::IsTeredo() const {
    return ip[0] == 0x20 && ip[1] == 0x01 && ip[2] == 0 && ip[3] == 0;
}

bool CNetAddr::IsLinkLocalIPv6() const {
    return std::memcmp(ip, pchLinkLocal, sizeof(pchLinkLocal)) == 0;
}

bool CNetAddr::IsUniqueLocal() const {
    // Masking the lowest bit accepts both 0xfc and 0xfd as first byte. The Tor prefix starts with
    // 0xfd and so matches too, which is why IsRoutable exempts it.
    return (ip[0] & 0xfe) == 0xfc;
}

bool CNetAddr::IsIPv4Translated() const {
    return std::memcmp(ip, pchIPv4Translated, sizeof(pchIPv4Translated)) == 0;
}

bool CNetAddr::IsOrchid() const {
    // Only the upper half of the fourth byte counts, making this a 28-bit prefix: 2001:10:: to
    // 2001:1f:: match.
    return ip[0] == 0x20 && ip[1] == 0x01 && ip[2] == 0 && (ip[3] & 0xf0) == 0x10;
}

bool CNetAddr::IsLocal() const {
    // Takes in the whole of 0.x.x.x and 127.x.x.x, while for IPv6 only ::1 is local.
    if (IsIPv4() && (GetByte(3) == 0 || GetByte(3) == 127)) return true;
    return std::memcmp(ip, pchLoopback, sizeof(pchLoopback)) == 0;
}

bool CNetAddr::IsMulticast() const {
    // The mask leaves the top four bits, so IPv4 first bytes from 224 to 239 match.
    return (IsIPv4() && (GetByte(3) & 0xf0) == 0xe0) || ip[0] == 0xff;
}

bool CNetAddr::IsValid() const {
    // The IPv4-mapped prefix three bytes early: an IPv4 address mistaken for IPv6.
    if (std::memcmp(ip, pchIPv4Mapped + 3, sizeof(pchIPv4Mapped) - 3) == 0) return false;

    // All zeros is the state Init leaves, so an address that was never set or failed to resolve is
    // invalid.
    static const unsigned char pchNone[ADDRESS_SIZE] = {};
    if (std::memcmp(ip, pchNone, ADDRESS_SIZE) == 0) return false;

    if (IsDocumentationIPv6()) return false;

    if (IsIPv4()) {
        static const unsigned char pchBroadcast[4] = {0xff, 0xff, 0xff, 0xff};
        static const unsigned char pchAny[4] = {0, 0, 0, 0};
        if (std::memcmp(ip + 12, pchBroadcast, 4) == 0 || std::memcmp(ip + 12, pchAny, 4) == 0) return false;
    }
    return true;
}

bool CNetAddr::IsRoutable() const {
    // A Tor address lies inside fc00::/7 but is routable through the proxy.
    return IsValid() && !(IsPrivateIPv4() || IsLinkLocalIPv4() || IsLinkLocalIPv6() ||
                          (IsUniqueLocal() && !IsTor()) || IsOrchid() || IsLocal());
}

NetKind CNetAddr::GetNetKind() const {
    if (!IsRoutable()) return NET_NONE;
    if (IsIPv4()) return NET_IPV4;
    if (IsTor()) return NET_TOR;
    return NET_IPV6;
}

int CNetAddr::GetExtendedNetKind(const CNetAddr* paddr) {
    if (!paddr) return NET_EXT_UNKNOWN;
    // Must precede GetNetKind, which would report a routable Teredo address as plain NET_IPV6.
    if (paddr->IsTeredo()) return NET_EXT_TEREDO;
    return paddr->GetNetKind();
}

unsigned int CNetAddr::GetByte(int n) const {
    // n runs from 0 for the last byte to 15 for the first.
    return ip[15 - n];
}

bool CNetAddr::GetInAddr(struct in_addr* pipv4Addr) const {
    if (!IsIPv4()) return false;
    std::memcpy(pipv4Addr, ip + 12, 4);
    return true;
}

bool CNetAddr::GetIn6Addr(struct in6_addr* pipv6Addr) const {
    std::memcpy(pipv6Addr, ip, ADDRESS_SIZE);
    return true;
}

uint64_t CNetAddr::GetHash64() const {
    return DoubleSha256(ip, ip + ADDRESS_SIZE).GetLow64();
}

std::vector<unsigned char> CNetAddr::GetGroupKey() const {
    int nClass = NET_IPV6;
    int nStartByte = 0;
    int nBits = 16;

    if (!IsRoutable()) {
        // With no bits taken the key is the class byte alone, so all unroutable addresses form a
        // single group.
        nClass = NET_NONE;
        nBits = 0;
    } else if (IsIPv4() || IsIPv4Translated() || IsNat64()) {
        nClass = NET_IPV4;
        // nBits keeps its initial 16, so the first two bytes of the IPv4 address are used.
        nStartByte = 12;
    } else if (Is6to4()) {
        nClass = NET_IPV4;
        nStartByte = 2;
    } else if (IsTeredo()) {
        // The client's IPv4 address is stored inverted in the last four bytes.
        return {static_cast<unsigned char>(NET_IPV4), static_cast<unsigned char>(GetByte(3) ^ 0xff),
                static_cast<unsigned char>(GetByte(2) ^ 0xff)};
    } else if (IsTor()) {
        nClass = NET_TOR;
        nStartByte = sizeof(pchOnionCat);
        // The prefix is the same for every onion address, so grouping uses the first four bits
        // after it, which gives at most 16 groups.
        nBits = 4;
    } else if (ip[0] == 0x20 && ip[1] == 0x01 && ip[2] == 0x04 && ip[3] == 0x70) {
        // Hurricane Electric hands out /36 blocks from its /32.
        nBits = 36;
    } else {
        nBits = 32;
    }

    std::vector<unsigned char> vchKey;
    vchKey.push_back(static_cast<unsigned char>(nClass));
    // Whole bytes first; a width of 36 appends four bytes and leaves 4 bits for the step below.
    while (nBits >= 8) {
        vchKey.push_back(ip[nStartByte]);
        ++nStartByte;
        nBits -= 8;
    }
    // Sets the unused low bits to one, so that addresses differing only there share a key. With 4
    // bits left the mask is 15, and both 0x21 and 0x2a become 0x2f.
    if (nBits > 0) vchKey.push_back(static_cast<unsigned char>(ip[nStartByte] | ((1 << nBits) - 1)));
    return vchKey;
}

// Rates how well a partner at the given address could reach this one. The rating depends on both
// kinds, and an unroutable own address ends the matter before the partner is looked at.
int CNetAddr::ReachabilityFrom(const CNetAddr* paddrPartner) const {
    if (!IsRoutable()) return REACHABILITY_UNREACHABLE;

    const int nOurKind = GetExtendedNetKind(this);
    const int nTheirKind = GetExtendedNetKind(paddrPartner);
    // These forms count as NET_IPV6 but depend on a translation or tunnel, so an IPv6 partner gets
    // the weak rating for them. Teredo is a kind of its own and is not included.
    const bool fTunnelled = Is6to4() || IsNat64() || IsIPv4Translated();

    switch (nTheirKind) {
    case NET_IPV4:
        // An IPv4 partner gets a specific rating only for an IPv4 address of ours; every other
        // kind falls to the default.
        return nOurKind == NET_IPV4 ? REACHABILITY_IPV4 : REACHABILITY_DEFAULT;
    case NET_IPV6:
        switch (nOurKind) {
        case NET_IPV6:
            return fTunnelled ? REACHABILITY_IPV6_WEAK : REACHABILITY_IPV6_STRONG;
        case NET_EXT_TEREDO:
            return REACHABILITY_TEREDO;
        case NET_IPV4:
            return REACHABILITY_IPV4;
        default:
            return REACHABILITY_DEFAULT;
        }
    case NET_TOR:
        switch (nOurKind) {
        case NET_IPV4:
            return REACHABILITY_IPV4;
        case NET_TOR:
            // A Tor address of ours is rated private here and for a partner of unknown kind, but
            // only default for IPv4, IPv6 and Teredo partners.
            return REACHABILITY_PRIVATE;
        default:
            return REACHABILITY_DEFAULT;
        }
    case NET_EXT_TEREDO:
        switch (nOurKind) {
        case NET_IPV4:
            return REACHABILITY_IPV4;
        case NET_IPV6:
            return REACHABILITY_IPV6_WEAK;
        case NET_EXT_TEREDO:
            return REACHABILITY_TEREDO;
        default:
            return REACHABILITY_DEFAULT;
        }
    // Reached when the partner is null, which gives NET_EXT_UNKNOWN, or unroutable, which gives
    // NET_NONE.
    default:
        switch (nOurKind) {
        case NET_IPV4:
            return REACHABILITY_IPV4;
        case NET_IPV6:
            return REACHABILITY_IPV6_WEAK;
        case NET_TOR:
            return REACHABILITY_PRIVATE;
        case NET_EXT_TEREDO:
            return REACHABILITY_TEREDO;
        default:
            return REACHABILITY_DEFAULT;
        }
    }
}

std::string CNetAddr::ToHostString() const {
    // Tor comes first because GetSockAddr has no socket form for it. The name is rebuilt from the
    // 10 bytes behind the prefix, reversing SetOnionName.
    if (IsTor()) {
        const std::vector<unsigned char> vchName(ip + sizeof(pchOnionCat), ip + ADDRESS_SIZE);
        return Base32Encode(vchName) + strOnionSuffix;
    }

    struct sockaddr_storage sockAddr;
    socklen_t nAddrLen = sizeof(sockAddr);
    // Port 0 is only a filler, since the service part is not requested below. NI_NUMERICHOST keeps
    // getnameinfo from doing a reverse name lookup.
    if (CService(*this, 0).GetSockAddr(reinterpret_cast<struct sockaddr*>(&sockAddr), &nAddrLen)) {
        char pszName[1025] = "";
        if (getnameinfo(reinterpret_cast<const struct sockaddr*>(&sockAddr), nAddrLen, pszName,
                        sizeof(pszName), nullptr, 0, NI_NUMERICHOST) == 0)
            return std::string(pszName);
    }

    // Fallback for when getnameinfo fails. The IPv6 form here is not shortened: ::1 comes out as
    // 0:0:0:0:0:0:0:1.
    if (IsIPv4()) return FormatString("%u.%u.%u.%u", GetByte(3), GetByte(2), GetByte(1), GetByte(0));
    // Joins two bytes with the high one first: 0x20 and 0x01 give 0x2001.
    const auto group = [this](int i) { return static_cast<unsigned int>(ip[2 * i] << 8 | ip[2 * i + 1]); };
    return FormatString("%x:%x:%x:%x:%x:%x:%x:%x", group(0), group(1), group(2), group(3), group(4), group(5),
                        group(6), group(7));
}

void CNetAddr::Print() const {
    DebugLogPrintf("CNetAddr(%s)\n", ToString().c_str());
}

bool operator==(const CNetAddr& a, const CNetAddr& b) {
    return std::memcmp(a.ip, b.ip, CNetAddr::ADDRESS_SIZE) == 0;
}

bool operator<(const CNetAddr& a, const CNetAddr& b) {
    return std::memcmp(a.ip, b.ip, CNetAddr::ADDRESS_SIZE) < 0;
}

// ---------------------------------------------------------------- CService

CService::CService(const CNetAddr& addr, unsigned short nPort) : CNetAddr(addr), port(nPort) {}

CService::CService(const struct in_addr& ipv4Addr, unsigned short nPort) : CNetAddr(ipv4Addr), port(nPort) {}

CService::CService(const struct in6_addr& ipv6Addr, unsigned short nPort) : CNetAddr(ipv6Addr), port(nPort) {}

// The structure holds the port in network order and ntohs turns it into the host order that port
// uses throughout.
CService::CService(const struct sockaddr_in& sockAddr)
    : CNetAddr(sockAddr.sin_addr), port(ntohs(sockAddr.sin_port)) {
    assert(sockAddr.sin_family == AF_INET);
}

CService::CService(const struct sockaddr_in6& sockAddr)
    : CNetAddr(sockAddr.sin6_addr), port(ntohs(sockAddr.sin6_port)) {
    assert(sockAddr.sin6_family == AF_INET6);
}

CService::CService(const char* pszText, bool fAllowLookup)
    : CService(std::string(pszText), 0, fAllowLookup) {}

CService::CService(const char* pszText, int nDefaultPort, bool fAllowLookup)
    : CService(std::string(pszText), nDefaultPort, fAllowLookup) {}

CService::CService(const std::string& strText, bool fAllowLookup) : CService(strText, 0, fAllowLookup) {}

CService::CService(const std::string& strText, int nDefaultPort, bool fAllowLookup) {
    // Text that does not resolve leaves the zero address with port 0; the default port is not kept
    // in that case.
    Init();
    CService resolved;
    if (ResolveOneService(strText, resolved, nDefaultPort, fAllowLookup)) *this = resolved;
}

void CService::Init() {
    CNetAddr::Init();
    port = 0;
}

// The caller must supply a buffer as large as the structure its family implies, because the full
// size is copied. An unsupported family returns false and leaves the object unchanged.
bool CService::SetSockAddr(const struct sockaddr* pSockAddr) {
    switch (pSockAddr->sa_family) {
    case AF_INET: {
        struct sockaddr_in sockAddr4;
        // Copying into a local variable avoids reading through a cast pointer that may be
        // misaligned for the larger type.
        std::memcpy(&sockAddr4, pSockAddr, sizeof(sockAddr4));
        *this = CService(sockAddr4);
        return true;
    }
    case AF_INET6: {
        struct sockaddr_in6 sockAddr6;
        std::memcpy(&sockAddr6, pSockAddr, sizeof(sockAddr6));
        *this = CService(sockAddr6);
        return true;
    }
    default:
        return false;
    }
}

// On entry pAddrLen holds the room available, and on success the size written. A buffer that is
// too small, or a Tor address, gives false with nothing written.
bool CService::GetSockAddr(struct sockaddr* pSockAddr, socklen_t* pAddrLen) const {
    if (IsIPv4()) {
        if (*pAddrLen < static_cast<socklen_t>(sizeof(struct sockaddr_in))) return false;
        struct sockaddr_in sockAddr4;
        // Clears the padding and the fields not set below, so no stray stack bytes are handed on.
        std::memset(&sockAddr4, 0, sizeof(sockAddr4));
        sockAddr4.sin_family = AF_INET;
        GetInAddr(&sockAddr4.sin_addr);
        sockAddr4.sin_port = htons(port);
        *pAddrLen = sizeof(sockAddr4);
        std::memcpy(pSockAddr, &sockAddr4, sizeof(sockAddr4));
        return true;
    }
    if (IsIPv6()) {
        if (*pAddrLen < static_cast<socklen_t>(sizeof(struct sockaddr_in6))) return false;
        struct sockaddr_in6 sockAddr6;
        std::memset(&sockAddr6, 0, sizeof(sockAddr6));
        sockAddr6.sin6_family = AF_INET6;
        GetIn6Addr(&sockAddr6.sin6_addr);
        sockAddr6.sin6_port = htons(port);
        *pAddrLen = sizeof(sockAddr6);
        std::memcpy(pSockAddr, &sockAddr6, sizeof(sockAddr6));
        return true;
    }
    return false;
}

// Yields 18 bytes: the 16 of the address, then the port with its high byte first. Port 8080 is
// 0x1f90 and adds 0x1f, 0x90.
std::vector<unsigned char> CService::GetKeyBytes() const {
    std::vector<unsigned char> vchKey(ip, ip + ADDRESS_SIZE);
    vchKey.push_back(static_cast<unsigned char>(port >> 8));
    vchKey.push_back(static_cast<unsigned char>(port & 0xff));
    return vchKey;
}

std::string CService::GetPortText() const {
    return FormatString("%u", static_cast<unsigned int>(port));
}

std::string CService::ToHostPortString() const {
    if (IsIPv4() || IsTor()) return ToHostString() + ":" + GetPortText();
    // The brackets separate the port from the colons of an IPv6 address, in the form
    // SplitHostAndPort takes apart again: "[::1]:80".
    return "[" + ToHostString() + "]:" + GetPortText();
}

void CService::Print() const {
    DebugLogPrintf("CService(%s)\n", ToString().c_str());
}

bool operator==(const CService& a, const CService& b) {
    // The casts select the CNetAddr comparison; without them the operator would call itself
    // without end.
    return static_cast<const CNetAddr&>(a) == static_cast<const CNetAddr&>(b) && a.port == b.port;
}

bool operator<(const CService& a, const CService& b) {
    // The base references pick the address operators, so the order is by address first and by port
    // among equal addresses.
    const CNetAddr& addrA = a;
    const CNetAddr& addrB = b;
    return addrA < addrB || (addrA == addrB && a.port < b.port);
}
