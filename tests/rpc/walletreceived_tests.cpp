#include "walletmoney.h"

#include "core/util/money.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using walletmoney::KeysOf;
using walletmoney::WalletMoneyTest;

namespace {

// The member of the listing whose key equals strValue.
JSONObject EntryWith(const JSONValue& list, const std::string& strKey, const std::string& strValue) {
    for (const JSONValue& entry : list.GetArray())
        if (entry.GetObj()[strKey] == JSONValue(strValue)) return entry.GetObj();
    ADD_FAILURE() << "no entry with " << strKey << " " << strValue;
    return JSONObject();
}

} // namespace

// A and B carry the label "acct", "spare" labels an address of ours that
// received nothing, "shop" someone else's. The first payment (two outputs to
// A, one to B) is old by the time the second (one to A, one to an unlabelled
// key of ours) is one block deep.
class WalletReceivedTest : public WalletMoneyTest {
protected:
    void SetUp() override {
        WalletMoneyTest::SetUp();
        strA = LabelledAddress("acct");
        strB = LabelledAddress("acct");
        strSpare = LabelledAddress("spare");
        strShop = OtherAddress();
        {
            LOCK(pwallet->cs_wallet);
            ASSERT_TRUE(pwallet->SetAddressBookName(CDastrelAddress(strShop).Get(), "shop"));
        }
        hashOld = ReceiveOutputs({CTxOut(1 * COIN, ScriptOf(strA)), CTxOut(2 * COIN, ScriptOf(strA)),
                                  CTxOut(3 * COIN, ScriptOf(strB))});
        hashNew = ReceiveOutputs({CTxOut(4 * COIN, ScriptOf(strA)), CTxOut(5 * COIN, scriptWallet)});
        nOldDepth = Find(hashOld)->GetChainDepth();
        ASSERT_GT(nOldDepth, 70);
    }

    std::string strA, strB, strSpare, strShop;
    uint256 hashOld, hashNew;
    int nOldDepth = 0;
};

TEST_F(WalletReceivedTest, ListReceivedByAddress) {
    const JSONValue list = Call("listreceivedbyaddress");
    // Only labelled addresses that received anything.
    ASSERT_EQ(list.GetArray().size(), 2u);
    const JSONObject a = EntryWith(list, "address", strA);
    EXPECT_EQ(KeysOf(a),
              (std::vector<std::string>{"address", "account", "amount", "confirmations", "txids"}));
    EXPECT_EQ(a["account"], JSONValue("acct"));
    EXPECT_EQ(a["amount"], JSONValue(7.0));
    // The fewest confirmations among its payments.
    EXPECT_EQ(a["confirmations"], JSONValue(1));
    // One txid per counted output, in the wallet's order.
    JSONArray txidsExpected = {hashOld.ToHex(), hashOld.ToHex()};
    txidsExpected.insert(hashOld < hashNew ? txidsExpected.end() : txidsExpected.begin(), hashNew.ToHex());
    EXPECT_EQ(a["txids"], JSONValue(txidsExpected));
    EXPECT_EQ(EntryWith(list, "address", strB)["amount"], JSONValue(3.0));

    const JSONValue old = Call("listreceivedbyaddress", {2});
    EXPECT_EQ(EntryWith(old, "address", strA)["amount"], JSONValue(3.0));
    EXPECT_EQ(EntryWith(old, "address", strA)["confirmations"], JSONValue(nOldDepth));

    // With includeempty every address-book entry shows, someone else's too;
    // the unlabelled key that received 5 never does.
    const JSONValue all = Call("listreceivedbyaddress", {1, true});
    EXPECT_EQ(all.GetArray().size(), 4u);
    for (const std::string& strEmpty : {strSpare, strShop}) {
        const JSONObject entry = EntryWith(all, "address", strEmpty);
        EXPECT_EQ(entry["amount"], JSONValue(0.0));
        EXPECT_EQ(entry["confirmations"], JSONValue(0));
        EXPECT_EQ(entry["txids"], JSONValue(JSONArray()));
    }
    EXPECT_EQ(EntryWith(all, "address", strShop)["account"], JSONValue("shop"));

    EXPECT_EQ(Outcome("listreceivedbyaddress", {1, 1}), "-1 value is type int, expected bool");
    EXPECT_EQ(Outcome("listreceivedbyaddress", {1, true, 3}).substr(0, 58),
              "-1 listreceivedbyaddress [minconf=1] [includeempty=false]\n");
}

TEST_F(WalletReceivedTest, ListReceivedByAccountMergesLabels) {
    EXPECT_EQ(WriteJSON(Call("listreceivedbyaccount")),
              R"([{"account":"acct","amount":10.00000000,"confirmations":1}])");
    EXPECT_EQ(WriteJSON(Call("listreceivedbyaccount", {0, true})),
              R"([{"account":"acct","amount":10.00000000,"confirmations":1},)"
              R"({"account":"shop","amount":0.00000000,"confirmations":0},)"
              R"({"account":"spare","amount":0.00000000,"confirmations":0}])");
    EXPECT_EQ(Call("listreceivedbyaccount", {2}).GetArray()[0].GetObj()["amount"], JSONValue(6.0));
}

TEST_F(WalletReceivedTest, ListAccountsWithMovesAndNegativeAccounts) {
    // Our own labels start at 0, someone else's do not appear; the unlabelled
    // key counts for "".
    EXPECT_EQ(WriteJSON(Call("listaccounts")), R"({"":5.00000000,"acct":10.00000000,"spare":0.00000000})");

    ASSERT_EQ(Outcome("move", {"", "ghost", 1}), "true");
    ASSERT_EQ(Outcome("move", {"spare", "x", 2}), "true");
    EXPECT_EQ(WriteJSON(Call("listaccounts")),
              R"({"":4.00000000,"acct":10.00000000,"ghost":1.00000000,"spare":-2.00000000,"x":2.00000000})");
    // Only the old payment counts at two confirmations; moves at any.
    EXPECT_EQ(WriteJSON(Call("listaccounts", {2})),
              R"({"":-1.00000000,"acct":6.00000000,"ghost":1.00000000,"spare":-2.00000000,"x":2.00000000})");
    EXPECT_EQ(Outcome("listaccounts", {"1"}), "-1 value is type str, expected int");
}

TEST_F(WalletReceivedTest, ListAddressGroupingsShowsBalancesAndLabels) {
    const JSONValue groupings = Call("listaddressgroupings", {"ignored"});
    std::vector<std::string> vItems;
    for (const JSONValue& group : groupings.GetArray())
        for (const JSONValue& item : group.GetArray())
            vItems.push_back(WriteJSON(item));
    std::sort(vItems.begin(), vItems.end());
    std::vector<std::string> vExpected = {
        "[\"" + strA + "\",7.00000000,\"acct\"]",
        "[\"" + strB + "\",3.00000000,\"acct\"]",
    };
    CDestination destWallet;
    ASSERT_TRUE(DestinationFromScript(scriptWallet, destWallet));
    vExpected.push_back("[\"" + CDastrelAddress(destWallet).ToString() + "\",5.00000000]");
    std::sort(vExpected.begin(), vExpected.end());
    EXPECT_EQ(vItems, vExpected);
}
