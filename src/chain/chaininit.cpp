/*
 * Brings the chain state up from the databases and offers two read-only looks at it.
 * LoadBlockIndex comes first: it selects the network's constants, fills the global index and tip,
 * and loads the sync checkpoint. InitBlockIndex then relies on those constants and on whether a
 * genesis entry was found. VerifyDB and PrintBlockIndexTree follow the pprev and pnext links that
 * loading has set, so they are of use only afterwards.
 */
#include "chain/chaininit.h"

#include "chain/base/chainlock.h"
#include "chain/bestchain.h"
#include "chain/connect.h"
#include "chain/params/genesis.h"
#include "chain/pool/merkletx.h"
#include "chain/pool/walletregistry.h"
#include "chain/rules/blockcheck.h"
#include "chain/rules/txcheck.h"
#include "chain/stake/stakemodifier.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/checkpointdb.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/txdb.h"
#include "chain/storage/undo.h"
#include "chain/syncpoint/syncpoint.h"
#include "core/bignum.h"
#include "core/protocol.h"
#include "core/serialize.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/text.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

const unsigned char pchNetMagicTestNet[MESSAGE_START_SIZE] = {0xfc, 0xc1, 0xb7, 0xdc};

// Reads the block index from the block-tree database: the entries with
// their chain sums and stake-modifier checksums (checked against the
// checkpoints), the current block file, the best invalid work, the reindex
// and transaction-index flags, and the tip with its main-chain links.
bool LoadBlockIndexDB() {
    if (!pblockTreeDB || !pcoinsChainTip) return LogError("LoadBlockIndexDB(): databases not open");
    if (!pblockTreeDB->LoadBlockIndexGuts(setSeenStakeKernels)) return false;
    boost::this_thread::interruption_point();

    // Predecessors first, so that every sum below builds on a finished one.
    std::vector<std::pair<int32_t, CBlockIndexNode*>> vSortedByHeight;
    vSortedByHeight.reserve(mapBlockIndex.size());
    for (const auto& item : mapBlockIndex)
        vSortedByHeight.emplace_back(item.second->nHeight, item.second);
    // Entries of equal height end up ordered by pointer, which does no harm: neither can be the
    // other's predecessor.
    std::sort(vSortedByHeight.begin(), vSortedByHeight.end());

    for (const auto& item : vSortedByHeight) {
        CBlockIndexNode* const pindex = item.second;
        // An entry that only a successor's record named: its own record is
        // missing, and nothing about it (height, work, modifier) is known.
        if (!pindex->pprev && pindex->GetBlockHash() != hashGenesisBlock)
            return LogError("LoadBlockIndexDB(): block index record missing for %s",
                            pindex->GetBlockHash().ToHex().c_str());
        pindex->nChainWork = ComputeChainWork(*pindex);
        // Running total of transactions up to and including this block: a predecessor at 120 and 3
        // transactions here give 123. The genesis block starts from 0.
        pindex->nChainTx = (pindex->pprev ? pindex->pprev->nChainTx : 0) + pindex->nTx;
        if (pindex->HasValidity(VALIDITY_TXS_CHECKED)) setCandidateBlockIndexes.insert(pindex);
        pindex->nStakeModifierChecksum = ComputeStakeModifierChecksum(pindex);
        // A mismatch ends the load with the globals partly filled; LoadBlockIndex clears them when
        // it sees the false result.
        if (!CheckStakeModifierCheckpoints(pindex->nHeight, pindex->nStakeModifierChecksum))
            return LogError(
                "LoadBlockIndexDB(): Failed stake modifier checkpoint height=%d, modifier=0x%016" PRIx64,
                pindex->nHeight, pindex->nStakeModifier);
    }

    {
        LOCK(cs_LastBlockFile);
        int32_t nLastFile = 0;
        // Without a stored number nCurrentBlockFile keeps its present value, and the file info
        // below is looked up for that one.
        if (pblockTreeDB->LoadLastFile(nLastFile)) nCurrentBlockFile = nLastFile;
        DebugLogPrintf("LoadBlockIndexDB(): last block file = %i\n", nCurrentBlockFile);
        if (pblockTreeDB->LoadFileInfo(nCurrentBlockFile, infoCurrentBlockFile))
            DebugLogPrintf("LoadBlockIndexDB(): last block file info: %s\n",
                           infoCurrentBlockFile.ToString().c_str());
    }

    CBigNum bnBestInvalidWork;
    if (pblockTreeDB->LoadBestInvalidWork(bnBestInvalidWork))
        nBestInvalidChainWork = bnBestInvalidWork.ToUint256();

    bool fReindexFlag = false;
    pblockTreeDB->GetReindexFlag(fReindexFlag);
    // The stored flag can only switch reindexing on. A reindex requested elsewhere is not
    // cancelled by a flag that is absent or false.
    if (fReindexFlag) fReindexing = true;

    pblockTreeDB->LoadFlag("txindex", fTransactionIndex);
    DebugLogPrintf("LoadBlockIndexDB(): transaction index %s\n", fTransactionIndex ? "enabled" : "disabled");

    // The tip is the block the coin database stands at, not the entry with the most work, because
    // the unspent outputs match that block alone. A coin database without a best block is no
    // error: the load succeeds and leaves the tip unset.
    CBlockIndexNode* const pindexTip = pcoinsChainTip->GetBestBlock();
    if (!pindexTip) return true;
    pindexChainTip = pindexTip;
    hashBestChain = pindexTip->GetBlockHash();
    nBestHeight = pindexTip->nHeight;
    nChainTipWork = pindexTip->nChainWork;
    pindexLastHeightLookup = nullptr;
    // Walking back from the tip gives a pnext link to the main-chain entries below it and to no
    // side branch. A tip at height 3 sets 2 to 3, 1 to 2 and 0 to 1. VerifyDB climbs along these
    // links, and PrintBlockIndexTree uses them to tell the main chain from its branches.
    for (CBlockIndexNode* pindex = pindexTip; pindex->pprev; pindex = pindex->pprev)
        pindex->pprev->pnext = pindex;
    DebugLogPrintf("LoadBlockIndexDB(): hashBestChain=%s  height=%d date=%s\n", hashBestChain.ToHex().c_str(),
                   nBestHeight, FormatDateTime("%Y-%m-%d %H:%M:%S", pindexTip->GetBlockTime()).c_str());
    return true;
}

// Loads the stored sync checkpoint. When the database records no master key
// or another one than ours, ours is recorded and the checkpoint reset first:
// a checkpoint accepted under another key is no checkpoint of this chain.
bool LoadSyncCheckpointState() {
    LOCK(Checkpoints::cs_hashSyncCheckpoint);
    CTxLevelDB txdb("cr+");
    std::string strPubKey;
    // The comparison runs only if a key could be read, so a missing key and a different key take
    // the same path.
    if (!txdb.LoadMasterKeyText(strPubKey) || strPubKey != Checkpoints::strCheckpointMasterPubKey) {
        txdb.BeginBatch();
        if (!txdb.StoreMasterKeyText(Checkpoints::strCheckpointMasterPubKey)) {
            txdb.AbortBatch();
            return LogError("LoadBlockIndex() : failed to write new checkpoint master key to db");
        }
        if (!txdb.CommitBatch())
            return LogError("LoadBlockIndex() : failed to commit new checkpoint master key to db");
        if (!Checkpoints::ResetSyncCheckpoint())
            return LogError("LoadBlockIndex() : failed to reset sync-checkpoint");
    }

    uint256 hashCheckpoint;
    if (!txdb.LoadCheckpointHash(hashCheckpoint))
        return LogError("LoadBlockIndex() : hashSyncCheckpoint not loaded");
    Checkpoints::hashSyncCheckpoint = hashCheckpoint;
    DebugLogPrintf("LoadBlockIndex() : synchronized checkpoint %s\n", hashCheckpoint.ToHex().c_str());
    return true;
}

} // namespace

bool LoadBlockIndex() {
    LOCK(cs_main);
    // The network has to be chosen before anything is loaded: LoadBlockIndexDB compares parentless
    // entries with hashGenesisBlock, and InitBlockIndex asserts against it.
    if (fTestNet) {
        std::memcpy(pchNetMagic, pchNetMagicTestNet, sizeof(pchNetMagicTestNet));
        hashGenesisBlock = hashGenesisBlockTestNet;
    }

    // When reindexing, the stored index is passed over, so the blocks read back from the files are
    // not refused as already known.
    if (!fReindexing && !LoadBlockIndexDB()) {
        // A half-loaded index is no chain: switching to the hardened
        // checkpoint on it cannot work, and a rebuild must not find its
        // entries as blocks it already has.
        ClearLoadedBlockIndex();
        setSeenStakeKernels.clear();
        // A failed reset is only logged, since the load is reported as failed either way.
        if (!Checkpoints::ResetSyncCheckpoint())
            LogError("LoadBlockIndex() : failed to reset sync-checkpoint");
        return false;
    }
    return LoadSyncCheckpointState();
}

bool InitBlockIndex() {
    LOCK(cs_main);
    // Databases that already hold a genesis entry leave here, before the option is read. They keep
    // the transaction-index flag that LoadBlockIndexDB took from the database, and -txindex has an
    // effect only on new or reindexed ones.
    if (pindexGenesis) return true;

    fTransactionIndex = GetBoolOption("-txindex", true);
    pblockTreeDB->StoreFlag("txindex", fTransactionIndex);
    DebugLogPrintf("Initializing databases...\n");
    // The genesis block comes back from the block files.
    if (fReindexing) return true;

    try {
        const CBlock block = CreateGenesisBlock(fTestNet);
        const uint256 hash = block.GetHash();
        const uint256 hashMerkleRoot = block.ComputeMerkleTree();
        DebugLogPrintf("%s\n", hash.ToHex().c_str());
        DebugLogPrintf("%s\n", hashGenesisBlock.ToHex().c_str());
        DebugLogPrintf("%s\n", hashMerkleRoot.ToHex().c_str());
        // Both asserts stand before the first write, so a genesis block that disagrees with the
        // built-in constants never reaches the disk.
        assert(hashMerkleRoot == (fTestNet ? hashGenesisMerkleRootTestNet : hashGenesisMerkleRoot));
        block.PrintToLog();
        assert(hash == hashGenesisBlock);

        const uint32_t nBlockSize =
            static_cast<uint32_t>(SerializedSize(block, SERIALIZE_DISK, STREAM_VERSION));
        CValidationResult state;
        CDiskBlockPos pos;
        // The space asked for includes the record header that precedes the block in the file; a
        // block of 300 bytes needs 300 + RECORD_HEADER_SIZE. The 0 is the height of the genesis
        // block.
        if (!FindBlockPos(state, pos, nBlockSize + RECORD_HEADER_SIZE, 0, block.nTime))
            return LogError("InitBlockIndex() : FindBlockPos failed");
        if (!WriteBlockToDisk(block, pos))
            return LogError("InitBlockIndex() : writing genesis block to disk failed");
        if (!AddToBlockIndex(block, state, pos, hash))
            return LogError("InitBlockIndex() : genesis block not accepted");
        // The sync checkpoint names the genesis block, so it is written after that block has been
        // stored and indexed.
        if (!Checkpoints::WriteSyncCheckpoint(hash))
            return LogError("InitBlockIndex() : failed to init sync checkpoint");
    } catch (const std::runtime_error& e) {
        return LogError("InitBlockIndex() : failed to initialize block database: %s", e.what());
    }
    return true;
}

bool VerifyDB(int nCheckLevel, int nCheckDepth) {
    LOCK(cs_main);
    if (!pindexChainTip || !pindexChainTip->pprev) return true;

    if (nCheckDepth <= 0) nCheckDepth = 1000000000;
    // A depth of 0 at height 500 first becomes 1000000000 and is then cut to 500. The lower bound
    // in the loop is then 0, and the walk ends at the genesis block, which has no predecessor.
    if (nCheckDepth > nBestHeight) nCheckDepth = nBestHeight;
    nCheckLevel = std::max(0, std::min(4, nCheckLevel));
    DebugLogPrintf("Verifying last %i blocks at level %i\n", nCheckDepth, nCheckLevel);

    // Disconnecting and reconnecting change this cache alone; it is discarded on return without
    // being flushed to pcoinsChainTip.
    CCoinsViewCache coins(*pcoinsChainTip);
    // The block the private cache currently stands at. It moves down as blocks are disconnected
    // and marks where level 4 starts to reconnect.
    CBlockIndexNode* pindexState = pindexChainTip;
    CBlockIndexNode* pindexFailure = nullptr;
    int nGoodTransactions = 0;
    // A negative setting is raised to 0 before the conversion, which would otherwise turn it into
    // a huge limit. A setting of 5000 gives 42000 entries.
    const size_t nCacheLimit = 2 * static_cast<size_t>(std::max(0, nCoinCacheEntryLimit)) + 32000;
    CValidationResult state;

    for (CBlockIndexNode* pindex = pindexChainTip; pindex && pindex->pprev; pindex = pindex->pprev) {
        boost::this_thread::interruption_point();
        if (pindex->nHeight < nBestHeight - nCheckDepth) break;

        CBlock block;
        if (!ReadBlockFromDisk(block, pindex))
            return LogError("VerifyDB() : *** block.ReadFromDisk failed at %d, hash=%s", pindex->nHeight,
                            pindex->GetBlockHash().ToHex().c_str());
        if (nCheckLevel >= 1 && !CheckBlock(block, state))
            return LogError("VerifyDB() : *** found bad block at %d, hash=%s\n", pindex->nHeight,
                            pindex->GetBlockHash().ToHex().c_str());
        if (nCheckLevel >= 2) {
            const CDiskBlockPos pos = pindex->GetUndoPos();
            // A block without a recorded undo position passes level 2 unread.
            if (!pos.IsNull()) {
                CBlockUndo undo;
                if (!ReadBlockUndoFromDisk(undo, pos, pindex->pprev->GetBlockHash()))
                    return LogError("VerifyDB() : *** found bad undo data at %d, hash=%s\n", pindex->nHeight,
                                    pindex->GetBlockHash().ToHex().c_str());
            }
        }
        // Blocks can be disconnected only in unbroken order from the tip. Once the cache limit
        // makes one block skip this step, pindexState stays above all later ones and the
        // comparison fails for them too, so level 3 ends there while the lower levels go on.
        if (nCheckLevel >= 3 && pindex == pindexState &&
            coins.GetCacheSize() + pcoinsChainTip->GetCacheSize() <= nCacheLimit) {
            bool fClean = true;
            // Two kinds of failure are kept apart: a false result ends the check at once, while an
            // unclean disconnect is noted and the walk continues, to find how deep the damage
            // goes.
            if (!DisconnectBlock(block, state, pindex, coins, &fClean))
                return LogError("VerifyDB() : *** irrecoverable inconsistency in block data at %d, hash=%s",
                                pindex->nHeight, pindex->GetBlockHash().ToHex().c_str());
            pindexState = pindex->pprev;
            if (!fClean) {
                // The count restarts at each unclean block, so in the end it covers just the
                // transactions below the deepest one. With the tip at 500 and the deepest failure
                // at 497 the message speaks of the last 4 blocks.
                nGoodTransactions = 0;
                pindexFailure = pindex;
            } else {
                nGoodTransactions += static_cast<int>(block.vtx.size());
            }
        }
    }
    if (pindexFailure)
        return LogError(
            "VerifyDB() : *** coin database inconsistencies found (last %i blocks, %i good transactions "
            "before that)\n",
            pindexChainTip->nHeight - pindexFailure->nHeight + 1, nGoodTransactions);

    if (nCheckLevel >= 4) {
        CBlockIndexNode* pindex = pindexState;
        // Reconnects upwards from the lowest disconnected block to the tip. An unclean disconnect
        // has returned before this point, and if no block was disconnected the loop does not run.
        while (pindex != pindexChainTip) {
            boost::this_thread::interruption_point();
            pindex = pindex->pnext;
            CBlock block;
            if (!ReadBlockFromDisk(block, pindex))
                return LogError("VerifyDB() : *** block.ReadFromDisk failed at %d, hash=%s", pindex->nHeight,
                                pindex->GetBlockHash().ToHex().c_str());
            // Only checked: the blocks are connected already, and a check
            // must neither rewrite their records nor announce their
            // transactions to the wallets again. A check leaves the view's
            // best block alone, so it is moved on here.
            if (!ConnectBlock(block, state, pindex, coins, true))
                return LogError("VerifyDB() : *** found unconnectable block at %d, hash=%s", pindex->nHeight,
                                pindex->GetBlockHash().ToHex().c_str());
            coins.SetBestBlock(pindex);
        }
    }

    // Both figures describe the blocks that were disconnected, so below level 3 they are 0.
    DebugLogPrintf("No coin database inconsistencies in last %i blocks (%i transactions)\n",
                   pindexChainTip->nHeight - pindexState->nHeight, nGoodTransactions);
    return true;
}

void PrintBlockIndexTree() {
    LOCK(cs_main);
    if (!pindexGenesis) return;
    // Index entries know their predecessor but not all their successors, so the children are
    // collected here first, keyed by parent.
    std::map<const CBlockIndexNode*, std::vector<CBlockIndexNode*>> mapNext;
    for (const auto& item : mapBlockIndex)
        mapNext[item.second->pprev].push_back(item.second);

    // An explicit stack of column and entry replaces recursion, whose depth would grow with the
    // length of the chain.
    std::vector<std::pair<int, CBlockIndexNode*>> vStack;
    vStack.emplace_back(0, pindexGenesis);
    int nPrevCol = 0;
    while (!vStack.empty()) {
        const int nCol = vStack.back().first;
        CBlockIndexNode* const pindex = vStack.back().second;
        vStack.pop_back();

        // Moving to another column draws a connecting line first: from column 0 to 1 it is "|\",
        // and from 2 back to 1 it is "| |".
        if (nCol > nPrevCol) {
            for (int i = 0; i < nCol - 1; i++)
                DebugLogPrintf("| ");
            DebugLogPrintf("|\\\n");
        } else if (nCol < nPrevCol) {
            for (int i = 0; i < nCol; i++)
                DebugLogPrintf("| ");
            DebugLogPrintf("|\n");
        }
        nPrevCol = nCol;
        for (int i = 0; i < nCol; i++)
            DebugLogPrintf("| ");

        const CDiskBlockPos pos = pindex->GetBlockPos();
        CBlock block;
        // If the block cannot be read, the line still appears, with the time from the index entry
        // and a transaction count of 0 from the empty block.
        const bool fRead = !pos.IsNull() && ReadBlockFromDisk(block, pindex);
        DebugLogPrintf(
            "%d (blk%05u.dat:0x%x)  %s  tx %zu", pindex->nHeight, static_cast<unsigned int>(pos.nFile),
            pos.nPos,
            FormatDateTime("%Y-%m-%d %H:%M:%S", fRead ? block.GetBlockTime() : pindex->GetBlockTime())
                .c_str(),
            block.vtx.size());
        // Each wallet ends the line; without one (or without the block) it
        // is ended here, so lines never run together.
        if (fRead && !setRegisteredWallets.empty()) {
            for (CWalletInterface* pwallet : setRegisteredWallets)
                pwallet->LogBlockRewards(block);
        } else {
            DebugLogPrintf("\n");
        }

        // The main chain continues in this column; side branches open to the
        // right.
        std::vector<CBlockIndexNode*>& vNext = mapNext[pindex];
        // The child with a pnext link is swapped to the front, which gives it offset 0 and so its
        // parent's column.
        for (size_t i = 0; i < vNext.size(); i++) {
            if (vNext[i]->pnext) {
                std::swap(vNext[0], vNext[i]);
                break;
            }
        }
        // The last entry pushed is printed first. Three children of a block in column 0 get
        // columns 0, 1 and 2 and come out as 2, 1, 0, so side branches are finished before the
        // main chain continues.
        for (size_t i = 0; i < vNext.size(); i++)
            vStack.emplace_back(nCol + static_cast<int>(i), vNext[i]);
    }
}
