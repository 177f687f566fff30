// Network addresses: CNetAddr (an IPv4, IPv6 or Tor address in one 16-byte
// IPv6 form) and CService (such an address with a TCP port), their
// classification (valid, routable, network kind), the group key that spreads
// connections across networks, the reachability level used to choose which own
// address to advertise, and the text and socket-address conversions.
//
// Host-name lookup belongs to the network library; it registers itself with
// SetNameResolver. Until it does, the text constructors accept numeric
// addresses and onion names only.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Networks an address can belong to; NET_MAX sizes every per-network table.
enum NetKind {
    NET_NONE = 0, // unroutable or unknown
    NET_IPV4 = 1,
    NET_IPV6 = 2,
    NET_TOR = 3,
    NET_MAX = 4,
};

// Extra kinds used only when rating reachability.
enum ExtendedNetKind {
    NET_EXT_UNKNOWN = NET_MAX, // no partner address
    NET_EXT_TEREDO = NET_MAX + 1,
};

// How well a partner can reach one of our addresses, in increasing preference.
enum Reachability {
    REACHABILITY_UNREACHABLE = 0,
    REACHABILITY_DEFAULT = 1,
    REACHABILITY_TEREDO = 2,
    REACHABILITY_IPV6_WEAK = 3,
    REACHABILITY_IPV4 = 4,
    REACHABILITY_IPV6_STRONG = 5,
    REACHABILITY_PRIVATE = 6,
};

// NET_IPV4 for "ipv4", NET_IPV6 for "ipv6", NET_TOR for "tor" in any letter
// case; NET_NONE for anything else ("-onlynet").
NetKind ParseNetworkName(const std::string& strName);

class CNetAddr {
public:
    static constexpr size_t ADDRESS_SIZE = 16;

    CNetAddr() { Init(); }
    explicit CNetAddr(const struct in_addr& ipv4Addr);
    explicit CNetAddr(const struct in6_addr& ipv6Addr);
    // Resolves the text to at most one address; stays all zero when nothing resolves.
    explicit CNetAddr(const char* pszHost, bool fAllowLookup = false);
    explicit CNetAddr(const std::string& strHost, bool fAllowLookup = false);

    void Init();
    void AssignIP(const CNetAddr& other);
    // "<16 Base32 letters>.onion" becomes a Tor address; anything else is refused
    // with false and leaves the address unchanged.
    bool SetOnionName(const std::string& strName);

    bool IsIPv4() const;
    bool IsIPv6() const;
    bool IsTor() const;
    bool IsPrivateIPv4() const;       // 10/8, 172.16/12, 192.168/16
    bool IsLinkLocalIPv4() const;     // 169.254/16
    bool IsDocumentationIPv6() const; // 2001:db8::/32
    bool Is6to4() const;              // 2002::/16
    bool IsNat64() const;             // 64:ff9b::/96
    bool IsTeredo() const;            // 2001::/32
    bool IsLinkLocalIPv6() const;     // fe80::/64
    bool IsUniqueLocal() const;       // fc00::/7
    bool IsIPv4Translated() const;    // ::ffff:0:0/96
    bool IsOrchid() const;            // 2001:10::/28
    bool IsLocal() const;
    bool IsMulticast() const;
    bool IsValid() const;
    bool IsRoutable() const;

    NetKind GetNetKind() const;
    // NET_EXT_UNKNOWN without an address, NET_EXT_TEREDO for Teredo, else its NetKind.
    static int GetExtendedNetKind(const CNetAddr* paddr);

    // Byte 15 - n, so GetByte(0) is the last byte.
    unsigned int GetByte(int n) const;
    bool GetInAddr(struct in_addr* pipv4Addr) const;
    bool GetIn6Addr(struct in6_addr* pipv6Addr) const;

    uint64_t GetHash64() const;
    std::vector<unsigned char> GetGroupKey() const;
    // The partner may be none (nullptr).
    int ReachabilityFrom(const CNetAddr* paddrPartner = nullptr) const;

    std::string ToHostString() const;
    std::string ToString() const { return ToHostString(); }
    void Print() const;

    friend bool operator==(const CNetAddr& a, const CNetAddr& b);
    friend bool operator!=(const CNetAddr& a, const CNetAddr& b) { return !(a == b); }
    friend bool operator<(const CNetAddr& a, const CNetAddr& b);

    // Wire form: the 16 bytes as stored.
    template <typename Stream> void Serialize(Stream& s) const {
        s.write(reinterpret_cast<const char*>(ip), ADDRESS_SIZE);
    }
    template <typename Stream> void Unserialize(Stream& s) {
        s.read(reinterpret_cast<char*>(ip), ADDRESS_SIZE);
    }

protected:
    unsigned char ip[ADDRESS_SIZE]; // IPv6 network order
};

class CService : public CNetAddr {
public:
    CService() { Init(); }
    CService(const CNetAddr& addr, unsigned short nPort);
    CService(const struct in_addr& ipv4Addr, unsigned short nPort);
    CService(const struct in6_addr& ipv6Addr, unsigned short nPort);
    // The family must match; a different one is a programming error.
    explicit CService(const struct sockaddr_in& sockAddr);
    explicit CService(const struct sockaddr_in6& sockAddr);
    // Host text with an optional port; all zero with port 0 when it does not resolve.
    explicit CService(const char* pszText, bool fAllowLookup = false);
    CService(const char* pszText, int nDefaultPort, bool fAllowLookup = false);
    explicit CService(const std::string& strText, bool fAllowLookup = false);
    CService(const std::string& strText, int nDefaultPort, bool fAllowLookup = false);

    void Init();
    void SetPort(unsigned short nPort) { port = nPort; }
    unsigned short GetPort() const { return port; }

    // AF_INET or AF_INET6; false for any other family (the value is then unchanged).
    bool SetSockAddr(const struct sockaddr* pSockAddr);
    // Fills an AF_INET (16 bytes) or AF_INET6 (28 bytes) address and sets the
    // length; false for a Tor address or a too short buffer (left untouched).
    bool GetSockAddr(struct sockaddr* pSockAddr, socklen_t* pAddrLen) const;

    // The 16 address bytes, then the port most significant byte first.
    std::vector<unsigned char> GetKeyBytes() const;

    std::string GetPortText() const;
    std::string ToHostPortString() const;
    std::string ToString() const { return ToHostPortString(); }
    void Print() const;

    friend bool operator==(const CService& a, const CService& b);
    friend bool operator!=(const CService& a, const CService& b) { return !(a == b); }
    friend bool operator<(const CService& a, const CService& b);

    // Wire form: the 16 address bytes, then the port most significant byte first.
    template <typename Stream> void Serialize(Stream& s) const {
        CNetAddr::Serialize(s);
        const unsigned char portBytes[2] = {static_cast<unsigned char>(port >> 8),
                                            static_cast<unsigned char>(port & 0xff)};
        s.write(reinterpret_cast<const char*>(portBytes), sizeof(portBytes));
    }
    template <typename Stream> void Unserialize(Stream& s) {
        CNetAddr::Unserialize(s);
        unsigned char portBytes[2];
        s.read(reinterpret_cast<char*>(portBytes), sizeof(portBytes));
        port = static_cast<unsigned short>((portBytes[0] << 8) | portBytes[1]);
    }

protected:
    unsigned short port; // host order
};

// Host-name resolution supplied by the network library. A host resolver fills
// up to nMaxResults addresses (0: no limit); a service resolver splits an
// optional port off the text (keeping nDefaultPort without one) and yields the
// first address. Both return false when nothing resolves.
using HostResolverFn = bool (*)(const std::string& strHost, std::vector<CNetAddr>& vAddr,
                                unsigned int nMaxResults, bool fAllowLookup);
using ServiceResolverFn = bool (*)(const std::string& strText, CService& addr, int nDefaultPort,
                                   bool fAllowLookup);

// Installs the resolvers the text constructors use; nullptr restores the
// numeric-only defaults. Called once at start-up, before other threads run.
void SetNameResolver(HostResolverFn pfnHost, ServiceResolverFn pfnService);

// Cuts an optional ":port" off strIn. The last colon separates a port when it
// is the first character, follows "]" in text starting with "[", or is the
// only colon (a bare IPv6 address keeps its colons). A whole decimal number of
// at least 0 after it is cut off; 1..65535 becomes nPortOut, others leave it.
// Enclosing brackets are removed from the host. The numeric parsers here and
// the network library's resolvers share it.
void SplitHostAndPort(const std::string& strIn, int& nPortOut, std::string& strHostOut);

// The numeric-only defaults: an onion name or a numeric IPv4 or IPv6 address
// (one pair of enclosing brackets allowed); a malformed text gives false.
bool ParseNumericHost(const std::string& strHost, CNetAddr& addr);
// As ParseNumericHost, with an optional ":port" (IPv6 in brackets when a port
// follows); a port outside 1..65535 leaves nDefaultPort.
bool ParseNumericService(const std::string& strText, CService& addr, int nDefaultPort);
