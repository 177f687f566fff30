// This node's own addresses: the table of addresses with a score saying how
// much each is trusted, the choice of the one a given peer can reach best,
// advertising it to handshaken peers, and the per-network flags "limited"
// (no connections made, no own address recorded) and "reachable" (this node
// has an address there).
//
// Addresses are only ever added or promoted, never removed. cs_mapLocalHost
// guards the table and both flag arrays; it is taken inside cs_vNodes
// (advertising holds cs_vNodes and reads the table), never around it.
//
// Network start registers GetLocalAddressFor with SetLocalAddressSource
// (net/peer.h), so that "version" carries the address chosen here.
#pragma once

#include "core/netaddress.h"
#include "core/protocol.h"
#include "core/sync.h"

#include <map>

// Where an own address was learnt; a higher score is trusted more.
enum LocalAddressScore {
    LOCAL_NONE = 0,
    LOCAL_IF = 1,     // an address of the local host name
    LOCAL_BIND = 2,   // a routable address a listening socket was bound to
    LOCAL_UPNP = 3,   // the external address the UPnP gateway reported
    LOCAL_HTTP = 4,   // the address an external IP-echo service reported
    LOCAL_MANUAL = 5, // "-externalip"
};

struct LocalAddrInfo {
    int nScore = 0;
    int nPort = 0;
};

// Keyed by address only: one entry per address whatever its port.
extern std::map<CNetAddr, LocalAddrInfo> mapLocalHost;
extern bool vfNetLimited[NET_MAX];
extern bool vfNetReachable[NET_MAX];
extern CRecursiveMutex cs_mapLocalHost;

// "-discover" (default on): learn own addresses below LOCAL_MANUAL.
// fNoListening: not "-listen"; then no own address is advertised.
// Both are set by start-up before the network threads run.
extern bool fDiscoverLocal;
extern bool fNoListening;

// Records an own address. Refused (false) when it is not routable, when its
// network is limited, or when the score is below LOCAL_MANUAL while discovery
// is off. A known address is promoted to score + 1 by a score at least its
// own (taking the new port); a lower score leaves it. Marks its network
// reachable and advertises the change.
bool AddLocal(const CService& addr, int nScore);
// The same on the listening port.
bool AddLocal(const CNetAddr& addr, int nScore);
// A handshaken peer saw us at this address: promotes a known own address by
// one; false for an address not in the table.
bool MarkLocalSeen(const CService& addr);
// Whether the address (port ignored) is one of ours.
bool IsOwnAddress(const CService& addr);

// The own address the peer (none: unknown) can reach best, with its port;
// ties go to the higher score. False when listening is off or the table is
// empty.
bool GetBestLocal(CService& addrOut, const CNetAddr* paddrPeer = nullptr);
// The address record to send the peer: the best own address with nOwnServices
// and the network-adjusted time, or 0.0.0.0 port 0 without services.
CPeerAddress GetLocalAddressFor(const CNetAddr* paddrPeer);
// Queues the current best own address for every handshaken peer whose
// advertised address it changes. Takes cs_main, then cs_vNodes.
void AdvertiseLocalAddresses();

bool IsNetworkLimited(NetKind net);
bool IsNetworkLimited(const CNetAddr& addr);
// Ignored for NET_NONE.
void SetNetworkLimited(NetKind net, bool fLimited = true);
// An IPv6 address reaches IPv4 peers too, so marking IPv6 reachable marks IPv4.
void SetNetworkReachable(NetKind net, bool fReachable = true);
// Reachable and not limited.
bool IsNetworkReachable(const CNetAddr& addr);
