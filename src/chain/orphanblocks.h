// Blocks whose predecessor has not arrived yet, held until it does.
//
//  - COrphanBlockPool: one copy of each orphan by its hash, an index by the
//    hash of the missing predecessor, the stake pairs of the proof-of-stake
//    ones, and the two walks along an orphan chain;
//  - orphanBlocks: the node's one pool.
//
// The pool is bounded in count and in bytes: a peer could otherwise fill the
// node's memory with blocks that never connect. When a new orphan would pass
// either bound the oldest orphans are dropped first; a dropped orphan is
// simply asked for again once its chain is requested.
//
// The copy is the block's network form: a block in memory takes several
// times its serialized size (every output and script is an allocation of
// its own), so only the bytes, plus the pool's entries for the block, count
// against the byte bound and are what the bound holds. An orphan comes back
// as a block when it is taken, as its network form reads.
//
// Guarded by cs_main, which callers hold.
#pragma once

#include "core/primitives/block.h"
#include "core/primitives/transaction.h"
#include "core/streams.h"
#include "core/uint256.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>

static constexpr size_t MAX_ORPHAN_BLOCKS = 750;
static constexpr size_t MAX_ORPHAN_BLOCK_BYTES = 40 * 1000 * 1000;

class COrphanBlockPool {
public:
    explicit COrphanBlockPool(size_t nMaxCountIn = MAX_ORPHAN_BLOCKS,
                              size_t nMaxBytesIn = MAX_ORPHAN_BLOCK_BYTES)
        : nMaxCount(nMaxCountIn), nMaxBytes(nMaxBytesIn) {}
    COrphanBlockPool(const COrphanBlockPool&) = delete;
    COrphanBlockPool& operator=(const COrphanBlockPool&) = delete;

    bool Have(const uint256& hash) const { return mapOrphanBlockByHash.count(hash) != 0; }
    // The block the orphan chain of the orphan hash waits for; false when
    // hash is not an orphan.
    bool GetWantedHashOf(const uint256& hash, uint256& hashWanted) const;
    // Whether some orphan waits for hashParent.
    bool HasChildrenOf(const uint256& hashParent) const {
        return mapOrphanBlocksByParent.count(hashParent) != 0;
    }
    bool HasSeenStake(const std::pair<COutPoint, uint32_t>& stake) const {
        return setSeenOrphanStakes.count(stake) != 0;
    }

    // Stores a copy of block under its hash (which must not be stored yet)
    // and its stake pair when it is proof-of-stake, then drops the oldest
    // orphans while a bound is passed (never the new one).
    void Add(const CBlock& block);

    // Removes the oldest orphan waiting for hashParent and returns it as a
    // block; null when none waits. One at a time, so that the children of a
    // parent are never all in their larger in-memory form at once.
    std::unique_ptr<CBlock> TakeOldestChildOf(const uint256& hashParent);

    // The earliest orphan on block's orphan chain: block's own hash when its
    // predecessor is not an orphan.
    uint256 GetRootHash(const CBlock& block) const;
    // The block that chain waits for: the earliest orphan's predecessor.
    uint256 GetWantedHash(const CBlock& block) const;

    size_t Count() const { return mapOrphanBlockByHash.size(); }
    // The heap the orphans take: the sum of their Cost.
    size_t Bytes() const { return nBytes; }
    void Clear();

    // What block counts against the byte bound while it is held.
    static size_t Cost(const CBlock& block);

private:
    struct COrphan {
        CDataStream ssBlock{SERIALIZE_NETWORK, STREAM_VERSION};
        uint256 hashPrev;
        bool fProofOfStake = false;
        std::pair<COutPoint, uint32_t> stake;
        size_t nCost = 0;
        std::list<uint256>::iterator itAge;
    };

    // The earliest orphan reached from hash (a block whose predecessor is
    // hashPrev) along the predecessors: its hash and its predecessor's.
    std::pair<uint256, uint256> WalkToRoot(uint256 hash, uint256 hashPrev) const;
    static size_t CostOf(size_t nSerializedSize, bool fProofOfStake);
    // Drops one orphan and every trace of it; returns its copy.
    CDataStream Remove(std::map<uint256, COrphan>::iterator it);

    size_t nMaxCount;
    size_t nMaxBytes;
    size_t nBytes = 0;
    std::map<uint256, COrphan> mapOrphanBlockByHash;
    // Predecessor hash to orphan hash; equal keys keep their order of
    // arrival.
    std::multimap<uint256, uint256> mapOrphanBlocksByParent;
    // A multiset: two orphans may share a stake pair (the second is stored
    // when a block waits for it), and dropping one must not forget the other.
    std::multiset<std::pair<COutPoint, uint32_t>> setSeenOrphanStakes;
    // Hashes, oldest first.
    std::list<uint256> listAge;
};

extern COrphanBlockPool orphanBlocks;
