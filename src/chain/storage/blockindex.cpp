/*
 * Holds the tree of known blocks with the chain state pointing into it, and answers lookups by
 * hash, height and locator. Entries start blank from InsertBlockIndex and must be linked
 * predecessors first, since ComputeChainWork adds to the work already stored in pprev. Walks back
 * follow pprev, while walks forward need pnext, which exists only along the main chain.
 * ClearLoadedBlockIndex empties the index but frees no entry.
 */
#include "chain/storage/blockindex.h"

#include "chain/params/genesis.h"
#include "chain/storage/diskpos.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <list>

BlockIndexMap mapBlockIndex;
std::set<CBlockIndexNode*, CCandidateOrder> setCandidateBlockIndexes;
CBlockIndexNode* pindexGenesis = nullptr;
CBlockIndexNode* pindexChainTip = nullptr;
uint256 hashBestChain;
int32_t nBestHeight = -1;
uint256 nChainTipWork;
uint256 nBestInvalidChainWork;
CBlockIndexNode* pindexLastHeightLookup = nullptr;
int64_t nTimeTipReceived = 0;
const std::string strMessageMagic = "Quorvelle Signed Message:\n";

namespace {

// Owns every entry ever made; a deque never moves what it holds.
std::deque<CBlockIndexNode> dequeEntryStore;
// Maps emptied by ClearLoadedBlockIndex: moving a map keeps its nodes, so
// the keys that old entries' phashBlock point at stay valid.
std::list<BlockIndexMap> listRetiredMaps;

} // namespace

CBlockIndexNode::CBlockIndexNode(const CBlockHead& header)
    : nVersion(header.nVersion), hashMerkleRoot(header.hashMerkleRoot), nTime(header.nTime),
      nBits(header.nBits), nNonce(header.nNonce) {}

CBlockHead CBlockIndexNode::GetBlockHeader() const {
    CBlockHead header;
    header.nVersion = nVersion;
    if (pprev) header.hashPrevBlock = pprev->GetBlockHash();
    header.hashMerkleRoot = hashMerkleRoot;
    header.nTime = nTime;
    header.nBits = nBits;
    header.nNonce = nNonce;
    return header;
}

// nFile defaults to 0, itself a valid file number, so the status bit alone tells whether a
// position exists.
CDiskBlockPos CBlockIndexNode::GetBlockPos() const {
    if (nStatus & STATUS_HAVE_DATA) return CDiskBlockPos(nFile, nDataPos);
    return CDiskBlockPos();
}

CDiskBlockPos CBlockIndexNode::GetUndoPos() const {
    if (nStatus & STATUS_HAVE_UNDO) return CDiskBlockPos(nFile, nUndoPos);
    return CDiskBlockPos();
}

bool CBlockIndexNode::IsInMainChain() const {
    return pnext != nullptr || this == pindexChainTip;
}

// The base copy brings the entry's links along, so they are cleared, and hashPrev is taken from
// the entry's pprev instead.
CBlockIndexRecord::CBlockIndexRecord(const CBlockIndexNode& entry) : CBlockIndexNode(entry) {
    phashBlock = nullptr;
    pprev = nullptr;
    pnext = nullptr;
    if (entry.pprev) hashPrev = entry.pprev->GetBlockHash();
}

uint256 CBlockIndexRecord::GetBlockHash() const {
    CBlockHead header;
    header.nVersion = nVersion;
    header.hashPrevBlock = hashPrev;
    header.hashMerkleRoot = hashMerkleRoot;
    header.nTime = nTime;
    header.nBits = nBits;
    header.nNonce = nNonce;
    return header.GetHash();
}

// An entry's nChainWork must not change while it is in the set, or the order breaks. With equal
// work, hash 7 sorts before hash 3, leaving 3 last and preferred.
bool CCandidateOrder::operator()(const CBlockIndexNode* a, const CBlockIndexNode* b) const {
    if (a->nChainWork != b->nChainWork) return a->nChainWork < b->nChainWork;
    return a->GetBlockHash() > b->GetBlockHash();
}

// 2^256 needs 257 bits, hence the big numbers. A target of 3 gives 2^256 / 4 = 2^254.
CBigNum GetBlockWork(const CBlockIndexNode& entry) {
    CBigNum bnTarget;
    bnTarget.FromCompactBits(entry.nBits);
    if (bnTarget <= CBigNum(0)) return CBigNum(0);
    return (CBigNum(1) << 256) / (bnTarget + CBigNum(1));
}

uint256 ComputeChainWork(const CBlockIndexNode& entry) {
    CBigNum bnWork = GetBlockWork(entry);
    if (entry.pprev) bnWork += CBigNum(entry.pprev->nChainWork);
    return bnWork.ToUint256();
}

int64_t GetMedianTimePast(const CBlockIndexNode& entry) {
    static constexpr int MEDIAN_TIME_SPAN = 11;
    int64_t vTimes[MEDIAN_TIME_SPAN];
    int nCount = 0;
    for (const CBlockIndexNode* pindex = &entry; pindex && nCount < MEDIAN_TIME_SPAN; pindex = pindex->pprev)
        vTimes[nCount++] = pindex->GetBlockTime();
    // Block times need not rise with height. Eleven entries give index 5; two entries near the
    // genesis block give index 1, the later time.
    std::sort(vTimes, vTimes + nCount);
    return vTimes[nCount / 2];
}

CBlockIndexNode* GetBlockIndexAtHeight(int32_t nHeight) {
    // Without this bound the walk would run off either end of the chain.
    if (!pindexGenesis || !pindexChainTip || nHeight < 0 || nHeight > nBestHeight) return nullptr;
    // With best height 100, a request for 30 starts at the genesis entry, 30 steps away; a last
    // lookup at 40 is only 10 away and wins.
    CBlockIndexNode* pindex = nHeight < nBestHeight / 2 ? pindexGenesis : pindexChainTip;
    if (pindexLastHeightLookup) {
        const int64_t nFromStart = std::abs(static_cast<int64_t>(nHeight) - pindex->nHeight);
        const int64_t nFromLast = std::abs(static_cast<int64_t>(nHeight) - pindexLastHeightLookup->nHeight);
        if (nFromLast < nFromStart) pindex = pindexLastHeightLookup;
    }
    while (pindex && pindex->nHeight > nHeight)
        pindex = pindex->pprev;
    while (pindex && pindex->nHeight < nHeight)
        pindex = pindex->pnext;
    pindexLastHeightLookup = pindex;
    return pindex;
}

CBlockIndexNode* InsertBlockIndex(const uint256& hash) {
    if (hash.IsNull()) return nullptr;
    // One search serves both cases: it yields the match, or the hint for inserting the new key.
    const BlockIndexMap::iterator it = mapBlockIndex.lower_bound(hash);
    if (it != mapBlockIndex.end() && it->first == hash) return it->second;
    CBlockIndexNode* pindexNew = &dequeEntryStore.emplace_back();
    const BlockIndexMap::iterator itNew = mapBlockIndex.emplace_hint(it, hash, pindexNew);
    pindexNew->phashBlock = &itNew->first;
    return pindexNew;
}

void ClearLoadedBlockIndex() {
    listRetiredMaps.push_back(std::move(mapBlockIndex));
    // A moved-from map is guaranteed valid, not empty.
    mapBlockIndex.clear();
    setCandidateBlockIndexes.clear();
    pindexGenesis = nullptr;
    pindexChainTip = nullptr;
    // The cached lookup points into the discarded tree.
    pindexLastHeightLookup = nullptr;
    nBestHeight = 0;
    nChainTipWork.SetNull();
    nBestInvalidChainWork.SetNull();
    hashBestChain.SetNull();
}

CChainLocator::CChainLocator(const CBlockIndexNode* pindex) {
    int nStep = 1;
    while (pindex) {
        vHave.push_back(pindex->GetBlockHash());
        for (int i = 0; pindex && i < nStep; i++)
            pindex = pindex->pprev;
        // From height 100 the list is 100 down to 89, then 87, 83, 75, 59 and 27; the next step of
        // 64 runs off the chain and ends the loop.
        if (vHave.size() >= 11) nStep *= 2;
    }
    vHave.push_back(hashGenesisBlock);
}

CBlockIndexNode* CChainLocator::FindForkIndex() const {
    // Hashes run newest first, so the first hit is the highest listed block on the main chain.
    for (const uint256& hash : vHave) {
        const BlockIndexMap::const_iterator it = mapBlockIndex.find(hash);
        if (it != mapBlockIndex.end() && it->second->IsInMainChain()) return it->second;
    }
    return pindexGenesis;
}
