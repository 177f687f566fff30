#include "walletmoney.h"

#include "core/util/money.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using walletmoney::WalletMoneyTest;

class WalletBalanceRPCTest : public WalletMoneyTest {};

TEST_F(WalletBalanceRPCTest, BalanceOfTheWalletOfAllAccountsAndOfOne) {
    Receive({10 * COIN}, 1);
    const CBlock blockImmature = Mine({NewWalletScript()});
    const int64_t nImmature = blockImmature.vtx[0].vout[0].nValue;
    // A conflict paying us: unconfirmed, and trusted nowhere.
    Hold({CTxOut(3 * COIN, scriptWallet)});

    // The available balance leaves the immature coinbase out; the total
    // over all accounts counts it.
    EXPECT_EQ(Outcome("getbalance"), "10.00000000");
    EXPECT_EQ(Outcome("getbalance", {"*"}), WriteJSON(AmountToJSONValue(10 * COIN + nImmature)));
    EXPECT_EQ(Outcome("getbalance", {"*", 2}), "10.00000000");
    EXPECT_EQ(Outcome("getbalance", {"*", 3}), "0.00000000");
    EXPECT_EQ(Outcome("getunconfirmedbalance"), "3.00000000");

    // A payment out is subtracted at any depth, with its fee.
    const std::string strTxid = walletrpc::CallStr("sendtoaddress", {OtherAddress(), 2});
    const CWalletTx* pwtxSent = Find(uint256(strTxid));
    ASSERT_NE(pwtxSent, nullptr);
    const int64_t nFee = pwtxSent->GetDebit() - pwtxSent->GetValueOut();
    ASSERT_GT(nFee, 0);
    EXPECT_EQ(Outcome("getbalance", {"*", 100}), WriteJSON(AmountToJSONValue(-2 * COIN - nFee)));
    EXPECT_EQ(Outcome("getbalance", {"*", 2}), WriteJSON(AmountToJSONValue(8 * COIN - nFee)));

    // An account's balance takes in its moves; the total over all does not.
    ASSERT_EQ(Outcome("move", {"", "holidays", 3}), "true");
    EXPECT_EQ(Outcome("getbalance", {"holidays"}), "3.00000000");
    EXPECT_EQ(Outcome("getbalance", {"holidays", 1000}), "3.00000000");
    EXPECT_EQ(Outcome("getbalance", {"*", 2}), WriteJSON(AmountToJSONValue(8 * COIN - nFee)));
    EXPECT_EQ(Outcome("getbalance", {"nobody"}), "0.00000000");

    EXPECT_EQ(Outcome("getbalance", {"*", "1"}), "-1 value is type str, expected int");
    EXPECT_EQ(Outcome("getbalance", {1}), "-1 value is type int, expected str");
    EXPECT_EQ(Outcome("getunconfirmedbalance", {1}),
              "-1 getunconfirmedbalance\nReturns the server's total unconfirmed balance\n");
}

TEST_F(WalletBalanceRPCTest, ReceivedByAddressAndByAccount) {
    const CPubKey pubkeyA = pwallet->GenerateNewKey();
    {
        LOCK(pwallet->cs_wallet);
        ASSERT_TRUE(pwallet->SetAddressBookName(pubkeyA.GetID(), "acct"));
    }
    const std::string strA = CDastrelAddress(pubkeyA.GetID()).ToString(), strB = LabelledAddress("acct"),
                      strDefault = LabelledAddress("");
    const CScript scriptPubKeyA = CScript() << std::vector<unsigned char>(pubkeyA.begin(), pubkeyA.end())
                                            << OP_CHECKSIG;
    // Generated coins are never "received", mature or not.
    Mine({ScriptOf(strA)});
    // Two outputs to A, one to A's key directly, one to B; one to the
    // default account's labelled address, one to an unlabelled key of ours.
    ReceiveOutputs({CTxOut(1 * COIN, ScriptOf(strA)), CTxOut(2 * COIN, ScriptOf(strA)),
                    CTxOut(4 * COIN, scriptPubKeyA), CTxOut(5 * COIN, ScriptOf(strB)),
                    CTxOut(6 * COIN, ScriptOf(strDefault)), CTxOut(7 * COIN, scriptWallet)},
                   2);
    // Not in the chain: counted only with a negative minconf, and only when final.
    Hold({CTxOut(8 * COIN, ScriptOf(strA))});
    CTransaction txLocked;
    txLocked.vin.emplace_back(uint256(std::string(64, '8')), 0, CScript(), 0);
    txLocked.nLockTime = 499999999;
    txLocked.vout.emplace_back(16 * COIN, ScriptOf(strA));
    Hold(txLocked);

    const struct {
        std::string strMethod;
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        // Only A's own standard script counts for the address.
        {"getreceivedbyaddress", {strA}, "3.00000000"},
        {"getreceivedbyaddress", {strA, 2}, "3.00000000"},
        {"getreceivedbyaddress", {strA, 3}, "0.00000000"},
        {"getreceivedbyaddress", {strA, -1}, "11.00000000"},
        {"getreceivedbyaddress", {strB}, "5.00000000"},
        // A foreign address has received nothing; its minconf is never read.
        {"getreceivedbyaddress", {OtherAddress(), "x"}, "0.00000000"},
        {"getreceivedbyaddress", {"nonsense"}, "-5 Invalid Quorvelle address"},
        {"getreceivedbyaddress",
         {},
         "-1 getreceivedbyaddress <quorvelleaddress> [minconf=1]\nReturns the total "
         "amount received by <quorvelleaddress> in transactions with at least "
         "[minconf] confirmations."},
        // The account counts every output to its labelled destinations.
        {"getreceivedbyaccount", {"acct"}, "12.00000000"},
        {"getreceivedbyaccount", {"acct", -1}, "20.00000000"},
        {"getreceivedbyaccount", {""}, "6.00000000"},
        {"getreceivedbyaccount", {"nobody"}, "0.00000000"},
        {"getreceivedbyaccount", {"*"}, "-11 Invalid account name"},
        {"getreceivedbyaccount", {"acct", "1"}, "-1 value is type str, expected int"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome(c.strMethod, c.params), c.strOutcome) << c.strMethod << WriteJSON(c.params);
}
