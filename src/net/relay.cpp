/*
 * A transaction passes through three overloads that serialize it, read the clock, then store the
 * bytes and queue the item for peers. The store pairs a map with an expiry queue, both changed
 * under one lock. Separately, misconduct raises a peer's score; at the threshold its address gets
 * a ban time, which the ban check compares with the clock.
 */
#include "net/relay.h"

#include "core/primitives/transaction.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/time.h"
#include "net/peer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

CRecursiveMutex cs_mapRelay;
std::map<CInv, CDataStream> mapRelay;
std::deque<std::pair<int64_t, CInv>> dequeRelayExpiry;

CRecursiveMutex cs_bannedUntil;
std::map<CNetAddr, int64_t> mapBannedUntil;

namespace {

// Held at the int64 limits: "-bantime" may be anything the option parser accepts.
int64_t SaturatingAdd(int64_t n, int64_t nDelta) {
    int64_t nSum;
    // Only a positive nDelta can overflow upwards and only a negative one downwards, so its sign
    // picks the limit.
    if (__builtin_add_overflow(n, nDelta, &nSum))
        return nDelta > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return nSum;
}

} // namespace

void RelayTx(const CTransaction& tx, const uint256& hash) {
    CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    ss.reserve(10000);
    ss << tx;
    RelayTx(tx, hash, ss);
}

void RelayTx(const CTransaction& tx, const uint256& hash, const CDataStream& ss) {
    RelayTx(tx, hash, ss, GetTimeSeconds());
}

void RelayTx(const CTransaction& tx, const uint256& hash, const CDataStream& ss, int64_t nNow) {
    const CInv inv(INV_TX, hash);
    {
        LOCK(cs_mapRelay);
        // Expiry is lazy: old entries go when the next item is relayed.
        while (!dequeRelayExpiry.empty() && dequeRelayExpiry.front().first < nNow) {
            // The comparison is strict: an item relayed at 1000 expires at 1900 and is dropped by
            // the first relay at 1901 or later.
            mapRelay.erase(dequeRelayExpiry.front().second);
            dequeRelayExpiry.pop_front();
        }
        mapRelay.insert(std::make_pair(inv, ss));
        dequeRelayExpiry.push_back(std::make_pair(nNow + RELAY_KEEP_SECONDS, inv));
    }

    LOCK(cs_vNodes);
    for (CPeerNode* pnode : vNodes) {
        if (!pnode->fRelayTransactions) continue;
        LOCK(pnode->cs_filter);
        // A null filter lets the item through; cs_filter stays held from the null test to the end
        // of the match.
        if (!pnode->pBloomFilter || pnode->pBloomFilter->MatchAndUpdate(tx, hash)) pnode->PushInventory(inv);
    }
}

bool CPeerNode::IsBanned(const CNetAddr& ip) {
    LOCK(cs_bannedUntil);
    const std::map<CNetAddr, int64_t>::const_iterator it = mapBannedUntil.find(ip);
    return it != mapBannedUntil.end() && GetTimeSeconds() < it->second;
}

bool CPeerNode::Misbehaving(int nHowMuch) {
    if (addrPeer.IsLocal()) {
        logLimiter.Printf("Warning: Local node %s misbehaving (delta: %d)!\n", strPeerName.c_str(), nHowMuch);
        return false;
    }

    // With the default threshold, 90 plus 20 gives 110 and a ban, while 90 plus 9 gives 99 and
    // only a log line.
    const int nOldScore = nMisbehaviourScore;
    // Held at the int limits rather than overflowing: a "-banscore" beyond
    // them is never reached, so the score may keep rising.
    nMisbehaviourScore = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(nOldScore) + nHowMuch,
                                                              std::numeric_limits<int>::min(),
                                                              std::numeric_limits<int>::max()));
    if (nMisbehaviourScore < GetOptionInt64("-banscore", 100)) {
        logLimiter.Printf("Misbehaving: %s (%d -> %d)\n", addrPeer.ToString().c_str(), nOldScore,
                          nMisbehaviourScore);
        return false;
    }

    // A negative "-bantime" gives a time already past: the peer is still disconnected, but this
    // time bans nobody.
    const int64_t nBanUntil = SaturatingAdd(GetTimeSeconds(), GetOptionInt64("-bantime", 86400));
    logLimiter.Printf("Misbehaving: %s (%d -> %d) DISCONNECTING\n", addrPeer.ToString().c_str(), nOldScore,
                      nMisbehaviourScore);
    {
        LOCK(cs_bannedUntil);
        const CNetAddr& ip = addrPeer;
        // A repeated ban may extend the stored time but never shortens it.
        const std::map<CNetAddr, int64_t>::iterator it = mapBannedUntil.find(ip);
        if (it == mapBannedUntil.end())
            mapBannedUntil.insert(std::make_pair(ip, nBanUntil));
        else if (it->second < nBanUntil)
            it->second = nBanUntil;
    }
    CloseAndDisconnect();
    return true;
}
