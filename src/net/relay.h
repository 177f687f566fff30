// Transaction relay, bans and misbehaviour.
//
//  - Relay keeps the serialized form of each relayed transaction for 15
//    minutes (so that "getdata" can be served after the transaction left the
//    memory pool) and queues its inventory item for every peer that takes
//    transactions and whose filter matches; the send step announces it.
//  - Bans: per address (port ignored), the time until which connections are
//    refused. Entries are never removed; an expired one simply no longer
//    bans. CPeerNode::Misbehaving and CPeerNode::IsBanned (declared with the
//    peer object) live here.
//
// Lock order: cs_mapRelay is released before cs_vNodes is taken; a peer's
// cs_filter and then cs_inventory are taken inside cs_vNodes; cs_bannedUntil
// is held only for the map access.
#pragma once

#include "core/netaddress.h"
#include "core/protocol.h"
#include "core/streams.h"
#include "core/sync.h"
#include "core/uint256.h"

#include <cstdint>
#include <deque>
#include <map>
#include <utility>

class CTransaction;

// Seconds a relayed transaction stays in mapRelay.
constexpr int64_t RELAY_KEEP_SECONDS = 15 * 60;

extern CRecursiveMutex cs_mapRelay;
// The serialized form of each relayed item (network type, version 2000001).
extern std::map<CInv, CDataStream> mapRelay;
// (expiry time in seconds, item), in insertion order.
extern std::deque<std::pair<int64_t, CInv>> dequeRelayExpiry;

extern CRecursiveMutex cs_bannedUntil;
extern std::map<CNetAddr, int64_t> mapBannedUntil;

// Serializes the transaction for the network and relays it.
void RelayTx(const CTransaction& tx, const uint256& hash);
// Relays the transaction in its given serialized form: expires old entries,
// keeps the form (a form already stored stays) and queues the item for the
// peers that want it. The second form takes the clock reading in seconds.
void RelayTx(const CTransaction& tx, const uint256& hash, const CDataStream& ss);
void RelayTx(const CTransaction& tx, const uint256& hash, const CDataStream& ss, int64_t nNow);
