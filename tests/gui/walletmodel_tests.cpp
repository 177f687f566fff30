#include "lockholder.h"
#include "walletmodelfixture.h"

#include "gui/models/addresstablemodel.h"
#include "gui/models/walletmodel.h"

#include "chain/base/chainlock.h"
#include "chain/storage/blockindex.h"
#include "core/base58.h"
#include "core/primitives/transaction.h"
#include "core/script/script.h"
#include "core/sync.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"
#include "wallet/wallettx.h"

#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using walletmodelfixture::Pass;
using walletmodelfixture::WalletModelTest;

namespace {

// Sets nBestHeight for the object's life.
class CBestHeight {
public:
    explicit CBestHeight(int nHeight) : nSaved(nBestHeight) { nBestHeight = nHeight; }
    ~CBestHeight() { nBestHeight = nSaved; }
    void Set(int nHeight) { nBestHeight = nHeight; }

private:
    const int nSaved;
};

} // namespace

class WalletModelBalanceTest : public WalletModelTest {
protected:
    // An unconfirmed payment from somebody else to a key of ours.
    CWalletTx Payment(int64_t nValue) {
        CTransaction tx;
        tx.vin.emplace_back(uint256(std::string(64, '7')), nPayments++);
        CScript script;
        script.SetDestination(NewKey());
        tx.vout.emplace_back(nValue, script);
        return CWalletTx(pwallet.get(), tx);
    }

    uint32_t nPayments = 0;
};

TEST_F(WalletModelTest, EncryptionStatusFollowsTheWallet) {
    WalletModel& model = Model();
    QSignalSpy spyStatus(&model, &WalletModel::encryptionStatusChanged);
    EXPECT_EQ(WalletModel::Unencrypted, model.getEncryptionStatus());
    // The wallet has no decryption: asking for it changes nothing.
    EXPECT_FALSE(model.setWalletEncrypted(false, Pass()));
    EXPECT_FALSE(model.setWalletLocked(true));
    deliverNotices();
    EXPECT_EQ(WalletModel::Unencrypted, model.getEncryptionStatus());
    EXPECT_EQ(0, spyStatus.count());

    // Encryption locks and unlocks on the way: one announcement of the end.
    ASSERT_TRUE(model.setWalletEncrypted(true, Pass()));
    deliverNotices();
    EXPECT_EQ(WalletModel::Locked, model.getEncryptionStatus());
    ASSERT_EQ(1, spyStatus.count());
    EXPECT_EQ(WalletModel::Locked, spyStatus.takeFirst().at(0).toInt());

    EXPECT_FALSE(model.setWalletLocked(false, SecretString("wrong")));
    EXPECT_TRUE(model.setWalletLocked(false, Pass()));
    deliverNotices();
    EXPECT_EQ(WalletModel::Unlocked, model.getEncryptionStatus());
    ASSERT_EQ(1, spyStatus.count());
    EXPECT_EQ(WalletModel::Unlocked, spyStatus.takeFirst().at(0).toInt());

    // Notices without a change announce nothing.
    model.updateStatus();
    model.updateStatus();
    EXPECT_EQ(0, spyStatus.count());

    EXPECT_TRUE(model.setWalletLocked(true));
    deliverNotices();
    ASSERT_EQ(1, spyStatus.count());
    EXPECT_EQ(WalletModel::Locked, spyStatus.takeFirst().at(0).toInt());
}

TEST_F(WalletModelTest, ChangingThePassphraseLeavesTheWalletLocked) {
    Encrypt();
    WalletModel& model = Model();
    ASSERT_TRUE(model.setWalletLocked(false, Pass()));
    const SecretString newPass("battery staple");
    EXPECT_FALSE(model.changeWalletPassphrase(SecretString("wrong"), newPass));
    EXPECT_TRUE(model.changeWalletPassphrase(Pass(), newPass));
    EXPECT_EQ(WalletModel::Locked, model.getEncryptionStatus());
    EXPECT_FALSE(model.setWalletLocked(false, Pass()));
    EXPECT_TRUE(model.setWalletLocked(false, newPass));
}

// Each row starts the encrypted wallet in a state, answers the unlock dialog (if it is
// asked) and looks at the scope and at the wallet after the scope's end. A
// scope that is not usable locks nothing, whatever its duty says.
TEST_F(WalletModelTest, RequestUnlockGrantsAndRelocks) {
    enum class Start { Locked, Unlocked, UnlockedForStakingOnly };
    struct Case {
        const char* name;
        Start start;
        Answer answer;
        bool fAsked, fUsable, fRelocks;
        WalletModel::EncryptionStatus statusAfter;
        bool fStakingOnlyAfter;
    };
    const Case cases[] = {
        {"locked, cancelled", Start::Locked, Answer::Cancel, true, false, true, WalletModel::Locked, false},
        {"locked, unlocked", Start::Locked, Answer::Unlock, true, true, true, WalletModel::Locked, false},
        {"locked, unlocked for staking only in the dialog", Start::Locked, Answer::UnlockForStakingOnly, true,
         true, false, WalletModel::Unlocked, true},
        {"already unlocked", Start::Unlocked, Answer::Cancel, false, true, false, WalletModel::Unlocked,
         false},
        {"staking only, unlocked fully", Start::UnlockedForStakingOnly, Answer::Unlock, true, true, true,
         WalletModel::Locked, false},
        {"staking only, cancelled", Start::UnlockedForStakingOnly, Answer::Cancel, true, false, false,
         WalletModel::Locked, true},
    };
    Encrypt();
    WalletModel& model = Model();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setWalletLocked(true);
        if (c.start != Start::Locked) {
            ASSERT_TRUE(model.setWalletLocked(false, Pass()));
        }
        fUnlockedForStakingOnly = c.start == Start::UnlockedForStakingOnly;
        answer = c.answer;
        nUnlockRequests = 0;
        {
            const WalletModel::UnlockScope scope = model.requestUnlock();
            EXPECT_EQ(c.fAsked ? 1 : 0, nUnlockRequests);
            EXPECT_EQ(c.fUsable, scope.isUsable());
            EXPECT_EQ(c.fRelocks, scope.relocksOnExit());
            // The scope's holder may spend while it lasts.
            if (c.fUsable) {
                EXPECT_EQ(WalletModel::Unlocked, model.getEncryptionStatus());
            }
        }
        EXPECT_EQ(c.statusAfter, model.getEncryptionStatus());
        EXPECT_EQ(c.fStakingOnlyAfter, fUnlockedForStakingOnly.load());
    }
}

TEST_F(WalletModelTest, RequestUnlockOnAnUnencryptedWalletAsksNothing) {
    WalletModel& model = Model();
    QSignalSpy spyStatus(&model, &WalletModel::encryptionStatusChanged);
    {
        const WalletModel::UnlockScope scope = model.requestUnlock();
        EXPECT_TRUE(scope.isUsable());
        EXPECT_FALSE(scope.relocksOnExit());
    }
    deliverNotices();
    EXPECT_EQ(0, nUnlockRequests);
    EXPECT_EQ(WalletModel::Unencrypted, model.getEncryptionStatus());
    EXPECT_EQ(0, spyStatus.count());
}

// The duty to relock travels with each move; the scopes left behind lock
// nothing, and the last holder locks once.
TEST_F(WalletModelTest, MovedScopeRelocksOnce) {
    Encrypt();
    WalletModel& model = Model();
    answer = Answer::Unlock;
    int nLocks = 0;
    pwallet->NotifyStatusChanged.connect([&](CCryptoKeyStore* keystore) { nLocks += keystore->IsLocked(); });

    auto pFirst = std::make_unique<WalletModel::UnlockScope>(model.requestUnlock());
    ASSERT_TRUE(pFirst->relocksOnExit());
    auto pSecond = std::make_unique<WalletModel::UnlockScope>(std::move(*pFirst));
    EXPECT_FALSE(pFirst->relocksOnExit());
    pFirst.reset();
    EXPECT_EQ(WalletModel::Unlocked, model.getEncryptionStatus());

    // Assigned over a scope without the duty (the wallet is unlocked now).
    WalletModel::UnlockScope third = model.requestUnlock();
    EXPECT_FALSE(third.relocksOnExit());
    third = std::move(*pSecond);
    pSecond.reset();
    EXPECT_EQ(WalletModel::Unlocked, model.getEncryptionStatus());
    EXPECT_EQ(0, nLocks);
    { const WalletModel::UnlockScope last = std::move(third); }
    EXPECT_EQ(WalletModel::Locked, model.getEncryptionStatus());
    EXPECT_EQ(1, nLocks);
    EXPECT_EQ(1, nUnlockRequests);
}

TEST_F(WalletModelBalanceTest, AnnouncesOnlyChanges) {
    CBestHeight height(10);
    WalletModel& model = Model();
    QSignalSpy spyBalance(&model, &WalletModel::balanceChanged);
    QSignalSpy spyCount(&model, &WalletModel::numTransactionsChanged);

    // A new height with the same balances.
    model.pollBalanceChanged();
    EXPECT_EQ(0, spyBalance.count());

    CWalletTx wtx = Payment(5 * COIN);
    ASSERT_TRUE(pwallet->AddToWallet(wtx));
    deliverNotices();
    ASSERT_EQ(1, spyBalance.count());
    const QList<QVariant> args = spyBalance.takeFirst();
    EXPECT_EQ(0, args.at(0).toLongLong());        // balance
    EXPECT_EQ(0, args.at(1).toLongLong());        // stake
    EXPECT_EQ(5 * COIN, args.at(2).toLongLong()); // unconfirmed
    EXPECT_EQ(0, args.at(3).toLongLong());        // immature
    ASSERT_EQ(1, spyCount.count());
    EXPECT_EQ(1, spyCount.takeFirst().at(0).toInt());
    EXPECT_EQ(5 * COIN, model.getUnconfirmedBalance());

    // The same transaction again (CT_UPDATED) and a new block change nothing.
    ASSERT_TRUE(pwallet->AddToWallet(wtx));
    deliverNotices();
    height.Set(11);
    model.pollBalanceChanged();
    EXPECT_EQ(0, spyBalance.count());
    EXPECT_EQ(0, spyCount.count());

    // A second payment counts.
    ASSERT_TRUE(pwallet->AddToWallet(Payment(COIN)));
    deliverNotices();
    EXPECT_EQ(1, spyBalance.count());
    ASSERT_EQ(1, spyCount.count());
    EXPECT_EQ(2, spyCount.takeFirst().at(0).toInt());
}

// While a core thread holds cs_main or cs_wallet, a transaction notice and
// every notice behind it wait and the poll skips its ticks; once the lock is
// free they are applied in the order they came.
TEST_F(WalletModelBalanceTest, BusyLocksDelayNoticesInOrder) {
    for (CRecursiveMutex* pmutex : {&cs_main, &pwallet->cs_wallet}) {
        SCOPED_TRACE(pmutex == &cs_main ? "cs_main" : "cs_wallet");
        CBestHeight height(20);
        model.reset();
        WalletModel& model = Model();
        std::vector<std::string> vEvents;
        QObject::connect(&model, &WalletModel::numTransactionsChanged,
                         [&](int count) { vEvents.push_back("count " + std::to_string(count)); });
        QObject::connect(&model, &WalletModel::balanceChanged, [&] { vEvents.push_back("balance"); });
        QObject::connect(model.getAddressTableModel(), &QAbstractItemModel::rowsInserted,
                         [&] { vEvents.push_back("address row"); });

        const size_t nBefore = pwallet->mapWallet.size();
        ASSERT_TRUE(pwallet->AddToWallet(Payment(2 * COIN)));
        const CKeyID keyID = NewKey();
        {
            LOCK(pwallet->cs_wallet);
            pwallet->SetAddressBookName(keyID, "later");
        }
        std::optional<CLockHolder> holder;
        holder.emplace(*pmutex);
        deliverNotices();
        model.pollBalanceChanged();
        EXPECT_TRUE(vEvents.empty());
        EXPECT_EQ(-1, model.getAddressTableModel()->findRowOfAddress(
                          QString::fromStdString(CDastrelAddress(keyID).ToString())));

        holder.reset();
        ASSERT_TRUE(WaitFor([&] { return vEvents.size() >= 3; }));
        EXPECT_EQ(
            std::vector<std::string>({"balance", "count " + std::to_string(nBefore + 1), "address row"}),
            vEvents);
        // The skipped poll reads the balances now and finds no change.
        model.pollBalanceChanged();
        EXPECT_EQ(3u, vEvents.size());
    }
}

// A tick that finds a lock busy leaves the new height unseen, so the next
// tick reads the balances even though the height has not moved again.
TEST_F(WalletModelBalanceTest, PollSkipsBusyTicks) {
    for (CRecursiveMutex* pmutex : {&cs_main, &pwallet->cs_wallet}) {
        SCOPED_TRACE(pmutex == &cs_main ? "cs_main" : "cs_wallet");
        CBestHeight height(30);
        model.reset();
        WalletModel& model = Model();
        QSignalSpy spyBalance(&model, &WalletModel::balanceChanged);
        {
            // Held without a notice: only the poll can find it.
            const CWalletTx wtx = Payment(3 * COIN);
            LOCK(pwallet->cs_wallet);
            pwallet->mapWallet[wtx.GetHash()] = wtx;
        }
        {
            const CLockHolder holder(*pmutex);
            model.pollBalanceChanged();
        }
        EXPECT_EQ(0, spyBalance.count());
        model.pollBalanceChanged();
        EXPECT_EQ(1, spyBalance.count());
        model.pollBalanceChanged();
        EXPECT_EQ(1, spyBalance.count());
    }
}

// The handlers run on the thread that changed the wallet and only queue.
TEST_F(WalletModelTest, NoticesFromACoreThreadReachTheModel) {
    WalletModel& model = Model();
    const CKeyID keyID = NewKey();
    const QString address = QString::fromStdString(CDastrelAddress(keyID).ToString());
    std::thread core([&] {
        LOCK(pwallet->cs_wallet);
        pwallet->SetAddressBookName(keyID, "from a core thread");
    });
    core.join();
    AddressTableModel* table = model.getAddressTableModel();
    ASSERT_TRUE(WaitFor([&] { return table->findRowOfAddress(address) >= 0; }));
    const int row = table->findRowOfAddress(address);
    EXPECT_EQ("from a core thread", table->index(row, AddressTableModel::LabelColumn).data().toString());
    EXPECT_EQ(AddressTableModel::ReceiveTag,
              table->index(row, 0).data(AddressTableModel::KindRole).toString());
}

// Once the model is gone the wallet's signals reach nothing.
TEST_F(WalletModelTest, NoNoticeOutlivesTheModel) {
    Model();
    model.reset();
    LOCK(pwallet->cs_wallet);
    EXPECT_TRUE(pwallet->SetAddressBookName(NewKey(), "after the model"));
    EXPECT_TRUE(pwallet->NotifyAddressBookChanged.empty());
    EXPECT_TRUE(pwallet->NotifyTransactionChanged.empty());
    deliverNotices();
}
