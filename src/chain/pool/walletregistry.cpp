/*
 * Keeps the set of registered wallets and passes chain and network events to them, one wallet
 * after another on the calling thread, so a slow wallet delays those behind it.
 */
#include "chain/pool/walletregistry.h"

std::set<CWalletInterface*> setRegisteredWallets;
CRecursiveMutex cs_setRegisteredWallets;

void AddRegisteredWallet(CWalletInterface* pwallet) {
    LOCK(cs_setRegisteredWallets);
    setRegisteredWallets.insert(pwallet);
}

void RemoveRegisteredWallet(CWalletInterface* pwallet) {
    LOCK(cs_setRegisteredWallets);
    setRegisteredWallets.erase(pwallet);
}

void SyncTransactionToWallets(const uint256& hashTx, const CTransaction& tx, const CBlock* pblock,
                              bool fUpdate) {
    for (CWalletInterface* pwallet : setRegisteredWallets)
        pwallet->AddToWalletIfInvolvingMe(hashTx, tx, pblock, fUpdate, false);
}

void NotifyWalletsTxUpdated(const uint256& hashTx, bool fDeleted) {
    for (CWalletInterface* pwallet : setRegisteredWallets)
        pwallet->UpdatedTransaction(hashTx, fDeleted);
}

void CountInventoryRequestInWallets(const uint256& hash) {
    for (CWalletInterface* pwallet : setRegisteredWallets) {
        LOCK(pwallet->cs_wallet);
        auto mi = pwallet->mapRequestCount.find(hash);
        // Uses find because operator[] would create an entry for a hash the wallet does not track;
        // a tracked count of 0 becomes 1.
        if (mi != pwallet->mapRequestCount.end()) mi->second++;
    }
}
