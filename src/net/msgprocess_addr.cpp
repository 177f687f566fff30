// Peer addresses: "addr" (store what is reachable, relay fresh addresses of
// small announcements to a few peers) and "getaddr" (answer with a sample of
// the address book).
#include "net/msgprocess_handlers.h"

#include "core/hash.h"
#include "core/protocol.h"
#include "core/random.h"
#include "core/uint256.h"
#include "core/util/logging.h"
#include "core/util/time.h"
#include "net/addrman.h"
#include "net/localaddr.h"
#include "net/peer.h"

#include <boost/thread/thread.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace {

// Most addresses in one "addr"; more scores 20.
constexpr size_t MAX_ADDR_ITEMS = 1000;
// Below this many a message counts as a fresh announcement worth relaying.
constexpr size_t MAX_RELAYED_ADDR_MESSAGE = 10;
// Seconds taken off the seen time of addresses heard from a peer.
constexpr int64_t ADDR_TIME_PENALTY = 2 * 60 * 60;
// Most addresses remembered as known to a peer when it sends more. The set
// only spares the peer addresses it has, so it starts over when an "addr"
// would take it past this, rather than grow with every new address a peer
// makes up until the daily clear.
constexpr size_t MAX_KNOWN_ADDRESSES_FROM_PEER = 5000;

// Chooses the peers of an address for a day; set on first use, under cs_vNodes.
uint256 hashAddressRelaySalt;

// Relays a fresh address to one or two peers picked by a keyed hash of the
// address and the day, so that the same peers get it all day long.
void RelayAddress(const CPeerAddress& addr, bool fReachable) {
    LOCK(cs_vNodes);
    if (hashAddressRelaySalt.IsNull()) hashAddressRelaySalt = GetRandomHash();

    const uint64_t nHashAddr = addr.GetHash64();
    const uint64_t nDay = (static_cast<uint64_t>(GetTimeSeconds()) + nHashAddr) / 86400;
    uint256 hashRand = hashAddressRelaySalt ^
                       uint256(static_cast<uint64_t>(static_cast<uint32_t>(nHashAddr)) << 32) ^ uint256(nDay);
    hashRand = DoubleSha256(hashRand.begin(), hashRand.end());

    // Equal keys keep their insertion order in a multimap.
    std::multimap<uint256, CPeerNode*> mapMix;
    for (CPeerNode* pnode : vNodes) {
        if (pnode->nPeerVersion < ADDRESS_TIME_VERSION) continue;
        const uint32_t nPointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pnode));
        uint256 hashKey = hashRand ^ uint256(static_cast<uint64_t>(nPointer));
        hashKey = DoubleSha256(hashKey.begin(), hashKey.end());
        mapMix.emplace(hashKey, pnode);
    }

    int nRelayNodes = fReachable ? 2 : 1; // limited relaying of addresses outside our network(s)
    for (auto it = mapMix.begin(); it != mapMix.end() && nRelayNodes-- > 0; ++it)
        it->second->PushAddress(addr);
}

} // namespace

HandlerResult HandleAddr(CPeerNode* pfrom, CDataStream& vRecv) {
    std::vector<CPeerAddress> vAddr;
    vRecv >> vAddr;

    // Peers that cannot give us seen times only help while the book is small.
    if (pfrom->nPeerVersion < ADDRESS_TIME_VERSION && addrman.Count() > 1000) return HandlerResult::DONE;
    if (vAddr.size() > MAX_ADDR_ITEMS) {
        pfrom->Misbehaving(20);
        pfrom->logLimiter.Error("message addr size() = %u", static_cast<unsigned int>(vAddr.size()));
        return HandlerResult::FAILED;
    }

    if (pfrom->setAddressesKnown.size() + vAddr.size() > MAX_KNOWN_ADDRESSES_FROM_PEER)
        pfrom->setAddressesKnown.clear();

    std::vector<CPeerAddress> vAddrOk;
    const int64_t nNow = GetNetworkAdjustedTime();
    const int64_t nSince = nNow - 10 * 60;
    for (CPeerAddress& addr : vAddr) {
        boost::this_thread::interruption_point();

        const int64_t nSeen = addr.nSeenTime;
        if (nSeen <= CPeerAddress::UNKNOWN_SEEN_TIME || nSeen > nNow + 10 * 60)
            addr.nSeenTime = static_cast<uint32_t>(nNow - 5 * 24 * 60 * 60);
        pfrom->setAddressesKnown.insert(addr);
        const bool fReachable = IsNetworkReachable(addr);
        if (static_cast<int64_t>(addr.nSeenTime) > nSince && !pfrom->fAskedForAddresses &&
            vAddr.size() <= MAX_RELAYED_ADDR_MESSAGE && addr.IsRoutable())
            RelayAddress(addr, fReachable);
        // Do not store addresses outside our network.
        if (fReachable) vAddrOk.push_back(addr);
    }
    addrman.Add(vAddrOk, pfrom->addrPeer, ADDR_TIME_PENALTY);
    if (vAddr.size() < MAX_ADDR_ITEMS) pfrom->fAskedForAddresses = false;
    if (pfrom->fOneShotPeer) pfrom->fMarkedForDisconnect = true;
    return HandlerResult::CONTINUE;
}

HandlerResult HandleGetAddr(CPeerNode* pfrom) {
    pfrom->vAddressesToSend.clear();
    for (const CPeerAddress& addr : addrman.GetAddr())
        pfrom->PushAddress(addr);
    return HandlerResult::CONTINUE;
}
