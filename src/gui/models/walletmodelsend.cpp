// The wallet model's payments and the coin listings of the coin control
// dialog.
#include "gui/models/walletmodel.h"

#include "gui/models/chainwalletlock.h"

#include "chain/base/chainlock.h"
#include "chain/pool/mempool.h"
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
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// What became of a built transaction's inputs while the locks were free.
enum class InputsNow {
    // All still spendable: the transaction holds as built.
    Spendable,
    // One was spent meanwhile (by the wallet or a pool transaction).
    Spent,
    // One is unspent but no longer offered for spending (locked, no longer
    // confirmed, gone from the wallet): the payment is built again.
    Unavailable,
};

// Under cs_main and cs_wallet.
InputsNow CheckInputsNow(const CWallet& wallet, const CWalletTx& wtx, const CCoinControl* coinControl) {
    std::vector<CWalletOutput> vAvailable;
    wallet.AvailableCoins(vAvailable, true, coinControl);
    std::set<COutPoint> setAvailable;
    for (const CWalletOutput& out : vAvailable)
        setAvailable.emplace(out.tx->GetHash(), static_cast<unsigned int>(out.i));

    bool fAllAvailable = true;
    for (const CTxIn& txin : wtx.vin) {
        const auto mi = wallet.mapWallet.find(txin.prevout.hash);
        if (mi != wallet.mapWallet.end() && txin.prevout.n < mi->second.vout.size() &&
            mi->second.IsSpent(txin.prevout.n))
            return InputsNow::Spent;
        {
            LOCK(mempool.cs);
            if (mempool.mapSpentOutpoints.count(txin.prevout)) return InputsNow::Spent;
        }
        if (!setAvailable.count(txin.prevout)) fAllAvailable = false;
    }
    return fAllAvailable ? InputsNow::Spendable : InputsNow::Unavailable;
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

    std::vector<std::pair<CScript, int64_t>> vecSend;
    for (const PaymentRecipient& rcp : recipients) {
        CScript scriptPubKey;
        scriptPubKey.SetDestination(CDastrelAddress(rcp.address.toStdString()).Get());
        vecSend.emplace_back(scriptPubKey, rcp.amount);
    }

    // Gives an unkept change key back to the pool on every return; it stays
    // reserved while the fee question is open.
    CReserveKey keyChange(*wallet);
    // The fee the user said yes to; none yet.
    int64_t nFeeAgreed = -1;
    for (;;) {
        std::optional<ChainWalletTryLock> lock;
        AcquireChainAndWallet(*wallet, lock);
        const int64_t nBalance = getBalance(coinControl);
        if (!fTotalInRange || nTotal > nBalance) return fail(SendAmountExceedsBalance);
        const int64_t nUserFee = nTransactionFee;
        int64_t nWithFee = nTotal;
        if (!AddInMoneyRange(nWithFee, nUserFee) || nWithFee > nBalance)
            return fail(SendAmountWithFeeExceedsBalance, nUserFee);

        CWalletTx wtx;
        int64_t nFeeRequired = 0;
        std::string strFailReason;
        if (!wallet->CreateTransaction(vecSend, wtx, keyChange, nFeeRequired, strFailReason, coinControl)) {
            int64_t nNeeded = nTotal;
            if (!AddInMoneyRange(nNeeded, nFeeRequired) || nNeeded > nBalance)
                return fail(SendAmountWithFeeExceedsBalance, nFeeRequired);
            Q_EMIT message(tr("Send Coins"), QString::fromStdString(strFailReason), MSG_ERROR);
            return fail(SendCreationFailed);
        }
        // A fresh attempt that costs no more than the fee agreed to is not
        // asked about again.
        if (nFeeAgreed < 0 || nFeeRequired > nFeeAgreed) {
            // The question may wait for a person for as long as they like:
            // the node goes on meanwhile, and what it changed is checked
            // below.
            lock.reset();
            if (!uiSignalHub.ConfirmFee(nFeeRequired)) return fail(SendAborted);
            nFeeAgreed = nFeeRequired;
            AcquireChainAndWallet(*wallet, lock);
            const InputsNow inputs = CheckInputsNow(*wallet, wtx, coinControl);
            if (inputs == InputsNow::Spent) return fail(SendCommitFailed);
            if (inputs == InputsNow::Unavailable) continue;
        }
        if (!wallet->CommitTransaction(wtx, keyChange)) return fail(SendCommitFailed);
        result.txidHex = QString::fromStdString(HashSerializedTransaction(wtx).ToHex());
        break;
    }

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
