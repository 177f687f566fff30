#include "chain/connect.h"

#include "chain/base/checkqueue.h"
#include "chain/params/blockkind.h"
#include "chain/params/genesis.h"
#include "chain/pool/walletregistry.h"
#include "chain/rules/blockcheck.h"
#include "chain/rules/checkpoints.h"
#include "chain/rules/inputcheck.h"
#include "chain/rules/pow.h"
#include "chain/rules/txcheck.h"
#include "chain/stake/coinage.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/leveldb.h"
#include "chain/storage/txdb.h"
#include "chain/storage/undo.h"
#include "core/script/interpreter.h"
#include "core/serialize.h"
#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/time.h"

#include <cassert>
#include <cinttypes>
#include <optional>
#include <utility>
#include <vector>

namespace {

// What a rebuilt coin record and the view's record disagree on, logged with
// "-debug".
void LogCoinsMismatch(const CCoins& a, const CCoins& b) {
    if (!logDebug) return;
    if (a.fCoinBase != b.fCoinBase) DebugLogPrintf("CCoins: fCoinBase mismatch\n");
    if (a.fCoinStake != b.fCoinStake) DebugLogPrintf("CCoins: fCoinStake mismatch\n");
    if (a.nTime != b.nTime) DebugLogPrintf("CCoins: nTime mismatch\n");
    if (a.nHeight != b.nHeight) DebugLogPrintf("CCoins: nHeight mismatch\n");
    if (a.nVersion != b.nVersion) DebugLogPrintf("CCoins: nVersion mismatch\n");
    if (a.vout != b.vout) DebugLogPrintf("CCoins: vout mismatch\n");
}

// Clears fClean; the text is logged only for the first inconsistency.
void MarkUnclean(bool& fClean, const char* pszMessage) {
    if (fClean) LogError("%s", pszMessage);
    fClean = false;
}

// Script checks collected before they go to the queue.
constexpr size_t SCRIPT_CHECK_GROUP = 32;

} // namespace

bool ConnectBlock(const CBlock& block, CValidationResult& state, CBlockIndexNode* pindex,
                  CCoinsViewCache& view, bool fJustCheck, bool fTellWallets, bool fChecked) {
    if (!fChecked && !CheckBlock(block, state, !fJustCheck, !fJustCheck, true)) return false;

    assert(pindex->pprev == view.GetBestBlock() && "pindex->pprev == view.GetBestBlock()");

    if (block.GetHash() == hashGenesisBlock) {
        const bool fSet = view.SetBestBlock(pindex);
        assert(fSet && "view.SetBestBlock(pindex)");
        pindexGenesis = pindex;
        pindex->nMoneySupply = GENESIS_COINBASE_VALUE;
        return true;
    }

    const int32_t nHeight = pindex->nHeight;
    const bool fPoSEra = nHeight > LastProofOfWorkHeight();
    const size_t nTxCount = block.vtx.size();
    // CheckBlock built the merkle tree, whose leaves are the transaction
    // identifiers; a checked block that has been stored since (an orphan
    // kept in its serialized form) brings none.
    if (fChecked && !block.HasMerkleTree()) block.ComputeMerkleTree();
    std::vector<uint256> vTxid;
    vTxid.reserve(nTxCount);
    for (size_t i = 0; i < nTxCount; i++)
        vTxid.push_back(block.MerkleLeafAt(i));

    // A transaction's own record must not hold unspent outputs. Those this
    // view holds (earlier blocks of the same switch) are looked at now; the
    // rest below it are read once the scripts are with the workers, while
    // they run: those reads mostly find nothing, and the workers would only
    // wait for them here.
    std::vector<size_t> vOwnBelow;
    // Coinbases of the proof-of-stake era are blank and may repeat; their
    // records are never spent, so they are not protected.
    for (size_t i = fPoSEra ? 1 : 0; i < nTxCount; i++) {
        if (logDebug)
            DebugLogPrintf("CBlock::ConnectBlock : nHeight=%u, PoSV=%d, vts=%u\n",
                           static_cast<unsigned>(nHeight), fPoSEra ? 1 : 0, static_cast<unsigned>(i));
        const std::optional<bool> fCachedUnspent = view.CachedUnspent(vTxid[i]);
        if (!fCachedUnspent)
            vOwnBelow.push_back(i);
        else if (*fCachedUnspent)
            return state.Reject(100, "ConnectBlock() : tried to overwrite transaction");
    }

    // The records the block spends that the caches lack are read in one
    // pass, on the script-check workers.
    std::vector<uint256> vFetch;
    size_t nFetch = 0;
    for (const CTransaction& tx : block.vtx)
        if (!tx.IsCoinBaseTx()) nFetch += tx.vin.size();
    vFetch.reserve(nFetch);
    for (const CTransaction& tx : block.vtx)
        if (!tx.IsCoinBaseTx())
            for (const CTxIn& txin : tx.vin)
                vFetch.push_back(txin.prevout.hash);
    view.FetchCoins(vFetch);

    const bool fScriptChecks = nHeight >= Checkpoints::GetCheckpointHeightEstimate();
    // A block with fewer checks than one group has them run right here:
    // waking the workers and waiting for them would take longer.
    const size_t nCheckCount = nFetch;
    const bool fParallel = fScriptChecks && nScriptCheckWorkers > 0 && nCheckCount >= SCRIPT_CHECK_GROUP;
    const int64_t nTimeStart = GetWallClockMicros();
    CScriptCheckQueueControl control(fParallel ? &scriptCheckQueue : nullptr);

    const bool fP2SH = block.GetBlockTime() > P2SH_SWITCH_TIME;
    const unsigned int nFlags = static_cast<unsigned int>(SCRIPT_FLAG_NO_CACHE_STORE) |
                                (fP2SH ? static_cast<unsigned int>(SCRIPT_FLAG_P2SH) : 0u);

    int64_t nValueOut = 0, nValueIn = 0, nFees = 0, nStakeReward = 0;
    unsigned int nSigOps = 0, nInputs = 0;
    CBlockUndo blockundo;
    blockundo.vtxundo.reserve(nTxCount - 1);
    const CDiskBlockPos posBlock = pindex->GetBlockPos();
    uint32_t nTxOffset = CompactSizeLength(nTxCount);
    TxPositionList vPos;
    vPos.reserve(nTxCount);
    std::vector<CScriptCheck> vChecks;

    for (size_t i = 0; i < nTxCount; i++) {
        const CTransaction& tx = block.vtx[i];
        nInputs += static_cast<unsigned int>(tx.vin.size());
        nSigOps += CountLegacySigOps(tx);
        if (nSigOps > MAX_BLOCK_SIGOPS) return state.Reject(100, "ConnectBlock() : too many sigops");

        if (tx.IsCoinBaseTx()) {
            nValueOut += tx.GetValueOut();
        } else {
            if (!HasAllInputs(tx, view)) return state.Reject(100, "ConnectBlock() : inputs missing/spent");
            if (fP2SH) {
                nSigOps += CountRedeemScriptSigOps(tx, view);
                if (nSigOps > MAX_BLOCK_SIGOPS) return state.Reject(100, "ConnectBlock() : too many sigops");
            }
            const int64_t nTxValueIn = SumInputValues(tx, view);
            const int64_t nTxValueOut = tx.GetValueOut();
            nValueIn += nTxValueIn;
            nValueOut += nTxValueOut;
            if (tx.IsCoinStakeTx())
                nStakeReward = nTxValueOut - nTxValueIn;
            else
                nFees += nTxValueIn - nTxValueOut;
            if (!CheckInputs(tx, state, view, fScriptChecks, nFlags, fParallel ? &vChecks : nullptr))
                return false;
            // Handed over in groups: every hand-over wakes the workers.
            if (vChecks.size() >= SCRIPT_CHECK_GROUP) control.Add(vChecks);
        }

        CTxUndoRecord txundo;
        if (!ApplyToCoins(tx, state, view, txundo, nHeight, vTxid[i])) return false;
        if (!tx.IsCoinBaseTx()) blockundo.vtxundo.push_back(std::move(txundo));

        vPos.emplace_back(vTxid[i], CTxDiskPos(posBlock, nTxOffset));
        nTxOffset += static_cast<uint32_t>(tx.SerializedSize(SERIALIZE_DISK, STREAM_VERSION));
    }
    control.Add(vChecks);
    // Below this view nothing has changed since the block began.
    for (const size_t i : vOwnBelow)
        if (view.BaseHasUnspent(vTxid[i]))
            return state.Reject(100, "ConnectBlock() : tried to overwrite transaction");
    const int64_t nTimeConnect = GetWallClockMicros();
    if (fBenchmarkLog) {
        const double dMillis = 0.001 * static_cast<double>(nTimeConnect - nTimeStart);
        DebugLogPrintf("- Connect %u transactions: %.2fms (%.3fms/tx, %.3fms/txin)\n",
                       static_cast<unsigned>(nTxCount), dMillis, dMillis / static_cast<double>(nTxCount),
                       nInputs <= 1 ? 0 : dMillis / static_cast<double>(nInputs - 1));
    }

    if (block.IsProofOfStakeBlock()) {
        uint64_t nCoinAge = 0;
        if (!ComputeCoinAge(block.vtx[1], nCoinAge))
            return state.Reject(100, FormatString("ConnectBlock() : %s unable to get coin age for coinstake",
                                                  vTxid[1].ToHex().substr(0, 10).c_str()));
        const int64_t nCalculated = GetProofOfStakeReward(static_cast<int64_t>(nCoinAge), nFees);
        if (nStakeReward > nCalculated)
            return state.Reject(100, FormatString("ConnectBlock() : coinstake pays too much(actual=%" PRId64
                                                  " vs calculated=%" PRId64 ")",
                                                  nStakeReward, nCalculated));
    } else {
        const int64_t nLimit = GetProofOfWorkReward(nHeight, nFees);
        const int64_t nActual = block.vtx[0].GetValueOut();
        if (nActual > nLimit)
            return state.Reject(100, FormatString("ConnectBlock() : coinbase pays too much (actual=%" PRId64
                                                  " vs limit=%" PRId64 ")",
                                                  nActual, nLimit));
    }

    pindex->nMint = nValueOut - nValueIn + nFees;
    pindex->nMoneySupply = (pindex->pprev ? pindex->pprev->nMoneySupply : 0) + nValueOut - nValueIn;

    // While the workers finish the scripts, what is to be written is put
    // together in memory; nothing is stored before the verdict. The undo
    // file's statistics, the entry and the transaction positions reach the
    // block-tree database in one write.
    CLevelDBWriteBatch batch;
    CDataStream ssUndo(SERIALIZE_DISK, STREAM_VERSION);
    const bool fWriteUndo = !fJustCheck && pindex->GetUndoPos().IsNull();
    if (!fJustCheck) {
        // The positions are kept whatever "-txindex" says: the stake checks
        // find spent stake sources through them, and a block's validity must
        // not depend on a node's options.
        pblockTreeDB->AddTxPositionsToBatch(batch, vPos);
        if (fWriteUndo) ssUndo << blockundo;
    }
    // Freed while the workers still check: after the verdict everything is
    // on this thread's path.
    blockundo = CBlockUndo();
    vPos = TxPositionList();

    if (!control.Wait()) return state.Reject(100, "");
    if (fBenchmarkLog) {
        const double dMillis = 0.001 * static_cast<double>(GetWallClockMicros() - nTimeStart);
        DebugLogPrintf("- Verify %u txins: %.2fms (%.3fms/txin)\n", nInputs - 1, dMillis,
                       nInputs <= 1 ? 0 : dMillis / static_cast<double>(nInputs - 1));
    }

    if (fJustCheck) return true;

    if (fWriteUndo) {
        CDiskBlockPos posUndo;
        if (!FindUndoPos(state, pindex->nFile, posUndo,
                         static_cast<uint32_t>(ssUndo.size()) + UNDO_RECORD_OVERHEAD, &batch))
            return LogError("ConnectBlock() : FindUndoPos failed");
        if (!WriteBlockUndoToDisk(ssUndo, posUndo, pindex->pprev->GetBlockHash()))
            return state.Fatal(TranslateText("Failed to write undo data"));
        pindex->nUndoPos = posUndo.nPos;
        pindex->nStatus |= STATUS_HAVE_UNDO;
    }
    if (fWriteUndo || pindex->GetValidityLevel() < VALIDITY_SCRIPTS_CHECKED) {
        pindex->nStatus =
            (pindex->nStatus & ~static_cast<uint32_t>(VALIDITY_MASK)) | VALIDITY_SCRIPTS_CHECKED;
        pblockTreeDB->AddIndexEntryToBatch(batch, CBlockIndexRecord(*pindex));
    }
    if (!pblockTreeDB->CommitBatch(batch)) return state.Fatal(TranslateText("Failed to write block index"));

    const bool fSet = view.SetBestBlock(pindex);
    assert(fSet && "view.SetBestBlock(pindex)");

    if (!fTellWallets) return true;
    for (size_t i = 0; i < nTxCount; i++)
        SyncTransactionToWallets(vTxid[i], block.vtx[i], &block, true);
    return true;
}

TxPositionList ComputeTxPositions(const CBlock& block, const CDiskBlockPos& posBlock) {
    TxPositionList vPos;
    vPos.reserve(block.vtx.size());
    uint32_t nTxOffset = CompactSizeLength(block.vtx.size());
    for (const CTransaction& tx : block.vtx) {
        vPos.emplace_back(tx.GetHash(), CTxDiskPos(posBlock, nTxOffset));
        nTxOffset += static_cast<uint32_t>(tx.SerializedSize(SERIALIZE_DISK, STREAM_VERSION));
    }
    return vPos;
}

bool DisconnectBlock(const CBlock& block, CValidationResult& /*state*/, CBlockIndexNode* pindex,
                     CCoinsViewCache& view, bool* pfClean) {
    assert(pindex == view.GetBestBlock() && "pindex == view.GetBestBlock()");
    if (pfClean) *pfClean = false;
    bool fClean = true;

    const CDiskBlockPos posUndo = pindex->GetUndoPos();
    if (posUndo.IsNull()) return LogError("DisconnectBlock() : no undo data available");
    CBlockUndo blockundo;
    const uint256 hashPrev = pindex->pprev ? pindex->pprev->GetBlockHash() : uint256();
    if (!ReadBlockUndoFromDisk(blockundo, posUndo, hashPrev))
        return LogError("DisconnectBlock() : failure reading undo data");
    if (blockundo.vtxundo.size() + 1 != block.vtx.size())
        return LogError("DisconnectBlock() : block and undo data inconsistent");

    // The coinbase of a proof-of-stake block stays: it is blank, and an
    // earlier identical one may own the record.
    const size_t nLast = block.IsProofOfStakeBlock() ? 1 : 0;
    for (size_t i = block.vtx.size(); i-- > nLast;) {
        const CTransaction& tx = block.vtx[i];
        const uint256 txid = tx.GetHash();

        CCoins outs;
        if (!view.LookupCoins(txid, outs)) {
            MarkUnclean(fClean, "DisconnectBlock() : outputs still spent? database corrupted");
            outs.Clear();
        }
        const CCoins outsBlock(tx, pindex->nHeight);
        if (outsBlock.nVersion < 0) outs.nVersion = outsBlock.nVersion;
        if (outs.nTime == 0 && outsBlock.nTime != 0) outs.nTime = outsBlock.nTime;
        if (outs != outsBlock) {
            LogCoinsMismatch(outs, outsBlock);
            MarkUnclean(fClean, "DisconnectBlock() : added transaction mismatch? database corrupted");
            DebugLogPrintf("CBlock::DisconnectBlock : %d, %s\n", static_cast<int>(i), txid.ToHex().c_str());
        }
        view.SetCoins(txid, CCoins());

        if (i == 0) continue;
        const CTxUndoRecord& txundo = blockundo.vtxundo[i - 1];
        if (txundo.vprevout.size() != tx.vin.size())
            return LogError("DisconnectBlock() : transaction and undo data inconsistent");
        for (size_t j = tx.vin.size(); j-- > 0;) {
            const COutPoint& out = tx.vin[j].prevout;
            CCoins coins;
            if (!view.LookupCoins(out.hash, coins)) coins.Clear();
            switch (RestoreSpentOutput(coins, out.n, txundo.vprevout[j])) {
            case UndoConflict::None:
                break;
            case UndoConflict::OverwritesTransaction:
                MarkUnclean(fClean, "DisconnectBlock() : undo data overwriting existing transaction");
                break;
            case UndoConflict::AddsToMissingTransaction:
                MarkUnclean(fClean, "DisconnectBlock() : undo data adding output to missing transaction");
                break;
            case UndoConflict::OverwritesOutput:
                MarkUnclean(fClean, "DisconnectBlock() : undo data overwriting existing output");
                break;
            }
            if (!view.SetCoins(out.hash, coins))
                return LogError("DisconnectBlock() : cannot restore coin inputs");
        }
    }

    view.SetBestBlock(pindex->pprev);
    if (pfClean) {
        *pfClean = fClean;
        return true;
    }
    return fClean;
}
