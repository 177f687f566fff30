/*
 * Passes the GUI's reads, lock, unlock and passphrase requests on to the wallet, and turns balance
 * and count changes into Qt signals. A timer tick compares the best height with the one last
 * polled; when they differ, the balances are read by try-lock into a snapshot, which is announced
 * only if some value differs from the last one sent. Notices end in the same announce steps, so
 * both paths share the last-sent values. A temporary unlock lives as long as its UnlockScope,
 * whose destructor locks the wallet again when that is its duty.
 */
#include "gui/models/walletmodel.h"

#include "gui/models/addresstablemodel.h"
#include "gui/models/chainwalletlock.h"
#include "gui/models/transactiontablemodel.h"

#include "chain/base/chainlock.h"
#include "chain/storage/blockindex.h"
#include "core/base58.h"
#include "core/sync.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include <QTimer>

#include <utility>

namespace {

constexpr int BALANCE_POLL_MS = 250;
// How soon a notice whose locks were busy is tried again.
constexpr int NOTICE_RETRY_MS = 20;

} // namespace

WalletModel::WalletModel(CWallet* walletIn, OptionsModel* optionsModelIn, QObject* parent)
    : QObject(parent), wallet(walletIn), optionsModel(optionsModelIn),
      addressTableModel(new AddressTableModel(walletIn, this)),
      transactionTableModel(new TransactionTableModel(walletIn, this)), balanceTimer(new QTimer(this)),
      notices(NOTICE_RETRY_MS, [this](const Notice& notice) { return applyNotice(notice); }),
      guard(HandlerGuard<WalletModel>::make(this)) {
    connect(balanceTimer, &QTimer::timeout, this, &WalletModel::pollBalanceChanged);
    balanceTimer->start(BALANCE_POLL_MS);
    // The connected handlers each copy guard, so it has to be set by now.
    subscribeToCoreSignals();
}

WalletModel::~WalletModel() {
    // Handlers reach the model only through guard. A boost disconnect does not wait for a slot
    // already running on another thread, so disconnecting alone would not keep such a handler away
    // from a dying model.
    guard->clear();
    unsubscribeFromCoreSignals();
}

qint64 WalletModel::getBalance() const {
    return wallet->GetBalance();
}

qint64 WalletModel::getUnconfirmedBalance() const {
    return wallet->GetUnconfirmedBalance();
}

qint64 WalletModel::getStake() const {
    return wallet->GetStake();
}

qint64 WalletModel::getImmatureBalance() const {
    return wallet->GetImmatureBalance();
}

int WalletModel::getNumTransactions() const {
    LOCK(wallet->cs_wallet);
    return static_cast<int>(wallet->mapWallet.size());
}

// IsLocked counts only for an encrypted wallet, so requestUnlock asks for no passphrase where none
// exists.
WalletModel::EncryptionStatus WalletModel::getEncryptionStatus() const {
    if (!wallet->IsEncrypted()) return Unencrypted;
    return wallet->IsLocked() ? Locked : Unlocked;
}

bool WalletModel::isValidAddress(const QString& address) const {
    return CDastrelAddress(address.toStdString()).IsValid();
}

bool WalletModel::setWalletEncrypted(bool encrypted, const SecretString& passphrase) {
    if (!encrypted) return false;
    return wallet->EncryptWallet(passphrase);
}

bool WalletModel::setWalletLocked(bool locked, const SecretString& passphrase) {
    if (locked) return wallet->Lock();
    return wallet->Unlock(passphrase);
}

bool WalletModel::changeWalletPassphrase(const SecretString& oldPass, const SecretString& newPass,
                                         bool* pfNotStored) {
    // Held across both calls, so no other thread that takes cs_wallet gets in between the locking
    // and the change.
    LOCK(wallet->cs_wallet);
    wallet->Lock();
    return wallet->ChangeWalletPassphrase(oldPass, newPass, pfNotStored);
}

WalletModel::UnlockScope WalletModel::requestUnlock() {
    bool fWasLocked = getEncryptionStatus() == Locked;
    // A wallet unlocked for staking only is never spent from in that state.
    if (!fWasLocked && fUnlockedForStakingOnly) {
        // Locking turns a staking-only unlock into the ordinary locked case. The state is read
        // back, not assumed: if the wallet did not lock, no dialog is requested and the scope
        // carries no duty.
        setWalletLocked(true);
        fWasLocked = getEncryptionStatus() == Locked;
    }
    if (fWasLocked) Q_EMIT requireUnlock();
    // A locked wallet opened fully by the dialog gives usable and relock both true. After a
    // cancelled dialog usable is false, and relock() does nothing whatever the third argument
    // says.
    const bool fUsable = getEncryptionStatus() != Locked;
    // A staking-only unlock chosen in the dialog stays after the scope.
    return UnlockScope(this, fUsable, fWasLocked && !fUnlockedForStakingOnly);
}

WalletModel::UnlockScope::UnlockScope(WalletModel* modelIn, bool usableIn, bool relockOnExitIn)
    : model(modelIn), usable(usableIn), relockOnExit(relockOnExitIn) {}

WalletModel::UnlockScope::UnlockScope(UnlockScope&& other) noexcept
    : model(other.model), usable(other.usable), relockOnExit(std::exchange(other.relockOnExit, false)) {}

WalletModel::UnlockScope& WalletModel::UnlockScope::operator=(UnlockScope&& other) noexcept {
    if (this != &other) {
        // Settles this scope's own duty before its fields are overwritten. Without the
        // self-assignment check above, assigning a scope to itself would lock the wallet while the
        // scope is still in use.
        relock();
        model = other.model;
        usable = other.usable;
        relockOnExit = std::exchange(other.relockOnExit, false);
    }
    return *this;
}

WalletModel::UnlockScope::~UnlockScope() {
    relock();
}

void WalletModel::UnlockScope::relock() {
    // The exchange stands last, so the duty is cleared only when it is carried out, and a second
    // call finds it gone.
    if (model && usable && std::exchange(relockOnExit, false)) model->setWalletLocked(true);
}

bool WalletModel::tryReadBalances(Balances& balances) const {
    // One lock spans the four reads, so the sums belong to the same wallet state. When it is busy,
    // balances keeps what the caller put there.
    const ChainWalletTryLock lock(*wallet);
    if (!lock) return false;
    balances.balance = wallet->GetBalance();
    balances.stake = wallet->GetStake();
    balances.unconfirmed = wallet->GetUnconfirmedBalance();
    balances.immature = wallet->GetImmatureBalance();
    return true;
}

void WalletModel::announceBalances(const Balances& balances) {
    if (balances.balance == lastBalance && balances.stake == lastStake &&
        balances.unconfirmed == lastUnconfirmedBalance && balances.immature == lastImmatureBalance)
        return;
    // Stored before the signal, so a slot that leads back here compares with the new values. They
    // start at 0: a first snapshot of four zeros announces nothing.
    lastBalance = balances.balance;
    lastStake = balances.stake;
    lastUnconfirmedBalance = balances.unconfirmed;
    lastImmatureBalance = balances.immature;
    Q_EMIT balanceChanged(balances.balance, balances.stake, balances.unconfirmed, balances.immature);
}

void WalletModel::announceTransactionCount(int count) {
    if (count == lastTransactionCount) return;
    lastTransactionCount = count;
    Q_EMIT numTransactionsChanged(count);
}

void WalletModel::emitBalancesIfChanged() {
    Balances balances;
    // Unlike the poll, this reads whatever the height is; a busy lock drops the attempt without a
    // retry.
    if (tryReadBalances(balances)) announceBalances(balances);
}

void WalletModel::pollBalanceChanged() {
    Balances balances;
    {
        TRY_LOCK(cs_main, lockMain);
        // Any difference counts, not just growth: going from 101 back to 100 also triggers a read.
        // With cs_main held to the end of the block, the height stored is the one the balances
        // were read at.
        if (!lockMain || nBestHeight == lastPolledHeight) return;
        // A busy wallet leaves the height unseen, so the next tick tries again.
        if (!tryReadBalances(balances)) return;
        lastPolledHeight = nBestHeight;
    }
    // Outside the block, so slots of balanceChanged do not run under the cs_main taken here.
    announceBalances(balances);
}
