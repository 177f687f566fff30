// The ordered history the display-time rule walks: kept up to date as
// transactions come and go, so that adding one costs a lookup at the top of
// the history rather than a rebuild of all of it (and a scan of the file's
// accounting entries) each time.
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/wallettx.h"

#include <memory>

// At equal positions transactions (kind 0, in hash order) come before
// accounting entries (kind 1, in listing order).
CWallet::HistoryKey CWallet::HistoryKeyOf(const CWalletTx& wtx) {
    return HistoryKey(wtx.nOrderPos, 0, wtx.GetHash(), 0);
}

bool CWallet::IsHistoryCurrent() const {
    return fHistoryBuilt && nHistoryTx == mapWallet.size() && nHistoryOrderPosNext == nOrderPosNext;
}

const std::map<CWallet::HistoryKey, TxPair>& CWallet::OrderedHistory() {
    if (IsHistoryCurrent()) return mapHistory;
    mapHistory.clear();
    listHistoryEntries.clear();
    fHistoryBuilt = false;
    for (auto& item : mapWallet)
        mapHistory.emplace(HistoryKeyOf(item.second), TxPair(&item.second, nullptr));
    if (fFileBacked) {
        // A running scan's handle, else one of our own for the listing.
        std::unique_ptr<CWalletDB> pwalletdbOwn;
        CWalletDB* pwalletdb = pwalletdbScan;
        if (!pwalletdb) {
            pwalletdbOwn = std::make_unique<CWalletDB>(strWalletFile);
            pwalletdb = pwalletdbOwn.get();
        }
        pwalletdb->ListAccountCreditDebit("", listHistoryEntries);
    }
    uint64_t nSequence = 0;
    for (CAccountEntry& entry : listHistoryEntries)
        mapHistory.emplace(HistoryKey(entry.nOrderPos, 1, uint256(), nSequence++), TxPair(nullptr, &entry));
    nHistoryTx = mapWallet.size();
    nHistoryOrderPosNext = nOrderPosNext;
    fHistoryBuilt = true;
    return mapHistory;
}

void CWallet::AddToHistory(CWalletTx& wtx, bool fWasCurrent) {
    // Anything that happened behind the index's back (a position handed out
    // elsewhere) leaves it to be rebuilt when next needed.
    if (!fWasCurrent) {
        fHistoryBuilt = false;
        return;
    }
    mapHistory.emplace(HistoryKeyOf(wtx), TxPair(&wtx, nullptr));
    nHistoryTx++;
    nHistoryOrderPosNext = nOrderPosNext;
}

void CWallet::EraseFromHistory(const CWalletTx& wtx) {
    if (!IsHistoryCurrent()) {
        fHistoryBuilt = false;
        return;
    }
    mapHistory.erase(HistoryKeyOf(wtx));
    nHistoryTx--;
}
