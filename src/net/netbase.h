// Name lookup and outbound TCP connections: splitting host text from its
// port, resolving host names (or numeric addresses only), the proxy settings
// (one SOCKS proxy per network and one for destinations given by name), and
// connecting directly with a time-out or through a SOCKS4 or SOCKS5 proxy.
//
// Resolving and connecting block the calling thread; never call them with the
// peer-list lock held. Every failure is a false result with a log line; on
// failure an out socket is INVALID_SOCKET_HANDLE and nothing is left open.
#pragma once

#include "core/netaddress.h"
#include "core/sync.h"
#include "platform/socket.h"

#include <string>
#include <vector>

using platform::INVALID_SOCKET_HANDLE;
using platform::SocketHandle;

// Connect time-out in milliseconds; start-up replaces it with "-timeout" when
// that lies in 1..599999.
extern int nConnectTimeoutMs;
// Whether host names given as connection targets may be resolved through DNS
// ("-dns"). Both are written only by start-up, before the network threads run.
extern bool fAllowDnsLookup;

// A SOCKS proxy: its address and version (0: no proxy, 4 or 5).
struct ProxyEntry {
    CService addrProxy;
    int nSocksVersion = 0;
};

// Guards the per-network proxy table and the host-name proxy.
extern CRecursiveMutex cs_proxySettings;

// Host text is split from its port with SplitHostAndPort (core/netaddress.h).

// An onion name, else the system resolver's IPv4 and IPv6 results in order (DNS
// only with fAllowLookup), at most nMaxResults of them (0: no limit). True when
// at least one address was found.
bool ResolveHostRaw(const std::string& strHost, std::vector<CNetAddr>& vAddr, unsigned int nMaxResults,
                    bool fAllowLookup);
// As ResolveHostRaw after removing one pair of enclosing brackets; false for empty text.
bool ResolveHost(const std::string& strHost, std::vector<CNetAddr>& vAddr, unsigned int nMaxResults,
                 bool fAllowLookup);
bool ResolveHostNumeric(const std::string& strHost, std::vector<CNetAddr>& vAddr, unsigned int nMaxResults);
// Host text with an optional port: one service per address found, all with the
// split port (nDefaultPort without one). False for empty text.
bool ResolveServices(const std::string& strText, std::vector<CService>& vAddr, int nDefaultPort,
                     bool fAllowLookup, unsigned int nMaxResults);
bool ResolveService(const std::string& strText, CService& addr, int nDefaultPort, bool fAllowLookup);
bool ResolveServiceNumeric(const std::string& strText, CService& addr, int nDefaultPort);

// Makes the CNetAddr and CService text constructors resolve through
// ResolveHost and ResolveService. Start-up calls it once, before other threads run.
void RegisterNameLookup();

// Version 0 (any address) clears the network's proxy; 4 and 5 need a valid
// address; other versions are refused. A kind outside 0..NET_MAX-1 is a
// programming error and stops the program.
bool SetNetworkProxy(NetKind net, const CService& addrProxy, int nSocksVersion);
// False when the network has no proxy.
bool GetNetworkProxy(NetKind net, ProxyEntry& proxyInfoOut);
// The proxy for destinations given by a name that is not resolved here: only
// SOCKS5 carries names, so versions other than 0 and 5 are refused.
bool SetHostnameProxy(const CService& addrProxy, int nSocksVersion);
bool GetHostnameProxy(ProxyEntry& proxyInfoOut);
bool HasHostnameProxy();
// Whether addr (port ignored) is the address of a configured per-network proxy.
bool IsProxyAddress(const CNetAddr& addr);

// Closes a valid handle and sets it to INVALID_SOCKET_HANDLE; false when the
// handle was invalid or the close failed.
bool CloseSocketHandle(SocketHandle& hSocket);

// A TCP connection to addrConnect within nTimeoutMs; the socket is returned
// in blocking mode.
bool ConnectDirect(const CService& addrConnect, SocketHandle& hSocketRet, int nTimeoutMs);
// Through the proxy of the destination's network when one is set, else direct.
bool ConnectService(const CService& addrDest, SocketHandle& hSocketRet, int nTimeoutMs);
// strDest is host text with an optional port. A destination that resolves
// here (DNS only with fAllowDnsLookup and no host-name proxy) becomes addr and
// is connected with ConnectService; any other goes by name through the
// host-name proxy, with addr 0.0.0.0 port 0.
bool ConnectByName(CService& addr, SocketHandle& hSocketRet, const std::string& strDest, int nDefaultPort,
                   int nTimeoutMs);

// The proxy handshakes on a socket already connected to the proxy. Each waits
// at most nTimeoutMs for the proxy's replies. On failure the socket is closed.
// SOCKS4 carries IPv4 destinations only.
bool Socks4Connect(const CService& addrDest, SocketHandle& hSocket, int nTimeoutMs);
// The destination always travels as a name (at most 255 bytes).
bool Socks5Connect(const std::string& strDest, int nPort, SocketHandle& hSocket, int nTimeoutMs);
