#include "chain/orphanblocks.h"

#include "core/serialize.h"
#include "core/util/logging.h"

#include <cassert>

COrphanBlockPool orphanBlocks;

const CBlock& COrphanBlockPool::Add(const CBlock& block) {
    const uint256 hash = block.GetHash();
    assert(!Have(hash));

    COrphan orphan;
    orphan.pblock = std::make_unique<CBlock>(block);
    orphan.nSize = SerializedSize(block, SERIALIZE_NETWORK, STREAM_VERSION);
    listAge.push_back(hash);
    orphan.itAge = std::prev(listAge.end());
    const CBlock* pblock = orphan.pblock.get();
    nBytes += orphan.nSize;
    mapOrphanBlockByHash.emplace(hash, std::move(orphan));
    mapOrphanBlocksByParent.emplace(pblock->hashPrevBlock, pblock);
    if (pblock->IsProofOfStakeBlock()) setSeenOrphanStakes.insert(pblock->StakeInputAndTime());

    while (listAge.front() != hash && (mapOrphanBlockByHash.size() > nMaxCount || nBytes > nMaxBytes)) {
        const auto it = mapOrphanBlockByHash.find(listAge.front());
        DebugLogPrintf("ProcessBlock: orphan pool full, dropping oldest orphan %s\n",
                       it->first.ToHex().c_str());
        Remove(it);
    }
    return *pblock;
}

std::unique_ptr<CBlock> COrphanBlockPool::Remove(std::map<uint256, COrphan>::iterator it) {
    std::unique_ptr<CBlock> pblock = std::move(it->second.pblock);
    const auto range = mapOrphanBlocksByParent.equal_range(pblock->hashPrevBlock);
    for (auto mi = range.first; mi != range.second; ++mi) {
        if (mi->second == pblock.get()) {
            mapOrphanBlocksByParent.erase(mi);
            break;
        }
    }
    if (pblock->IsProofOfStakeBlock()) {
        const auto itStake = setSeenOrphanStakes.find(pblock->StakeInputAndTime());
        if (itStake != setSeenOrphanStakes.end()) setSeenOrphanStakes.erase(itStake);
    }
    nBytes -= it->second.nSize;
    listAge.erase(it->second.itAge);
    mapOrphanBlockByHash.erase(it);
    return pblock;
}

std::vector<std::unique_ptr<CBlock>> COrphanBlockPool::TakeChildrenOf(const uint256& hashParent) {
    std::vector<const CBlock*> vChildren;
    const auto range = mapOrphanBlocksByParent.equal_range(hashParent);
    for (auto mi = range.first; mi != range.second; ++mi)
        vChildren.push_back(mi->second);

    std::vector<std::unique_ptr<CBlock>> vTaken;
    vTaken.reserve(vChildren.size());
    for (const CBlock* pchild : vChildren)
        vTaken.push_back(Remove(mapOrphanBlockByHash.find(pchild->GetHash())));
    return vTaken;
}

const CBlock* COrphanBlockPool::Get(const uint256& hash) const {
    const auto it = mapOrphanBlockByHash.find(hash);
    return it == mapOrphanBlockByHash.end() ? nullptr : it->second.pblock.get();
}

const CBlock& COrphanBlockPool::WalkToRoot(const CBlock& block) const {
    const CBlock* proot = &block;
    for (;;) {
        const auto it = mapOrphanBlockByHash.find(proot->hashPrevBlock);
        if (it == mapOrphanBlockByHash.end()) return *proot;
        proot = it->second.pblock.get();
    }
}

uint256 COrphanBlockPool::GetRootHash(const CBlock& block) const {
    return WalkToRoot(block).GetHash();
}

uint256 COrphanBlockPool::GetWantedHash(const CBlock& block) const {
    return WalkToRoot(block).hashPrevBlock;
}

void COrphanBlockPool::Clear() {
    mapOrphanBlockByHash.clear();
    mapOrphanBlocksByParent.clear();
    setSeenOrphanStakes.clear();
    listAge.clear();
    nBytes = 0;
}
