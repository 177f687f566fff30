/*
 * Looks up wallet transactions, merges them with accounting entries into one ordered history, and
 * stores the order counter and the best block. Lookups copy out under cs_wallet, so their results
 * outlive the lock, whereas the history hands out pointers and relies on the caller's lock. Writes
 * use a short-lived CWalletDB on strWalletFile unless the caller passes a handle.
 */
#include "wallet/wallet.h"

#include "wallet/walletdb.h"

#include "chain/storage/blockindex.h"
#include "core/util/logging.h"

#include <exception>

CWallet* pwalletMain = nullptr;

CWallet::CWallet(const std::string& strWalletFileIn) : fFileBacked(true), strWalletFile(strWalletFileIn) {}

bool CWallet::GetWalletFile(std::string& strWalletFileOut) const {
    if (!fFileBacked) return false;
    strWalletFileOut = strWalletFile;
    return true;
}

bool CWallet::FindWalletTx(const uint256& hashTx, CWalletTx& wtxOut) const {
    LOCK(cs_wallet);
    const auto mi = mapWallet.find(hashTx);
    if (mi == mapWallet.end()) return false;
    wtxOut = mi->second;
    return true;
}

bool CWallet::FindWalletTx(const uint256& hashTx, bool& fFromMe) const {
    LOCK(cs_wallet);
    const auto mi = mapWallet.find(hashTx);
    if (mi == mapWallet.end()) return false;
    fFromMe = mi->second.fFromMe;
    return true;
}

TxItems CWallet::GetOrderedTxItems(std::list<CAccountEntry>& acentries, const std::string& strAccount) {
    TxItems txOrdered;
    // multimap keeps equal keys in insertion order.
    for (auto& entry : mapWallet)
        txOrdered.insert(std::make_pair(entry.second.nOrderPos, TxPair(&entry.second, nullptr)));

    // The list is filled completely before pointers to its elements are taken. Transactions went
    // in first, so at an equal position they precede the entries.
    acentries.clear();
    if (fFileBacked) {
        CWalletDB walletdb(strWalletFile);
        walletdb.ListAccountCreditDebit(strAccount, acentries);
    }
    for (CAccountEntry& entry : acentries)
        txOrdered.insert(std::make_pair(entry.nOrderPos, TxPair(nullptr, &entry)));
    return txOrdered;
}

int64_t CWallet::IncOrderPosNext(CWalletDB* pwalletdb) {
    // The counter advances before the write: from 7, the caller gets 7 and 8 is stored. A failed
    // write does not take the position back.
    const int64_t nRet = nOrderPosNext++;
    if (pwalletdb) {
        pwalletdb->WriteOrderPosNext(nOrderPosNext);
        return nRet;
    }
    // Opening the file can throw; catching it here lets the caller keep the position it was given.
    try {
        CWalletDB walletdb(strWalletFile);
        walletdb.WriteOrderPosNext(nOrderPosNext);
    } catch (const std::exception& e) {
        LogError("CWallet::IncOrderPosNext() : %s", e.what());
    }
    return nRet;
}

void CWallet::WriteBestBlockLocator(const CChainLocator& locator) {
    LOCK(cs_wallet);
    ++nWalletDBUpdateCount;
    try {
        CWalletDB walletdb(strWalletFile);
        walletdb.WriteBestBlock(locator);
    } catch (const std::exception& e) {
        LogError("CWallet::WriteBestBlockLocator() : %s", e.what());
    }
}
