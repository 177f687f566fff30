/*
 * Keeps disconnected blocks as serialized bytes in one record map, with side indexes by
 * predecessor, by age and by stake pair, and a running byte total. Add fills these together, and
 * Remove takes a single orphan out of them again, both for eviction and for TakeOldestChildOf, so
 * they stay in step. The predecessor index leads from a parent down to its waiting children, while
 * each record's hashPrev leads up towards the block still wanted.
 */
#include "chain/orphanblocks.h"

#include "core/memusage.h"
#include "core/serialize.h"
#include "core/util/logging.h"

#include <cassert>

COrphanBlockPool orphanBlocks;

size_t COrphanBlockPool::Cost(const CBlock& block) {
    return CostOf(SerializedSize(block, SERIALIZE_NETWORK, STREAM_VERSION), block.IsProofOfStakeBlock());
}

// Takes a size instead of a block so that Add can reuse the one it computed for reserving the
// stream.
size_t COrphanBlockPool::CostOf(size_t nSerializedSize, bool fProofOfStake) {
    using namespace memusage;
    // The bytes, the record, the entry by predecessor, the place in the age
    // order and the stake pair.
    const size_t nEntries = TreeNodeUsage<std::pair<const uint256, COrphan>>() +
                            TreeNodeUsage<std::pair<const uint256, uint256>>() + ListNodeUsage<uint256>();
    const size_t nStake = fProofOfStake ? TreeNodeUsage<std::pair<COutPoint, uint32_t>>() : 0;
    return MallocUsage(nSerializedSize) + nEntries + nStake;
}

void COrphanBlockPool::Add(const CBlock& block) {
    const uint256 hash = block.GetHash();
    // For a duplicate, emplace would keep the old record while the age list, the byte total and
    // the predecessor index each counted it twice.
    assert(!Have(hash));

    COrphan orphan;
    const size_t nSize = SerializedSize(block, SERIALIZE_NETWORK, STREAM_VERSION);
    // Exactly as large as the block's bytes.
    orphan.ssBlock.reserve(nSize);
    orphan.ssBlock << block;
    orphan.hashPrev = block.hashPrevBlock;
    orphan.fProofOfStake = block.IsProofOfStakeBlock();
    if (orphan.fProofOfStake) orphan.stake = block.StakeInputAndTime();
    orphan.nCost = CostOf(nSize, orphan.fProofOfStake);
    listAge.push_back(hash);
    // List iterators survive other insertions and erasures, so Remove can unlink this entry
    // without a search.
    orphan.itAge = std::prev(listAge.end());
    nBytes += orphan.nCost;
    if (orphan.fProofOfStake) setSeenOrphanStakes.insert(orphan.stake);
    mapOrphanBlockByHash.emplace(hash, std::move(orphan));
    mapOrphanBlocksByParent.emplace(block.hashPrevBlock, hash);

    // The new hash sits at the back, so finding it at the front means it is alone: a block larger
    // than nMaxBytes is still held, by itself. With nMaxCount 2 and A, B held, adding C makes
    // three and drops A.
    while (listAge.front() != hash && (mapOrphanBlockByHash.size() > nMaxCount || nBytes > nMaxBytes)) {
        const auto it = mapOrphanBlockByHash.find(listAge.front());
        DebugLogPrintf("ProcessBlock: orphan pool full, dropping oldest orphan %s\n",
                       it->first.ToHex().c_str());
        Remove(it);
    }
}

CDataStream COrphanBlockPool::Remove(std::map<uint256, COrphan>::iterator it) {
    COrphan& orphan = it->second;
    const auto range = mapOrphanBlocksByParent.equal_range(orphan.hashPrev);
    // Siblings share the key, so the orphan's own hash picks the entry; the loop must stop there
    // because erasing invalidates mi.
    for (auto mi = range.first; mi != range.second; ++mi) {
        if (mi->second == it->first) {
            mapOrphanBlocksByParent.erase(mi);
            break;
        }
    }
    if (orphan.fProofOfStake) {
        // Erasing by iterator takes one pair; erasing by value would take every equal one.
        const auto itStake = setSeenOrphanStakes.find(orphan.stake);
        if (itStake != setSeenOrphanStakes.end()) setSeenOrphanStakes.erase(itStake);
    }
    nBytes -= orphan.nCost;
    listAge.erase(orphan.itAge);
    // Moved out first, since erasing the record destroys the stream and leaves orphan dangling.
    CDataStream ssBlock = std::move(orphan.ssBlock);
    mapOrphanBlockByHash.erase(it);
    return ssBlock;
}

std::unique_ptr<CBlock> COrphanBlockPool::TakeOldestChildOf(const uint256& hashParent) {
    // The first of equal keys is the one that came first.
    const auto mi = mapOrphanBlocksByParent.lower_bound(hashParent);
    if (mi == mapOrphanBlocksByParent.end() || mi->first != hashParent) return nullptr;
    CDataStream ssBlock = Remove(mapOrphanBlockByHash.find(mi->second));
    auto pblock = std::make_unique<CBlock>();
    ssBlock >> *pblock;
    return pblock;
}

// On false, hashWanted is left untouched.
bool COrphanBlockPool::GetWantedHashOf(const uint256& hash, uint256& hashWanted) const {
    const auto it = mapOrphanBlockByHash.find(hash);
    if (it == mapOrphanBlockByHash.end()) return false;
    hashWanted = WalkToRoot(hash, it->second.hashPrev).second;
    return true;
}

// Climbs until a predecessor is not held. With B (after A) and C (after B) held but not A,
// starting from (C, B) steps to (B, A) and returns that pair. The starting block itself need not
// be in the pool.
std::pair<uint256, uint256> COrphanBlockPool::WalkToRoot(uint256 hash, uint256 hashPrev) const {
    for (;;) {
        const auto it = mapOrphanBlockByHash.find(hashPrev);
        if (it == mapOrphanBlockByHash.end()) return {hash, hashPrev};
        hash = hashPrev;
        hashPrev = it->second.hashPrev;
    }
}

uint256 COrphanBlockPool::GetRootHash(const CBlock& block) const {
    return WalkToRoot(block.GetHash(), block.hashPrevBlock).first;
}

uint256 COrphanBlockPool::GetWantedHash(const CBlock& block) const {
    return WalkToRoot(block.GetHash(), block.hashPrevBlock).second;
}

void COrphanBlockPool::Clear() {
    mapOrphanBlockByHash.clear();
    mapOrphanBlocksByParent.clear();
    setSeenOrphanStakes.clear();
    listAge.clear();
    nBytes = 0;
}
