// The wallet following the chain: transactions from the memory pool and from
// connected blocks are added or merged, the outputs they spend flagged, the
// GUI told and the user's notify commands run; a disconnected coinstake of
// ours is undone.
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/wallettx.h"

#include "chain/storage/blockindex.h"
#include "core/primitives/block.h"
#include "core/util/logging.h"
#include "core/util/money.h"
#include "core/util/options.h"
#include "core/util/thread.h"
#include "core/util/time.h"

#include <boost/algorithm/string/replace.hpp>

#include <algorithm>
#include <exception>
#include <map>
#include <string>

namespace {

// The option's command with every "%s" replaced by the hash, on a thread of
// its own; nothing when the option is empty.
void RunNotifyCommand(const char* pszOption, const uint256& hash) {
    std::string strCommand = GetOptionString(pszOption, "");
    if (strCommand.empty()) return;
    boost::replace_all(strCommand, "%s", hash.ToHex());
    StartDetachedCommand(strCommand);
}

// Takes what in knows and wtx lacks; never clears a spent flag, a block
// position or fFromMe. True when something was taken.
bool MergeWalletTx(CWalletTx& wtx, const CWalletTx& in) {
    bool fUpdated = false;
    if (!in.hashBlock.IsNull() && in.hashBlock != wtx.hashBlock) {
        wtx.hashBlock = in.hashBlock;
        fUpdated = true;
    }
    if (in.nIndex != -1 && (in.vMerkleBranch != wtx.vMerkleBranch || in.nIndex != wtx.nIndex)) {
        wtx.vMerkleBranch = in.vMerkleBranch;
        wtx.nIndex = in.nIndex;
        fUpdated = true;
    }
    // A checked branch speaks for the block it was checked against only.
    if (fUpdated) wtx.fMerkleVerified = false;
    if (in.fFromMe && !wtx.fFromMe) {
        wtx.fFromMe = true;
        fUpdated = true;
    }
    if (wtx.UpdateSpent(in.vfSpent)) fUpdated = true;
    return fUpdated;
}

} // namespace

bool CWallet::AddToWalletIfInvolvingMe(const uint256& hashTx, const CTransaction& tx, const CBlock* pblock,
                                       bool fUpdate, bool) {
    LOCK(cs_wallet);
    const bool fExisted = mapWallet.count(hashTx) != 0;
    if (fExisted && !fUpdate) return false;
    if (!fExisted && !IsMine(tx) && !IsFromMe(tx)) {
        WalletUpdateSpent(tx);
        return false;
    }
    CWalletTx wtx(this, tx);
    if (pblock) wtx.SetMerkleBranch(pblock);
    return AddToWallet(wtx);
}

bool CWallet::AddToWallet(const CWalletTx& wtxIn) {
    const uint256 hash = wtxIn.GetHash();
    LOCK(cs_wallet);
    const bool fHistoryWasCurrent = IsHistoryCurrent();
    const auto ret = mapWallet.insert(std::make_pair(hash, wtxIn));
    CWalletTx& wtx = ret.first->second;
    wtx.BindWallet(this);
    const bool fInsertedNew = ret.second;
    bool fUpdated = false;
    if (fInsertedNew) {
        wtx.nTimeReceived = static_cast<unsigned int>(GetNetworkAdjustedTime());
        wtx.nOrderPos = IncOrderPosNext(pwalletdbScan);
        AddToHistory(wtx, fHistoryWasCurrent);
        wtx.nTimeSmart = wtx.nTimeReceived;
        if (!wtxIn.hashBlock.IsNull()) {
            const auto mi = mapBlockIndex.find(wtxIn.hashBlock);
            if (mi == mapBlockIndex.end())
                DebugLogPrintf("AddToWallet() : found %s in block %s not in index\n", hash.ToHex().c_str(),
                               wtxIn.hashBlock.ToHex().c_str());
            else
                SetSmartTime(wtx, mi->second->GetBlockTime());
        }
    } else {
        fUpdated = MergeWalletTx(wtx, wtxIn);
    }

    DebugLogPrintf("AddToWallet %s  %s%s\n", hash.ToHex().c_str(), fInsertedNew ? "new" : "",
                   fUpdated ? "update" : "");
    if ((fInsertedNew || fUpdated) && !wtx.WriteToDisk()) return false;

    WalletUpdateSpent(wtx);
    NotifyTransactionChanged(this, hash, fInsertedNew ? CT_NEW : CT_UPDATED);
    RunNotifyCommand("-walletnotify", hash);
    if (wtxIn.IsCoinStakeTx()) RunNotifyCommand("-stakenotify", hash);
    return true;
}

void CWallet::SetSmartTime(CWalletTx& wtx, int64_t nBlockTime) {
    // A transaction without a timestamp of its own (version 1) shows its
    // block's through nTimeSmart and keeps nTime 0: the copy in memory is
    // what the file, the memory pool and peers hold, and is relayed again
    // after a reorganisation.
    //
    // The latest earlier item not too far in the future bounds the display
    // time from below, so that the history reads in order.
    int64_t nLatestNow = wtx.nTimeReceived;
    int64_t nLatestEntry = 0;
    const int64_t nLatestTolerated = nLatestNow + 300;
    const std::map<HistoryKey, TxPair>* phistory = nullptr;
    try {
        phistory = &OrderedHistory();
    } catch (const std::exception& e) {
        // An unreadable file only costs the display time.
        LogError("AddToWallet() : %s", e.what());
        return;
    }
    const auto& history = *phistory;
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        const CWalletTx* const pwtx = it->second.first;
        if (pwtx == &wtx) continue;
        const int64_t nSmartTime = pwtx ? pwtx->GetTxTime() : it->second.second->nTime;
        if (nSmartTime > nLatestTolerated) continue;
        nLatestEntry = nSmartTime;
        if (nSmartTime > nLatestNow) nLatestNow = nSmartTime;
        break;
    }
    wtx.nTimeSmart = static_cast<unsigned int>(std::max(nLatestEntry, std::min(nBlockTime, nLatestNow)));
}

void CWallet::WalletUpdateSpent(const CTransaction& tx) {
    LOCK(cs_wallet);
    for (const CTxIn& txin : tx.vin) {
        const auto mi = mapWallet.find(txin.prevout.hash);
        if (mi == mapWallet.end()) continue;
        CWalletTx& wtx = mi->second;
        if (txin.prevout.n >= wtx.vout.size()) {
            DebugLogPrintf("WalletUpdateSpent: bad wtx %s\n", wtx.GetHash().ToHex().c_str());
            continue;
        }
        if (wtx.IsSpent(txin.prevout.n) || !IsMine(wtx.vout[txin.prevout.n])) continue;
        DebugLogPrintf("WalletUpdateSpent found spent coin %s QVL %s\n",
                       FormatCoinAmount(wtx.GetCredit()).c_str(), wtx.GetHash().ToHex().c_str());
        wtx.MarkSpent(txin.prevout.n);
        wtx.WriteToDisk();
        NotifyTransactionChanged(this, txin.prevout.hash, CT_UPDATED);
    }
}

void CWallet::MarkCoinStakeInputsUnspent(const CTransaction& tx) {
    LOCK(cs_wallet);
    if (!tx.IsCoinStakeTx() || !IsFromMe(tx)) return;
    for (const CTxIn& txin : tx.vin) {
        const auto mi = mapWallet.find(txin.prevout.hash);
        if (mi == mapWallet.end()) continue;
        CWalletTx& prev = mi->second;
        if (txin.prevout.n >= prev.vout.size() || !IsMine(prev.vout[txin.prevout.n])) continue;
        prev.MarkUnspent(txin.prevout.n);
        prev.WriteToDisk();
    }
}

bool CWallet::EraseFromWallet(const uint256& hashTx) {
    if (!fFileBacked) return false;
    LOCK(cs_wallet);
    const auto mi = mapWallet.find(hashTx);
    if (mi == mapWallet.end()) return true;
    EraseFromHistory(mi->second);
    mapWallet.erase(mi);
    ++nWalletDBUpdateCount;
    try {
        CWalletDB walletdb(strWalletFile);
        walletdb.EraseTx(hashTx);
    } catch (const std::exception& e) {
        LogError("CWallet::EraseFromWallet() : %s", e.what());
    }
    return true;
}

void CWallet::UpdatedTransaction(const uint256& hashTx, bool fDeleted) {
    LOCK(cs_wallet);
    if (mapWallet.count(hashTx))
        NotifyTransactionChanged(this, hashTx, CT_UPDATED);
    else if (fDeleted)
        NotifyTransactionChanged(this, hashTx, CT_DELETED);
}

void CWallet::LogBlockRewards(const CBlock& block) {
    LOCK(cs_wallet);
    if (!block.vtx.empty()) {
        const bool fProofOfStake = block.vtx.size() >= 2 && block.vtx[1].IsCoinStakeTx();
        const auto mi = mapWallet.find(block.vtx[fProofOfStake ? 1 : 0].GetHash());
        if (mi != mapWallet.end()) {
            const CWalletTx& wtx = mi->second;
            DebugLogPrintf(fProofOfStake ? "    stake: %d  %d  %lld" : "    mine:  %d  %d  %lld",
                           wtx.GetChainDepth(), wtx.GetBlocksUntilMature(),
                           static_cast<long long>(wtx.GetCredit()));
        }
    }
    DebugLogPrintf("\n");
}
