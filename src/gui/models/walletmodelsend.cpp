// The wallet model's payments and the coin listings of the coin control
// dialog.
#include "gui/models/walletmodel.h"

#include "gui/models/chainwalletlock.h"

#include "chain/chainlock.h"
#include "core/base58.h"
#include "core/script/standard.h"
#include "core/settings.h"
#include "core/sync.h"
#include "core/uisignals.h"
#include "wallet/coincontrol.h"
#include "wallet/coinselect.h"
#include "wallet/wallet.h"
#include "wallet/walletflush.h"
#include "wallet/walletsettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <QTimer>

#include <optional>

namespace {

// How long a send waits, taking no user input, before it tries the locks
// again.
constexpr int SEND_LOCK_RETRY_MS = 20;

// Both locks for the GUI thread: a core thread may hold them while it waits
// for the GUI thread, so the send keeps the other events flowing meanwhile.
void AcquireChainAndWallet(const CWallet& wallet, std::optional<ChainWalletTryLock>& lock) {
    for (;;) {
        lock.emplace(wallet);
        if (lock->owns()) return;
        lock.reset();
        QEventLoop loop;
        QTimer::singleShot(SEND_LOCK_RETRY_MS, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

} // namespace

qint64 WalletModel::getBalance(const CCoinControl* coinControl) const {
    if (!coinControl) return getBalance();
    LOCK2(cs_main, wallet->cs_wallet);
    std::vector<CWalletOutput> vCoins;
    wallet->AvailableCoins(vCoins, true, coinControl);
    qint64 nBalance = 0;
    for (const CWalletOutput& out : vCoins)
        nBalance += out.tx->vout[out.i].nValue;
    return nBalance;
}

WalletModel::SendResult WalletModel::sendToRecipients(const QList<PaymentRecipient>& recipients,
                                                      const CCoinControl* coinControl) {
    SendResult result;
    if (recipients.isEmpty()) return result;
    auto fail = [&result](SendStatus status, qint64 fee = 0) {
        result.status = status;
        result.fee = fee;
        return result;
    };

    QSet<QString> setAddress;
    int64_t nTotal = 0;
    // A sum beyond the money range is more than any balance.
    bool fTotalInRange = true;
    for (const PaymentRecipient& rcp : recipients) {
        if (!isValidAddress(rcp.address)) return fail(SendInvalidAddress);
        setAddress.insert(rcp.address);
        if (rcp.amount <= 0 || rcp.amount > MAX_COIN_AMOUNT) return fail(SendInvalidAmount);
        if (fTotalInRange && !AddInMoneyRange(nTotal, rcp.amount)) fTotalInRange = false;
    }
    if (setAddress.size() < recipients.size()) return fail(SendDuplicateAddress);

    std::optional<ChainWalletTryLock> lock;
    AcquireChainAndWallet(*wallet, lock);
    const int64_t nBalance = getBalance(coinControl);
    if (!fTotalInRange || nTotal > nBalance) return fail(SendAmountExceedsBalance);
    const int64_t nUserFee = nTransactionFee;
    int64_t nWithFee = nTotal;
    if (!AddInMoneyRange(nWithFee, nUserFee) || nWithFee > nBalance)
        return fail(SendAmountWithFeeExceedsBalance, nUserFee);

    std::vector<std::pair<CScript, int64_t>> vecSend;
    for (const PaymentRecipient& rcp : recipients) {
        CScript scriptPubKey;
        scriptPubKey.SetDestination(CDastrelAddress(rcp.address.toStdString()).Get());
        vecSend.emplace_back(scriptPubKey, rcp.amount);
    }

    CWalletTx wtx;
    // Gives an unkept change key back to the pool on every return.
    CReserveKey keyChange(*wallet);
    int64_t nFeeRequired = 0;
    std::string strFailReason;
    if (!wallet->CreateTransaction(vecSend, wtx, keyChange, nFeeRequired, strFailReason, coinControl)) {
        int64_t nNeeded = nTotal;
        if (!AddInMoneyRange(nNeeded, nFeeRequired) || nNeeded > nBalance)
            return fail(SendAmountWithFeeExceedsBalance, nFeeRequired);
        Q_EMIT message(tr("Send Coins"), QString::fromStdString(strFailReason), MSG_ERROR);
        return fail(SendCreationFailed);
    }
    if (!uiSignalHub.ConfirmFee(nFeeRequired)) return fail(SendAborted);
    if (!wallet->CommitTransaction(wtx, keyChange)) return fail(SendCommitFailed);
    result.txidHex = QString::fromStdString(HashSerializedTransaction(wtx).ToHex());
    lock.reset();

    for (const PaymentRecipient& rcp : recipients) {
        const CDestination dest = CDastrelAddress(rcp.address.toStdString()).Get();
        const std::string strLabel = rcp.label.toStdString();
        LOCK(wallet->cs_wallet);
        const auto mi = wallet->mapAddressBook.find(dest);
        if (mi == wallet->mapAddressBook.end() || mi->second != strLabel)
            wallet->SetAddressBookName(dest, strLabel);
    }
    return result;
}

void WalletModel::getOutputsForOutpoints(const std::vector<COutPoint>& outpoints,
                                         std::vector<CWalletOutput>& outputs) const {
    LOCK2(cs_main, wallet->cs_wallet);
    for (const COutPoint& outpoint : outpoints) {
        const auto mi = wallet->mapWallet.find(outpoint.hash);
        if (mi == wallet->mapWallet.end()) continue;
        outputs.emplace_back(&mi->second, static_cast<int>(outpoint.n), mi->second.GetChainDepth());
    }
}

void WalletModel::listCoinsByAddress(QMap<QString, std::vector<CWalletOutput>>& coins) const {
    LOCK2(cs_main, wallet->cs_wallet);
    std::vector<CWalletOutput> vCoins;
    wallet->AvailableCoins(vCoins, true, nullptr);

    std::vector<COutPoint> vLocked;
    wallet->ListLockedCoins(vLocked);
    getOutputsForOutpoints(vLocked, vCoins);

    for (const CWalletOutput& out : vCoins) {
        // Change is grouped under the payment that funded it.
        const CWalletTx* ptx = out.tx;
        unsigned int n = static_cast<unsigned int>(out.i);
        while (n < ptx->vout.size() && wallet->IsChange(ptx->vout[n]) && !ptx->vin.empty() &&
               wallet->IsMine(ptx->vin[0])) {
            const auto mi = wallet->mapWallet.find(ptx->vin[0].prevout.hash);
            if (mi == wallet->mapWallet.end()) break;
            n = ptx->vin[0].prevout.n;
            ptx = &mi->second;
        }
        CDestination dest;
        if (n >= ptx->vout.size() || !DestinationFromScript(ptx->vout[n].scriptPubKey, dest)) continue;
        coins[QString::fromStdString(CDastrelAddress(dest).ToString())].push_back(out);
    }
}

int WalletModel::getNumLockedCoins() const {
    LOCK(wallet->cs_wallet);
    std::vector<COutPoint> vLocked;
    wallet->ListLockedCoins(vLocked);
    return static_cast<int>(vLocked.size());
}

bool WalletModel::backupWalletTo(const QString& filename) const {
    return BackupWallet(*wallet, QFile::encodeName(filename).toStdString());
}

bool WalletModel::getPubKey(const CKeyID& keyId, CPubKey& pubKey) const {
    return wallet->GetPubKey(keyId, pubKey);
}
