// The GUI's model of the one wallet: it owns the address table and the
// transaction table, announces changes of the four balances, the
// transaction count and the encryption state, encrypts, locks, unlocks and
// changes the passphrase for the dialogs, and hands out temporary unlocks to
// the operations that need the private keys.
//
// The wallet's three change signals fire on core threads while they hold
// cs_wallet; their handlers only queue a notice into the model. Notices are
// applied on the GUI thread in the order they came. A transaction notice
// needs cs_main and cs_wallet, taken by try-lock: a core thread may hold them
// while it waits for the GUI thread, so a notice that finds them busy waits
// (with every notice behind it) and is tried again shortly. The 250 ms
// balance poll likewise skips a tick whose locks are busy.
//
// Lives on the GUI thread; the entry point deletes it before the node stops.
#pragma once

#include "gui/models/handlerguard.h"
#include "gui/models/noticequeue.h"
#include "gui/models/paymentrecipient.h"

#include "core/allocators.h"

#include <boost/signals2/connection.hpp>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class AddressTableModel;
class CCoinControl;
class CKeyID;
class COutPoint;
class CPubKey;
class CWallet;
struct CWalletOutput;
class OptionsModel;
class QTimer;
class TransactionTableModel;

class WalletModel : public QObject {
    Q_OBJECT

public:
    // Both are borrowed. Builds the table models, starts the balance poll and
    // connects to the wallet's signals; nothing is announced yet.
    WalletModel(CWallet* wallet, OptionsModel* optionsModel, QObject* parent = nullptr);
    ~WalletModel() override;

    enum EncryptionStatus {
        Unencrypted = 0,
        Locked = 1,
        Unlocked = 2,
    };

    // A temporary unlock from requestUnlock. Move-only: exactly one holder
    // carries the duty to lock the wallet again, and a moved-from scope
    // locks nothing.
    class UnlockScope {
    public:
        UnlockScope(WalletModel* model, bool usable, bool relockOnExit);
        UnlockScope(UnlockScope&& other) noexcept;
        UnlockScope& operator=(UnlockScope&& other) noexcept;
        UnlockScope(const UnlockScope&) = delete;
        UnlockScope& operator=(const UnlockScope&) = delete;
        // Locks the wallet when the scope is usable and carries the duty.
        ~UnlockScope();

        // The wallet was unlocked (or never encrypted) when the scope was made.
        bool isUsable() const { return usable; }
        bool relocksOnExit() const { return relockOnExit; }

    private:
        void relock();

        WalletModel* model;
        bool usable;
        bool relockOnExit;
    };

    enum SendStatus {
        SendOk = 0,
        SendInvalidAmount = 1,
        SendInvalidAddress = 2,
        SendAmountExceedsBalance = 3,
        SendAmountWithFeeExceedsBalance = 4,
        SendDuplicateAddress = 5,
        SendCreationFailed = 6,
        SendCommitFailed = 7,
        SendAborted = 8,
    };

    struct SendResult {
        SendStatus status = SendOk;
        // The fee that made the payment exceed the balance
        // (SendAmountWithFeeExceedsBalance only).
        qint64 fee = 0;
        // The committed transaction's id, else empty.
        QString txidHex;
    };

    OptionsModel* getOptionsModel() const { return optionsModel; }
    AddressTableModel* getAddressTableModel() const { return addressTableModel; }
    TransactionTableModel* getTransactionTableModel() const { return transactionTableModel; }

    // The wallet's sums, each under the wallet's lock.
    qint64 getBalance() const;
    // With a coin control: the confirmed available outputs it admits, under
    // cs_main then cs_wallet. Null: the wallet's balance.
    qint64 getBalance(const CCoinControl* coinControl) const;
    qint64 getUnconfirmedBalance() const;
    qint64 getStake() const;
    qint64 getImmatureBalance() const;
    // The wallet transactions, counted under cs_wallet.
    int getNumTransactions() const;
    EncryptionStatus getEncryptionStatus() const;

    // A Base58 address of the active network with a 20-byte payload.
    bool isValidAddress(const QString& address) const;

    // Checks the recipients in order (the first failure wins), builds one
    // transaction, asks the fee question through the hub's ConfirmFee and
    // commits; the labels go into the address book afterwards. The caller
    // unlocked the wallet; a staking-only unlock is refused as a creation
    // failure. Only a creation failure shows a message; the caller words
    // every other status. Builds under cs_main and cs_wallet, asks the
    // question with both released (the change key stays reserved), then
    // takes them again and commits what still holds: an input spent
    // meanwhile gives SendCommitFailed with nothing recorded, an input no
    // longer offered (locked, unconfirmed) a fresh attempt, which is asked
    // about again only when it costs more. While a core thread holds either
    // lock, the send waits in an event loop that takes no user input.
    // A coinControl may be null.
    SendResult sendToRecipients(const QList<PaymentRecipient>& recipients, const CCoinControl* coinControl);

    // The coin control dialog's listings, under cs_main then cs_wallet.
    // Appends each outpoint the wallet holds the transaction of, at its
    // depth as it is (-1 too).
    void getOutputsForOutpoints(const std::vector<COutPoint>& outpoints,
                                std::vector<CWalletOutput>& outputs) const;
    // The confirmed available outputs and the locked ones, grouped under
    // the address that paid them: change is followed back through the
    // first input while the wallet holds what it spends.
    void listCoinsByAddress(QMap<QString, std::vector<CWalletOutput>>& coins) const;

    // The outputs locked against spending, under cs_wallet.
    int getNumLockedCoins() const;

    // Copies the wallet's file to filename (BackupWallet); false when the
    // copy failed.
    bool backupWalletTo(const QString& filename) const;
    // False when the wallet does not know the key.
    bool getPubKey(const CKeyID& keyId, CPubKey& pubKey) const;

    // Encrypting only: the wallet has no way back, so false changes nothing.
    bool setWalletEncrypted(bool encrypted, const SecretString& passphrase);
    // Locking ignores the passphrase.
    bool setWalletLocked(bool locked, const SecretString& passphrase = SecretString());
    // Locks the wallet first; it stays locked afterwards. False for a wrong
    // old passphrase, or when the wallet file could not take the new one,
    // which sets *pfNotStored (when given; false otherwise): the old
    // passphrase then still opens the wallet.
    bool changeWalletPassphrase(const SecretString& oldPass, const SecretString& newPass,
                                bool* pfNotStored = nullptr);

    // A locked wallet, or one unlocked for staking only (locked first), is
    // unlocked through requireUnlock, whose slot runs the unlock dialog to
    // its end: timers and queued notices run meanwhile, so the caller holds
    // no lock and no row across this call. Never fails: a cancelled or
    // failed unlock gives a scope that is not usable.
    UnlockScope requestUnlock();

    // Reads the four balances and announces them when any changed; does
    // nothing when cs_main or cs_wallet is busy.
    void emitBalancesIfChanged();

    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();

Q_SIGNALS:
    void balanceChanged(qint64 balance, qint64 stake, qint64 unconfirmedBalance, qint64 immatureBalance);
    void numTransactionsChanged(int count);
    void encryptionStatusChanged(int status);
    // Must stay a direct connection: requestUnlock reads the answer after it.
    void requireUnlock();
    void message(const QString& title, const QString& message, unsigned int style);

public Q_SLOTS:
    // The three notices of the core-signal bridge; each is queued behind
    // those still waiting.
    void updateStatus();
    // status is a ChangeType.
    void updateTransaction(const QString& hash, int status);
    void updateAddressBook(const QString& address, const QString& label, bool isMine, int status);
    // The 250 ms poll: the balances are read again when the best height moved.
    void pollBalanceChanged();

private:
    struct Balances {
        qint64 balance = 0;
        qint64 stake = 0;
        qint64 unconfirmed = 0;
        qint64 immature = 0;
    };
    struct Notice {
        enum Kind { KeyStoreStatus, AddressBook, Transaction } kind;
        // The transaction hash or the address.
        QString text;
        QString label;
        bool isMine = false;
        int status = 0;
    };

    // Reads the balances under both locks; false when either is busy.
    bool tryReadBalances(Balances& balances) const;
    void announceBalances(const Balances& balances);
    void announceTransactionCount(int count);

    void queueNotice(Notice notice);
    // False, nothing done, when its locks are busy.
    bool applyNotice(const Notice& notice);
    // Under both locks; false, nothing done, when either is busy.
    bool applyTransactionNotice(const Notice& notice, Balances& balances, int& count);

    CWallet* wallet;
    OptionsModel* optionsModel;
    AddressTableModel* addressTableModel;
    TransactionTableModel* transactionTableModel;

    qint64 lastBalance = 0;
    qint64 lastStake = 0;
    qint64 lastUnconfirmedBalance = 0;
    qint64 lastImmatureBalance = 0;
    qint64 lastTransactionCount = 0;
    EncryptionStatus lastEncryptionStatus = Unencrypted;
    int lastPolledHeight = 0;
    QTimer* balanceTimer;

    NoticeQueue<Notice> notices;

    std::shared_ptr<HandlerGuard<WalletModel>> guard;
    boost::signals2::connection connStatus, connAddressBook, connTransaction;
};
