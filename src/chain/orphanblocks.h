// Blocks whose predecessor has not arrived yet, held until it does.
//
//  - COrphanBlockPool: the owned copies by their hash and by the hash of the
//    missing predecessor, the stake pairs of the proof-of-stake ones, and the
//    two walks along an orphan chain;
//  - orphanBlocks: the node's one pool.
//
// The pool is bounded in count and in bytes: a peer could otherwise fill the
// node's memory with blocks that never connect. When a new orphan would pass
// either bound the oldest orphans are dropped first; a dropped orphan is
// simply asked for again once its chain is requested.
//
// Guarded by cs_main, which callers hold.
#pragma once

#include "core/primitives/block.h"
#include "core/primitives/transaction.h"
#include "core/uint256.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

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
    // The stored copy; null when hash is not an orphan.
    const CBlock* Get(const uint256& hash) const;
    // Whether some orphan waits for hashParent.
    bool HasChildrenOf(const uint256& hashParent) const {
        return mapOrphanBlocksByParent.count(hashParent) != 0;
    }
    bool HasSeenStake(const std::pair<COutPoint, uint32_t>& stake) const {
        return setSeenOrphanStakes.count(stake) != 0;
    }

    // Stores a copy of block under its hash (which must not be stored yet)
    // and its stake pair when it is proof-of-stake, then drops the oldest
    // orphans while a bound is passed (never the new one). Returns the stored
    // copy.
    const CBlock& Add(const CBlock& block);

    // Removes and returns every orphan waiting for hashParent, oldest first.
    std::vector<std::unique_ptr<CBlock>> TakeChildrenOf(const uint256& hashParent);

    // The earliest orphan on block's orphan chain: block's own hash when its
    // predecessor is not an orphan.
    uint256 GetRootHash(const CBlock& block) const;
    // The block that chain waits for: the earliest orphan's predecessor.
    uint256 GetWantedHash(const CBlock& block) const;

    size_t Count() const { return mapOrphanBlockByHash.size(); }
    size_t Bytes() const { return nBytes; }
    void Clear();

private:
    struct COrphan {
        std::unique_ptr<CBlock> pblock;
        size_t nSize = 0;
        std::list<uint256>::iterator itAge;
    };

    // The earliest orphan reached from block along hashPrevBlock.
    const CBlock& WalkToRoot(const CBlock& block) const;
    // Drops one orphan and every trace of it; returns its copy.
    std::unique_ptr<CBlock> Remove(std::map<uint256, COrphan>::iterator it);

    size_t nMaxCount;
    size_t nMaxBytes;
    size_t nBytes = 0;
    std::map<uint256, COrphan> mapOrphanBlockByHash;
    std::multimap<uint256, const CBlock*> mapOrphanBlocksByParent;
    // A multiset: two orphans may share a stake pair (the second is stored
    // when a block waits for it), and dropping one must not forget the other.
    std::multiset<std::pair<COutPoint, uint32_t>> setSeenOrphanStakes;
    // Hashes, oldest first.
    std::list<uint256> listAge;
};

extern COrphanBlockPool orphanBlocks;
