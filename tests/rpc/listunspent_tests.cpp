/*
 * Checks which outputs listunspent shows and which fields each entry has. The main test funds one
 * wallet in two steps, first three outputs of different kinds in one transaction and then a plain
 * one, so that kind and depth can be told apart. Outputs are named "txid:vout" on both sides of a
 * comparison: Outputs takes the names from a listing and Output builds the expected ones. A second
 * test pins the error for each sort of bad parameter.
 */
#include "walletmoney.h"

#include "core/base58.h"
#include "core/hash.h"
#include "core/script/standard.h"
#include "core/util/encoding.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using walletmoney::WalletMoneyTest;

namespace {

// "txid:vout" of each entry, in the listing's order.
std::vector<std::string> Outputs(const JSONValue& entries) {
    std::vector<std::string> v;
    for (const JSONValue& entry : entries.GetArray())
        v.push_back(entry.GetObj()["txid"].GetStr() + ":" + std::to_string(entry.GetObj()["vout"].GetInt()));
    return v;
}

std::string Output(const uint256& hash, int n) {
    return hash.ToHex() + ":" + std::to_string(n);
}

// The names keep the order in which the entry holds them, so comparing the result also pins the
// field order.
std::vector<std::string> KeysOf(const JSONValue& entry) {
    std::vector<std::string> v;
    for (const JSONPair& pair : entry.GetObj())
        v.push_back(pair.first);
    return v;
}

} // namespace

class ListUnspentTest : public WalletMoneyTest {};

TEST_F(ListUnspentTest, ListsSpendableOutputsByDepthAndAddress) {
    const std::string strLabelled = LabelledAddress("savings");
    // A script-hash output whose redeem script the wallet holds, and a bare
    // multisignature output of two wallet keys (no single address).
    CScript redeemScript;
    // One signature of one key. The wallet needs the script itself as well as the key to spend
    // from the script's hash, so it is added below.
    redeemScript.SetMultisig(1, {pwallet->GenerateNewKey()});
    {
        LOCK(pwallet->cs_wallet);
        ASSERT_TRUE(pwallet->AddCScript(redeemScript));
    }
    const std::string strScriptHash =
        CDastrelAddress(CScriptID(Sha256Ripemd160(redeemScript.begin(), redeemScript.end()))).ToString();
    CScript scriptBare;
    // Both keys belong to the wallet, which can therefore spend the output, though no single
    // address describes it.
    scriptBare.SetMultisig(1, {pwallet->GenerateNewKey(), pwallet->GenerateNewKey()});

    // The position in this list is the output number used below: 0 is labelled, 1 is the script
    // hash and 2 the bare multisignature.
    const uint256 hashOld =
        ReceiveOutputs({CTxOut(1 * COIN, ScriptOf(strLabelled)), CTxOut(2 * COIN, ScriptOf(strScriptHash)),
                        CTxOut(3 * COIN, scriptBare)});
    // Received afterwards, so this output has one confirmation and the three before it have more.
    const uint256 hashNew = Receive({4 * COIN});

    const JSONValue all = Call("listunspent");
    const std::vector<std::string> vAll = Outputs(all);
    // Compared as a set because the order of the listing is not promised here. A set would hide a
    // repeated entry; the count of four at the end of the test does not.
    const std::set<std::string> setAll(vAll.begin(), vAll.end());
    EXPECT_EQ(setAll, (std::set<std::string>{Output(hashOld, 0), Output(hashOld, 1), Output(hashOld, 2),
                                             Output(hashNew, 0)}));
    for (const JSONValue& entry : all.GetArray()) {
        const JSONObject& obj = entry.GetObj();
        const int n = obj["vout"].GetInt();
        if (obj["txid"].GetStr() == hashNew.ToHex()) {
            EXPECT_EQ(obj["confirmations"].GetInt(), 1);
            // The amount is in coins and has to be a real: an integer 4 would not compare equal to
            // 4.0.
            EXPECT_EQ(obj["amount"], JSONValue(4.0));
            continue;
        }
        EXPECT_GT(obj["confirmations"].GetInt(), 1);
        if (n == 0) {
            // The account appears here because the address has a label. The script-hash entry has
            // no account but adds its redeem script, and the bare script has neither an address
            // nor an account.
            EXPECT_EQ(KeysOf(entry), (std::vector<std::string>{"txid", "vout", "address", "account",
                                                               "scriptPubKey", "amount", "confirmations"}));
            EXPECT_EQ(obj["address"].GetStr(), strLabelled);
            EXPECT_EQ(obj["account"].GetStr(), "savings");
            const CScript script = ScriptOf(strLabelled);
            EXPECT_EQ(obj["scriptPubKey"].GetStr(), HexEncode(script.begin(), script.end()));
        } else if (n == 1) {
            EXPECT_EQ(KeysOf(entry), (std::vector<std::string>{"txid", "vout", "address", "scriptPubKey",
                                                               "redeemScript", "amount", "confirmations"}));
            EXPECT_EQ(obj["redeemScript"].GetStr(), HexEncode(redeemScript.begin(), redeemScript.end()));
        } else {
            EXPECT_EQ(KeysOf(entry),
                      (std::vector<std::string>{"txid", "vout", "scriptPubKey", "amount", "confirmations"}));
        }
    }

    // Depth bounds, both inclusive; maxconf below minconf lists nothing.
    EXPECT_EQ(Outputs(Call("listunspent", {1, 1})), std::vector<std::string>{Output(hashNew, 0)});
    // With only the lower bound given, the output with one confirmation drops out and the three
    // older ones remain.
    EXPECT_EQ(Call("listunspent", {2}).GetArray().size(), 3u);
    EXPECT_EQ(WriteJSON(Call("listunspent", {3, 2})), "[]");

    // The address filter; an output with no single address never matches.
    EXPECT_EQ(Outputs(Call("listunspent", {0, 9999999, JSONArray{strLabelled}})),
              std::vector<std::string>{Output(hashOld, 0)});
    // An address that belongs to someone else is no error in the filter; it just matches nothing.
    EXPECT_EQ(Outputs(Call("listunspent", {0, 9999999, JSONArray{strScriptHash, OtherAddress()}})),
              std::vector<std::string>{Output(hashOld, 1)});
    // An empty list means no filter, not a filter that nothing passes.
    EXPECT_EQ(Call("listunspent", {0, 9999999, JSONArray{}}).GetArray().size(), 4u);
}

TEST_F(ListUnspentTest, RefusesBadParameters) {
    const std::string strAddress = NewAddress();
    // Two layers refuse here. A wrong type among the parameters themselves gives -3, while a wrong
    // type inside the address list is met only when the element is read and gives the accessor's
    // own message with -1.
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {{1, 2, JSONArray{"nonsense"}}, "-5 Invalid Quorvelle address: nonsense"},
        {{1, 2, JSONArray{strAddress, strAddress}},
         "-8 Invalid parameter, duplicated address: " + strAddress},
        {{"1"}, "-3 Expected type int, got str"},
        {{1, 2, JSONObject()}, "-3 Expected type array, got obj"},
        {{1, 2, JSONArray{1}}, "-1 value is type int, expected str"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome("listunspent", c.params), c.strOutcome) << WriteJSON(c.params);
    // A fourth parameter is one too many and brings up the help text. Its first 14 characters, the
    // code and the command name, are enough to tell.
    EXPECT_EQ(Outcome("listunspent", {1, 2, JSONArray(), 4}).substr(0, 14), "-1 listunspent");
}
