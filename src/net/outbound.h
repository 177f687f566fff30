// Outbound connections: opening a connection and turning it into a peer
// node, the lookups of connected nodes, the one-shot hosts ("-seednode" and
// seeds reached through a proxy: connect, ask for addresses, disconnect),
// and the three opener threads:
//   "opencon"  picks addresses from the address manager (or keeps to the
//              "-connect" hosts), one outbound slot each;
//   "addcon"   keeps the "-addnode" hosts connected;
//   "dnsseed"  fills the address manager from the DNS seeds once.
// At most semOutboundSlots' initial count of slot-holding connections exist;
// a node keeps its grant until the socket thread removes it.
//
// Connecting blocks for up to the connect time-out and is done without any
// lock held. Waiting for a slot is an interruption point, and StopNode wakes
// the waiters.
#pragma once

#include "core/netaddress.h"
#include "core/protocol.h"
#include "core/sync.h"
#include "net/slotgrant.h"

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CPeerNode;

// Free outbound slots; created by network start with min(8,
// nMaxPeerConnections), deleted by the network clean-up.
extern std::unique_ptr<CSlotSemaphore> semOutboundSlots;

extern CRecursiveMutex cs_oneShotHosts;
extern std::deque<std::string> dequeOneShotHosts;

// The "-addnode" texts, copied when "addcon" starts.
extern CRecursiveMutex cs_vAddedNodes;
extern std::vector<std::string> vAddedNodes;

// Every address (port dropped) an added-node text resolved to.
extern CRecursiveMutex cs_setservAddNodeAddresses;
extern std::set<CNetAddr> setservAddNodeAddresses;

// Whether the address (port ignored) is one an added node resolved to.
bool IsAddedNodeAddress(const CNetAddr& addr);

// The first node of vNodes on this address (any port), address and port, or
// with this name; none otherwise. Each takes cs_vNodes.
CPeerNode* FindNodeByAddress(const CNetAddr& addr);
CPeerNode* FindNodeByService(const CService& addr);
CPeerNode* FindNodeByName(const std::string& strName);

// Connects to pszDest (host text, resolved or sent to the host-name proxy)
// or, without it, to addrConnect, and lists the new node in vNodes with one
// reference taken for the caller. Without pszDest an own address gives none
// and an already connected address and port gives that node, with a
// reference taken. None when the connection fails.
CPeerNode* ConnectToPeer(const CPeerAddress& addrConnect, const char* pszDest = nullptr);

// Opens a counted outbound connection unless one to the same name or
// address (any port) exists or the address is own or banned. The node is
// listed in vNodes already counted, one-shot when fOneShot, and holding the
// grant when one is given (the grant stays with the caller when no
// connection is made). An interruption point.
bool OpenNetworkConnection(const CPeerAddress& addrConnect, CSlotGrant* pGrant = nullptr,
                           const char* pszDest = nullptr, bool fOneShot = false);

// Queues a host for a one-shot connection (start-up, for each "-seednode").
void AddOneShotConnection(const std::string& strHost);
// Takes the first queued host and connects to it when a slot is free at
// once (the host is dropped otherwise); a failed connection queues it again
// at the end.
void ProcessOneShotConnection();

// A counted outbound peer finished its handshake: tells the address manager.
void MarkAddressConnected(const CService& addr);

// Thread bodies, started by network start; they run until interrupted
// (the DNS seed thread makes one pass).
void OpenConnectionsThread();
void AddedConnectionsThread();
void DnsSeedThread();
