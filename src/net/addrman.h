// The address manager: the node's book of peer addresses (heard in "addr"
// messages, from DNS seeds and the fixed seed, or connected to). It picks the
// address an outbound connection tries next, answers "getaddr" with a random
// sample, and serializes itself as the body of "peers.dat".
//
// Entries live in two tables of buckets: "new" for addresses only heard of and
// "tried" for addresses this node has connected to. The bucket of an address
// is a keyed double SHA-256 of its network group (and, for the new table, its
// source's group), so one group reaches only 4 of the 64 tried buckets and one
// source group only 32 of the 256 new buckets; the 32-byte key is random and
// never leaves the node's own file.
//
// Every public operation holds the manager's lock for its whole run, and the
// manager takes no other lock while holding it: it is always the innermost lock.
#pragma once

#include "core/netaddress.h"
#include "core/protocol.h"
#include "core/streams.h"
#include "core/sync.h"
#include "core/util/time.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

// Table geometry.
constexpr int ADDRMAN_TRIED_BUCKET_COUNT = 64;
constexpr int ADDRMAN_TRIED_BUCKET_SIZE = 64;
constexpr int ADDRMAN_NEW_BUCKET_COUNT = 256;
constexpr int ADDRMAN_NEW_BUCKET_SIZE = 64;
constexpr int ADDRMAN_TRIED_BUCKETS_PER_GROUP = 4;
constexpr int ADDRMAN_NEW_BUCKETS_PER_SOURCE_GROUP = 32;
constexpr int ADDRMAN_NEW_BUCKETS_PER_ADDRESS = 4;
// Entries inspected when a full bucket must give one up.
constexpr int ADDRMAN_TRIED_EVICTION_PICKS = 4;
constexpr int ADDRMAN_NEW_EVICTION_PICKS = 4;

// When an entry counts as stale.
constexpr int64_t ADDRMAN_HORIZON_SECONDS = 2592000; // not seen for 30 days
constexpr int ADDRMAN_RETRIES = 3;                   // attempts without any success
constexpr int ADDRMAN_MAX_FAILURES = 10;             // failed attempts ...
constexpr int64_t ADDRMAN_MIN_FAIL_SECONDS = 604800; // ... since a success 7 days ago
constexpr int64_t ADDRMAN_RECENT_TRY_SECONDS = 60;   // never stale when tried this recently
constexpr int64_t ADDRMAN_FUTURE_SEEN_SECONDS = 600; // seen this far in the future is stale

// "getaddr" answers with this share of the entries, at most the maximum.
constexpr int ADDRMAN_GETADDR_PERCENT = 23;
constexpr int ADDRMAN_GETADDR_MAX = 2500;
// A connected peer's seen time is refreshed when older than this.
constexpr int64_t ADDRMAN_CONNECTED_REFRESH_SECONDS = 1200;

// An address with what the manager knows of it.
class CAddrmanEntry : public CPeerAddress {
public:
    CAddrmanEntry() = default;
    CAddrmanEntry(const CPeerAddress& addr, const CNetAddr& source)
        : CPeerAddress(addr), addrSource(source) {}

    // Tried bucket of this address under the key (0 .. 63).
    int TriedBucketIndex(const std::vector<unsigned char>& vchKey) const;
    // New bucket of this address when heard from src (0 .. 255).
    int NewBucketIndex(const std::vector<unsigned char>& vchKey, const CNetAddr& src) const;
    // Not worth keeping: a new bucket that is full gives up such an entry first.
    bool IsStale(int64_t nNow) const;
    // Relative chance that a pick of this entry is taken, in (0, 1].
    double GetSelectChance(int64_t nNow) const;

    // The stored form: the address (disk version 0), its source, the last
    // success and the attempt count; 62 bytes in a disk stream.
    template <typename Stream> void Serialize(Stream& s) const {
        CPeerAddress::SerializeToStream(s, s.GetType(), 0);
        s << addrSource << nLastSuccessTime << nAttemptCount;
    }
    template <typename Stream> void Unserialize(Stream& s) {
        CPeerAddress::UnserializeFromStream(s, s.GetType(), 0);
        s >> addrSource >> nLastSuccessTime >> nAttemptCount;
    }

    CNetAddr addrSource;          // who told us of the address
    int64_t nLastSuccessTime = 0; // last successful connection; 0 never
    int32_t nAttemptCount = 0;    // attempts since the last success
    int32_t nRefCount = 0;        // new buckets holding the entry; 0 when tried
    bool fInTriedTable = false;
    int32_t nRandomIndex = -1; // position in vRandom
};

class CAddrman {
public:
    CAddrman();
    CAddrman(const CAddrman&) = delete;
    CAddrman& operator=(const CAddrman&) = delete;

    // Number of entries.
    size_t Count() const { return nEntryCount.load(); }

    // Adds an address heard from source; nTimePenalty seconds are taken off
    // its seen time. True when a new entry was created.
    bool Add(const CPeerAddress& addr, const CNetAddr& source, int64_t nTimePenalty = 0);
    // Adds each; true when at least one new entry was created.
    bool Add(const std::vector<CPeerAddress>& vAddr, const CNetAddr& source, int64_t nTimePenalty = 0);

    // A connection to addr succeeded: the entry moves to the tried table.
    void Good(const CService& addr, int64_t nTime = GetNetworkAdjustedTime());
    // A connection to addr is being tried.
    void Attempt(const CService& addr, int64_t nTime = GetNetworkAdjustedTime());
    // A peer at addr is connected and alive.
    void Connected(const CService& addr, int64_t nTime = GetNetworkAdjustedTime());

    // An address to connect to, nNewPercent being the preference for the new
    // table (the outbound code passes 10 .. 90); a default CPeerAddress when
    // the book is empty.
    CPeerAddress Select(int nNewPercent);
    // A random sample for "getaddr".
    std::vector<CPeerAddress> GetAddr();

    // The serialized form (the body of "peers.dat"), in the stream's own type
    // and version; the peers file uses a disk stream of version 2000001.
    void SaveToStream(CDataStream& s) const;
    // Replaces the whole book by the one read. A truncated, malformed or
    // impossible form raises a stream_failure and leaves the book unchanged.
    void LoadFromStream(CDataStream& s);

    // Inspection, for tests and the fuzz target.
    int GetNewCount() const;
    int GetTriedCount() const;
    std::vector<unsigned char> GetBucketKey() const;
    // False when there is no entry for the address; pnId receives its id.
    bool GetEntry(const CNetAddr& addr, CAddrmanEntry& entry, int* pnId = nullptr) const;
    std::vector<int> GetNewBucket(int nBucket) const;
    std::vector<int> GetTriedBucket(int nBucket) const;
    // Whether every structural invariant holds (ids, positions, counts,
    // bucket membership, reference counts and bucket sizes).
    bool CheckConsistency() const;

private:
    // Internal operations; the lock is held.
    CAddrmanEntry* FindEntry(const CNetAddr& addr, int* pnId = nullptr);
    CAddrmanEntry* CreateEntry(const CPeerAddress& addr, const CNetAddr& source, int* pnId);
    void SwapRandomPositions(int nPos1, int nPos2);
    void RemoveEntry(int nId);
    int PickTriedEviction(int nBucket);
    void ShrinkNewBucket(int nBucket);
    void MoveToTried(CAddrmanEntry& info, int nId, int nOrigin);
    bool AddUnlocked(const CPeerAddress& addr, const CNetAddr& source, int64_t nTimePenalty);
    // Reads into this (freshly constructed, unshared) manager.
    void LoadInto(CDataStream& s);
    void SwapState(CAddrman& other);

    mutable CRecursiveMutex cs;
    std::vector<unsigned char> vchBucketKey;
    int nLastEntryId = 0;
    std::map<int, CAddrmanEntry> mapInfo;
    std::map<CNetAddr, int> mapIdByAddress;
    std::vector<int> vRandom;
    int nTriedCount = 0;
    std::vector<std::vector<int>> vvTried;
    int nNewCount = 0;
    std::vector<std::set<int>> vvNew;
    // Mirrors vRandom.size() so that Count needs no lock.
    std::atomic<size_t> nEntryCount{0};
};

// The node's one address manager.
extern CAddrman addrman;
