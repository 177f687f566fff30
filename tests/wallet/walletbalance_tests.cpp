/*
 * Checks the amounts a wallet reports, first against a real test chain and then with transactions
 * placed straight into its map. In the chain test blocks, pool payments and notifications change
 * the wallet step by step, and the four balances are read together after each step. The other
 * tests use Hold, which skips chain and pool, to reach sums out of range, change detection,
 * per-account amounts and address groups. Whether unconfirmed change counts depends on the earlier
 * transactions attached to a payment, which is why Commit and Hold differ.
 */
#include "walletchain.h"

#include "wallet/wallet.h"
#include "wallet/walletsettings.h"
#include "wallet/wallettx.h"

#include "chain/pool/merkletx.h"
#include "chain/pool/walletregistry.h"
#include "core/primitives/transaction.h"
#include "core/script/standard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using easychain::CSpentOutput;
using walletchain::WalletChainTest;

namespace {

// The fee of a payment is not stored anywhere: it is what the outputs leave of the inputs, so the
// amounts below subtract it explicitly.
constexpr int64_t FEE = COIN / 10;

CTxOut Pay(int64_t nValue, const CScript& script) {
    return CTxOut(nValue, script);
}

// A script without a destination fails the expectation but does not stop the test.
CDestination DestinationOf(const CScript& script) {
    CDestination dest;
    EXPECT_TRUE(DestinationFromScript(script, dest));
    return dest;
}

// A transaction from nowhere paying vout, held by the wallet as it is.
CWalletTx& Hold(CWallet& wallet, std::vector<CTxOut> vout, std::vector<CTxIn> vin = {}) {
    CTransaction tx;
    // Without inputs given, the transaction spends an output of an unknown transaction, so it
    // debits nothing from the wallet. The size is read before vout is moved away below.
    if (vin.empty()) vin.emplace_back(uint256(std::string(64, '7')), static_cast<uint32_t>(vout.size()));
    tx.vin = std::move(vin);
    tx.vout = std::move(vout);
    LOCK(wallet.cs_wallet);
    // Callers keep the returned reference across later Hold calls, so this relies on mapWallet not
    // moving its elements when others are inserted.
    CWalletTx& wtx = wallet.mapWallet[tx.GetHash()];
    wtx = CWalletTx(&wallet, tx);
    return wtx;
}

// The four amounts are compared as one value, so a coin that moves from one balance to another
// shows up as a single failed row.
struct CBalances {
    int64_t nBalance, nUnconfirmed, nImmature, nStake;
    bool operator==(const CBalances& o) const {
        return nBalance == o.nBalance && nUnconfirmed == o.nUnconfirmed && nImmature == o.nImmature &&
               nStake == o.nStake;
    }
};

// GoogleTest uses this operator to print both sides of a failed comparison.
std::ostream& operator<<(std::ostream& os, const CBalances& b) {
    return os << "{balance " << b.nBalance << ", unconfirmed " << b.nUnconfirmed << ", immature "
              << b.nImmature << ", stake " << b.nStake << "}";
}

} // namespace

class WalletBalanceTest : public WalletChainTest {
protected:
    // The values are matched to the fields by position, so this list has to follow the order in
    // CBalances.
    CBalances Balances() const {
        return {pwallet->GetBalance(), pwallet->GetUnconfirmedBalance(), pwallet->GetImmatureBalance(),
                pwallet->GetStake()};
    }

    // tx as the wallet commits its own payments: sent by us, with the
    // transactions its inputs come from attached, then into the pool.
    void Commit(const CTransaction& tx, const std::vector<CMerkleBranchTx>& vtxPrev) {
        CWalletTx wtx(pwallet.get(), tx);
        // Must be set before the wallet takes its copy, because the trust in unconfirmed change is
        // decided from these attached transactions.
        wtx.vtxPrev = vtxPrev;
        wtx.fFromMe = true;
        // The wallet gets the transaction before the pool does. In the other order the pool's
        // notification would add it first, without its attached ancestors.
        EXPECT_TRUE(pwallet->AddToWallet(wtx));
        EXPECT_TRUE(AcceptToPool(tx));
    }

    static CMerkleBranchTx InBlock(const CTransaction& tx, const CBlock& block) {
        CMerkleBranchTx txInBlock(tx);
        // SetMerkleBranch looks the block up in the chain, which cs_main protects.
        LOCK(cs_main);
        txInBlock.SetMerkleBranch(&block);
        return txInBlock;
    }
};

// Each row changes the wallet or the chain and gives the four balances after
// it; the rows build on each other.
TEST_F(WalletBalanceTest, BalancesFollowTheChain) {
    const CScript scriptOther = others.vScripts[0];
    const CBlock block1 = Mine({scriptWallet});
    const CBlock block2 = Mine({scriptWallet});
    // Someone else's coins, mature for spending by the time they are spent.
    const std::vector<CBlock> vOther = MineMany(66, scriptOther);
    // Both wallet blocks pay the same reward, so R stands for either one in the sums below.
    const int64_t R = block1.vtx[0].vout[0].nValue;
    const int64_t A = 3 * COIN, X = 2 * COIN, S = COIN;
    // Each is what remains for the wallet after a spend. With A at 3 coins, C3 is 3 - 1 - 0.1 =
    // 1.9 coins, and C2 is R less 1 coin and two fees.
    const int64_t C1 = R - COIN - FEE, C2 = C1 - FEE, C3 = A - COIN - FEE;
    // A separate script for each output, so that the address balances at the end show which
    // outputs are still counted.
    const CScript scriptA = NewWalletScript(), scriptC1 = NewWalletScript(), scriptC2 = NewWalletScript(),
                  scriptC3 = NewWalletScript();

    // Declared outside the rows because later actions spend what earlier ones made. The lambdas
    // capture them by reference and fill them only when run.
    CTransaction txA, txSpend1, txSpend2, txSpend3;
    // Held here and not inside the row's action, because the balances are read after the action
    // returns and still need the block.
    std::unique_ptr<walletchain::CIndexedStakeBlock> pstake;
    struct Row {
        const char* pszWhat;
        std::function<void()> action;
        CBalances expected;
    };
    const std::vector<Row> rows = {
        {"two coinbases 67 and 68 deep are immature", [] {}, {0, 0, 2 * R, 0}},
        {"at 70 deep the first one matures", [&] { MineMany(2, scriptOther); }, {R, 0, R, 0}},
        {"and the second one a block later", [&] { MineMany(1, scriptOther); }, {2 * R, 0, 0, 0}},
        {"a payment below nMinInputValue is not kept",
         [&] {
             // The second output is computed with the full nMinInputValue while the first pays one
             // less, so the fee is FEE + 1. The pool accepts the payment; only the wallet ignores
             // it.
             const CTransaction tx =
                 Spend(others.keystore, {{vOther[0].vtx[0], 0}},
                       {Pay(nMinInputValue - 1, scriptWallet), Pay(R - nMinInputValue - FEE, scriptOther)});
             EXPECT_TRUE(AcceptToPool(tx));
             EXPECT_EQ(nullptr, Find(tx.GetHash()));
         },
         {2 * R, 0, 0, 0}},
        {"someone's payment waits in the pool",
         [&] {
             // Spends another coinbase than the row above, since that one is already used by a
             // payment in the pool.
             txA = Spend(others.keystore, {{vOther[1].vtx[0], 0}},
                         {Pay(A, scriptA), Pay(R - A - FEE, scriptOther)});
             EXPECT_TRUE(AcceptToPool(txA));
         },
         {2 * R, A, 0, 0}},
        {"the block holding it confirms it", [&] { Mine({scriptOther}, {txA}); }, {2 * R + A, 0, 0, 0}},
        {"own change counts at once when the spent transaction travels along",
         [&] {
             // The reward R of the first block leaves the balance and C1 comes back, which turns
             // 2R + A into R + A + C1. COIN and FEE are gone.
             txSpend1 = Spend(*pwallet, {{block1.vtx[0], 0}}, {Pay(COIN, scriptOther), Pay(C1, scriptC1)});
             Commit(txSpend1, {InBlock(block1.vtx[0], block1)});
         },
         {R + A + C1, 0, 0, 0}},
        {"but not without bSpendZeroConfChange", [] { bSpendZeroConfChange = false; }, {R + A, C1, 0, 0}},
        {"a spend of that change counts when both ancestors travel along",
         [&] {
             // Restores the setting that the previous row switched off, so that own change counts
             // again.
             bSpendZeroConfChange = true;
             // Index 1 is the change output of txSpend1; index 0 went to the other party.
             txSpend2 = Spend(*pwallet, {{txSpend1, 1}}, {Pay(C2, scriptC2)});
             // The direct parent is still unconfirmed and has no block, so its own parent has to
             // come with it for the chain of trust to end in a confirmed transaction.
             Commit(txSpend2, {CMerkleBranchTx(txSpend1), InBlock(block1.vtx[0], block1)});
         },
         {R + A + C2, 0, 0, 0}},
        {"own change without the spent transaction is unconfirmed",
         [&] {
             // Goes only to the pool, so the wallet learns of it without attached ancestors. A
             // leaves the balance as spent, while C3 waits as unconfirmed.
             txSpend3 = Spend(*pwallet, {{txA, 0}}, {Pay(COIN, scriptOther), Pay(C3, scriptC3)});
             EXPECT_TRUE(AcceptToPool(txSpend3));
         },
         {R + C2, C3, 0, 0}},
        {"a payment in neither the pool nor the chain (conflicted) is unconfirmed",
         [&] {
             // Spends the same coin as the small payment that is still in the pool, so it could
             // not enter there. The wallet is told of it directly.
             const CTransaction tx = Spend(others.keystore, {{vOther[0].vtx[0], 0}}, {Pay(X, scriptWallet)});
             LOCK(cs_main);
             SyncTransactionToWallets(tx.GetHash(), tx, nullptr, true);
         },
         {R + C2, C3 + X, 0, 0}},
        {"an immature coinstake in the main chain is stake, not balance",
         [&] {
             // Spends the second coinbase R and returns R + S, so the balance falls by R and the
             // whole output, including the reward, moves to stake.
             const CTransaction txStake =
                 walletchain::CoinStake(*pwallet, {{block2.vtx[0], 0}}, {Pay(R + S, scriptWallet)});
             pstake = std::make_unique<walletchain::CIndexedStakeBlock>(txStake);
             LOCK(cs_main);
             SyncTransactionToWallets(txStake.GetHash(), txStake, &pstake->block, true);
         },
         {C2, C3 + X, 0, R + S}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        row.action();
        // Read right after its action, because the next row starts from this state.
        EXPECT_EQ(row.expected, Balances());
    }

    // Spent outputs count 0, our own unconfirmed change counts, untrusted
    // and immature transactions are left out.
    const std::map<CDestination, int64_t> expectedByAddress = {{DestinationOf(scriptWallet), 0},
                                                               {DestinationOf(scriptA), 0},
                                                               {DestinationOf(scriptC1), 0},
                                                               {DestinationOf(scriptC2), C2}};
    // scriptC3 has no entry because its only transaction is untrusted. scriptWallet shows 0: both
    // coinbases are spent, and the conflicted payment and the stake are left out.
    EXPECT_EQ(expectedByAddress, pwallet->GetAddressBalances());
}

TEST_F(WalletBalanceTest, SumsOutOfTheMoneyRangeThrowAndCacheNothing) {
    const CScript scriptMine = scriptWallet;
    // Each output alone is just within the range and only their sum is not, so the errors for this
    // transaction come from the check on the total.
    CWalletTx& wtxHuge = Hold(*pwallet, {Pay(MAX_COIN_AMOUNT, scriptMine), Pay(MAX_COIN_AMOUNT, scriptMine)});
    CTransaction txSpendBoth;
    // Spends both outputs at once, which takes the same excessive sum to the debit side.
    txSpendBoth.vin = {CTxIn(wtxHuge.GetHash(), 0), CTxIn(wtxHuge.GetHash(), 1)};
    txSpendBoth.vout = {Pay(COIN, others.vScripts[0])};

    struct Row {
        const char* pszWhat;
        std::function<void()> call;
        const char* pszError;
    };
    const std::vector<Row> rows = {
        {"credit of one output", [&] { pwallet->GetCredit(CTxOut(MAX_COIN_AMOUNT + 1, scriptMine)); },
         "CWallet::GetCredit() : value out of range"},
        {"credit of a negative output", [&] { pwallet->GetCredit(CTxOut(-1, scriptMine)); },
         "CWallet::GetCredit() : value out of range"},
        {"credit summed", [&] { pwallet->GetCredit(wtxHuge); }, "CWallet::GetCredit() : value out of range"},
        {"change of one output", [&] { pwallet->GetChange(CTxOut(MAX_COIN_AMOUNT + 1, scriptMine)); },
         "CWallet::GetChange() : value out of range"},
        {"change summed", [&] { pwallet->GetChange(wtxHuge); }, "CWallet::GetChange() : value out of range"},
        {"debit summed", [&] { pwallet->GetDebit(txSpendBoth); }, "CWallet::GetDebit() : value out of range"},
        {"available credit summed", [&] { wtxHuge.GetAvailableCredit(); },
         "CWalletTx::GetAvailableCredit() : value out of range"},
        {"cached credit", [&] { wtxHuge.GetCredit(); }, "CWallet::GetCredit() : value out of range"},
        {"a balance", [&] { pwallet->GetUnconfirmedBalance(); },
         "CWalletTx::GetAvailableCredit() : value out of range"},
    };
    // The rows share wtxHuge, so a call that cached a partial sum could make a later one return
    // normally and fail with "no error".
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        try {
            row.call();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The text names the function whose check fired. GetUnconfirmedBalance, for instance,
            // passes on the error of GetAvailableCredit.
            EXPECT_STREQ(row.pszError, e.what());
        }
    }
    // A flag set before the exception would make the next call return a bad amount without
    // complaint.
    EXPECT_FALSE(wtxHuge.fCreditCached);
    EXPECT_FALSE(wtxHuge.fAvailableCreditCached);
    EXPECT_FALSE(wtxHuge.fChangeCached);
    // Debits of held outputs are not checked one by one: a sum beyond 64
    // bits is refused too, not wrapped.
    const CWalletTx& wtxOverflow = Hold(*pwallet, {Pay(INT64_MAX, scriptMine), Pay(INT64_MAX, scriptMine)});
    // Twice INT64_MAX would wrap to -2 in 64 bits, so the range has to be checked before the
    // addition or on each step.
    CTransaction txSpendOverflow;
    txSpendOverflow.vin = {CTxIn(wtxOverflow.GetHash(), 0), CTxIn(wtxOverflow.GetHash(), 1)};
    try {
        pwallet->GetDebit(txSpendOverflow);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("CWallet::GetDebit() : value out of range", e.what());
    }
}

TEST_F(WalletBalanceTest, ChangeAmountsAndAccounts) {
    const CScript scriptOther = others.vScripts[0];
    const CScript scriptLabelled = NewWalletScript(), scriptChange = NewWalletScript();
    {
        LOCK(pwallet->cs_wallet);
        // An address book entry is what separates a receiving address from change: both scripts
        // belong to the wallet, but only the other one has no entry.
        pwallet->SetAddressBookName(DestinationOf(scriptLabelled), "savings");
    }
    EXPECT_FALSE(pwallet->IsChange(Pay(COIN, scriptLabelled)));
    EXPECT_TRUE(pwallet->IsChange(Pay(COIN, scriptChange)));
    // Lacking a label is not enough; the output also has to be ours.
    EXPECT_FALSE(pwallet->IsChange(Pay(COIN, scriptOther)));
    // The output form has no threshold; the transaction form has.
    EXPECT_TRUE(pwallet->IsMine(Pay(nMinInputValue - 1, scriptChange)));
    CTransaction txSmall;
    // The large output belongs to someone else and must not help to reach the threshold. One unit
    // below nMinInputValue is refused and the exact value is accepted.
    txSmall.vout = {Pay(nMinInputValue - 1, scriptChange), Pay(100 * COIN, scriptOther)};
    EXPECT_FALSE(pwallet->IsMine(txSmall));
    txSmall.vout[0].nValue = nMinInputValue;
    EXPECT_TRUE(pwallet->IsMine(txSmall));

    // A payment of ours: to someone, to our labelled address, change back.
    const CWalletTx& wtxFunds = Hold(*pwallet, {Pay(10 * COIN, scriptWallet)});
    // The input is 10 coins and the outputs are 1 + 2 + 6 + 0.5 = 9.5, which leaves a fee of half
    // a coin.
    CWalletTx& wtxSent = Hold(*pwallet,
                              {Pay(COIN, scriptOther), Pay(2 * COIN, scriptLabelled),
                               Pay(6 * COIN, scriptChange), Pay(COIN / 2, CScript() << OP_RETURN)},
                              {CTxIn(wtxFunds.GetHash(), 0)});
    std::list<std::pair<CDestination, int64_t>> listReceived, listSent;
    int64_t nFee = 0;
    std::string strAccount = "unset";
    wtxSent.GetAmounts(listReceived, listSent, nFee, strAccount);
    // The 6 coins of change are missing from both lists. The labelled address is in both, as we
    // paid it and received on it, and the OP_RETURN output is listed without a destination.
    const std::list<std::pair<CDestination, int64_t>> expectedSent = {
        {DestinationOf(scriptOther), COIN},
        {DestinationOf(scriptLabelled), 2 * COIN},
        {CNoDestination(), COIN / 2}};
    const std::list<std::pair<CDestination, int64_t>> expectedReceived = {
        {DestinationOf(scriptLabelled), 2 * COIN}};
    EXPECT_EQ(expectedSent, listSent);
    EXPECT_EQ(expectedReceived, listReceived);
    EXPECT_EQ(COIN / 2, nFee);
    EXPECT_EQ("", strAccount);
    EXPECT_EQ(6 * COIN, wtxSent.GetChange());

    // What was sent is charged to the account of the sender, 1 + 2 + 0.5 = 3.5 coins and the fee,
    // while received coins go to the account that labels the address.
    struct Row {
        std::string strAccount;
        int64_t nReceived, nSent, nFee;
    };
    for (const Row& row : std::vector<Row>{
             {"", 0, 3 * COIN + COIN / 2, COIN / 2}, {"savings", 2 * COIN, 0, 0}, {"other", 0, 0, 0}}) {
        SCOPED_TRACE(row.strAccount);
        // Starting at -1 shows that a result of zero was really written by the call.
        int64_t nReceived = -1, nSent = -1, nAccountFee = -1;
        wtxSent.GetAccountAmounts(row.strAccount, nReceived, nSent, nAccountFee);
        EXPECT_EQ(row.nReceived, nReceived);
        EXPECT_EQ(row.nSent, nSent);
        EXPECT_EQ(row.nFee, nAccountFee);
    }

    // Our coinstake: its reward is a negative fee; neither the blank marker
    // nor the stake returning to us is listed.
    CWalletTx& wtxStake =
        Hold(*pwallet, {Pay(0, CScript()), Pay(11 * COIN, scriptChange)}, {CTxIn(wtxFunds.GetHash(), 0)});
    // Stops here if the transaction is not recognized as a coinstake, since the amounts below
    // would then be those of an ordinary payment.
    ASSERT_TRUE(wtxStake.IsCoinStakeTx());
    wtxStake.GetAmounts(listReceived, listSent, nFee, strAccount);
    // 10 coins go in and 11 come out, so the difference is minus one coin. The lists still hold
    // the results of the payment above, so finding them empty also shows that GetAmounts clears
    // them.
    EXPECT_EQ(-COIN, nFee);
    EXPECT_TRUE(listSent.empty());
    EXPECT_TRUE(listReceived.empty());
}

TEST_F(WalletBalanceTest, AddressesUsedTogetherEndInOneGroup) {
    std::vector<CScript> vScripts;
    for (int i = 0; i < 5; i++)
        vScripts.push_back(NewWalletScript());
    const CScript scriptOther = others.vScripts[0];
    // Output i pays address i, so the input indexes below can be read as address numbers.
    const CWalletTx& wtxFunds = Hold(*pwallet, {Pay(COIN, vScripts[0]), Pay(COIN, vScripts[1]),
                                                Pay(COIN, vScripts[2]), Pay(COIN, vScripts[3])});
    const uint256 hashFunds = wtxFunds.GetHash();
    // 0 and 1 pay together, with change to 4; then 2 pays with 0.
    Hold(*pwallet, {Pay(COIN, scriptOther), Pay(COIN / 2, vScripts[4])},
         {CTxIn(hashFunds, 0), CTxIn(hashFunds, 1)});
    // Address 0 is already grouped with 1 and 4, so spending it with 2 must merge the groups and
    // not start a second one.
    Hold(*pwallet, {Pay(COIN, scriptOther)}, {CTxIn(hashFunds, 2), CTxIn(hashFunds, 0)});
    // Someone else's coin with ours is no use of ours together.
    Hold(*pwallet, {Pay(COIN, scriptOther)}, {CTxIn(hashFunds, 3), CTxIn(uint256(std::string(64, '9')), 0)});

    // Groups are compared as sets of sets, so neither their order nor the order inside them
    // matters. Address 3 stays alone because it was never spent with another of ours.
    const std::set<std::set<CDestination>> expected = {
        {DestinationOf(vScripts[0]), DestinationOf(vScripts[1]), DestinationOf(vScripts[2]),
         DestinationOf(vScripts[4])},
        {DestinationOf(vScripts[3])},
    };
    // Taken by the test because GetAddressGroupings is called with the wallet's lock already held.
    LOCK(pwallet->cs_wallet);
    EXPECT_EQ(expected, pwallet->GetAddressGroupings());
}
