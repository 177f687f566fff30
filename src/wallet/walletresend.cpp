// Relaying the wallet's unconfirmed transactions, and announcing them again
// at random intervals while they wait for a block.
#include "wallet/wallet.h"
#include "wallet/wallettx.h"

#include "chain/storage/blockindex.h"
#include "core/util/logging.h"
#include "net/relay.h"

#include <map>

std::atomic<int64_t> nNextResendTime{0};
std::atomic<int64_t> nLastResendTime{0};

namespace {

// A transaction waits this long after its receipt before a tip change lets
// the resend pass announce it again.
constexpr int64_t RESEND_MIN_AGE_SECONDS = 5 * 60;
// The next attempt comes up to this long after the last one.
constexpr uint64_t RESEND_MAX_INTERVAL_SECONDS = 30 * 60;

bool IsUnconfirmedPayment(const CMerkleBranchTx& tx) {
    return !tx.IsCoinBaseTx() && !tx.IsCoinStakeTx() && tx.GetChainDepth() == 0;
}

} // namespace

void CWalletTx::RelayWalletTransaction() const {
    for (const CMerkleBranchTx& tx : vtxPrev)
        if (!tx.vin.empty() && IsUnconfirmedPayment(tx)) RelayTx(tx, tx.GetHash());
    if (!IsUnconfirmedPayment(*this)) return;
    const uint256 hash = GetHash();
    DebugLogPrintf("Relaying wtx %s\n", hash.ToHex().c_str());
    RelayTx(*this, hash);
}

void CWallet::ResendWalletTransactions() {
    const int64_t nNow = fnResendClock();
    if (nNow < nNextResendTime) return;
    const bool fFirst = nNextResendTime == 0;
    nNextResendTime = nNow + static_cast<int64_t>(fnResendRandomBelow(RESEND_MAX_INTERVAL_SECONDS));
    if (fFirst) return;

    // Only once a block came in since the last pass.
    const int64_t nTipChanged = nTimeTipReceived;
    if (nTipChanged < nLastResendTime) return;
    nLastResendTime = nNow;
    DebugLogPrintf("ResendWalletTransactions()\n");

    LOCK(cs_wallet);
    // Oldest first; equal times in hash order.
    std::multimap<unsigned int, const CWalletTx*> mapSorted;
    for (const auto& item : mapWallet) {
        const CWalletTx& wtx = item.second;
        if (nTipChanged - static_cast<int64_t>(wtx.nTimeReceived) > RESEND_MIN_AGE_SECONDS)
            mapSorted.emplace(wtx.nTimeReceived, &wtx);
    }
    for (const auto& item : mapSorted)
        item.second->RelayWalletTransaction();
}
