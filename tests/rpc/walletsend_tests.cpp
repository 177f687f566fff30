#include "walletmoney.h"

#include "rpc/json/writer.h"

#include "core/util/money.h"
#include "wallet/walletdb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using walletmoney::ParsedJSON;
using walletmoney::WalletMoneyTest;

namespace {

struct CCall {
    std::string strMethod;
    JSONArray params;
    std::string strOutcome;
};

} // namespace

class WalletSendTest : public WalletMoneyTest {
protected:
    void SetUp() override {
        WalletMoneyTest::SetUp();
        // The default account holds 10 coins, one block deep.
        Receive({10 * COIN});
    }

    // Runs each call and checks that a refusal left the wallet, the pool,
    // the accounting entries and the key pool as they were.
    void ExpectRefusals(const std::vector<CCall>& vCalls) {
        for (const CCall& c : vCalls) {
            // A reservation tops the pool up first: only a key kept would show.
            {
                LOCK(pwallet->cs_wallet);
                if (!pwallet->IsLocked()) pwallet->TopUpKeyPool();
            }
            const size_t nWalletTx = pwallet->mapWallet.size(), nPool = PoolSize(),
                         nEntries = AccountEntries().size(), nKeyPool = pwallet->setKeyPool.size();
            const int64_t nOrderPosNext = pwallet->nOrderPosNext;
            EXPECT_EQ(Outcome(c.strMethod, c.params), c.strOutcome) << c.strMethod << WriteJSON(c.params);
            EXPECT_EQ(pwallet->mapWallet.size(), nWalletTx) << c.strMethod << WriteJSON(c.params);
            EXPECT_EQ(PoolSize(), nPool);
            EXPECT_EQ(AccountEntries().size(), nEntries);
            EXPECT_EQ(pwallet->setKeyPool.size(), nKeyPool);
            EXPECT_EQ(pwallet->nOrderPosNext, nOrderPosNext);
        }
    }
};

TEST_F(WalletSendTest, RefusalsInTheirOrderWriteNothing) {
    const std::string strAddress = NewAddress(), strAddress2 = NewAddress();
    const std::string strSendMany2 = "{\"" + strAddress + "\":13000000,\"" + strAddress2 + "\":13000000}";
    const std::string strSendManyDup = "{\"" + strAddress + "\":1,\"" + strAddress + "\":2}";
    ExpectRefusals({
        // An address is checked before the amount, the amount before the balance.
        {"sendtoaddress", {"nonsense", 0}, "-5 Invalid Quorvelle address"},
        {"sendtoaddress", {strAddress, 0}, "-3 Invalid amount"},
        {"sendtoaddress", {strAddress, -1}, "-3 Invalid amount"},
        {"sendtoaddress", {strAddress, 13140000.01}, "-3 Invalid amount"},
        // Half a base unit and less reads as 0, which the wallet refuses.
        {"sendtoaddress", {strAddress, 0.000000004}, "-4 Invalid amount"},
        {"sendtoaddress", {strAddress, 11}, "-4 Insufficient funds"},
        {"sendtoaddress",
         {strAddress},
         "-1 sendtoaddress <quorvelleaddress> <amount> [comment] [comment-to]\n"
         "<amount> is a real and is rounded to the nearest 0.00000001"},
        {"sendfrom", {"*", "nonsense", 0}, "-11 Invalid account name"},
        {"sendfrom", {"", "nonsense", 0}, "-5 Invalid Quorvelle address"},
        {"sendfrom", {"", strAddress, 0}, "-3 Invalid amount"},
        {"sendfrom", {"", strAddress, 1, 1.5}, "-1 value is type real, expected int"},
        {"sendfrom", {"", strAddress, 10.00000001}, "-6 Account has insufficient funds"},
        {"sendfrom", {"other", strAddress, 1}, "-6 Account has insufficient funds"},
        {"sendmany", {"*", JSONObject()}, "-11 Invalid account name"},
        {"sendmany", {"", "{}"}, "-1 value is type str, expected obj"},
        {"sendmany", {"", ParsedJSON(R"({"nonsense":1})")}, "-5 Invalid Quorvelle address: nonsense"},
        {"sendmany",
         {"", ParsedJSON(strSendManyDup)},
         "-8 Invalid parameter, duplicated address: " + strAddress},
        {"sendmany", {"", ParsedJSON("{\"" + strAddress + "\":0}")}, "-3 Invalid amount"},
        // Each amount is valid; their sum lies beyond the money range.
        {"sendmany", {"", ParsedJSON(strSendMany2)}, "-3 Invalid amount"},
        {"sendmany", {"", ParsedJSON("{\"" + strAddress + "\":11}")}, "-6 Account has insufficient funds"},
        // The empty list passes the account check; creation refuses it and
        // the change key goes back to the pool.
        {"sendmany", {"", JSONObject()}, "-6 Transaction amounts must be positive"},
        {"move", {"*", "", 1}, "-11 Invalid account name"},
        {"move", {"", "*", 1}, "-11 Invalid account name"},
        {"move", {"", "b", 0}, "-3 Invalid amount"},
        // Read although a move never uses it.
        {"move", {"", "b", 1, "x"}, "-1 value is type str, expected int"},
    });

    // Locked: the unlock check follows the address and amount checks and
    // comes before the account's balance.
    Encrypt();
    ExpectRefusals({
        {"sendtoaddress", {"nonsense", 1}, "-5 Invalid Quorvelle address"},
        {"sendtoaddress", {strAddress, 0}, "-3 Invalid amount"},
        {"sendtoaddress",
         {strAddress, 1},
         "-13 Error: Please enter the wallet passphrase with walletpassphrase first."},
        {"sendfrom",
         {"", strAddress, 100},
         "-13 Error: Please enter the wallet passphrase with walletpassphrase first."},
        {"sendmany",
         {"", ParsedJSON("{\"" + strAddress + "\":100}")},
         "-13 Error: Please enter the wallet passphrase with walletpassphrase first."},
    });
    // An encrypted wallet's help says so.
    EXPECT_EQ(Outcome("sendmany", {}),
              "-1 sendmany <fromaccount> {address:amount,...} [minconf=1] [comment]\namounts are "
              "double-precision floating point numbers\nrequires wallet passphrase to be set with "
              "walletpassphrase first");

    // Unlocked for staking only, every send is refused; once relocked, the
    // wallet asks for its passphrase again.
    ASSERT_EQ(Outcome("walletpassphrase", {"pass", 100, true}), "null");
    const std::string strStakingOnly = "-18 Error: Wallet is unlocked for staking only.";
    const std::vector<CCall> vSends = {
        {"sendtoaddress", {strAddress, 1}, strStakingOnly},
        {"sendfrom", {"", strAddress, 1}, strStakingOnly},
        {"sendmany", {"", ParsedJSON("{\"" + strAddress + "\":1}")}, strStakingOnly},
    };
    ExpectRefusals(vSends);
    ASSERT_EQ(Outcome("walletlock"), "null");
    std::vector<CCall> vLocked = vSends;
    for (CCall& c : vLocked)
        c.strOutcome = "-13 Error: Please enter the wallet passphrase with walletpassphrase first.";
    ExpectRefusals(vLocked);
}

TEST_F(WalletSendTest, SendsRecordTheirCommentsAndAccount) {
    const std::string strTo = LabelledAddress("friend");
    const auto Sent = [&](const std::string& strMethod, const JSONArray& params) -> const CWalletTx* {
        const std::string strTxid = walletrpc::CallStr(strMethod, params);
        const CWalletTx* pwtx = Find(uint256(strTxid));
        EXPECT_NE(pwtx, nullptr) << strMethod;
        if (pwtx == nullptr) return nullptr;
        EXPECT_EQ(pwtx->GetHash().ToHex(), strTxid);
        LOCK(mempool.cs);
        EXPECT_EQ(mempool.mapTransactions.count(pwtx->GetHash()), 1u) << strMethod;
        return pwtx;
    };

    // Empty or null comments store nothing.
    const CWalletTx* pwtx = Sent("sendtoaddress", {strTo, 1, JSONValue(), "bob"});
    ASSERT_NE(pwtx, nullptr);
    EXPECT_EQ(pwtx->mapValue, (mapValue_t{{"to", "bob"}}));
    EXPECT_EQ(pwtx->strFromAccount, "");
    pwtx = Sent("sendtoaddress", {strTo, 1, "", ""});
    ASSERT_NE(pwtx, nullptr);
    EXPECT_TRUE(pwtx->mapValue.empty());

    pwtx = Sent("sendfrom", {"", strTo, 1, 0, "rent", "landlord"});
    ASSERT_NE(pwtx, nullptr);
    EXPECT_EQ(pwtx->mapValue, (mapValue_t{{"comment", "rent"}, {"to", "landlord"}}));
    EXPECT_EQ(pwtx->strFromAccount, "");

    // The outputs stand in the members' order, change somewhere among them.
    const std::string strA = NewAddress(), strB = NewAddress();
    pwtx = Sent("sendmany", {"", ParsedJSON("{\"" + strB + "\":0.5,\"" + strA + "\":0.25}"), 0, "split"});
    ASSERT_NE(pwtx, nullptr);
    EXPECT_EQ(pwtx->mapValue, (mapValue_t{{"comment", "split"}}));
    std::vector<std::pair<CScript, int64_t>> vPaid;
    for (const CTxOut& txout : pwtx->vout)
        if (txout.scriptPubKey == ScriptOf(strA) || txout.scriptPubKey == ScriptOf(strB))
            vPaid.emplace_back(txout.scriptPubKey, txout.nValue);
    EXPECT_EQ(vPaid, (std::vector<std::pair<CScript, int64_t>>{{ScriptOf(strB), COIN / 2},
                                                               {ScriptOf(strA), COIN / 4}}));

    // What the default account has left, with minconf 0 (its own unconfirmed
    // change counts), is exactly what it may still send from; one unit more
    // is refused.
    const int64_t nLeft = ComputeAccountBalance("", 0);
    ASSERT_GT(nLeft, 0);
    EXPECT_EQ(Outcome("sendfrom", {"", strTo, AmountToJSONValue(nLeft + 1), 0}),
              "-6 Account has insufficient funds");
}

TEST_F(WalletSendTest, MoveWritesTwoEntriesInOneTransaction) {
    const int64_t nOrderPosNext = pwallet->nOrderPosNext;
    // No balance check: the empty account "savings" goes negative.
    EXPECT_EQ(Outcome("move", {"savings", "spending", 2.5, 6, "pocket money"}), "true");
    const std::list<CAccountEntry> acentries = AccountEntries();
    ASSERT_EQ(acentries.size(), 2u);
    // Listed by account name: "savings" (the debit) before "spending".
    const CAccountEntry& debit = acentries.front();
    const CAccountEntry& credit = acentries.back();
    EXPECT_EQ(debit.strAccount, "savings");
    EXPECT_EQ(debit.nAmount, -250000000);
    EXPECT_EQ(debit.strOtherAccount, "spending");
    EXPECT_EQ(credit.strAccount, "spending");
    EXPECT_EQ(credit.nAmount, 250000000);
    EXPECT_EQ(credit.strOtherAccount, "savings");
    EXPECT_EQ(debit.strComment, "pocket money");
    EXPECT_EQ(credit.strComment, "pocket money");
    EXPECT_EQ(debit.nTime, credit.nTime);
    EXPECT_EQ(debit.nOrderPos, nOrderPosNext);
    EXPECT_EQ(credit.nOrderPos, nOrderPosNext + 1);
    EXPECT_EQ(pwallet->nOrderPosNext, nOrderPosNext + 2);
    {
        CWalletDB walletdb(pwallet->strWalletFile);
        int64_t nStored = 0;
        ASSERT_TRUE(walletdb.Read(std::string("orderposnext"), nStored));
        EXPECT_EQ(nStored, nOrderPosNext + 2);
    }
    EXPECT_EQ(ComputeAccountBalance("savings", 1), -250000000);
    EXPECT_EQ(ComputeAccountBalance("spending", 1), 250000000);

    // Onto itself the two entries cancel out; an amount under half a base
    // unit moves 0; a locked wallet may still move.
    Encrypt();
    EXPECT_EQ(Outcome("move", {"spending", "spending", 1}), "true");
    EXPECT_EQ(Outcome("move", {"spending", "savings", 0.000000004}), "true");
    EXPECT_EQ(AccountEntries().size(), 6u);
    EXPECT_EQ(ComputeAccountBalance("spending", 1), 250000000);
    EXPECT_EQ(ComputeAccountBalance("savings", 1), -250000000);

    // A file that refuses writes keeps neither entry.
    RefuseWrites();
    EXPECT_EQ(Outcome("move", {"savings", "spending", 1}), "-20 database error");
    AcceptWrites();
    EXPECT_EQ(AccountEntries().size(), 6u);
}
