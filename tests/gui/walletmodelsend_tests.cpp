/*
 * Drives WalletModel::sendToRecipients against a real wallet and checks the returned status
 * together with what the send left behind in the wallet, the key pool and the mempool. The plain
 * fixture funds the wallet and answers the fee question at once from fAcceptFee. The derived
 * fixture swaps in its own answer, which snapshots the key pool and can run a hook on a second
 * thread while the question is open. That hook is how the later tests change the wallet between
 * building a payment and committing it. The last test turns to how the model lists coins by
 * address.
 */
#include "fixtureaddress.h"
#include "guifixture.h"
#include "lockholder.h"
#include "payingwalletfixture.h"

#include "gui/models/walletmodel.h"

#include "chain/base/chainlock.h"
#include "chain/pool/mempool.h"
#include "core/base58.h"
#include "core/script/standard.h"
#include "core/sync.h"
#include "core/uisignals.h"
#include "wallet/coincontrol.h"
#include "wallet/coinselect.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A wallet holding 5 and 3 coins, confirmed, to one key of its own (not in
// the address book), with a wallet model and a fee question the test
// answers; neither answer needs a lock.
class WalletModelSendTest : public PayingWalletTest {
protected:
    // The base fixture has to come first, because both the funding and the model need its pwallet.
    void SetUp() override {
        PayingWalletTest::SetUp();
        hashFunding = Receive({5 * COIN, 3 * COIN}, 2);
        model = std::make_unique<WalletModel>(pwallet.get(), nullptr);
    }
    // The model was given a raw pointer to the wallet, so it goes before the base fixture takes
    // its own state down.
    void TearDown() override {
        model.reset();
        PayingWalletTest::TearDown();
    }

    // Each call takes a key out of the pool, so a test that compares pool snapshots must call this
    // before taking the first one.
    QString OwnAddress() {
        CPubKey pubkey;
        EXPECT_TRUE(pwallet->GetKeyFromPool(pubkey, false));
        return AddressOf(pubkey.GetID());
    }
    // Returns a copy made under the lock. Tests compare whole sets of indexes rather than sizes,
    // so a key that was used up and replaced by another would still show.
    std::set<int64_t> KeyPool() const {
        LOCK(pwallet->cs_wallet);
        return pwallet->setKeyPool;
    }
    // Counts the transactions in the mempool, not the keys in the key pool.
    size_t PoolSize() const {
        LOCK(mempool.cs);
        return mempool.mapTransactions.size();
    }

    // Output 0 of this transaction holds the 5 coins and output 1 the 3 coins; tests pick their
    // inputs by these indexes.
    uint256 hashFunding;
    std::unique_ptr<WalletModel> model;
};

// The rows share one wallet, so each has to leave it as it was: a spent coin or a lost key would
// also upset the rows after it.
TEST_F(WalletModelSendTest, RefusalsChangeNothing) {
    ASSERT_EQ(8 * COIN, model->getBalance());
    const QString a = FixtureAddress("a"), b = FixtureAddress("b");
    const std::string strStakingOnly =
        "Error: Wallet unlocked for staking only, unable to create transaction.";
    struct Case {
        const char* name;
        QList<PaymentRecipient> recipients;
        int64_t nUserFee;
        bool fStakingOnly;
        bool fAcceptFee;
        WalletModel::SendStatus status;
        // -1: any fee above 0.
        int64_t nFee;
        // Empty when the row expects no message at all.
        std::string strMessage;
    };
    // The limits are met exactly. Paying 5 + 3 equals the balance of 8 and passes the amount
    // check, and only the user's 0.01 on top tips it over, so that fee is reported. Paying 8 with
    // no user fee fails on the fee the wallet itself works out. With two amounts of
    // MAX_COIN_AMOUNT each one is valid alone, and only their sum is refused.
    const std::vector<Case> vCases = {
        {"empty list", {}, 0, false, true, WalletModel::SendOk, 0, ""},
        {"duplicate",
         {{a, "x", COIN}, {a, "y", 2 * COIN}},
         0,
         false,
         true,
         WalletModel::SendDuplicateAddress,
         0,
         ""},
        {"first failure wins",
         {{"Cbad", "", COIN}, {a, "", 0}},
         0,
         false,
         true,
         WalletModel::SendInvalidAddress,
         0,
         ""},
        {"amount 0", {{a, "", COIN}, {b, "", 0}}, 0, false, true, WalletModel::SendInvalidAmount, 0, ""},
        {"negative", {{a, "", -COIN}}, 0, false, true, WalletModel::SendInvalidAmount, 0, ""},
        {"above the money range",
         {{a, "", MAX_COIN_AMOUNT + 1}},
         0,
         false,
         true,
         WalletModel::SendInvalidAmount,
         0,
         ""},
        {"sum beyond the money range",
         {{a, "", MAX_COIN_AMOUNT}, {b, "", MAX_COIN_AMOUNT}},
         0,
         false,
         true,
         WalletModel::SendAmountExceedsBalance,
         0,
         ""},
        {"over the balance",
         {{a, "", 8 * COIN + 1}},
         0,
         false,
         true,
         WalletModel::SendAmountExceedsBalance,
         0,
         ""},
        {"balance plus the user's fee",
         {{a, "", 5 * COIN}, {b, "", 3 * COIN}},
         COIN / 100,
         false,
         true,
         WalletModel::SendAmountWithFeeExceedsBalance,
         COIN / 100,
         ""},
        {"balance plus the required fee",
         {{a, "", 8 * COIN}},
         0,
         false,
         true,
         WalletModel::SendAmountWithFeeExceedsBalance,
         -1,
         ""},
        {"staking-only unlock",
         {{a, "", COIN}},
         0,
         true,
         true,
         WalletModel::SendCreationFailed,
         0,
         strStakingOnly},
        {"declined fee", {{a, "", COIN}}, 0, false, false, WalletModel::SendAborted, 0, ""},
    };
    for (const Case& c : vCases) {
        SCOPED_TRACE(c.name);
        // These are globals or fixture state, so every row sets all three and nothing carries over
        // from the row before.
        nTransactionFee = c.nUserFee;
        fUnlockedForStakingOnly = c.fStakingOnly;
        fAcceptFee = c.fAcceptFee;
        vFeesAsked.clear();
        const std::set<int64_t> setPoolBefore = KeyPool();
        // A new spy for each row starts its count at 0.
        QSignalSpy spyMessage(model.get(), &WalletModel::message);

        const WalletModel::SendResult result = model->sendToRecipients(c.recipients, nullptr);

        EXPECT_EQ(c.status, result.status);
        if (c.nFee == -1)
            EXPECT_GT(result.fee, 0);
        else
            EXPECT_EQ(c.nFee, result.fee);
        EXPECT_TRUE(result.txidHex.isEmpty());
        if (c.strMessage.empty()) {
            EXPECT_EQ(0, spyMessage.count());
        } else {
            // An assertion, since the lines below index the first message.
            ASSERT_EQ(1, spyMessage.count());
            EXPECT_EQ("Send Coins", spyMessage[0][0].toString());
            EXPECT_EQ(QString::fromStdString(c.strMessage), spyMessage[0][1].toString());
            EXPECT_EQ(0x10000402u, spyMessage[0][2].toUInt());
        }
        // Only a created transaction asks about its fee.
        EXPECT_EQ(c.status == WalletModel::SendAborted ? 1u : 0u, vFeesAsked.size());
        // The declined row got as far as setting a change key aside, so here equality means that
        // very key was returned.
        EXPECT_EQ(setPoolBefore, KeyPool());
        EXPECT_EQ(0u, PoolSize());
        EXPECT_EQ(8 * COIN, model->getBalance());
    }
}

// Follows one accepted payment to two recipients through the mempool, the wallet's record and the
// address book.
TEST_F(WalletModelSendTest, CommittedSendIsPooledAndLabelled) {
    const QString a = FixtureAddress("a"), b = FixtureAddress("b");
    {
        LOCK(pwallet->cs_wallet);
        pwallet->SetAddressBookName(DestinationOf(b), "old label");
    }
    const WalletModel::SendResult result =
        model->sendToRecipients({{a, "<A&B>", 2 * COIN}, {b, "", COIN}}, nullptr);

    ASSERT_EQ(WalletModel::SendOk, result.status);
    // The fee stays 0 in a successful result, even though a question about it was asked.
    EXPECT_EQ(0, result.fee);
    ASSERT_EQ(64, result.txidHex.size());
    const uint256 hash = uint256(result.txidHex.toStdString());
    // Parsing the text and writing it out again must give the same 64 characters, which shows that
    // it is a hash in the form ToHex produces.
    EXPECT_EQ(result.txidHex.toStdString(), hash.ToHex());
    ASSERT_EQ(1u, vFeesAsked.size());
    {
        LOCK(mempool.cs);
        EXPECT_EQ(1u, mempool.mapTransactions.count(hash));
    }
    const CWalletTx* pwtx = Find(hash);
    ASSERT_NE(nullptr, pwtx);
    // Sums by destination, so the test does not depend on the order of the outputs; the change
    // output adds to neither sum.
    int64_t nToA = 0, nToB = 0;
    for (const CTxOut& txout : pwtx->vout) {
        CDestination dest;
        ASSERT_TRUE(DestinationFromScript(txout.scriptPubKey, dest));
        if (dest == DestinationOf(a)) nToA += txout.nValue;
        if (dest == DestinationOf(b)) nToB += txout.nValue;
    }
    EXPECT_EQ(2 * COIN, nToA);
    EXPECT_EQ(COIN, nToB);
    LOCK(pwallet->cs_wallet);
    // The label is stored exactly as typed, with its markup characters unescaped.
    EXPECT_EQ("<A&B>", pwallet->mapAddressBook[DestinationOf(a)]);
    // An empty label replaces the old one.
    EXPECT_EQ("", pwallet->mapAddressBook[DestinationOf(b)]);
}

TEST_F(WalletModelSendTest, CoinControlSpendsTheSelectionAndPaysChangeWhereAsked) {
    const QString changeAddress = OwnAddress();
    CCoinControl coinControl;
    // Selects the 3 coin output, although the 5 coin one could pay as well, so a send that ignored
    // the selection could be noticed.
    coinControl.Select(COutPoint(hashFunding, 1));
    coinControl.destChange = DestinationOf(changeAddress);
    // With a selection the balance counts the selected coins alone: 3, not 8.
    EXPECT_EQ(3 * COIN, model->getBalance(&coinControl));

    const WalletModel::SendResult result =
        model->sendToRecipients({{FixtureAddress("a"), "", COIN}}, &coinControl);

    ASSERT_EQ(WalletModel::SendOk, result.status);
    const CWalletTx* pwtx = Find(uint256(result.txidHex.toStdString()));
    ASSERT_NE(nullptr, pwtx);
    ASSERT_EQ(1u, pwtx->vin.size());
    EXPECT_EQ(COutPoint(hashFunding, 1), pwtx->vin[0].prevout);
    // Paying 1 out of 3 leaves change. Any output may carry it, so the loop looks for the address
    // and not for a position.
    bool fChange = false;
    for (const CTxOut& txout : pwtx->vout) {
        CDestination dest;
        ASSERT_TRUE(DestinationFromScript(txout.scriptPubKey, dest));
        fChange |= dest == DestinationOf(changeAddress);
    }
    EXPECT_TRUE(fChange);
}

// The lock is released only by a timer, and the timer runs only if the send processes events while
// it waits. A send that simply blocked on cs_main would never return.
TEST_F(WalletModelSendTest, SendWaitsForBusyLocksWithoutBlockingEvents) {
    bool fTimerRan = false;
    {
        CLockHolder holder(cs_main);
        // A zero timeout fires on the next pass of the event loop, so not before sendToRecipients
        // starts handling events.
        QTimer::singleShot(0, [&] {
            fTimerRan = true;
            holder.Release();
        });
        const WalletModel::SendResult result =
            model->sendToRecipients({{FixtureAddress("a"), "", COIN}}, nullptr);
        EXPECT_EQ(WalletModel::SendOk, result.status);
    }
    EXPECT_TRUE(fTimerRan);
}

// The fee question waits for a person for as long as they like: while it is
// open, the node's other threads take cs_main and cs_wallet as usual. The
// question is answered only once the other thread has done so.
class FeeQuestionTest : public WalletModelSendTest {
protected:
    // The earlier slots are removed so that each question is recorded once and answered by this
    // slot alone.
    void SetUp() override {
        WalletModelSendTest::SetUp();
        uiSignalHub.ConfirmFee.disconnect_all_slots();
        uiSignalHub.ConfirmFee.connect([this](int64_t nFee) {
            vFeesAsked.push_back(nFee);
            // Taken before the hook runs, so the snapshot lacks the key held for our own change
            // but not one that the hook's payment takes.
            setPoolWhileAsked = KeyPool();
            // Without a hook the question is answered straight away.
            if (whileAsked) whileAsked();
            return fAcceptFee;
        });
    }

    // Takes both locks on a thread of its own, in the core's order, and runs
    // fn under them; false when they were not had within a generous bound.
    bool OnOtherThread(const std::function<void()>& fn) {
        // Written by the other thread and read here only after join, so it needs no atomic.
        bool fTook = false;
        std::thread other([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!fTook && std::chrono::steady_clock::now() < deadline) {
                {
                    // Tries instead of waiting: if the asking thread held a lock, a blocking
                    // attempt would never end, as that thread sits in join below. This way the
                    // deadline passes and the caller gets false.
                    TRY_LOCK(cs_main, lockMain);
                    if (lockMain) {
                        TRY_LOCK(pwallet->cs_wallet, lockWallet);
                        if (lockWallet) {
                            fn();
                            fTook = true;
                        }
                    }
                }
                // Both locks are already released here, so other threads get a chance at them
                // between attempts.
                std::this_thread::yield();
            }
        });
        other.join();
        return fTook;
    }
    size_t WalletSize() const {
        LOCK(pwallet->cs_wallet);
        return pwallet->mapWallet.size();
    }
    // Spends outpoint whole to an outsider and commits it, as an RPC
    // payment would; the caller holds both locks.
    void SpendElsewhere(const COutPoint& outpoint) {
        // Pays 1 coin and sends the rest of the outpoint back as change, which uses up a pool key
        // of its own.
        CCoinControl coinControl;
        coinControl.Select(outpoint);
        CScript scriptTo;
        scriptTo.SetDestination(DestinationOf(FixtureAddress("elsewhere")));
        CWalletTx wtx;
        CReserveKey key(*pwallet);
        int64_t nFee = 0;
        std::string strError;
        ASSERT_TRUE(pwallet->CreateTransaction(scriptTo, COIN, wtx, key, nFee, strError, &coinControl))
            << strError;
        ASSERT_TRUE(pwallet->CommitTransaction(wtx, key));
        // Set only after the commit; a failed assertion above leaves the method early with the old
        // value in place.
        hashElsewhere = wtx.GetHash();
    }

    std::function<void()> whileAsked;
    // Overwritten at each question, so it describes the latest one.
    std::set<int64_t> setPoolWhileAsked;
    uint256 hashElsewhere;
};

TEST_F(FeeQuestionTest, AnOpenQuestionHoldsNoLockAndTheAnswerDecides) {
    // The refusal has to come first: it leaves the 8 coins untouched for the second pass, while an
    // accepted payment would spoil the balance the hook checks.
    for (const bool fYes : {false, true}) {
        SCOPED_TRACE(fYes ? "yes" : "no");
        fAcceptFee = fYes;
        vFeesAsked.clear();
        const std::set<int64_t> setPoolBefore = KeyPool();
        const size_t nWalletBefore = WalletSize();
        bool fOtherTook = false;
        // Stays -1 if the other thread never got the locks, and becomes 0 for a wrong balance and
        // 1 for the right one, so a failure tells which happened.
        int nBalanceRead = -1;
        // Captures this pass's locals by reference, so it is set anew in each pass and must not
        // run after the pass ends.
        whileAsked = [&] {
            fOtherTook = OnOtherThread([&] { nBalanceRead = pwallet->GetBalance() == 8 * COIN ? 1 : 0; });
        };
        QSignalSpy spyMessage(model.get(), &WalletModel::message);

        const WalletModel::SendResult result =
            model->sendToRecipients({{FixtureAddress("a"), "", COIN}}, nullptr);

        ASSERT_EQ(1u, vFeesAsked.size());
        EXPECT_TRUE(fOtherTook) << "the other thread waited for the question";
        EXPECT_EQ(1, nBalanceRead);
        // The change key was held back from the pool while the question was
        // open.
        EXPECT_EQ(setPoolBefore.size() - 1, setPoolWhileAsked.size());
        EXPECT_EQ(0, spyMessage.count());
        if (!fYes) {
            EXPECT_EQ(WalletModel::SendAborted, result.status);
            EXPECT_TRUE(result.txidHex.isEmpty());
            EXPECT_EQ(nWalletBefore, WalletSize());
            EXPECT_EQ(0u, PoolSize());
            EXPECT_EQ(setPoolBefore, KeyPool()) << "the change key goes back";
            EXPECT_EQ(8 * COIN, model->getBalance());
            continue;
        }
        ASSERT_EQ(WalletModel::SendOk, result.status);
        const uint256 hash = uint256(result.txidHex.toStdString());
        EXPECT_EQ(nWalletBefore + 1, WalletSize()) << "committed once";
        ASSERT_NE(nullptr, Find(hash));
        EXPECT_EQ(1u, PoolSize());
        {
            LOCK(mempool.cs);
            EXPECT_EQ(1u, mempool.mapTransactions.count(hash));
        }
        // The change went to the key that was kept out of the pool.
        EXPECT_EQ(setPoolWhileAsked, KeyPool());
    }
}

// Both payments want the one selected output, and the other thread commits first, while our
// question is still open.
TEST_F(FeeQuestionTest, AnInputSpentMeanwhileFailsTheCommitAndRecordsNothing) {
    CCoinControl coinControl;
    coinControl.Select(COutPoint(hashFunding, 1));
    const std::set<int64_t> setPoolBefore = KeyPool();
    const size_t nWalletBefore = WalletSize();
    whileAsked = [&] { EXPECT_TRUE(OnOtherThread([&] { SpendElsewhere(COutPoint(hashFunding, 1)); })); };

    const WalletModel::SendResult result =
        model->sendToRecipients({{FixtureAddress("a"), "", COIN}}, &coinControl);

    EXPECT_EQ(WalletModel::SendCommitFailed, result.status);
    EXPECT_TRUE(result.txidHex.isEmpty());
    ASSERT_EQ(1u, vFeesAsked.size());
    // Only the other payment is recorded and pooled.
    EXPECT_EQ(nWalletBefore + 1, WalletSize());
    EXPECT_NE(nullptr, Find(hashElsewhere));
    EXPECT_EQ(1u, PoolSize());
    // The key held back for our change went back.
    std::vector<int64_t> vReserved;
    // Gives the indexes that were in the pool before but missing during the question: {1, 2, 3}
    // against {2, 3} gives {1}. Whole pools cannot be compared here, because the other payment
    // used a key for its own change. Both sets iterate in sorted order, as set_difference
    // requires.
    std::set_difference(setPoolBefore.begin(), setPoolBefore.end(), setPoolWhileAsked.begin(),
                        setPoolWhileAsked.end(), std::back_inserter(vReserved));
    ASSERT_EQ(1u, vReserved.size());
    EXPECT_EQ(1u, KeyPool().count(vReserved[0]));
}

// Unlike the spent input above, one selected coin remains usable here, so the payment can be built
// again: 3 coins still cover the 1 coin and its fee.
TEST_F(FeeQuestionTest, AnInputLockedMeanwhileGivesAFreshAttemptWithoutASecondQuestion) {
    // The selection is spent whole: both outputs go in, until one is locked.
    CCoinControl coinControl;
    coinControl.Select(COutPoint(hashFunding, 0));
    coinControl.Select(COutPoint(hashFunding, 1));
    // The first build had both outputs as inputs. Locking output 0 after that makes the built
    // transaction outdated while the user is still deciding.
    whileAsked = [&] { EXPECT_TRUE(OnOtherThread([&] { pwallet->LockCoin(COutPoint(hashFunding, 0)); })); };

    const WalletModel::SendResult result =
        model->sendToRecipients({{FixtureAddress("a"), "", COIN}}, &coinControl);

    ASSERT_EQ(WalletModel::SendOk, result.status);
    EXPECT_EQ(1u, vFeesAsked.size()) << "the rebuilt payment costs no more";
    const CWalletTx* pwtx = Find(uint256(result.txidHex.toStdString()));
    ASSERT_NE(nullptr, pwtx);
    // One input instead of two proves that the payment was rebuilt and the first version was not
    // the one sent.
    ASSERT_EQ(1u, pwtx->vin.size());
    EXPECT_EQ(COutPoint(hashFunding, 1), pwtx->vin[0].prevout);
    EXPECT_EQ(1u, PoolSize());
}

TEST_F(WalletModelSendTest, CoinsAreListedUnderThePayingAddress) {
    const QString fundingAddress = QString::fromStdString(guifixture::AddressOf(scriptWallet));
    // A payment with change, confirmed: the change walks back to the
    // funding address, whose own outputs stay under it since their funding
    // transaction is someone else's.
    const WalletModel::SendResult result =
        model->sendToRecipients({{FixtureAddress("a"), "", COIN}}, nullptr);
    ASSERT_EQ(WalletModel::SendOk, result.status);
    const uint256 hashSend = uint256(result.txidHex.toStdString());
    const CWalletTx* pwtxSend = Find(hashSend);
    ASSERT_NE(nullptr, pwtxSend);
    // Puts the payment in a block, which gives it the depth of 1 checked at the end.
    Mine({others.vScripts[0]}, {*pwtxSend});
    // Either funding output can cover 1 coin. With exactly one input, 1 - n names the other
    // output: 0 gives 1, and 1 gives 0.
    ASSERT_EQ(1u, pwtxSend->vin.size());
    // The funding output the payment left is locked: it is listed all the
    // same.
    const COutPoint unspent(hashFunding, 1 - pwtxSend->vin[0].prevout.n);
    {
        LOCK(pwallet->cs_wallet);
        pwallet->LockCoin(unspent);
    }

    QMap<QString, std::vector<CWalletOutput>> coins;
    model->listCoinsByAddress(coins);

    // A single key shows that the change is not listed under the address it was actually paid to.
    ASSERT_EQ(QStringList{fundingAddress}, coins.keys());
    const std::vector<CWalletOutput>& vOut = coins[fundingAddress];
    ASSERT_EQ(2u, vOut.size());
    // Available coins first, then the locked one.
    EXPECT_EQ(hashSend, vOut[0].tx->GetHash());
    // The place of the change in the payment is not fixed, so the index comes from the listed
    // output.
    EXPECT_TRUE(pwallet->IsChange(pwtxSend->vout[vOut[0].i]));
    EXPECT_EQ(unspent, COutPoint(vOut[1].tx->GetHash(), vOut[1].i));

    std::vector<CWalletOutput> vFound;
    // The second outpoint names a transaction the wallet does not have; it is left out of the
    // result and does not spoil the first.
    model->getOutputsForOutpoints(std::vector<COutPoint>{COutPoint(hashSend, 0), COutPoint(uint256("ab"), 0)},
                                  vFound);
    ASSERT_EQ(1u, vFound.size());
    EXPECT_EQ(hashSend, vFound[0].tx->GetHash());
    EXPECT_EQ(1, vFound[0].nDepth);
}

} // namespace
