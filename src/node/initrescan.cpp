// Bringing the loaded wallet up to the chain at start-up: the rescan from
// the last block it saw (or from the genesis block), and near the end of
// start-up the re-accept pass.
#include "chain/base/chainlock.h"
#include "chain/storage/blockindex.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/time.h"
#include "node/initsteps.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <cinttypes>
#include <exception>

namespace {

// The first main-chain block of the wallet's "bestblock" locator; the
// genesis block when the record cannot be read.
CBlockIndexNode* RescanStart(const CWallet& wallet) {
    if (GetBoolOption("-rescan", false)) return pindexGenesis;
    CChainLocator locator;
    try {
        CWalletDB walletdb(wallet.strWalletFile);
        if (!walletdb.ReadBestBlockLocator(locator)) return pindexGenesis;
    } catch (const std::exception& e) {
        LogError("%s", e.what());
        return pindexGenesis;
    }
    return locator.FindForkIndex();
}

} // namespace

void RescanMainWallet() {
    if (!pwalletMain) return;
    LOCK(cs_main);
    CBlockIndexNode* pindexRescan = RescanStart(*pwalletMain);
    if (!pindexChainTip || !pindexRescan || pindexRescan == pindexChainTip) return;
    InitMessage(Translatable("Rescanning..."));
    DebugLogPrintf("Rescanning last %i blocks (from block %i)...\n",
                   pindexChainTip->nHeight - pindexRescan->nHeight, pindexRescan->nHeight);
    const int64_t nStart = GetWallClockMillis();
    pwalletMain->ScanForWalletTransactions(pindexRescan, true);
    DebugLogPrintf(" rescan      %15" PRId64 "ms\n", GetWallClockMillis() - nStart);
    pwalletMain->WriteBestBlockLocator(CChainLocator(pindexChainTip));
    ++nWalletDBUpdateCount;
}

void ReacceptMainWallet() {
    if (!pwalletMain) return;
    LOCK(cs_main);
    pwalletMain->ReacceptWalletTransactions();
}
