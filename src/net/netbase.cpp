/*
 * Turns host text into network addresses and opens TCP connections, either directly or through a
 * SOCKS proxy. The resolvers all end in ResolveHostRaw, and the connectors all end in
 * ConnectDirect, which reaches either the destination or a proxy that Socks4Connect or
 * Socks5Connect then asks to go on. ConnectService picks the proxy by the destination's network,
 * while ConnectByName can hand an unresolved name to the hostname proxy. Both proxy settings are
 * shared state under cs_proxySettings and are copied out before any network wait. A connector
 * passes a socket to its caller only on full success.
 */
#include "net/netbase.h"

#include "core/util/logging.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int nConnectTimeoutMs = 5000;
// When false, ConnectByName accepts only numeric or onion hosts, unless a hostname proxy is set to
// take the name.
bool fAllowDnsLookup = true;

// Guards proxyInfo and nameProxy. Hold it only to read or copy an entry, never across a connect,
// which can block for seconds.
CRecursiveMutex cs_proxySettings;

namespace {

// One entry per network kind, indexed by NetKind. A nSocksVersion of 0 means no proxy, whatever
// address the entry holds.
ProxyEntry proxyInfo[NET_MAX];
// Used for destinations that stay names; it is separate from the per-network entries and speaks
// SOCKS5 only.
ProxyEntry nameProxy;

using Clock = std::chrono::steady_clock;

// The steady clock keeps the wait right when the system time is changed.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A passed deadline gives 0 rather than a negative number, which a wait call could take as no
    // limit.
    return nLeft > 0 ? static_cast<int>(nLeft) : 0;
}

// Receives exactly nLength bytes before the deadline; false when the proxy
// closes, fails or stays silent first.
bool ReceiveExact(SocketHandle hSocket, unsigned char* pBuffer, size_t nLength, Clock::time_point deadline) {
    size_t nReceived = 0;
    while (nReceived < nLength) {
        // The time left is worked out anew on each pass, so a proxy that sends one byte at a time
        // cannot stretch the total wait. A length of 0 never gets here and succeeds at once.
        if (platform::WaitForSocket(hSocket, true, false, MillisecondsLeft(deadline)) <= 0) return false;
        const ssize_t nRead =
            platform::ReceiveSocketBytes(hSocket, pBuffer + nReceived, nLength - nReceived, true);
        // Zero bytes means the other side closed the connection in an orderly way, so the rest
        // will not come.
        if (nRead == 0) return false;
        if (nRead < 0) {
            // A transient error only repeats the wait, and the deadline still ends the loop.
            if (platform::IsTransientSocketError(platform::GetLastSocketError())) continue;
            return false;
        }
        nReceived += static_cast<size_t>(nRead);
    }
    return true;
}

// A partial send counts as failure: the proxy would be left with half a request, and the callers
// give up the socket.
bool SendWhole(SocketHandle hSocket, const unsigned char* pData, size_t nLength) {
    return platform::SendSocketBytes(hSocket, pData, nLength) == static_cast<ssize_t>(nLength);
}

// Closes the proxy socket and reports the failure.
bool FailHandshake(SocketHandle& hSocket, const char* pszReason) {
    // The handle is a reference, so the caller's copy becomes invalid too and cannot be closed or
    // used again. Callers return the result of this function as their own failure.
    CloseSocketHandle(hSocket);
    return LogError("%s", pszReason);
}

// Maps the reply code of a SOCKS5 request to log text. Code 0 is success and is sorted out by the
// caller beforehand.
const char* Socks5ReplyText(unsigned char nCode) {
    switch (nCode) {
    case 1:
        return "Proxy error: general failure";
    case 2:
        return "Proxy error: connection not allowed";
    case 3:
        return "Proxy error: network unreachable";
    case 4:
        return "Proxy error: host unreachable";
    case 5:
        return "Proxy error: connection refused";
    case 6:
        return "Proxy error: TTL expired";
    case 7:
        return "Proxy error: protocol error";
    case 8:
        return "Proxy error: address type not supported";
    default:
        return "Proxy error: unknown";
    }
}

// Tells a connect that may still complete from one that has already failed. On true, ConnectDirect
// waits for the socket to become writable and then asks for the final outcome.
bool IsPendingConnectError(int nError) {
    // EALREADY is what a non-blocking connect still under way reports here;
    // EINTR leaves the connection to complete in the background.
    return nError == platform::SOCKET_ERR_INPROGRESS || nError == platform::SOCKET_ERR_WOULDBLOCK ||
           nError == EAGAIN || nError == platform::SOCKET_ERR_ALREADY ||
           nError == platform::SOCKET_ERR_INTERRUPTED;
}

} // namespace

// Fills vAddr with at most nMaxResults addresses, where 0 means no limit. True guarantees at least
// one entry, which callers rely on when they take the first element.
bool ResolveHostRaw(const std::string& strHost, std::vector<CNetAddr>& vAddr, unsigned int nMaxResults,
                    bool fAllowLookup) {
    vAddr.clear();
    // The resolver sees text only up to a NUL, which would make "1.2.3.4\0junk" a valid host.
    if (strHost.find('\0') != std::string::npos) return false;

    CNetAddr addrOnion;
    // Onion names have no DNS record, so they are recognised before the system resolver could be
    // asked about them.
    if (addrOnion.SetOnionName(strHost)) {
        vAddr.push_back(addrOnion);
        return true;
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Fixing the socket type keeps the resolver from listing the same address once per type, which
    // would use up nMaxResults with duplicates.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // AI_NUMERICHOST makes getaddrinfo reject anything but a literal address, so no DNS query
    // leaves the machine.
    hints.ai_flags = fAllowLookup ? 0 : AI_NUMERICHOST;
    addrinfo* pResults = nullptr;
    if (getaddrinfo(strHost.c_str(), nullptr, &hints, &pResults) != 0) return false;
    // Frees the list on every way out, including an exception while vAddr grows.
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> resultsHolder(pResults, &freeaddrinfo);

    for (const addrinfo* aiTrav = pResults; aiTrav && (nMaxResults == 0 || vAddr.size() < nMaxResults);
         aiTrav = aiTrav->ai_next) {
        if (aiTrav->ai_family == AF_INET) {
            assert(aiTrav->ai_addrlen >= sizeof(sockaddr_in));
            vAddr.push_back(CNetAddr(reinterpret_cast<const sockaddr_in*>(aiTrav->ai_addr)->sin_addr));
        } else if (aiTrav->ai_family == AF_INET6) {
            assert(aiTrav->ai_addrlen >= sizeof(sockaddr_in6));
            vAddr.push_back(CNetAddr(reinterpret_cast<const sockaddr_in6*>(aiTrav->ai_addr)->sin6_addr));
        }
    }
    // The list may hold only families the loop skips, so a successful lookup can still yield
    // nothing.
    return !vAddr.empty();
}

bool ResolveHost(const std::string& strHost, std::vector<CNetAddr>& vAddr, unsigned int nMaxResults,
                 bool fAllowLookup) {
    if (strHost.empty()) {
        vAddr.clear();
        return false;
    }
    // Strips the brackets that set an IPv6 literal apart from a port: "[::1]" is looked up as
    // "::1".
    if (strHost.size() >= 2 && strHost.front() == '[' && strHost.back() == ']')
        return ResolveHostRaw(strHost.substr(1, strHost.size() - 2), vAddr, nMaxResults, fAllowLookup);
    return ResolveHostRaw(strHost, vAddr, nMaxResults, fAllowLookup);
}

bool ResolveHostNumeric(const std::string& strHost, std::vector<CNetAddr>& vAddr, unsigned int nMaxResults) {
    return ResolveHost(strHost, vAddr, nMaxResults, false);
}

bool ResolveServices(const std::string& strText, std::vector<CService>& vAddr, int nDefaultPort,
                     bool fAllowLookup, unsigned int nMaxResults) {
    vAddr.clear();
    if (strText.empty()) return false;
    // Starts at the default, which stands unless SplitHostAndPort finds a port in the text.
    int nPort = nDefaultPort;
    std::string strHost;
    SplitHostAndPort(strText, nPort, strHost);

    std::vector<CNetAddr> vIP;
    if (!ResolveHostRaw(strHost, vIP, nMaxResults, fAllowLookup)) return false;
    vAddr.reserve(vIP.size());
    for (const CNetAddr& ip : vIP)
        vAddr.emplace_back(ip, static_cast<unsigned short>(nPort));
    return true;
}

bool ResolveService(const std::string& strText, CService& addr, int nDefaultPort, bool fAllowLookup) {
    std::vector<CService> vService;
    if (!ResolveServices(strText, vService, nDefaultPort, fAllowLookup, 1)) return false;
    // Index 0 exists because ResolveServices succeeds only with a result. On failure addr keeps
    // its old value.
    addr = vService[0];
    return true;
}

bool ResolveServiceNumeric(const std::string& strText, CService& addr, int nDefaultPort) {
    return ResolveService(strText, addr, nDefaultPort, false);
}

void RegisterNameLookup() {
    SetNameResolver(&ResolveHost, &ResolveService);
}

// Version 0 switches the proxy for this network off and needs no valid address; versions 4 and 5
// do. A refused call leaves the old setting in place.
bool SetNetworkProxy(NetKind net, const CService& addrProxy, int nSocksVersion) {
    assert(net >= 0 && net < NET_MAX);
    if (nSocksVersion != 0 && nSocksVersion != 4 && nSocksVersion != 5) return false;
    if (nSocksVersion != 0 && !addrProxy.IsValid()) return false;
    LOCK(cs_proxySettings);
    proxyInfo[net].addrProxy = addrProxy;
    proxyInfo[net].nSocksVersion = nSocksVersion;
    return true;
}

// Copies the entry out, so the caller can connect without the lock. False means connect directly,
// with proxyInfoOut left untouched.
bool GetNetworkProxy(NetKind net, ProxyEntry& proxyInfoOut) {
    assert(net >= 0 && net < NET_MAX);
    LOCK(cs_proxySettings);
    if (proxyInfo[net].nSocksVersion == 0) return false;
    proxyInfoOut = proxyInfo[net];
    return true;
}

bool SetHostnameProxy(const CService& addrProxy, int nSocksVersion) {
    // SOCKS4 is refused because the request built in Socks4Connect carries an IPv4 address and has
    // no place for a name.
    if (nSocksVersion != 0 && nSocksVersion != 5) return false;
    if (nSocksVersion != 0 && !addrProxy.IsValid()) return false;
    LOCK(cs_proxySettings);
    nameProxy.addrProxy = addrProxy;
    nameProxy.nSocksVersion = nSocksVersion;
    return true;
}

bool GetHostnameProxy(ProxyEntry& proxyInfoOut) {
    LOCK(cs_proxySettings);
    if (nameProxy.nSocksVersion == 0) return false;
    proxyInfoOut = nameProxy;
    return true;
}

bool HasHostnameProxy() {
    LOCK(cs_proxySettings);
    return nameProxy.nSocksVersion != 0;
}

// Compares the address without the port, and only against the per-network proxies that are
// switched on.
bool IsProxyAddress(const CNetAddr& addr) {
    LOCK(cs_proxySettings);
    for (const ProxyEntry& entry : proxyInfo) {
        if (entry.nSocksVersion != 0 && static_cast<const CNetAddr&>(entry.addrProxy) == addr) return true;
    }
    return false;
}

bool CloseSocketHandle(SocketHandle& hSocket) {
    if (!platform::IsValidSocket(hSocket)) return false;
    const bool fClosed = platform::CloseSocket(hSocket);
    // Cleared even if the close reports an error. The system may give the same number to a new
    // socket, and a second close through this handle would then hit the wrong connection.
    hSocket = INVALID_SOCKET_HANDLE;
    return fClosed;
}

// Opens a TCP connection within nTimeoutMs and returns it in blocking mode. hSocketRet stays
// invalid until the last step, and each failure after creation closes the socket here.
bool ConnectDirect(const CService& addrConnect, SocketHandle& hSocketRet, int nTimeoutMs) {
    hSocketRet = INVALID_SOCKET_HANDLE;

    sockaddr_storage sockAddr{};
    socklen_t nAddrLength = sizeof(sockAddr);
    if (!addrConnect.GetSockAddr(reinterpret_cast<sockaddr*>(&sockAddr), &nAddrLength)) {
        DebugLogPrintf("Cannot connect to %s: unsupported network\n", addrConnect.ToString().c_str());
        return false;
    }

    SocketHandle hSocket = platform::CreateTcpSocket(sockAddr.ss_family);
    if (!platform::IsValidSocket(hSocket)) return false;
    // A blocking connect would wait as long as the system likes; non-blocking mode lets the wait
    // below apply nTimeoutMs.
    if (!platform::SetSocketNonBlocking(hSocket, true)) {
        CloseSocketHandle(hSocket);
        return false;
    }

    if (::connect(hSocket, reinterpret_cast<const sockaddr*>(&sockAddr), nAddrLength) != 0) {
        const int nError = platform::GetLastSocketError();
        if (IsPendingConnectError(nError)) {
            const int nReady = platform::WaitForSocket(hSocket, false, true, nTimeoutMs);
            if (nReady == 0) {
                if (logDebug) DebugLogPrintf("connection timeout\n");
                CloseSocketHandle(hSocket);
                return false;
            }
            if (nReady < 0) {
                DebugLogPrintf("select() for connection failed: %i\n", platform::GetLastSocketError());
                CloseSocketHandle(hSocket);
                return false;
            }
            // Writable does not yet mean connected, since a refused connection also wakes the
            // wait. The pending socket error tells the two apart, with 0 for success.
            int nPending = 0;
            if (!platform::GetPendingSocketError(hSocket, nPending)) {
                DebugLogPrintf("getsockopt() for connection failed: %i\n", platform::GetLastSocketError());
                CloseSocketHandle(hSocket);
                return false;
            }
            if (nPending != 0) {
                DebugLogPrintf("connect() failed after select(): %s\n",
                               platform::SocketErrorText(nPending).c_str());
                CloseSocketHandle(hSocket);
                return false;
            }
        } else if (nError != platform::SOCKET_ERR_ISCONN) {
            DebugLogPrintf("connect() failed: %i\n", nError);
            CloseSocketHandle(hSocket);
            return false;
        }
    }

    // The socket was non-blocking only for the connect; callers receive it in blocking mode.
    if (!platform::SetSocketNonBlocking(hSocket, false)) {
        CloseSocketHandle(hSocket);
        return false;
    }
    hSocketRet = hSocket;
    return true;
}

// Expects hSocket to be connected to the proxy already. On success the same socket carries the
// traffic to addrDest; on failure it is closed and invalid.
bool Socks4Connect(const CService& addrDest, SocketHandle& hSocket, int nTimeoutMs) {
    DebugLogPrintf("SOCKS4 connecting %s\n", addrDest.ToString().c_str());
    if (!addrDest.IsIPv4()) return FailHandshake(hSocket, "Proxy destination is not IPv4");

    sockaddr_in sockAddr{};
    socklen_t nAddrLength = sizeof(sockAddr);
    if (!addrDest.GetSockAddr(reinterpret_cast<sockaddr*>(&sockAddr), &nAddrLength) ||
        sockAddr.sin_family != AF_INET)
        return FailHandshake(hSocket, "Cannot get proxy destination address");

    // Version 4, command connect, port and address in network order, user id "user".
    unsigned char request[13] = {0x04, 0x01};
    // Port and address are copied as they stand because sockaddr_in already keeps both in network
    // byte order.
    std::memcpy(request + 2, &sockAddr.sin_port, 2);
    std::memcpy(request + 4, &sockAddr.sin_addr, 4);
    // Five bytes include the terminating NUL that ends the user id, which makes 8 + 5 = 13 bytes
    // in all.
    std::memcpy(request + 8, "user", 5);
    if (!SendWhole(hSocket, request, sizeof(request)))
        return FailHandshake(hSocket, "Error sending to proxy");

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    unsigned char reply[8];
    // Exactly 8 bytes are taken, as anything after them already belongs to the destination's
    // stream.
    if (!ReceiveExact(hSocket, reply, sizeof(reply), deadline))
        return FailHandshake(hSocket, "Error reading proxy response");
    if (reply[1] != 0x5a) {
        // 0x5b is the plain refusal and goes unlogged; other codes are odd enough to show.
        CloseSocketHandle(hSocket);
        if (reply[1] != 0x5b) DebugLogPrintf("ERROR: Proxy returned error %d\n", reply[1]);
        return false;
    }
    DebugLogPrintf("SOCKS4 connected %s\n", addrDest.ToString().c_str());
    return true;
}

// Same contract for hSocket as Socks4Connect, but the destination travels as text, so the proxy
// does any name lookup.
bool Socks5Connect(const std::string& strDest, int nPort, SocketHandle& hSocket, int nTimeoutMs) {
    DebugLogPrintf("SOCKS5 connecting %s\n", strDest.c_str());
    // The request stores the name length in a single byte, so 255 is the most it can express.
    if (strDest.size() > 255) return FailHandshake(hSocket, "Hostname too long");

    // One deadline covers all the replies together, rather than a fresh timeout for each.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);

    // Version 5, one method offered: no authentication.
    const unsigned char greeting[3] = {0x05, 0x01, 0x00};
    if (!SendWhole(hSocket, greeting, sizeof(greeting)))
        return FailHandshake(hSocket, "Error sending to proxy");
    unsigned char method[2];
    if (!ReceiveExact(hSocket, method, sizeof(method), deadline))
        return FailHandshake(hSocket, "Error reading proxy response");
    if (method[0] != 0x05 || method[1] != 0x00) return FailHandshake(hSocket, "Proxy failed to initialize");

    // Connect to a destination given as a domain name.
    std::vector<unsigned char> request = {0x05, 0x01, 0x00, 0x03, static_cast<unsigned char>(strDest.size())};
    request.insert(request.end(), strDest.begin(), strDest.end());
    // The port goes high byte first: 8080 is 0x1F90 and is sent as 0x1F, 0x90. With "example.com"
    // the request has 5 + 11 + 2 = 18 bytes.
    request.push_back(static_cast<unsigned char>((nPort >> 8) & 0xff));
    request.push_back(static_cast<unsigned char>(nPort & 0xff));
    if (!SendWhole(hSocket, request.data(), request.size()))
        return FailHandshake(hSocket, "Error sending to proxy");

    // Only the fixed part is read first, because its last byte decides how long the rest is.
    unsigned char reply[4];
    if (!ReceiveExact(hSocket, reply, sizeof(reply), deadline))
        return FailHandshake(hSocket, "Error reading proxy response");
    if (reply[0] != 0x05) return FailHandshake(hSocket, "Proxy failed to accept request");
    if (reply[1] != 0x00) return FailHandshake(hSocket, Socks5ReplyText(reply[1]));
    if (reply[2] != 0x00) return FailHandshake(hSocket, "Error: malformed proxy response");

    // The address the proxy bound, then its port: read and discarded.
    unsigned char bound[256];
    size_t nBoundLength = 0;
    switch (reply[3]) {
    case 0x01:
        nBoundLength = 4;
        break;
    case 0x04:
        nBoundLength = 16;
        break;
    case 0x03:
        // A domain name is preceded by its length byte. That is at most 255, so the name fits the
        // 256-byte buffer.
        if (!ReceiveExact(hSocket, bound, 1, deadline))
            return FailHandshake(hSocket, "Error reading from proxy");
        nBoundLength = bound[0];
        break;
    default:
        return FailHandshake(hSocket, "Error: malformed proxy response");
    }
    // These bytes must be drained although nobody uses them; left in the socket, they would look
    // like the start of the destination's data.
    if (!ReceiveExact(hSocket, bound, nBoundLength, deadline) || !ReceiveExact(hSocket, bound, 2, deadline))
        return FailHandshake(hSocket, "Error reading from proxy");

    DebugLogPrintf("SOCKS5 connected %s\n", strDest.c_str());
    return true;
}

// The proxy connect and the handshake each get the full nTimeoutMs, so with 5000 the waiting can
// add up to about ten seconds.
bool ConnectService(const CService& addrDest, SocketHandle& hSocketRet, int nTimeoutMs) {
    hSocketRet = INVALID_SOCKET_HANDLE;
    ProxyEntry proxy;
    if (!GetNetworkProxy(addrDest.GetNetKind(), proxy))
        return ConnectDirect(addrDest, hSocketRet, nTimeoutMs);

    // A local handle keeps hSocketRet invalid until the handshake is through.
    SocketHandle hSocket = INVALID_SOCKET_HANDLE;
    if (!ConnectDirect(proxy.addrProxy, hSocket, nTimeoutMs)) return false;
    switch (proxy.nSocksVersion) {
    case 4:
        // No close is needed on failure, as the handshake functions have already closed the
        // socket.
        if (!Socks4Connect(addrDest, hSocket, nTimeoutMs)) return false;
        break;
    case 5:
        if (!Socks5Connect(addrDest.ToHostString(), addrDest.GetPort(), hSocket, nTimeoutMs)) return false;
        break;
    default: // the setters store no other version
        CloseSocketHandle(hSocket);
        return false;
    }
    hSocketRet = hSocket;
    return true;
}

bool ConnectByName(CService& addr, SocketHandle& hSocketRet, const std::string& strDest, int nDefaultPort,
                   int nTimeoutMs) {
    hSocketRet = INVALID_SOCKET_HANDLE;
    int nPort = nDefaultPort;
    std::string strHost;
    SplitHostAndPort(strDest, nPort, strHost);

    ProxyEntry proxyName;
    const bool fNameProxy = GetHostnameProxy(proxyName);

    std::vector<CNetAddr> vIP;
    CService addrResolved;
    if (ResolveHost(strHost, vIP, 1, fAllowDnsLookup && !fNameProxy))
        addrResolved = CService(vIP[0], static_cast<unsigned short>(nPort));
    if (addrResolved.IsValid()) {
        addr = addrResolved;
        return ConnectService(addr, hSocketRet, nTimeoutMs);
    }

    // The unspecified address tells the caller that no real address of the peer is known.
    in_addr anyAddr{};
    anyAddr.s_addr = htonl(INADDR_ANY);
    addr = CService(anyAddr, 0);
    if (!fNameProxy) return false;

    SocketHandle hSocket = INVALID_SOCKET_HANDLE;
    if (!ConnectDirect(proxyName.addrProxy, hSocket, nTimeoutMs)) return false;
    // Passes the name without its port text; nPort carries the port from strDest or the default.
    if (!Socks5Connect(strHost, nPort, hSocket, nTimeoutMs)) return false;
    hSocketRet = hSocket;
    return true;
}
