/*
 * Ties a transaction to the block that holds it and turns that tie into a confirmation count.
 * SetMerkleBranch records the block hash, position and branch; the depth methods later test those
 * fields against mapBlockIndex and build on one another, from GetDepthInChainUnchecked through
 * GetChainDepth to GetBlocksUntilMature. GetTransaction goes from an identifier to the transaction
 * and stops at the first source that has an entry for it. Both sides reach the memory pool through
 * one registered pointer, which may be null.
 */
#include "chain/pool/merkletx.h"

#include "chain/base/chainlock.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/txdb.h"
#include "core/primitives/block.h"
#include "core/streams.h"
#include "core/util/logging.h"
#include "core/util/version.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

bool fTransactionIndex = true;

namespace {

std::atomic<const CTxPoolLookup*> pTransactionPool{nullptr};

bool PoolContains(const uint256& hash) {
    // Loaded once, so the null test and the call see the same pointer even if the registration
    // changes in between.
    const CTxPoolLookup* pool = pTransactionPool.load();
    return pool != nullptr && pool->ContainsTx(hash);
}

// The main-chain entry of the block that holds the unspent coins of hash, as
// far as the tip coin view tells; null when it has none.
CBlockIndexNode* BlockOfUnspentCoins(const uint256& hash) {
    CCoins coins;
    if (!pcoinsChainTip || !pcoinsChainTip->LookupCoins(hash, coins)) return nullptr;
    return GetBlockIndexAtHeight(coins.nHeight);
}

// Confirmations of the main-chain block entry.
int DepthOfEntry(const CBlockIndexNode& entry) {
    // The block itself counts: with nBestHeight 100, an entry at height 100 gives 1 and one at
    // height 91 gives 10.
    return nBestHeight - entry.nHeight + 1;
}

} // namespace

const CTxPoolLookup* SetTransactionPoolLookup(const CTxPoolLookup* pool) {
    return pTransactionPool.exchange(pool);
}

int CMerkleBranchTx::SetMerkleBranch(const CBlock* pblock) {
    CBlock blockRead;
    if (pblock == nullptr) {
        if (CBlockIndexNode* pindex = BlockOfUnspentCoins(GetHash())) {
            // A failed read returns before any member changes, so an earlier branch survives.
            if (!ReadBlockFromDisk(blockRead, pindex)) return 0;
            pblock = &blockRead;
        }
    }

    if (pblock != nullptr) {
        hashBlock = pblock->GetHash();
        const CTransaction& txThis = *this;
        const auto it = std::find(pblock->vtx.begin(), pblock->vtx.end(), txThis);
        if (it == pblock->vtx.end()) {
            // hashBlock already names the new block here; nIndex -1 is what makes later depth
            // queries answer 0.
            vMerkleBranch.clear();
            nIndex = -1;
            fMerkleVerified = false;
            LogError("SetMerkleBranch() : couldn't find tx in block");
            return 0;
        }
        nIndex = static_cast<int32_t>(it - pblock->vtx.begin());
        vMerkleBranch = pblock->MerkleBranchOf(nIndex);
        // A new branch has not been checked against the index entry's root.
        fMerkleVerified = false;
    }

    // Without a block from the caller or the coin view, this looks up the hashBlock stored
    // earlier.
    const auto mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end() || !mi->second->IsInMainChain()) return 0;
    return DepthOfEntry(*mi->second);
}

int CMerkleBranchTx::GetDepthInChainUnchecked(CBlockIndexNode*& pindexRet) const {
    if (hashBlock.IsNull() || nIndex == -1) return 0;
    const auto mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end()) return 0;
    CBlockIndexNode* pindex = mi->second;
    if (!pindex->IsInMainChain()) return 0;
    // Only success is remembered; a branch that fails is hashed again on the next call. The
    // main-chain test above is repeated every time, since a reorganization can change its answer.
    if (!fMerkleVerified) {
        if (CBlock::RootFromMerkleBranch(GetHash(), vMerkleBranch, nIndex) != pindex->hashMerkleRoot)
            return 0;
        fMerkleVerified = true;
    }
    pindexRet = pindex;
    return DepthOfEntry(*pindex);
}

int CMerkleBranchTx::GetDepthInChainUnchecked() const {
    CBlockIndexNode* pindexRet = nullptr;
    return GetDepthInChainUnchecked(pindexRet);
}

int CMerkleBranchTx::GetChainDepth(CBlockIndexNode*& pindexRet) const {
    const int nDepth = GetDepthInChainUnchecked(pindexRet);
    // A main-chain block gives at least 1, so 0 means no usable block and the pool decides between
    // waiting and conflicted.
    if (nDepth != 0) return nDepth;
    return PoolContains(GetHash()) ? 0 : -1;
}

int CMerkleBranchTx::GetChainDepth() const {
    CBlockIndexNode* pindexRet = nullptr;
    return GetChainDepth(pindexRet);
}

int CMerkleBranchTx::GetBlocksUntilMature() const {
    if (!IsCoinBaseTx() && !IsCoinStakeTx()) return 0;
    // Depth 1 leaves 69 blocks, and depth 70 or more leaves 0.
    return std::max(0, WALLET_MATURITY_DEPTH - GetChainDepth());
}

bool ReadTransactionAtPosition(const CTxDiskPos& pos, const uint256& hash, CTransaction& txOut,
                               uint256& hashBlock, const char* pszFunction) {
    CAutoFile file(OpenBlockFile(pos, true), SERIALIZE_DISK, CLIENT_VERSION);
    CBlockHead header;
    CTransaction tx;
    try {
        file >> header;
        // nTxOffset counts from the end of the header, so the header must be read first.
        if (std::fseek(file.Get(), pos.nTxOffset, SEEK_CUR) != 0)
            return LogError("%s() : deserialize or I/O error", pszFunction);
        file >> tx;
    } catch (const std::exception&) {
        return LogError("%s() : deserialize or I/O error", pszFunction);
    }
    // Both outputs are assigned only after this check, so a failure leaves them untouched.
    if (tx.GetHash() != hash) return LogError("%s() : txid mismatch", pszFunction);
    txOut = tx;
    hashBlock = header.GetHash();
    return true;
}

bool GetTransaction(const uint256& hash, CTransaction& txOut, uint256& hashBlock, bool fAllowSlow) {
    static const char* const pszFunction =
        "bool GetTransaction(const uint256&, CTransaction&, uint256&, bool)";
    CBlockIndexNode* pindexSlow = nullptr;
    {
        LOCK(cs_main);
        const CTxPoolLookup* pool = pTransactionPool.load();
        if (pool != nullptr && pool->LookupTx(hash, txOut)) return true;

        CTxDiskPos postx;
        // An index entry settles the lookup: if reading it fails, the slow search is not tried.
        if (fTransactionIndex && pblockTreeDB && pblockTreeDB->ReadTxPosition(hash, postx))
            return ReadTransactionAtPosition(postx, hash, txOut, hashBlock, pszFunction);

        if (fAllowSlow) {
            CCoins coins;
            if (pcoinsChainTip && pcoinsChainTip->LookupCoins(hash, coins) && coins.nHeight > 0)
                pindexSlow = GetBlockIndexAtHeight(coins.nHeight);
        }
    }

    // The block is read without holding cs_main: entries are never freed.
    if (pindexSlow != nullptr) {
        CBlock block;
        if (ReadBlockFromDisk(block, pindexSlow)) {
            for (const CTransaction& tx : block.vtx) {
                if (tx.GetHash() == hash) {
                    txOut = tx;
                    hashBlock = pindexSlow->GetBlockHash();
                    return true;
                }
            }
        }
    }
    return false;
}
