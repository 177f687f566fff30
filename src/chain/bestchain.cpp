/*
 * Enters stored blocks into the block index and moves the tip to the candidate with the most work.
 * AddToBlockIndex fills an entry, makes it a candidate and calls ConnectBestCandidateChain, which
 * picks a target and calls SetBestChain for each entry that has more work than the tip.
 * SetBestChain prepares the switch on a private coin cache, then updates the shared coins, links,
 * wallets, memory pool and tip globals in that order. A block found invalid is marked and leaves
 * the candidate set, so a later search picks another. The caller must hold cs_main throughout,
 * since these globals are changed step by step.
 */
#include "chain/bestchain.h"

#include "chain/connect.h"
#include "chain/pool/mempool.h"
#include "chain/pool/walletregistry.h"
#include "chain/rules/checkpoints.h"
#include "chain/rules/txcheck.h"
#include "chain/stake/stakemodifier.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/txdb.h"
#include "chain/syncstate.h"
#include "core/bignum.h"
#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/text.h"
#include "core/util/thread.h"
#include "core/util/time.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// AddToBlockIndex adds to this for side-branch entries too, before it is known whether their block
// will ever become part of the best chain.
std::set<std::pair<COutPoint, uint32_t>> setSeenStakeKernels;
uint256 hashPrevBestCoinBase;

namespace {

// The upgrade warning looks at this many blocks back from the tip and warns
// when more than UPGRADE_WARNING_THRESHOLD of them carry a newer version.
constexpr int UPGRADE_WARNING_WINDOW = 100;
constexpr int UPGRADE_WARNING_THRESHOLD = 50;

// Folds the bytes from the most significant (index 31) down into a double, then takes the
// logarithm. Work 256 has byte 1 set to 1, so d goes 1, then 1 * 256 + 0 = 256, and the result is
// 8. Zero work gives 0 instead of the minus infinity of log(0). The result is rounded and serves
// the log lines only; comparisons use the exact integers.
double Log2Work(const uint256& nWork) {
    double d = 0;
    for (int i = 31; i >= 0; i--)
        d = d * 256.0 + static_cast<double>(nWork.begin()[i]);
    return d > 0 ? std::log(d) / std::log(2.0) : 0;
}

std::string BlockDate(const CBlockIndexNode* pindex) {
    return FormatDateTime("%Y-%m-%d %H:%M:%S", pindex->GetBlockTime());
}

// The record rewrite after a failure bit was set; the bit stays in memory
// even when the database refuses it.
void StoreEntryIgnoringErrors(const CBlockIndexNode* pindex) {
    try {
        pblockTreeDB->StoreIndexEntry(CBlockIndexRecord(*pindex));
    } catch (const std::runtime_error& e) {
        LogError("StoreEntryIgnoringErrors() : %s", e.what());
    }
}

// Each %s in the configured command is replaced by the tip hash in hex; without the option nothing
// is started.
void StartBlockNotify(const uint256& hashTip) {
    std::string strCommand = GetOptionString("-blocknotify", "");
    if (strCommand.empty()) return;
    boost::replace_all(strCommand, "%s", hashTip.ToHex());
    StartDetachedCommand(strCommand);
}

// A coinstake of a disconnected block: it will never confirm elsewhere, so
// the wallets that staked it get its inputs back and forget it.
void WithdrawCoinStakeFromWallets(const CTransaction& tx) {
    const uint256 txid = tx.GetHash();
    for (CWalletInterface* pwallet : setRegisteredWallets) {
        int64_t nDebit = 0;
        try {
            nDebit = pwallet->GetDebit(tx);
        } catch (const std::runtime_error& e) {
            // The wallet's own bookkeeping is broken; the chain switch goes on.
            LogError("SetBestBlock() : %s", e.what());
        }
        // A wallet whose GetDebit threw still has nDebit at 0, so its inputs are left alone, yet
        // the loop below erases the transaction from it like from the others.
        if (nDebit > 0) pwallet->MarkCoinStakeInputsUnspent(tx);
    }
    for (CWalletInterface* pwallet : setRegisteredWallets)
        pwallet->EraseFromWallet(txid);
    NotifyWalletsTxUpdated(txid, true);
}

// Counts back from pindexChainTip, so SetBestChain calls it after moving the tip. A chain shorter
// than the window ends the loop early. The threshold is exclusive: 50 newer blocks are only
// logged, 51 also set the warning text.
void WarnOfNewerBlockVersions() {
    int nUpgraded = 0;
    const CBlockIndexNode* pindex = pindexChainTip;
    for (int i = 0; i < UPGRADE_WARNING_WINDOW && pindex; i++, pindex = pindex->pprev)
        if (pindex->nVersion > CURRENT_BLOCK_VERSION) nUpgraded++;
    if (nUpgraded > 0)
        DebugLogPrintf("SetBestChain: %d of last 100 blocks above version %d\n", nUpgraded,
                       CURRENT_BLOCK_VERSION);
    if (nUpgraded > UPGRADE_WARNING_THRESHOLD)
        strWarningText = TranslateText("Warning: This version is obsolete, upgrade required!");
}

} // namespace

// Raises the record of the most work seen on an invalid chain; the record never falls, and the
// front end is signalled only when it rises. A database failure is logged and the new value stays
// in memory. Callers set the failure bits themselves.
void InvalidChainFound(CBlockIndexNode* pindex) {
    if (pindex->nChainWork > nBestInvalidChainWork) {
        nBestInvalidChainWork = pindex->nChainWork;
        try {
            pblockTreeDB->StoreBestInvalidWork(CBigNum(nBestInvalidChainWork));
        } catch (const std::runtime_error& e) {
            LogError("InvalidChainFound() : %s", e.what());
        }
        uiSignalHub.BlockCountChanged();
    }
    DebugLogPrintf("InvalidChainFound: invalid block=%s  height=%d  log2_work=%.8g  date=%s\n",
                   pindex->GetBlockHash().ToHex().c_str(), pindex->nHeight, Log2Work(pindex->nChainWork),
                   BlockDate(pindex).c_str());
    // Before the first tip exists there is no current chain to compare with.
    if (!pindexChainTip) return;
    DebugLogPrintf("InvalidChainFound:  current best=%s  height=%d  log2_work=%.8g  date=%s\n",
                   hashBestChain.ToHex().c_str(), nBestHeight, Log2Work(nChainTipWork),
                   BlockDate(pindexChainTip).c_str());
    if (IsFailedChainFarAhead())
        DebugLogPrintf(
            "InvalidChainFound: Warning: Displayed transactions may not be correct! You may need to "
            "upgrade, or other nodes may need to upgrade.\n");
}

// Works in two halves. Up to view.Flush() the coin changes live in the private view, so returning
// early simply drops them; transaction positions are the exception and must be put back by hand.
// After the flush, the shared state is brought in line with the new branch, and the tip globals
// change last.
bool SetBestChain(CValidationResult& state, CBlockIndexNode* pindexNew, const CBlock* pblockNew) {
    CCoinsViewCache view(*pcoinsChainTip);
    CBlockIndexNode* const pindexBest = view.GetBestBlock();

    // The branch point: the last entry both chains share.
    CBlockIndexNode* pfork = pindexBest;
    CBlockIndexNode* plonger = pindexNew;
    // Steps whichever side is higher until both meet. With the tip at height 10, the new entry at
    // 12 and the fork at 8, plonger drops to 10, then both go down in turn through 9 to 8. Without
    // a current tip pfork is null, so the loop is skipped and the whole chain down to its first
    // block gets connected.
    while (pfork && pfork != plonger) {
        while (plonger->nHeight > pfork->nHeight) {
            plonger = plonger->pprev;
            assert(plonger != nullptr && "plonger != NULL");
        }
        if (pfork == plonger) break;
        pfork = pfork->pprev;
        assert(pfork != nullptr && "pfork != NULL");
    }

    // Filled from the tip downwards, the order in which blocks have to be undone: each one may
    // spend outputs of those below it.
    std::vector<CBlockIndexNode*> vDisconnect;
    for (CBlockIndexNode* pindex = pindexBest; pindex != pfork; pindex = pindex->pprev)
        vDisconnect.push_back(pindex);
    std::vector<CBlockIndexNode*> vConnect;
    for (CBlockIndexNode* pindex = pindexNew; pindex != pfork; pindex = pindex->pprev)
        vConnect.push_back(pindex);
    // Collected newest first, but a block can only connect once its parent's coins are in the
    // view.
    std::reverse(vConnect.begin(), vConnect.end());

    if (!vDisconnect.empty()) {
        DebugLogPrintf("REORGANIZE: Disconnect %zu blocks; %s..\n", vDisconnect.size(),
                       pfork ? pfork->GetBlockHash().ToHex().c_str() : "");
        DebugLogPrintf("REORGANIZE: Connect %zu blocks; ..%s\n", vConnect.size(),
                       pindexNew->GetBlockHash().ToHex().c_str());
    }

    std::vector<CTransaction> vResurrect;
    // Connecting the branch stores the positions of its transactions, also
    // of those the disconnected blocks hold; when the switch fails these are
    // put back, since the stake checks find blocks through them.
    TxPositionList vTxPosKept;
    for (CBlockIndexNode* pindex : vDisconnect) {
        CBlock block;
        // No positions need restoring when this loop fails, because only connecting rewrites them.
        if (!ReadBlockFromDisk(block, pindex)) return state.Fatal(TranslateText("Failed to read block"));
        const TxPositionList vPos = ComputeTxPositions(block, pindex->GetBlockPos());
        vTxPosKept.insert(vTxPosKept.end(), vPos.begin(), vPos.end());
        const int64_t nStart = GetWallClockMicros();
        if (!DisconnectBlock(block, state, pindex, view))
            return LogError("SetBestBlock() : DisconnectBlock %s failed",
                            pindex->GetBlockHash().ToHex().c_str());
        if (fBenchmarkLog)
            DebugLogPrintf("- Disconnect: %.2fms\n",
                           0.001 * static_cast<double>(GetWallClockMicros() - nStart));
        // Index 0, the coinbase, is left out since it cannot exist outside its block. A coinstake
        // is kept here and sorted out below. Blocks at or under the checkpoint estimate give back
        // nothing.
        if (pindex->nHeight > Checkpoints::GetCheckpointHeightEstimate())
            vResurrect.insert(vResurrect.end(), block.vtx.begin() + 1, block.vtx.end());
    }

    // Called on the failure paths between the first connect and the flush. Its own failure is only
    // logged, so the caller still reports the error that stopped the switch.
    const auto RestoreKeptPositions = [&vTxPosKept]() {
        if (vTxPosKept.empty()) return;
        try {
            if (!pblockTreeDB->StoreTxPositions(vTxPosKept))
                LogError("SetBestBlock() : failed to restore transaction positions");
        } catch (const std::runtime_error& e) {
            LogError("SetBestBlock() : %s", e.what());
        }
    };

    // The wallets hear of the branch only once the switch went through.
    std::vector<std::unique_ptr<CBlock>> vRead;
    // Points at blocks owned either by the caller or by vRead. The unique_ptr elements keep each
    // block at a fixed address while vRead grows, so these pointers stay valid until the wallets
    // and the pool have been served.
    std::vector<const CBlock*> vConnected;
    for (CBlockIndexNode* pindex : vConnect) {
        if (pindex == pindexNew && pblockNew) {
            vConnected.push_back(pblockNew);
        } else {
            vRead.push_back(std::make_unique<CBlock>());
            if (!ReadBlockFromDisk(*vRead.back(), pindex)) {
                RestoreKeptPositions();
                return state.Fatal(TranslateText("Failed to read block"));
            }
            vConnected.push_back(vRead.back().get());
        }
        const CBlock& block = *vConnected.back();
        const int64_t nStart = GetWallClockMicros();
        // The last argument is true only for the block held in memory, which has already passed
        // CheckBlock; blocks read back from disk are passed with false.
        if (!ConnectBlock(block, state, pindex, view, false, false, &block == pblockNew)) {
            RestoreKeptPositions();
            // Only an invalid block is marked as failed. After an error of the node itself the
            // block may be good, and a stored failure bit would condemn it for good.
            if (state.IsInvalid()) {
                InvalidChainFound(pindexNew);
                // The bit goes to the block that failed, which may lie below pindexNew. Entries
                // above it are marked later, when ConnectBestCandidateChain walks back from a
                // candidate and meets this one.
                pindex->nStatus |= STATUS_FAILED_SELF;
                StoreEntryIgnoringErrors(pindex);
                setCandidateBlockIndexes.erase(pindex);
                InvalidChainFound(pindex);
                if (pindex->pnext) {
                    CValidationResult stateNext;
                    ConnectBestCandidateChain(stateNext);
                }
            }
            return LogError("SetBestBlock() : ConnectBlock %s failed",
                            pindex->GetBlockHash().ToHex().c_str());
        }
        if (fBenchmarkLog)
            DebugLogPrintf("- Connect: %.2fms\n", 0.001 * static_cast<double>(GetWallClockMicros() - nStart));
    }

    // The disk-space test comes before the coins move into the chain-tip
    // cache: failing it then leaves the tip, the links and the cache as
    // they were. The cache cannot grow beyond both caches together.
    const bool fInitialSync = IsInitialBlockSync();
    // A negative limit counts as 0; cast directly to size_t it would become a huge number and the
    // cache would seem never to be full.
    const size_t nCoinCacheLimit = static_cast<size_t>(std::max(nCoinCacheEntryLimit, 0));
    // The sum counts an entry present in both caches twice, which errs on the high side. With 1000
    // and 50 entries the bound is 1050, and 1050 * 400 = 420000 bytes are asked for.
    const size_t nCachedBound = pcoinsChainTip->GetCacheSize() + view.GetCacheSize();
    if ((!fInitialSync || nCachedBound > nCoinCacheLimit) &&
        !HasDiskSpaceFor(COIN_CACHE_DISK_RESERVE * nCachedBound)) {
        RestoreKeptPositions();
        return state.Fatal(TranslateText("Error: Disk space is low!"));
    }

    const size_t nFlushEntries = view.GetCacheSize();
    const int64_t nFlushStart = GetWallClockMicros();
    const bool fFlushed = view.Flush();
    assert(fFlushed && "view.Flush()");
    if (fBenchmarkLog) {
        const double dMillis = 0.001 * static_cast<double>(GetWallClockMicros() - nFlushStart);
        DebugLogPrintf("- Flush %i transactions: %.2fms (%.4fms/tx)\n", static_cast<int>(nFlushEntries),
                       dMillis, nFlushEntries ? dMillis / static_cast<double>(nFlushEntries) : 0);
    }

    // Outside initial sync every switch is written through; during it, coins pile up in memory
    // until the limit is passed. Block files go first, then the index, then the coins, so that the
    // coins on disk do not refer to blocks the disk lacks.
    if (!fInitialSync || pcoinsChainTip->GetCacheSize() > nCoinCacheLimit) {
        FlushBlockFile(false);
        CLevelDBWriteBatch batchSync;
        // The coins must never get ahead of the block index on disk.
        if (!pblockTreeDB->CommitBatch(batchSync, true))
            return state.Fatal(TranslateText("Failed to write block index"));
        if (!pcoinsChainTip->Flush()) return state.Fatal(TranslateText("Failed to write to coin database"));
    }

    // Old links are cleared before new ones are set because both loops touch the fork entry. With
    // a fork at 8, its pnext becomes null and then the new block 9; the other order would wipe out
    // the new link.
    for (CBlockIndexNode* pindex : vDisconnect)
        if (pindex->pprev) pindex->pprev->pnext = nullptr;
    for (CBlockIndexNode* pindex : vConnect)
        if (pindex->pprev) pindex->pprev->pnext = pindex;

    // Connecting built each block's merkle tree, whose leaves are the
    // transaction identifiers.
    for (const CBlock* pblock : vConnected)
        for (size_t i = 0; i < pblock->vtx.size(); i++)
            SyncTransactionToWallets(pblock->MerkleLeafAt(i), pblock->vtx[i], pblock, true);

    // The chain-tip cache already holds the new branch's coins here. Transactions that the new
    // branch contains as well are taken out of the pool by the loop further down, so this step has
    // to come first.
    for (const CTransaction& tx : vResurrect) {
        if (tx.IsCoinStakeTx()) {
            WithdrawCoinStakeFromWallets(tx);
            continue;
        }
        CValidationResult stateDummy;
        if (!AcceptToMemoryPool(tx, stateDummy, true, false, nullptr, false)) mempool.Remove(tx, true);
    }

    // An empty pool (the usual case while syncing) has nothing to give up;
    // nothing enters it while cs_main is held here.
    if (mempool.size() > 0) {
        // Confirmed transactions leave the pool, and so do pool entries that conflict with them.
        for (const CBlock* pblock : vConnected) {
            for (const CTransaction& tx : pblock->vtx) {
                mempool.Remove(tx);
                mempool.RemoveConflicts(tx);
            }
        }
    }

    // Height 288 is a multiple of 144 but not of 20160, so it writes locators only outside initial
    // sync; height 40320 writes them in both cases.
    if (pindexNew->nHeight % WALLET_LOCATOR_INTERVAL == 0 ||
        (!fInitialSync && pindexNew->nHeight % WALLET_LOCATOR_INTERVAL_SYNCED == 0)) {
        const CChainLocator locator(pindexNew);
        for (CWalletInterface* pwallet : setRegisteredWallets)
            pwallet->WriteBestBlockLocator(locator);
    }

    // These globals describe one tip and change together, after the last step that can return
    // failure. pindexLastHeightLookup is cleared with them so that it cannot keep pointing into
    // the branch just left.
    hashBestChain = pindexNew->GetBlockHash();
    pindexChainTip = pindexNew;
    nBestHeight = pindexNew->nHeight;
    nChainTipWork = pindexNew->nChainWork;
    pindexLastHeightLookup = nullptr;
    nTimeTipReceived = GetTimeSeconds();
    nMempoolUpdateCount++;

    DebugLogPrintf("SetBestChain: new best=%s  height=%d  log2_work=%.8g  tx=%lu  date=%s progress=%f\n",
                   hashBestChain.ToHex().c_str(), nBestHeight, Log2Work(nChainTipWork),
                   static_cast<unsigned long>(pindexNew->nChainTx), BlockDate(pindexNew).c_str(),
                   Checkpoints::EstimateVerificationProgress(pindexChainTip));

    // Uses the sync state read before the tip moved, so one switch follows the same answer from
    // the disk test to the notification.
    if (!fInitialSync) {
        WarnOfNewerBlockVersions();
        StartBlockNotify(hashBestChain);
    }
    return true;
}

// Each pass takes the last candidate in the set, the one with the most work. A pass that finds a
// failed ancestor removes the affected candidates and starts over; otherwise the function ends
// after one run of switches. It returns true when there is nothing better than the tip.
bool ConnectBestCandidateChain(CValidationResult& state, const CBlockIndexNode* pindexHeld,
                               const CBlock* pblockHeld) {
    for (;;) {
        if (setCandidateBlockIndexes.empty()) return true;
        CBlockIndexNode* const pindexNew = *setCandidateBlockIndexes.rbegin();
        // Equal work does not displace the tip, so of two equal branches the one connected first
        // stays.
        if (pindexNew == pindexChainTip ||
            (pindexChainTip && pindexChainTip->nChainWork == pindexNew->nChainWork))
            return true;

        std::vector<CBlockIndexNode*> vAttach;
        bool fRestart = false;
        // Walks back to the first entry with a pnext, which lies on the main chain. The tip has
        // none, so a block extending the tip is followed one step past it to the tip's parent.
        for (CBlockIndexNode* pindexTest = pindexNew;; pindexTest = pindexTest->pprev) {
            if (pindexTest->HasFailed()) {
                // Marks the entries above the failed one, which carries its own bit already.
                // Erasing them is what lets the next pass choose a different candidate.
                for (CBlockIndexNode* pindex = pindexNew; pindex != pindexTest; pindex = pindex->pprev) {
                    pindex->nStatus |= STATUS_FAILED_ANCESTOR;
                    setCandidateBlockIndexes.erase(pindex);
                    StoreEntryIgnoringErrors(pindex);
                }
                InvalidChainFound(pindexNew);
                fRestart = true;
                break;
            }
            // Entries with no more work than the tip are left out. With equal work per block, a
            // fork at 8 and a tip at 10, a branch up to 12 yields only 11 and 12; the switch to 11
            // connects 9 and 10 on the way.
            if (!pindexChainTip || pindexTest->nChainWork > pindexChainTip->nChainWork)
                vAttach.push_back(pindexTest);
            if (!pindexTest->pprev || pindexTest->pnext) break;
        }
        if (fRestart) continue;

        std::reverse(vAttach.begin(), vAttach.end());
        for (CBlockIndexNode* pindex : vAttach) {
            // An interrupted thread stops here, between two complete switches; the exception
            // passes the handler below, which takes only std::runtime_error.
            boost::this_thread::interruption_point();
            try {
                if (!SetBestChain(state, pindex, pindex == pindexHeld ? pblockHeld : nullptr)) return false;
            } catch (const std::runtime_error& e) {
                return state.Fatal(TranslateText("System error: ") + e.what());
            }
        }
        return true;
    }
}

// Fills the entry in dependency order: header fields and parent first, then the work and stake
// modifier derived from them, then the candidate set, the database and the search for the best
// chain. True means the entry was accepted, even if the block stays on a side branch.
bool AddToBlockIndex(const CBlock& block, CValidationResult& state, const CDiskBlockPos& pos,
                     const uint256& hashProof) {
    const uint256 hash = block.GetHash();
    if (mapBlockIndex.count(hash))
        return state.Invalid(FormatString("AddToBlockIndex() : %s already exists", hash.ToHex().c_str()));

    CBlockIndexNode* const pindexNew = InsertBlockIndex(hash);
    pindexNew->nVersion = block.nVersion;
    pindexNew->hashMerkleRoot = block.hashMerkleRoot;
    pindexNew->nTime = block.nTime;
    pindexNew->nBits = block.nBits;
    pindexNew->nNonce = block.nNonce;
    if (block.IsProofOfStakeBlock()) {
        pindexNew->nFlags |= FLAG_PROOF_OF_STAKE;
        const std::pair<COutPoint, uint32_t> stake = block.StakeInputAndTime();
        pindexNew->prevoutStake = stake.first;
        pindexNew->nStakeTime = stake.second;
    }

    const auto miPrev = mapBlockIndex.find(block.hashPrevBlock);
    // A block without a known parent, such as the genesis block, keeps a null pprev.
    if (miPrev != mapBlockIndex.end()) {
        pindexNew->pprev = miPrev->second;
        pindexNew->nHeight = miPrev->second->nHeight + 1;
    }
    pindexNew->nTx = static_cast<uint32_t>(block.vtx.size());
    pindexNew->nChainWork = ComputeChainWork(*pindexNew);

    if (GetStakeEntropyBit(block)) pindexNew->nFlags |= FLAG_STAKE_ENTROPY_BIT;
    pindexNew->hashProof = hashProof;

    uint64_t nStakeModifier = 0;
    bool fGeneratedStakeModifier = false;
    if (!ComputeNextStakeModifier(pindexNew->pprev, nStakeModifier, fGeneratedStakeModifier))
        return state.Invalid("AddToBlockIndex() : ComputeNextStakeModifier() failed");
    pindexNew->nStakeModifier = nStakeModifier;
    if (fGeneratedStakeModifier) pindexNew->nFlags |= FLAG_STAKE_MODIFIER_NEW;
    // Computed from the entry itself, so the modifier and the flags have to be set before this
    // call.
    pindexNew->nStakeModifierChecksum = ComputeStakeModifierChecksum(pindexNew);
    if (!CheckStakeModifierCheckpoints(pindexNew->nHeight, pindexNew->nStakeModifierChecksum))
        return state.Invalid(
            FormatString("AddToBlockIndex() : Rejected by stake modifier checkpoint height=%d, "
                         "modifier=0x%016" PRIx64,
                         pindexNew->nHeight, pindexNew->nStakeModifier));

    // Running total along the chain: a parent at 1000 and a block of 3 transactions give 1003.
    pindexNew->nChainTx = (pindexNew->pprev ? pindexNew->pprev->nChainTx : 0) + pindexNew->nTx;
    pindexNew->nFile = pos.nFile;
    pindexNew->nDataPos = pos.nPos;
    pindexNew->nUndoPos = 0;
    pindexNew->nStatus = VALIDITY_TXS_CHECKED | STATUS_HAVE_DATA;

    // The set is ordered by chain work, so nChainWork has to be final before the insert; changing
    // it afterwards would break lookups and erasing.
    setCandidateBlockIndexes.insert(pindexNew);
    if (pindexNew->IsProofOfStake())
        setSeenStakeKernels.emplace(pindexNew->prevoutStake, pindexNew->nStakeTime);

    if (!pblockTreeDB->StoreIndexEntry(CBlockIndexRecord(*pindexNew)))
        return state.Fatal(TranslateText("Failed to write block index"));

    if (!ConnectBestCandidateChain(state, pindexNew, &block)) return false;

    // hashPrevBestCoinBase still names the earlier tip's coinbase, so its wallets are told before
    // it is overwritten. A block that did not become the tip leaves it alone.
    if (pindexNew == pindexChainTip) {
        NotifyWalletsTxUpdated(hashPrevBestCoinBase, false);
        hashPrevBestCoinBase = block.vtx[0].GetHash();
    }
    uiSignalHub.BlockCountChanged();
    return true;
}
