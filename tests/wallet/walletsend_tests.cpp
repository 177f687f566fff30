/*
 * Follows a payment from its creation to its commit and through the one-call
 * SendMoneyToDestination. Each test funds the wallet with Receive, builds a payment through Create
 * or the send call, and compares fee, change, messages and the number of keys in the pool. A
 * change output borrows a key through CReserveKey, and committing with that same object keeps the
 * key out of the pool for good. The user's fee, the staking-only flag and the fee question are
 * globals, so a test that sets one affects everything after it until it is reset.
 */
#include "walletchain.h"

#include "wallet/coincontrol.h"
#include "wallet/wallet.h"
#include "wallet/walletsettings.h"
#include "wallet/wallettx.h"

#include "chain/pool/mempool.h"
#include "chain/pool/walletregistry.h"
#include "chain/rules/pow.h"
#include "chain/rules/retarget.h"
#include "core/protocol.h"
#include "core/script/standard.h"
#include "core/uisignals.h"
#include "core/util/money.h"
#include "net/relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using walletchain::WalletChainTest;

namespace {

constexpr int64_t CENT = COIN / 100;

bool InPool(const uint256& hash) {
    return mempool.ContainsTx(hash);
}

// The relay map is keyed by type and hash together, so the lookup needs a full inventory entry.
bool InRelay(const uint256& hash) {
    LOCK(cs_mapRelay);
    return mapRelay.count(CInv(INV_TX, hash)) != 0;
}

} // namespace

class WalletSendTest : public WalletChainTest {
protected:
    // These settings outlive the wallet of a single test. The slot matters most: it refers to
    // local variables of the test body, which no longer exist once the test has ended.
    void TearDown() override {
        nTransactionFee = 0;
        fUnlockedForStakingOnly = false;
        uiSignalHub.ConfirmFee.disconnect_all_slots();
        WalletChainTest::TearDown();
    }

    // Filling the pool up front gives the tests a steady count, so a difference of one stands for
    // one key taken.
    void SetUp() override {
        WalletChainTest::SetUp();
        LOCK(pwallet->cs_wallet);
        ASSERT_TRUE(pwallet->TopUpKeyPool());
    }

    struct CCreated {
        bool fOk;
        int64_t nFee;
        std::string strReason;
        CWalletTx wtx;
    };

    // The caller owns the reserve key, because it must live on until the result has been checked
    // or passed to CommitTransaction.
    CCreated Create(const std::vector<std::pair<CScript, int64_t>>& vecSend, CReserveKey& reservekey,
                    const CCoinControl* coinControl = nullptr) {
        // The fee starts at -1, which no real fee can be, so a fee that was never filled in shows
        // up in a comparison.
        CCreated created{false, -1, std::string(), CWalletTx()};
        created.fOk = pwallet->CreateTransaction(vecSend, created.wtx, reservekey, created.nFee,
                                                 created.strReason, coinControl);
        return created;
    }

    size_t PoolKeys() const {
        LOCK(pwallet->cs_wallet);
        return pwallet->setKeyPool.size();
    }

    // Counts as change whatever does not pay the given script, so it suits payments with a single
    // payee whose script differs from the change script.
    static int64_t ChangeOf(const CTransaction& tx, const CScript& scriptPayee) {
        int64_t nChange = 0;
        for (const CTxOut& txout : tx.vout)
            if (txout.scriptPubKey != scriptPayee) nChange += txout.nValue;
        return nChange;
    }
};

// Each row spends one chosen coin of the wallet (coin control) for one
// payment to someone else and gives the fee and change the result carries.
TEST_F(WalletSendTest, FeeAndChangeFollowSizePriorityAndTheChangeRules) {
    // High priority (30 coins, 60 deep): free; low priority (3 coins): not.
    // (Main-network test chains stay below height 160, whose fixed target
    // no test mines.)
    const uint256 hash = Receive({30 * COIN, 30 * COIN, 30 * COIN, 30 * COIN, 3 * COIN, COIN, COIN, COIN,
                                  COIN, COIN, COIN, COIN, COIN, COIN, COIN},
                                 60);
    const CWalletTx* pwtxIn = Find(hash);
    ASSERT_NE(nullptr, pwtxIn);
    const CScript scriptPayee = others.vScripts[0];
    struct Row {
        const char* pszWhat;
        std::vector<unsigned int> vCoins;
        int64_t nAmount, nPayFee;
        int64_t nFee, nChange;
        bool fKeyReserved;
    };
    // Examples: in the second row, 500000 would be left over, 100000 of it goes to the fee and
    // 400000 returns as change. In the third, 1000000 is left and the fee of 100000 leaves 900000.
    // In the last, ten inputs make a transaction of more than 1000 but at most 2000 bytes, so the
    // fee of 300000 counts twice.
    const std::vector<Row> rows = {
        {"change of 50000 goes wholly into the fee", {0}, 30 * COIN - 50000, 0, 50000, 0, false},
        {"change of 500000 gives 100000 to the fee", {1}, 30 * COIN - 500000, 0, 100000, 400000, true},
        {"change of 1000000 stays change; its small output then costs a fee",
         {2},
         30 * COIN - 1000000,
         0,
         100000,
         900000,
         true},
        {"no change at all", {3}, 30 * COIN, 0, 0, 0, false},
        {"low priority needs a second attempt with the minimum fee",
         {4},
         COIN,
         0,
         100000,
         2 * COIN - 100000,
         true},
        {"the user's fee counts per started 1000 bytes",
         {5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
         5 * COIN,
         300000,
         600000,
         5 * COIN - 600000,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        nTransactionFee = row.nPayFee;
        CCoinControl coinControl;
        for (const unsigned int n : row.vCoins)
            coinControl.Select(COutPoint(hash, n));
        // Measured anew for each row, before the reserve key can borrow anything, so no row
        // depends on what the previous one did with its key.
        const size_t nKeysBefore = PoolKeys();
        CReserveKey reservekey(*pwallet);
        const CCreated created = Create({{scriptPayee, row.nAmount}}, reservekey, &coinControl);
        ASSERT_TRUE(created.fOk) << created.strReason;
        EXPECT_EQ(row.nFee, created.nFee);
        EXPECT_EQ(row.nChange, ChangeOf(created.wtx, scriptPayee));
        // A change of zero must leave no output behind, not an output worth nothing.
        EXPECT_EQ(row.nChange > 0 ? 2u : 1u, created.wtx.vout.size());
        EXPECT_EQ(row.vCoins.size(), created.wtx.vin.size());
        // The borrowed key is missing from the pool as long as reservekey lives. Where all the
        // change went into the fee, no key may stay borrowed.
        EXPECT_EQ(row.fKeyReserved ? nKeysBefore - 1 : nKeysBefore, PoolKeys());
        // What goes in is what comes out plus the fee.
        int64_t nValueIn = 0;
        for (const unsigned int n : row.vCoins)
            nValueIn += pwtxIn->vout[n].nValue;
        EXPECT_EQ(nValueIn, created.wtx.GetValueOut() + created.nFee);
        EXPECT_TRUE(created.wtx.fFromMe);
        EXPECT_TRUE(created.wtx.fTimeReceivedIsTxTime);
        // Main-network chain far below its switch height.
        EXPECT_EQ(1, created.wtx.nVersion);
    }
}

TEST_F(WalletSendTest, ChangeGoesAnywhereButPayeesKeepTheirOrder) {
    Receive({10 * COIN});
    const std::vector<std::pair<CScript, int64_t>> vecSend = {
        {others.vScripts[0], COIN},
        {GetScriptForDestination(CKeyID(uint160(7))), 2 * COIN},
        {scriptWallet, 3 * COIN}};
    // Three payees leave four places for the change: before, between and after them.
    for (int nPosition = 0; nPosition <= 3; nPosition++) {
        SCOPED_TRACE(nPosition);
        int nAsked = -1;
        // Stands in for the random choice and notes the range asked for. A range of 3 would never
        // put the change last, hence the check for 4.
        pwallet->fnSelectRandomIntBelow = [&](int n) {
            nAsked = n;
            return nPosition;
        };
        CReserveKey reservekey(*pwallet);
        const CCreated created = Create(vecSend, reservekey);
        ASSERT_TRUE(created.fOk) << created.strReason;
        EXPECT_EQ(4, nAsked);
        ASSERT_EQ(4u, created.wtx.vout.size());
        std::vector<CTxOut> vout = created.wtx.vout;
        // Taking out the output at the chosen place must give back the payee list. At position 1
        // the outputs are first payee, change, second, third, and removing index 1 restores the
        // order. The third payee is the wallet itself, so ownership alone does not mark an output
        // as change.
        vout.erase(vout.begin() + nPosition);
        for (size_t i = 0; i < vecSend.size(); i++) {
            EXPECT_EQ(vecSend[i].first, vout[i].scriptPubKey);
            EXPECT_EQ(vecSend[i].second, vout[i].nValue);
        }
    }

    // A coin-control change address takes the change; no pool key is lent.
    CCoinControl coinControl;
    const CKeyID idChange(uint160(99));
    coinControl.destChange = idChange;
    // The earlier function refers to variables of the loop that are gone by now, so it has to be
    // replaced before the next payment is created.
    pwallet->fnSelectRandomIntBelow = [](int) { return 0; };
    const size_t nKeysBefore = PoolKeys();
    CReserveKey reservekey(*pwallet);
    const CCreated created = Create(vecSend, reservekey, &coinControl);
    ASSERT_TRUE(created.fOk) << created.strReason;
    EXPECT_EQ(GetScriptForDestination(idChange), created.wtx.vout[0].scriptPubKey);
    EXPECT_EQ(10 * COIN - 6 * COIN - created.nFee, created.wtx.vout[0].nValue);
    // The reserve key still exists here, so an equal count means that nothing was borrowed at all.
    EXPECT_EQ(nKeysBefore, PoolKeys());
}

TEST_F(WalletSendTest, CreationRefusals) {
    Receive({2 * COIN});
    const CScript scriptPayee = others.vScripts[0];
    struct Row {
        const char* pszWhat;
        std::vector<std::pair<CScript, int64_t>> vecSend;
        const char* pszReason;
    };
    // Bad amounts share one message, whether the list is empty, one amount is negative although
    // the sum is not, or the sum passes the maximum by 1. The last row asks for the whole 2 coins
    // received, which leaves nothing for a fee.
    const std::vector<Row> rows = {
        {"no recipient", {}, "Transaction amounts must be positive"},
        {"a negative amount",
         {{scriptPayee, COIN}, {scriptPayee, -1}},
         "Transaction amounts must be positive"},
        {"a sum beyond the money range",
         {{scriptPayee, MAX_COIN_AMOUNT}, {scriptPayee, 1}},
         "Transaction amounts must be positive"},
        {"more than the wallet has", {{scriptPayee, 2 * COIN}}, "Insufficient funds"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        CReserveKey reservekey(*pwallet);
        const CCreated created = Create(row.vecSend, reservekey);
        EXPECT_FALSE(created.fOk);
        EXPECT_EQ(row.pszReason, created.strReason);
    }

    // Unlocked for staking only: no send path may create a payment.
    fUnlockedForStakingOnly = true;
    CReserveKey reservekey(*pwallet);
    CCreated created = Create({{scriptPayee, COIN}}, reservekey);
    EXPECT_FALSE(created.fOk);
    EXPECT_EQ("Error: Wallet unlocked for staking only, unable to create transaction.", created.strReason);
    // Cleared before the next case, or its refusal would come first and hide the signing error.
    fUnlockedForStakingOnly = false;

    // A locked wallet cannot sign.
    ASSERT_TRUE(pwallet->EncryptWallet(walletfixture::Passphrase("send test")));
    // Encrypting leaves the wallet locked. Creation still picks its coins and fails only when it
    // comes to signing, so the message differs from the one SendMoneyToDestination gives.
    created = Create({{scriptPayee, COIN}}, reservekey);
    EXPECT_FALSE(created.fOk);
    EXPECT_EQ("Signing transaction failed", created.strReason);
}

TEST_F(WalletSendTest, CommitRecordsSpendsPoolsAndRelays) {
    const uint256 hashIn = Receive({5 * COIN});
    CCoinControl coinControl;
    // Ties both payments in this test to the same coin, which makes the second conflict with the
    // first.
    coinControl.Select(COutPoint(hashIn, 0));
    const size_t nKeysBefore = PoolKeys();
    CCreated created;
    {
        // The reserve key ends with this block, so the count afterwards shows what the commit took
        // for good and not a key merely on loan.
        CReserveKey reservekey(*pwallet);
        created = Create({{others.vScripts[0], COIN}}, reservekey, &coinControl);
        ASSERT_TRUE(created.fOk) << created.strReason;
        vChanges.clear();
        ASSERT_TRUE(pwallet->CommitTransaction(created.wtx, reservekey));
    }
    // The change key stays out of the pool.
    EXPECT_EQ(nKeysBefore - 1, PoolKeys());
    const uint256 hash = created.wtx.GetHash();
    EXPECT_TRUE(InPool(hash));
    EXPECT_TRUE(InRelay(hash));
    {
        LOCK(pwallet->cs_wallet);
        // The entry has to exist with a count of zero; at() throws if the commit did not create
        // it.
        EXPECT_EQ(0, pwallet->mapRequestCount.at(hash));
    }
    const CWalletTx* pwtx = Find(hash);
    ASSERT_NE(nullptr, pwtx);
    EXPECT_TRUE(pwtx->fFromMe);
    // The spent coin, supporting the payment until it is 3 deep.
    ASSERT_EQ(1u, pwtx->vtxPrev.size());
    EXPECT_EQ(hashIn, pwtx->vtxPrev[0].GetHash());
    EXPECT_TRUE(Find(hashIn)->IsSpent(0));
    EXPECT_NE(vChanges.end(),
              std::find(vChanges.begin(), vChanges.end(), std::make_pair(hashIn, CT_UPDATED)));

    // A second payment made from the same coin before the first was
    // committed: the pool refuses it, the wallet keeps it with its input
    // spent.
    CReserveKey reservekey(*pwallet);
    CWalletTx wtxConflict;
    {
        // Created as if the first had not happened.
        LOCK(pwallet->cs_wallet);
        // Coin selection passes over spent coins, so without this the second payment could not be
        // created at all.
        pwallet->mapWallet.at(hashIn).MarkUnspent(0);
    }
    created = Create({{others.vScripts[0], 2 * COIN}}, reservekey, &coinControl);
    ASSERT_TRUE(created.fOk) << created.strReason;
    // False does not mean that nothing happened: the payment is recorded although the pool turned
    // it down, so a caller cannot treat the wallet as unchanged.
    EXPECT_FALSE(pwallet->CommitTransaction(created.wtx, reservekey));
    EXPECT_FALSE(InPool(created.wtx.GetHash()));
    EXPECT_NE(nullptr, Find(created.wtx.GetHash()));
    // The flag was cleared by hand above, so finding it set again shows that the failed commit
    // marked the coin itself.
    EXPECT_TRUE(Find(hashIn)->IsSpent(0));
}

TEST_F(WalletSendTest, SendMoneyMessages) {
    Receive({3 * COIN});
    const CKeyID idPayee = boost::get<CKeyID>(CDestination(CKeyID(uint160(5))));
    const int64_t nBalance = pwallet->GetBalance();
    ASSERT_EQ(3 * COIN, nBalance);
    CWalletTx wtx;
    EXPECT_EQ("Invalid amount", pwallet->SendMoneyToDestination(idPayee, 0, wtx));
    // With a fee of 1, asking for the whole balance needs one unit more than there is. Asking for
    // one unit less needs exactly the balance, so it passes that check and fails later, when the
    // size calls for 100000.
    nTransactionFee = 1;
    EXPECT_EQ("Insufficient funds", pwallet->SendMoneyToDestination(idPayee, nBalance, wtx));
    // Exactly the balance with the user's fee passes the first check; the
    // fee the size asks for does not fit.
    EXPECT_EQ("Error: This transaction requires a transaction fee of at least 0.001 because of its amount, "
              "complexity, or use of recently received funds!",
              pwallet->SendMoneyToDestination(idPayee, nBalance - 1, wtx));
    nTransactionFee = 0;

    // The front end may refuse the fee: nothing is sent, no key kept.
    bool fAsked = false;
    int64_t nFeeAsked = -1;
    // The answer false refuses the fee. The starting values of both variables differ from the
    // expected ones, so they show that the question was asked and with which amount.
    uiSignalHub.ConfirmFee.connect([&](int64_t nFee) {
        fAsked = true;
        nFeeAsked = nFee;
        return false;
    });
    const size_t nKeysBefore = PoolKeys();
    CWalletTx wtxRefused;
    EXPECT_EQ("ABORTED", pwallet->SendMoneyToDestination(idPayee, COIN, wtxRefused, true));
    EXPECT_TRUE(fAsked);
    EXPECT_EQ(100000, nFeeAsked);
    // The refusal comes after the payment was created but before it was committed, so the wallet
    // has no record of it and the borrowed key is back.
    EXPECT_EQ(nullptr, Find(wtxRefused.GetHash()));
    EXPECT_EQ(nKeysBefore, PoolKeys());

    // Without asking it goes through.
    CWalletTx wtxSent;
    // An empty string means success. The refusing slot is still connected, so success also shows
    // that passing false skips the question.
    EXPECT_EQ("", pwallet->SendMoneyToDestination(idPayee, COIN, wtxSent, false));
    EXPECT_TRUE(InPool(wtxSent.GetHash()));
    // One coin out of three was sent, so there is change, and its key is used up by the commit.
    EXPECT_EQ(nKeysBefore - 1, PoolKeys());

    fUnlockedForStakingOnly = true;
    EXPECT_EQ("Error: Wallet unlocked for staking only, unable to create transaction.",
              pwallet->SendMoneyToDestination(idPayee, COIN, wtx));
    // Reset so that the last case meets the locked wallet and not the staking-only refusal. This
    // call checks the lock before it creates anything, hence its own message in place of a signing
    // failure.
    fUnlockedForStakingOnly = false;
    ASSERT_TRUE(pwallet->EncryptWallet(walletfixture::Passphrase("send test")));
    EXPECT_EQ("Error: Wallet locked, unable to create transaction!",
              pwallet->SendMoneyToDestination(idPayee, COIN, wtx));
}
