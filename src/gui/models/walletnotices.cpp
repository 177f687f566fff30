// The wallet model's side of the wallet's change signals: the handlers that
// run on core threads and the notices they queue into the GUI thread.
#include "gui/models/walletmodel.h"

#include "gui/models/addresstablemodel.h"
#include "gui/models/chainwalletlock.h"
#include "gui/models/transactiontablemodel.h"

#include "chain/base/chainlock.h"
#include "core/base58.h"
#include "core/sync.h"
#include "core/uint256.h"
#include "core/uisignals.h"
#include "core/util/logging.h"
#include "wallet/wallet.h"

#include <QMetaObject>

#include <string>
#include <utility>

namespace {

using Guard = std::shared_ptr<HandlerGuard<WalletModel>>;

// The model is touched only inside guard->with, and there only to post an event, so updateStatus
// runs later from the event loop of the model's thread. The slot is looked up by name at run time:
// renaming it would still compile, but the notice would no longer arrive.
void OnKeyStoreStatusChanged(const Guard& guard, CCryptoKeyStore*) {
    DebugLogPrintf("NotifyKeyStoreStatusChanged\n");
    guard->with(
        [](WalletModel* model) { QMetaObject::invokeMethod(model, "updateStatus", Qt::QueuedConnection); });
}

// The destination and the ChangeType become a string and an int before they are queued, because a
// queued call can carry only types known to Qt's meta-object system; QString, bool and int need no
// registration.
void OnAddressBookChanged(const Guard& guard, CWallet*, const CDestination& address, const std::string& label,
                          bool isMine, ChangeType status) {
    const std::string strAddress = CDastrelAddress(address).ToString();
    DebugLogPrintf("NotifyAddressBookChanged %s %s isMine=%i status=%i\n", strAddress.c_str(), label.c_str(),
                   isMine ? 1 : 0, static_cast<int>(status));
    // Captures by reference, so it relies on running before this function returns. What outlives
    // the call is the copies that Q_ARG places in the event.
    guard->with([&](WalletModel* model) {
        QMetaObject::invokeMethod(model, "updateAddressBook", Qt::QueuedConnection,
                                  Q_ARG(QString, QString::fromStdString(strAddress)),
                                  Q_ARG(QString, QString::fromStdString(label)), Q_ARG(bool, isMine),
                                  Q_ARG(int, static_cast<int>(status)));
    });
}

void OnTransactionChanged(const Guard& guard, CWallet*, const uint256& hash, ChangeType status) {
    const std::string strHash = hash.ToHex();
    DebugLogPrintf("NotifyTransactionChanged %s status=%i\n", strHash.c_str(), static_cast<int>(status));
    guard->with([&](WalletModel* model) {
        // The argument types and their order must match updateTransaction(QString, int); a
        // mismatch shows only at run time.
        QMetaObject::invokeMethod(model, "updateTransaction", Qt::QueuedConnection,
                                  Q_ARG(QString, QString::fromStdString(strHash)),
                                  Q_ARG(int, static_cast<int>(status)));
    });
}

} // namespace

// Each slot holds its own shared_ptr to the guard instead of a pointer to the model, so the guard
// outlives the model while a handler still runs. Call it once per unsubscribe: a second call would
// overwrite the connections, and the first set could no longer be disconnected.
void WalletModel::subscribeToCoreSignals() {
    connStatus = wallet->NotifyStatusChanged.connect(
        [g = guard](CCryptoKeyStore* keystore) { OnKeyStoreStatusChanged(g, keystore); });
    connAddressBook = wallet->NotifyAddressBookChanged.connect(
        [g = guard](CWallet* pwallet, const CDestination& address, const std::string& label, bool isMine,
                    ChangeType status) { OnAddressBookChanged(g, pwallet, address, label, isMine, status); });
    connTransaction = wallet->NotifyTransactionChanged.connect(
        [g = guard](CWallet* pwallet, const uint256& hash, ChangeType status) {
            OnTransactionChanged(g, pwallet, hash, status);
        });
}

// A plain boost connection does not disconnect when it is destroyed, so without these calls the
// slots would stay in the wallet's signals after the model is gone.
void WalletModel::unsubscribeFromCoreSignals() {
    connStatus.disconnect();
    connAddressBook.disconnect();
    connTransaction.disconnect();
}

void WalletModel::updateStatus() {
    queueNotice({Notice::KeyStoreStatus, QString(), QString(), false, 0});
}

void WalletModel::updateTransaction(const QString& hash, int status) {
    queueNotice({Notice::Transaction, hash, QString(), false, status});
}

void WalletModel::updateAddressBook(const QString& address, const QString& label, bool isMine, int status) {
    queueNotice({Notice::AddressBook, address, label, isMine, status});
}

void WalletModel::queueNotice(Notice notice) {
    notices.push(std::move(notice));
}

bool WalletModel::applyTransactionNotice(const Notice& notice, Balances& balances, int& count) {
    // Held over the table update, the balances and the count, so all three show the same wallet
    // state.
    const ChainWalletTryLock lock(*wallet);
    if (!lock) return false;
    // The transaction table takes the notice first, under these locks.
    transactionTableModel->updateTransaction(notice.text, notice.status);
    // This takes the same two locks again on this thread, so both must stay recursive.
    tryReadBalances(balances);
    count = static_cast<int>(wallet->mapWallet.size());
    return true;
}

bool WalletModel::applyNotice(const Notice& notice) {
    if (notice.kind == Notice::Transaction) {
        Balances balances;
        int count = 0;
        // On false the table has not been touched, so the retry can apply the whole notice without
        // doing any part twice. On success the locks are already released here, and the
        // announcements below run without them.
        if (!applyTransactionNotice(notice, balances, count)) return false;
        announceBalances(balances);
        announceTransactionCount(count);
    } else if (notice.kind == Notice::AddressBook) {
        addressTableModel->updateEntry(notice.text, notice.label, notice.isMine, notice.status);
    } else {
        // The state is read now, not carried in the notice. If the wallet was locked and unlocked
        // again before the first notice is applied, both notices read Unlocked and nothing is
        // emitted.
        const EncryptionStatus status = getEncryptionStatus();
        if (status != lastEncryptionStatus) {
            lastEncryptionStatus = status;
            Q_EMIT encryptionStatusChanged(status);
        }
    }
    return true;
}
