// Test helpers for the consensus rules: chains of block-index entries owned
// by the test, and an eased proof-of-work limit.
#pragma once

#include "chain/rules/pow.h"
#include "chain/storage/blockindex.h"
#include "core/bignum.h"
#include "core/primitives/block.h"
#include "core/uint256.h"
#include "support/easywork.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace testchain {

// Distinct hashes for synthetic entries.
inline uint256 NumberedHash(uint32_t n, unsigned char chTag = 0x3c) {
    uint256 hash;
    for (int i = 0; i < 4; i++)
        hash.begin()[i] = static_cast<unsigned char>(n >> (8 * i));
    hash.begin()[31] = chTag;
    return hash;
}

// An eased proof-of-work limit and a miner for it (shared with the test
// tools and the benchmarks).
using easywork::CEasyWorkLimit;
using easywork::MineHeader;

// A main chain of entries owned by the test, linked both ways. With
// fRegister the entries are entered into mapBlockIndex and the chain-state
// globals point at the chain; the destructor withdraws them again.
class CTestChain {
public:
    explicit CTestChain(bool fRegisterIn = false) : fRegister(fRegisterIn) {}
    ~CTestChain() {
        if (!fRegister) return;
        for (const CBlockIndexNode& entry : entries)
            mapBlockIndex.erase(*entry.phashBlock);
        pindexGenesis = nullptr;
        pindexChainTip = nullptr;
        hashBestChain.SetNull();
        nBestHeight = -1;
        pindexLastHeightLookup = nullptr;
    }
    CTestChain(const CTestChain&) = delete;
    CTestChain& operator=(const CTestChain&) = delete;

    // Appends an entry of height (previous + 1, or nFirstHeight for the
    // first), the given time, target and flags, and the given hash (or a
    // numbered one).
    CBlockIndexNode* Add(uint32_t nTime, uint32_t nBits, uint32_t nFlags = 0,
                         const uint256* phash = nullptr) {
        hashes.push_back(phash ? *phash : NumberedHash(static_cast<uint32_t>(entries.size()) + 1));
        entries.emplace_back();
        CBlockIndexNode* pindex = &entries.back();
        pindex->nTime = nTime;
        pindex->nBits = nBits;
        pindex->nFlags = nFlags;
        pindex->nStatus = VALIDITY_TXS_CHECKED;
        if (entries.size() > 1) {
            CBlockIndexNode* pprev = &entries[entries.size() - 2];
            pindex->pprev = pprev;
            pindex->nHeight = pprev->nHeight + 1;
            pprev->pnext = pindex;
        } else {
            pindex->nHeight = nFirstHeight;
        }
        if (fRegister) {
            pindex->phashBlock = &mapBlockIndex.emplace(hashes.back(), pindex).first->first;
            pindexGenesis = &entries.front();
            pindexChainTip = pindex;
            hashBestChain = hashes.back();
            nBestHeight = pindex->nHeight;
        } else {
            pindex->phashBlock = &hashes.back();
        }
        return pindex;
    }

    // nCount entries nSpacing seconds apart after the last one (or from
    // nStartTime).
    void Extend(int nCount, int64_t nSpacing, uint32_t nBits, uint32_t nStartTime = 1400000000,
                uint32_t nFlags = 0) {
        for (int i = 0; i < nCount; i++) {
            const uint32_t nTime =
                entries.empty() ? nStartTime : static_cast<uint32_t>(entries.back().nTime + nSpacing);
            Add(nTime, nBits, nFlags);
        }
    }

    CBlockIndexNode* Tip() { return &entries.back(); }
    CBlockIndexNode* At(size_t i) { return &entries[i]; }
    size_t Size() const { return entries.size(); }

    int32_t nFirstHeight = 0;

private:
    bool fRegister;
    std::deque<CBlockIndexNode> entries;
    std::deque<uint256> hashes;
};

} // namespace testchain
