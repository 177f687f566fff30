/*
 * Drives the createmultisig and addmultisigaddress commands through the WalletRPCTest fixture and
 * compares their results, or their error code and message, with exact strings. Expected addresses
 * and redeem scripts are built independently with SetMultisig and a hash of the script, so a
 * change in key order or encoding shows up as a mismatch. The tests follow one path: keys are
 * resolved from addresses or hex, a script is formed, and addmultisigaddress also stores and
 * labels it. Wallet state carries over between the steps of a test, so their order matters.
 */
#include "walletrpc.h"

#include "rpc/json/writer.h"

#include "core/base58.h"
#include "core/hash.h"
#include "core/util/encoding.h"
#include "wallet/dbenv.h"
#include "wallet/walletdb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using walletrpc::CallStr;
using walletrpc::WalletRPCTest;

namespace {

std::string Hex(const CPubKey& pubkey) {
    return HexEncode(pubkey.begin(), pubkey.end());
}

CPubKey NewPubKey(bool fCompressed) {
    CKey key;
    key.GenerateNew(fCompressed);
    return key.GetPubKey();
}

// Hashes the serialized script and wraps the result as a CScriptID, which makes the address that
// of a script and not of a key.
std::string ScriptAddress(const CScript& script) {
    return CDastrelAddress(CScriptID(Sha256Ripemd160(script.begin(), script.end()))).ToString();
}

} // namespace

class MultisigTest : public WalletRPCTest {
protected:
    // A key of the wallet: its address and public key.
    std::pair<std::string, CPubKey> WalletKey() {
        // The key goes into the wallet before its address is handed out, because the commands can
        // turn an address into a public key only if the wallet holds that key.
        CKey key;
        key.GenerateNew(true);
        EXPECT_TRUE(pwallet->AddKey(key));
        return {CDastrelAddress(key.GetPubKey().GetID()).ToString(), key.GetPubKey()};
    }
};

TEST_F(MultisigTest, BadCountsAndKeysAreRefusedWithTheirMessage) {
    const auto [strOwn, pubOwn] = WalletKey();
    const std::string strOwnHex = Hex(pubOwn);
    const std::string strForeign = CDastrelAddress(NewPubKey(true).GetID()).ToString();
    CScript scriptAny;
    scriptAny << OP_1;
    const std::string strScriptAddress = ScriptAddress(scriptAny);
    // Header 04 announces an uncompressed key of 65 bytes, but only the 33 bytes of a compressed
    // key are present, so header and length disagree.
    const std::string strHeader4 = "04" + strOwnHex.substr(2);
    // A compressed key whose x is not on the curve.
    const std::string strOffCurve = "02" + std::string(64, 'f');
    const std::string strUsage =
        "-1 createmultisig <nrequired> <'[\"key\",\"key\"]'>\nCreates a multi-signature address and returns "
        "a "
        "json object\nwith keys:\naddress : quorvelle address\nredeemScript : hex-encoded redemption script";
    // None of these entries is a key, yet the expected message is about the count, which pins the
    // limit check ahead of key parsing. The parentheses matter: braces would list two elements
    // instead of repeating one 17 times.
    const JSONArray arr17(17, JSONValue("not a key"));
    JSONArray arr16;
    // Even indexes give compressed keys and odd ones uncompressed, eight of each, so the limit of
    // 16 is met with both encodings.
    for (int i = 0; i < 16; i++)
        arr16.push_back(Hex(NewPubKey(i % 2 == 0)));

    // Messages are matched to the character. "Invalid public key" carries a leading space of its
    // own, hence the two spaces after -1. The script address case needs one signature and has a
    // valid first key, but still fails, so the keys beyond the required number are checked too.
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {{0, JSONArray{strOwnHex}}, "-1 a multisignature address must require at least one key to redeem"},
        {{-2, JSONArray{strOwnHex}}, "-1 a multisignature address must require at least one key to redeem"},
        {{3, JSONArray{strOwnHex, strOwnHex}},
         "-1 not enough keys supplied (got 2 keys, but need at least 3 to redeem)"},
        {{1, arr17}, "-1 too many keys supplied (got 17 keys, at most 16 can be used)"},
        {{1, JSONArray{strOwnHex, strScriptAddress}}, "-1 " + strScriptAddress + " does not refer to a key"},
        {{1, JSONArray{strForeign, strOwnHex}}, "-1 no full public key for address " + strForeign},
        {{1, JSONArray{strOwnHex.substr(1)}}, "-1  Invalid public key: " + strOwnHex.substr(1)},
        {{1, JSONArray{strHeader4}}, "-1  Invalid public key: " + strHeader4},
        {{1, JSONArray{strOffCurve}}, "-1  Invalid public key: " + strOffCurve},
        {{1, JSONArray{"", strOwnHex}}, "-1  Invalid public key: "},
        {{1, JSONArray{"zz"}}, "-1  Invalid public key: zz"},
        // A failing key stops the command before the keys after it.
        {{1, JSONArray{"zz", strScriptAddress}}, "-1  Invalid public key: zz"},
        {{1, JSONArray{5}}, "-1 value is type int, expected str"},
        {{"1", JSONArray{strOwnHex}}, "-1 value is type str, expected int"},
        {{1, strOwnHex}, "-1 value is type str, expected array"},
        {{1}, strUsage},
        {{1, JSONArray{strOwnHex}, "account"}, strUsage},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome("createmultisig", c.params), c.strOutcome) << WriteJSON(c.params);

    // Sixteen keys fit; the same key twice appears twice.
    EXPECT_EQ(Call("createmultisig", {16, arr16}).GetObj().size(), 2u);
    CScript scriptTwice;
    // The address and the hex form name the same key. Both entries count towards the two required,
    // and neither is merged away.
    scriptTwice.SetMultisig(2, {pubOwn, pubOwn});
    EXPECT_EQ(Outcome("createmultisig", {2, JSONArray{strOwn, strOwnHex}}),
              "{\"address\":\"" + ScriptAddress(scriptTwice) + "\",\"redeemScript\":\"" +
                  HexEncode(scriptTwice.begin(), scriptTwice.end()) + "\"}");

    // Without a wallet an address is no key at all.
    pwalletMain = nullptr;
    EXPECT_EQ(Outcome("createmultisig", {1, JSONArray{strOwn}}), "-1  Invalid public key: " + strOwn);
    // Hex keys need no wallet, so this still succeeds, and repeating the call gives the same
    // address.
    EXPECT_EQ(Call("createmultisig", {1, JSONArray{strOwnHex}}).GetObj()["address"].GetStr(),
              Call("createmultisig", {1, JSONArray{strOwnHex}}).GetObj()["address"].GetStr());
}

TEST_F(MultisigTest, AddedAddressesMatchTheCreatedOnesAndAreTheWallets) {
    const auto [strOwn, pubOwn] = WalletKey();
    const CPubKey pubOther = NewPubKey(false);
    const JSONArray keys = {strOwn, Hex(pubOther)};
    const JSONValue created = Call("createmultisig", {1, keys});
    // The wallet owns one of the two keys and one signature suffices, yet the address is not its
    // own: createmultisig leaves the script out of the wallet.
    EXPECT_EQ(Call("validateaddress", {created.GetObj()["address"]}).GetObj()["ismine"], JSONValue(false));
    const std::string strAddress = CallStr("addmultisigaddress", {1, keys, "joint"});
    EXPECT_EQ(strAddress, created.GetObj()["address"].GetStr());
    CScript scriptExpected;
    // Keys stand in the order they were passed; swapping them would give another script and so
    // another address.
    scriptExpected.SetMultisig(1, {pubOwn, pubOther});
    EXPECT_EQ(created.GetObj()["redeemScript"].GetStr(),
              HexEncode(scriptExpected.begin(), scriptExpected.end()));

    EXPECT_EQ(Outcome("getaccount", {strAddress}), "\"joint\"");
    const CScriptID scriptID(Sha256Ripemd160(scriptExpected.begin(), scriptExpected.end()));
    CScript scriptHeld;
    ASSERT_TRUE(pwallet->GetCScript(scriptID, scriptHeld));
    EXPECT_EQ(scriptHeld, scriptExpected);
    // Holding the script makes the address the wallet's.
    EXPECT_EQ(Call("validateaddress", {strAddress}).GetObj()["ismine"], JSONValue(true));

    // Adding it again relabels it; the default account without a third parameter.
    EXPECT_EQ(Outcome("addmultisigaddress", {1, keys, "other"}), "\"" + strAddress + "\"");
    EXPECT_EQ(Outcome("getaccount", {strAddress}), "\"other\"");
    EXPECT_EQ(Outcome("addmultisigaddress", {1, keys}), "\"" + strAddress + "\"");
    EXPECT_EQ(Outcome("getaccount", {strAddress}), "\"\"");

    const auto [strOwn2, pubOwn2] = WalletKey();
    // Both keys belong to the wallet here, and the addresses are expected back in the order given.
    const JSONValue info =
        Call("validateaddress", {CallStr("addmultisigaddress", {2, JSONArray{strOwn, strOwn2}})});
    EXPECT_EQ(info.GetObj()["sigsrequired"], JSONValue(2));
    EXPECT_EQ(info.GetObj()["addresses"], JSONValue(JSONArray{strOwn, strOwn2}));

    // The account is checked before the keys.
    EXPECT_EQ(Outcome("addmultisigaddress", {1, JSONArray{"zz"}, "*"}), "-11 Invalid account name");
    EXPECT_EQ(Outcome("addmultisigaddress", {1}),
              "-1 addmultisigaddress <nrequired> <'[\"key\",\"key\"]'> [account]\nAdd a nrequired-to-sign "
              "multisignature address to the wallet\"\neach key is a Quorvelle address or hex-encoded public "
              "key\nIf [account] is specified, assign address to [account].");
}

TEST_F(MultisigTest, AScriptTheWalletCannotStoreIsNeitherAddedNorLabelled) {
    const auto [strOwn, pubOwn] = WalletKey();
    const JSONArray keys = {strOwn, Hex(NewPubKey(true))};
    // The address is taken from createmultisig beforehand, since the failing add below returns
    // only an error.
    const std::string strAddress = Call("createmultisig", {1, keys}).GetObj()["address"].GetStr();

    RefuseWrites();
    // A non-fatal check, so that AcceptWrites still runs if the outcome differs.
    EXPECT_EQ(Outcome("addmultisigaddress", {1, keys, "joint"}), "-4 Error adding script to wallet");
    AcceptWrites();

    // The address book is inspected directly because getaccount answers with an empty string both
    // for an unknown address and for one labelled with the default account.
    EXPECT_EQ(pwallet->mapAddressBook.count(CDastrelAddress(strAddress).Get()), 0u);
    EXPECT_EQ(Outcome("getaccount", {strAddress}), "\"\"");

    // Once the file takes writes again, the script goes in.
    EXPECT_EQ(Outcome("addmultisigaddress", {1, keys, "joint"}), "\"" + strAddress + "\"");
    EXPECT_EQ(Outcome("getaccount", {strAddress}), "\"joint\"");
    CScriptID scriptID;
    // Stops the test before boost::get, which throws if the destination holds another type.
    ASSERT_TRUE(CDastrelAddress(strAddress).IsScript());
    scriptID = boost::get<CScriptID>(CDastrelAddress(strAddress).Get());
    // Looks for the record through a separate database handle, so a script kept only in the
    // wallet's memory would not pass.
    EXPECT_TRUE(CWalletDB("wallet.dat").HaveCScriptRecord(scriptID));
}
