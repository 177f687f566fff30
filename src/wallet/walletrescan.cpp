// Bringing the wallet back in step with the chain: the rescan of main-chain
// blocks and the re-accept pass over the wallet's own transactions.
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/wallettx.h"

#include "chain/pool/merkletx_pool.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coins.h"
#include "chain/storage/coinsview.h"
#include "core/primitives/block.h"
#include "core/util/logging.h"
#include "core/util/money.h"

#include <exception>
#include <memory>

namespace {

// Lends the wallet one handle for the scan's writes and takes it back (the
// handle of an enclosing scan, if any, is restored).
class CScanHandle {
public:
    explicit CScanHandle(CWallet& walletIn) : wallet(walletIn), pwalletdbBefore(walletIn.pwalletdbScan) {
        if (!wallet.fFileBacked || pwalletdbBefore) return;
        try {
            pwalletdb = std::make_unique<CWalletDB>(wallet.strWalletFile);
            wallet.pwalletdbScan = pwalletdb.get();
        } catch (const std::exception& e) {
            // Each write then tries a handle of its own and reports there.
            LogError("CWallet::ScanForWalletTransactions() : %s", e.what());
        }
    }
    ~CScanHandle() { wallet.pwalletdbScan = pwalletdbBefore; }
    CScanHandle(const CScanHandle&) = delete;
    CScanHandle& operator=(const CScanHandle&) = delete;

private:
    CWallet& wallet;
    CWalletDB* const pwalletdbBefore;
    std::unique_ptr<CWalletDB> pwalletdb;
};

} // namespace

int CWallet::ScanForWalletTransactions(CBlockIndexNode* pindexStart, bool fUpdate) {
    LOCK(cs_wallet);
    if (!pindexStart) return 0;
    const CScanHandle handle(*this);
    int nFound = 0;
    for (CBlockIndexNode* pindex = pindexStart; pindex; pindex = pindex->pnext) {
        // An unreadable block is scanned as far as it was read.
        CBlock block;
        ReadBlockFromDisk(block, pindex);
        for (const CTransaction& tx : block.vtx)
            if (AddToWalletIfInvolvingMe(tx.GetHash(), tx, &block, fUpdate, false)) nFound++;
    }
    return nFound;
}

void CWallet::ReacceptWalletTransactions() {
    bool fRepeat = true;
    while (fRepeat) {
        LOCK(cs_wallet);
        fRepeat = false;
        bool fMissing = false;
        for (auto& item : mapWallet) {
            CWalletTx& wtx = item.second;
            if ((wtx.IsCoinBaseTx() && wtx.IsSpent(0)) || (wtx.IsCoinStakeTx() && wtx.IsSpent(1))) continue;

            CCoins coins;
            const bool fHaveCoins = pcoinsChainTip && pcoinsChainTip->LookupCoins(wtx.GetHash(), coins);
            if (!fHaveCoins) coins.Clear();
            if (fHaveCoins || wtx.GetChainDepth() > 0) {
                // Outputs of ours the chain no longer holds were spent by a
                // copy of this wallet elsewhere.
                bool fUpdated = false;
                for (unsigned int i = 0; i < wtx.vout.size(); i++) {
                    if (wtx.IsSpent(i) || !IsMine(wtx.vout[i]) || coins.IsAvailable(i)) continue;
                    wtx.MarkSpent(i);
                    fUpdated = true;
                    fMissing = true;
                }
                if (fUpdated) {
                    DebugLogPrintf("ReacceptWalletTransactions found spent coin %s QVL %s\n",
                                   FormatCoinAmount(wtx.GetCredit()).c_str(), wtx.GetHash().ToHex().c_str());
                    wtx.MarkDirty();
                    wtx.WriteToDisk();
                }
            } else if (!wtx.IsCoinBaseTx() && !wtx.IsCoinStakeTx()) {
                // Back into the memory pool; a refusal leaves it for the next
                // start.
                AcceptWithSupportingTxs(wtx, wtx.vtxPrev, false);
            }
        }
        // The spenders pay or spend us too, most likely: find them.
        if (fMissing && ScanForWalletTransactions(pindexGenesis, false) > 0) fRepeat = true;
    }
}
