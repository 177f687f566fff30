/*
 * Follows raw transactions through the commands that create, decode, sign, send and fetch them, on
 * a chain mined by the test. The fixture mines coinbases to a key the wallet does not hold;
 * CreateSpend makes unsigned hex from one of them and SignedSpend signs it with that key passed in
 * the call. Hex text is what travels from one command to the next, and tests decode it to inspect
 * or alter a transaction in between. Some tests change globals such as nBestHeight, fTestNet or
 * pwalletMain, which the commands read when they are called.
 */
#include "walletrpc.h"

#include "rpc/json/writer.h"
#include "rpc/params.h"
#include "rpc/rawtransaction.h"

#include "chain/base/chainlock.h"
#include "chain/params/blockkind.h"
#include "chain/pool/mempool.h"
#include "chain/rules/inputcheck.h"
#include "chain/storage/blockindex.h"
#include "core/base58.h"
#include "core/hash.h"
#include "core/key.h"
#include "core/script/interpreter.h"
#include "core/script/standard.h"
#include "core/streams.h"
#include "core/sync.h"
#include "core/util/encoding.h"
#include "core/util/money.h"
#include "core/util/time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using walletrpc::CallStr;
using walletrpc::WalletRPCTest;

namespace {

// Each call gives a fresh random key, so addresses, scripts and transaction ids differ from run to
// run. Expected values are therefore derived from the key and not written out.
CKey NewKey() {
    CKey key;
    key.GenerateNew(true);
    return key;
}

// The key as text, the form signrawtransaction takes in its key list. The text depends on fTestNet
// at the time of the call, which the refusal test uses to get a key of the other network.
std::string Secret(const CKey& key) {
    return CDastrelSecret(key).ToString();
}

// The address of the key's hash. Like the secret, it is encoded for the network that fTestNet
// selects at that moment.
std::string AddressOf(const CKey& key) {
    return CDastrelAddress(key.GetPubKey().GetID()).ToString();
}

// The bytes of the script alone, without a length in front, as the scriptPubKey and redeemScript
// fields expect them.
std::string ScriptHex(const CScript& script) {
    return HexEncode(script.begin(), script.end());
}

// The way back from ToHex. Together they let a test decode a command's result, change a field and
// hand it to the next command.
CTransaction FromHex(const std::string& strHex) {
    return DecodeTransactionBytes(DecodeHex(strHex));
}

std::string ToHex(const CTransaction& tx) {
    return EncodeTransactionHex(tx);
}

// The shared middle of the message: the parameter's name goes before it, the offending text and a
// closing "')" after it. A value that is missing or not a string is quoted as empty text.
const char* const pszHexError = " must be hexadecimal string (not '";

} // namespace

// A chain whose first coinbases, paying to a key of the test's own, have
// matured; no coin of it belongs to the wallet.
class RawTransactionTest : public WalletRPCTest {
protected:
    // The base class has to set up first, since mining needs its chain. With COINBASE_MATURITY + 3
    // blocks, the coinbase at height 3 still has COINBASE_MATURITY blocks above it, so the
    // coinbases at heights 1 and 2, which the tests spend, are mature as well.
    void SetUp() override {
        WalletRPCTest::SetUp();
        keyFunds = NewKey();
        keysFunds.AddKey(keyFunds);
        scriptFunds = GetScriptForDestination(keyFunds.GetPubKey().GetID());
        vFunding = MineMany(COINBASE_MATURITY + 3, scriptFunds);
    }

    // The coinbase of the block at height nHeight (from 1).
    const CTransaction& Coinbase(int nHeight) const { return vFunding.at(nHeight - 1).vtx[0]; }

    // An unsigned spend of the coinbase at nHeight paying nValue to the key.
    std::string CreateSpend(int nHeight, const CKey& keyTo, int64_t nValue) const {
        // The fee is not stated anywhere: whatever nValue leaves of the coinbase goes to fees.
        // AmountToJSONValue turns base units into the coin amount the command expects.
        return CallStr("createrawtransaction",
                       {JSONArray{JSONObject{{"txid", Coinbase(nHeight).GetHash().ToHex()}, {"vout", 0}}},
                        JSONObject{{AddressOf(keyTo), AmountToJSONValue(nValue)}}});
    }

    // A spend of the coinbase at nHeight signed with the funding key.
    std::string SignedSpend(int nHeight, const CKey& keyTo, int64_t nValue) const {
        // The null in second place means that no outputs are described, so the spent one is looked
        // up by the node. The key must be passed in the call because the wallet does not hold it.
        const JSONValue signedTx = Call("signrawtransaction", {CreateSpend(nHeight, keyTo, nValue),
                                                               JSONValue(), JSONArray{Secret(keyFunds)}});
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(signedTx.GetObj()["complete"].GetBool());
        return signedTx.GetObj()["hex"].GetStr();
    }

    // Owns the coinbases mined in SetUp. It stays outside the wallet unless a test adds it, so a
    // signature under it shows where the key came from.
    CKey keyFunds;
    // Holds keyFunds for Spend, which signs directly without going through a command.
    CBasicKeyStore keysFunds;
    CScript scriptFunds;
    // The block at height h is element h - 1; Coinbase does this conversion and throws on a height
    // outside the mined range.
    std::vector<CBlock> vFunding;
};

TEST_F(RawTransactionTest, HexParametersAreStrictAndDecodeFailuresAreReported) {
    // A transaction without inputs hashes to the value 1.
    CTransaction txEmpty;
    const std::string strEmpty = ToHex(txEmpty);
    // The hex check comes before decoding: "abc" has an odd number of digits and "0x00" a letter
    // that is no hex digit, while "0100" is proper hex that ends in the middle of a transaction
    // and so fails later with -22. getnormalizedtxid ignores bytes after the transaction, so the
    // added "ff" leaves the result at 1.
    const struct {
        const char* pszMethod;
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {"decoderawtransaction", {""}, "-8 argument" + std::string(pszHexError) + "')"},
        {"decoderawtransaction", {"abc"}, "-8 argument" + std::string(pszHexError) + "abc')"},
        {"decoderawtransaction", {"0x00"}, "-8 argument" + std::string(pszHexError) + "0x00')"},
        {"decoderawtransaction", {5}, "-8 argument" + std::string(pszHexError) + "')"},
        {"decoderawtransaction", {"0100"}, "-22 TX decode failed"},
        {"sendrawtransaction", {"zz"}, "-8 parameter" + std::string(pszHexError) + "zz')"},
        {"sendrawtransaction", {"00"}, "-22 TX decode failed"},
        {"sendrawtransaction", {strEmpty, JSONValue()}, "-1 value is type null, expected bool"},
        {"getnormalizedtxid", {"0"}, "-8 parameter" + std::string(pszHexError) + "0')"},
        {"getnormalizedtxid", {strEmpty + "ff"}, "\"" + std::string(63, '0') + "1\""},
        {"getrawtransaction", {"xyz"}, "-8 parameter 1" + std::string(pszHexError) + "xyz')"},
        {"getrawtransaction", {std::string(64, 'a')}, "-5 No information available about transaction"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome(c.pszMethod, c.params), c.strOutcome) << c.pszMethod << " " << WriteJSON(c.params);

    // The hash parser reads like uint256::FromHex, also a "0x" prefix once
    // the text passed as hex digits.
    EXPECT_EQ(ParseHashValue("00ff", "x"), uint256(std::string("ff")));
    // A number in a hash field is reported like an empty text. ADD_FAILURE catches the case in
    // which nothing is thrown; without it the test would pass silently.
    JSONObject obj{{"txid", 7}};
    try {
        ParseHashField(obj, "txid");
        ADD_FAILURE();
    } catch (const JSONObject& error) {
        EXPECT_EQ(error["message"].GetStr(), "txid must be hexadecimal string (not '')");
    }
}

// Below the switch height: version 1 and no time, as the wallet's payments
// (proof-of-work blocks take no other); from it on version 2 stamped now.
TEST_F(RawTransactionTest, CreateBuildsAnUnsignedTransactionOfThePaymentVersion) {
    const CKey keyA = NewKey();
    const CKey keyB = NewKey();
    // The inputs are copied without a look at the chain: the extra key "other" is ignored, and any
    // index that is not negative goes into the outpoint. B is listed before A although it was
    // created later, so the output checks below can tell the object's order from another one.
    const std::string strHex =
        CallStr("createrawtransaction",
                {JSONArray{JSONObject{{"txid", Coinbase(1).GetHash().ToHex()}, {"vout", 0}, {"other", true}},
                           JSONObject{{"txid", Coinbase(1).GetHash().ToHex()}, {"vout", 0}},
                           JSONObject{{"txid", Coinbase(2).GetHash().ToHex()}, {"vout", 3}}},
                 JSONObject{{AddressOf(keyB), 1.5}, {AddressOf(keyA), 0.25}}});
    const CTransaction tx = FromHex(strHex);

    EXPECT_EQ(tx.nVersion, 1);
    EXPECT_EQ(tx.nLockTime, 0u);
    EXPECT_EQ(tx.nTime, 0u);
    ASSERT_EQ(tx.vin.size(), 3u);
    // The same outpoint twice is taken as given.
    EXPECT_EQ(tx.vin[0].prevout, tx.vin[1].prevout);
    EXPECT_EQ(tx.vin[2].prevout, COutPoint(Coinbase(2).GetHash(), 3));
    // 4294967295 is the highest sequence number, which marks an input as final; together with
    // empty scripts this is the unsigned form that signing starts from.
    for (const CTxIn& txin : tx.vin) {
        EXPECT_TRUE(txin.scriptSig.empty());
        EXPECT_EQ(txin.nSequence, 4294967295u);
    }
    // Outputs in the order of the object.
    ASSERT_EQ(tx.vout.size(), 2u);
    // 1.5 coins are 150000000 base units and 0.25 coins are 25000000.
    EXPECT_EQ(tx.vout[0], CTxOut(150000000, GetScriptForDestination(keyB.GetPubKey().GetID())));
    EXPECT_EQ(tx.vout[1], CTxOut(25000000, GetScriptForDestination(keyA.GetPubKey().GetID())));

    // Decoded, it has no block keys.
    const JSONObject decoded = Call("decoderawtransaction", {strHex}).GetObj();
    EXPECT_EQ(decoded["txid"].GetStr(), tx.GetHash().ToHex());
    EXPECT_EQ(decoded["time"].GetInt64(), 0);
    EXPECT_EQ(decoded.Find("blockhash"), nullptr);

    // From the switch height on; its "time" lies within the call.
    const int32_t nHeightBefore = nBestHeight;
    // Only the global height changes, no block is mined. It is put back before the checks, so the
    // rest of the fixture sees the real height again.
    nBestHeight = LastProofOfWorkHeight();
    // The clock can move on during the call, so the stamp is checked against a time read before
    // and one read after it, not against a single value.
    const int64_t nBefore = GetNetworkAdjustedTime();
    const CTransaction txNothing = FromHex(CallStr("createrawtransaction", {JSONArray(), JSONObject()}));
    const int64_t nAfter = GetNetworkAdjustedTime();
    nBestHeight = nHeightBefore;
    EXPECT_TRUE(txNothing.vin.empty());
    EXPECT_TRUE(txNothing.vout.empty());
    EXPECT_EQ(txNothing.nVersion, 2);
    EXPECT_GE(static_cast<int64_t>(txNothing.nTime), nBefore);
    EXPECT_LE(static_cast<int64_t>(txNothing.nTime), nAfter);
}

TEST_F(RawTransactionTest, CreateRefusals) {
    const std::string strTxid = Coinbase(1).GetHash().ToHex();
    const std::string strAddress = AddressOf(NewKey());
    // The flag is on just while the address is encoded. The commands below run with it off, so the
    // address is well formed but belongs to the other network.
    fTestNet = true;
    const std::string strTestAddress = AddressOf(NewKey());
    fTestNet = false;
    const JSONArray inputs{JSONObject{{"txid", strTxid}, {"vout", 0}}};
    // A "vout" given as text counts as missing, and -1 is refused while 0 is a valid index. An
    // output amount of zero is refused as well. The second parameter cannot be skipped with null:
    // it is checked as an object and fails with -3, not with the help text.
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {{inputs, JSONObject{{strAddress, 1}, {strAddress, 2}}},
         "-8 Invalid parameter, duplicated address: " + strAddress},
        {{inputs, JSONObject{{strTestAddress, 1}}}, "-5 Invalid Quorvelle address: " + strTestAddress},
        {{inputs, JSONObject{{"nonsense", 1}}}, "-5 Invalid Quorvelle address: nonsense"},
        {{inputs, JSONObject{{strAddress, 0}}}, "-3 Invalid amount"},
        {{inputs, JSONObject{{strAddress, -1}}}, "-3 Invalid amount"},
        {{inputs, JSONObject{{strAddress, "1"}}}, "-1 value is type str, expected real"},
        {{JSONArray{JSONObject{{"txid", strTxid}, {"vout", "0"}}}, JSONObject()},
         "-8 Invalid parameter, missing vout key"},
        {{JSONArray{JSONObject{{"txid", strTxid}}}, JSONObject()}, "-8 Invalid parameter, missing vout key"},
        {{JSONArray{JSONObject{{"txid", strTxid}, {"vout", -1}}}, JSONObject()},
         "-8 Invalid parameter, vout must be positive"},
        {{JSONArray{JSONObject{{"vout", 0}}}, JSONObject()}, "-8 txid" + std::string(pszHexError) + "')"},
        {{JSONArray{"x"}, JSONObject()}, "-1 value is type str, expected obj"},
        {{JSONObject(), JSONObject()}, "-3 Expected type array, got obj"},
        {{JSONArray(), JSONArray()}, "-3 Expected type obj, got array"},
        {{JSONArray(), JSONValue()}, "-3 Expected type obj, got null"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome("createrawtransaction", c.params), c.strOutcome) << WriteJSON(c.params);
    // Only the first 24 characters are compared, the code and the command's name with a space, so
    // the rest of the help can change without breaking this test.
    EXPECT_EQ(Outcome("createrawtransaction", {JSONArray()}).substr(0, 24), "-1 createrawtransaction ");
}

TEST_F(RawTransactionTest, SendFetchAndResendThroughPoolAndChain) {
    const CKey keyTo = NewKey();
    // Leaves a hundredth of a coin as the fee. The high-fee test below shows what happens when
    // nearly the whole coinbase is left over.
    const std::string strHex = SignedSpend(1, keyTo, Coinbase(1).vout[0].nValue - COIN / 100);
    const CTransaction tx = FromHex(strHex);
    const std::string strTxid = tx.GetHash().ToHex();

    // The normalized id ignores the signatures.
    EXPECT_EQ(CallStr("getnormalizedtxid", {strHex}),
              CallStr("getnormalizedtxid", {CreateSpend(1, keyTo, Coinbase(1).vout[0].nValue - COIN / 100)}));
    // The ordinary id covers the signatures, so for a signed transaction the two ids differ.
    EXPECT_NE(CallStr("getnormalizedtxid", {strHex}), strTxid);

    EXPECT_EQ(CallStr("sendrawtransaction", {strHex}), strTxid);
    EXPECT_TRUE(mempool.ContainsTx(tx.GetHash()));
    // The pool already holds the transaction, so sending it again is refused. After it has been
    // mined the same call fails with -5 instead, which lets a caller tell the two states apart.
    EXPECT_EQ(Outcome("sendrawtransaction", {strHex}), "-22 TX rejected");

    // Without a second parameter, or with 0, the reply is the plain hex; with 1 it is an object
    // that starts with "hex" and also has the decoded fields.
    EXPECT_EQ(CallStr("getrawtransaction", {strTxid}), strHex);
    EXPECT_EQ(CallStr("getrawtransaction", {strTxid, 0}), strHex);
    const JSONObject pooled = Call("getrawtransaction", {strTxid, 1}).GetObj();
    EXPECT_EQ(pooled.begin()->first, "hex");
    EXPECT_EQ(pooled["hex"].GetStr(), strHex);
    EXPECT_EQ(pooled["txid"].GetStr(), strTxid);
    EXPECT_EQ(pooled.Find("blockhash"), nullptr);

    // Once mined, the same request also names the block. The confirmations count the block itself,
    // hence 1 and not 0.
    const CBlock block = Mine({scriptFunds}, {tx});
    const JSONObject mined = Call("getrawtransaction", {strTxid, 1}).GetObj();
    EXPECT_EQ(mined["blockhash"].GetStr(), block.GetHash().ToHex());
    EXPECT_EQ(mined["confirmations"].GetInt(), 1);
    EXPECT_EQ(Outcome("sendrawtransaction", {strHex}), "-5 transaction already in block chain");
}

TEST_F(RawTransactionTest, HighFeesOnlyWhenAllowed) {
    // The whole coinbase but a coin goes to fees.
    const std::string strHex = SignedSpend(2, NewKey(), COIN);
    // The same hex is sent three times. The refusals must leave nothing in the pool, or the last
    // call would be rejected as a repeat. An omitted flag acts like false.
    EXPECT_EQ(Outcome("sendrawtransaction", {strHex}), "-22 TX rejected");
    EXPECT_EQ(Outcome("sendrawtransaction", {strHex, false}), "-22 TX rejected");
    EXPECT_EQ(CallStr("sendrawtransaction", {strHex, true}), FromHex(strHex).GetHash().ToHex());
}

namespace {

// What signrawtransaction returns. The defaults, empty hex and not complete, stand for a call that
// failed.
struct CSignResult {
    std::string strHex;
    bool fComplete = false;
};

// Runs the command through Call, which records a test failure when an error object is thrown.
// Tests can therefore call Sign just to show that a request is accepted.
CSignResult Sign(const JSONArray& params) {
    const JSONValue result = Call("signrawtransaction", params);
    // After such a failure the value is null. Returning the defaults keeps GetObj from throwing
    // and lets the test report its remaining checks.
    if (result.type() != JSON_OBJ) return {};
    const JSONObject& obj = result.GetObj();
    EXPECT_EQ(obj.begin()->first, "hex");
    return {obj["hex"].GetStr(), obj["complete"].GetBool()};
}

} // namespace

TEST_F(RawTransactionTest, SignRefusals) {
    const std::string strTx = CreateSpend(1, NewKey(), COIN);
    const std::string strTxid = Coinbase(1).GetHash().ToHex();
    const std::string strScript = ScriptHex(scriptFunds);
    // A script-hash lock over the funding script. The cases need only its form, since it makes the
    // command ask for a redeemScript.
    const CScript scriptHash = GetScriptForDestination(CScriptID(Sha256Ripemd160(scriptFunds)));
    // As with the test address above, the key is encoded for the other network and the flag goes
    // back before any command runs.
    fTestNet = true;
    const std::string strTestSecret = Secret(NewKey());
    fTestNet = false;
    // A well-formed key text whose secret is zero.
    std::vector<unsigned char> vchZero(32, 0);
    vchZero.push_back(1);
    // The using-declaration makes SetPayload callable from here, so the test can encode bytes of
    // its own choice under the private-key prefix instead of going through a CKey.
    struct CAnyPayload : CBase58Payload {
        using CBase58Payload::SetPayload;
    } zero;
    zero.SetPayload(CDastrelSecret::PRIVKEY_ADDRESS, vchZero.data(), vchZero.size());
    const std::string strZeroSecret = zero.ToString();

    // An empty key list still counts as keys given. That is why the script-hash rows below demand
    // a redeemScript, while the last call of this test, which has no key list, passes without one.
    const JSONArray noKeys;
    // Null skips the optional lists, but a value of the wrong type is refused. Extra bytes after
    // the transaction are read as a further copy to merge, so an added "00" fails to decode
    // instead of being ignored. Script "51" is the single opcode OP_1, printed as 1; it
    // contradicts the output the chain already has, and the message shows both scripts.
    const struct {
        JSONArray params;
        std::string strOutcome;
    } vCases[] = {
        {{5}, "-3 Expected type str, got int"},
        {{strTx, JSONObject()}, "-3 Expected type array, got obj"},
        {{strTx, JSONValue(), "key"}, "-3 Expected type array, got str"},
        {{strTx, JSONValue(), JSONValue(), 1}, "-3 Expected type str, got int"},
        {{"abc"}, "-8 argument 1" + std::string(pszHexError) + "abc')"},
        {{strTx + "00"}, "-22 TX decode failed"},
        {{strTx, JSONValue(), JSONArray{strTestSecret}}, "-5 Invalid private key"},
        {{strTx, JSONValue(), JSONArray{strZeroSecret}}, "-5 Invalid private key"},
        {{strTx, JSONValue(), JSONArray{"x"}}, "-5 Invalid private key"},
        {{strTx, JSONValue(), JSONArray{7}}, "-1 value is type int, expected str"},
        {{strTx, JSONArray{"x"}}, "-22 expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}"},
        {{strTx, JSONArray{JSONObject{{"txid", strTxid}, {"vout", 0}}}}, "-3 Missing scriptPubKey"},
        {{strTx, JSONArray{JSONObject{{"txid", strTxid}, {"vout", "0"}, {"scriptPubKey", strScript}}}},
         "-3 Expected type int for vout, got str"},
        {{strTx, JSONArray{JSONObject{{"txid", strTxid}, {"vout", -1}, {"scriptPubKey", strScript}}}},
         "-22 vout must be positive"},
        // No block could hold such an output; the view is not grown to it.
        {{strTx, JSONArray{JSONObject{{"txid", strTxid}, {"vout", 2147483647}, {"scriptPubKey", strScript}}}},
         "-22 vout out of range"},
        {{strTx, JSONArray{JSONObject{{"txid", strTxid}, {"vout", 111111}, {"scriptPubKey", strScript}}}},
         "-22 vout out of range"},
        {{strTx, JSONArray{JSONObject{{"txid", "0x"}, {"vout", 0}, {"scriptPubKey", strScript}}}},
         "-8 txid" + std::string(pszHexError) + "0x')"},
        {{strTx, JSONArray{JSONObject{{"txid", strTxid}, {"vout", 0}, {"scriptPubKey", "5"}}}},
         "-8 scriptPubKey" + std::string(pszHexError) + "5')"},
        {{strTx, JSONArray{JSONObject{{"txid", strTxid}, {"vout", 0}, {"scriptPubKey", "51"}}}},
         "-22 Previous output scriptPubKey mismatch:\n" + scriptFunds.ToString() + "\nvs:\n1"},
        {{strTx,
          JSONArray{JSONObject{
              {"txid", std::string(64, 'b')}, {"vout", 0}, {"scriptPubKey", ScriptHex(scriptHash)}}},
          noKeys},
         "-3 Missing redeemScript"},
        {{strTx,
          JSONArray{JSONObject{{"txid", std::string(64, 'b')},
                               {"vout", 0},
                               {"scriptPubKey", ScriptHex(scriptHash)},
                               {"redeemScript", "0"}}},
          noKeys},
         "-8 redeemScript" + std::string(pszHexError) + "0')"},
        {{strTx, JSONValue(), JSONValue(), "all"}, "-8 Invalid sighash param"},
        {{strTx, JSONValue(), JSONValue(), "ALL|NONE"}, "-8 Invalid sighash param"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Outcome("signrawtransaction", c.params), c.strOutcome) << WriteJSON(c.params);

    // The help is kept whole and compared with the answer to a fifth parameter, so too few and too
    // many parameters must give the same text. Its start is checked separately, over 33
    // characters.
    const std::string strUsage = Outcome("signrawtransaction", {});
    EXPECT_EQ(strUsage.substr(0, 33), "-1 signrawtransaction <hex string");
    EXPECT_EQ(Outcome("signrawtransaction", {strTx, JSONValue(), JSONValue(), "ALL", 1}), strUsage);

    // The same script as the chain's, and a script-hash output without a
    // redeem script when no keys are given, pass.
    EXPECT_EQ(
        Sign({strTx, JSONArray{JSONObject{{"txid", strTxid}, {"vout", 0}, {"scriptPubKey", strScript}}}})
            .fComplete,
        false);
    // The result is not needed: an error object would already be recorded as a failure inside
    // Sign.
    Sign({strTx, JSONArray{JSONObject{
                     {"txid", std::string(64, 'b')}, {"vout", 0}, {"scriptPubKey", ScriptHex(scriptHash)}}}});
}

TEST_F(RawTransactionTest, KeysComeFromTheWalletOrOnlyFromTheCall) {
    // The wallet holds the funding key and another; the call names only the
    // other, so nothing is signed.
    ASSERT_TRUE(pwallet->AddKey(keyFunds));
    const CKey keyOther = NewKey();
    const std::string strTx = CreateSpend(1, keyOther, COIN);

    // With no keys in the call, the wallet's are used.
    const CSignResult byWallet = Sign({strTx});
    EXPECT_TRUE(byWallet.fComplete);
    const CTransaction txByWallet = FromHex(byWallet.strHex);
    // Runs the script check itself, so the test does not depend on the "complete" flag alone.
    EXPECT_TRUE(VerifyScriptSig(txByWallet.vin[0].scriptSig, scriptFunds, txByWallet, 0,
                                SCRIPT_FLAG_P2SH | SCRIPT_FLAG_STRICT_ENCODING, 0));
    // A key list replaces the wallet's keys and does not add to them. The wallet could sign this
    // input, yet the result is incomplete and the hex comes back unchanged.
    const CSignResult byOther = Sign({strTx, JSONValue(), JSONArray{Secret(keyOther)}});
    EXPECT_FALSE(byOther.fComplete);
    EXPECT_EQ(byOther.strHex, strTx);

    // Locked, the wallet is refused, and so is a staking-only unlock; an
    // empty key list asks nothing of the wallet and signs nothing.
    Encrypt();
    const std::string strLocked =
        "-13 Error: Please enter the wallet passphrase with walletpassphrase first.";
    EXPECT_EQ(Outcome("signrawtransaction", {strTx}), strLocked);
    // Nulls in place of both lists act as if they were omitted, so the wallet is still needed and
    // its lock still counts.
    EXPECT_EQ(Outcome("signrawtransaction", {strTx, JSONValue(), JSONValue()}), strLocked);
    // This call works on the locked wallet because the key list, though empty, is present.
    const CSignResult byNobody = Sign({strTx, JSONValue(), JSONArray()});
    EXPECT_FALSE(byNobody.fComplete);
    EXPECT_EQ(byNobody.strHex, strTx);
    // The third argument asks for an unlock for staking only. Signing then fails with a code of
    // its own, -18 instead of -13, so a caller can tell this state from a locked wallet.
    ASSERT_EQ(Outcome("walletpassphrase", {"pass", 60, true}), "null");
    EXPECT_EQ(Outcome("signrawtransaction", {strTx}), "-18 Error: Wallet is unlocked for staking only.");
    // The help names the passphrase.
    EXPECT_NE(Outcome("signrawtransaction", {})
                  .find("\nrequires wallet passphrase to be set with walletpassphrase "
                        "first"),
              std::string::npos);

    // Without a wallet, nothing is checked and nothing signs.
    pwalletMain = nullptr;
    // A missing wallet is not an error for this command: the reply is a normal one that reports
    // the transaction as incomplete.
    const CSignResult noWallet = Sign({strTx});
    EXPECT_FALSE(noWallet.fComplete);
    EXPECT_EQ(noWallet.strHex, strTx);
}

TEST_F(RawTransactionTest, OutputsTheNodeDoesNotKnowAreSignedWhenGiven) {
    // An output of a transaction nobody has seen, paying to a key given with
    // the call.
    const CKey key = NewKey();
    const CScript scriptKey = GetScriptForDestination(key.GetPubKey().GetID());
    const std::string strUnknown = std::string(63, 'c') + "d";
    CTransaction tx;
    tx.nVersion = 2;
    // The input carries a script from the start, OP_1, which is no valid signature. If the command
    // cleared the scripts of inputs it cannot sign, the comparison of the hex below would notice
    // it.
    tx.vin.push_back(CTxIn(COutPoint(uint256(strUnknown), 2), CScript() << OP_1));
    tx.vout.push_back(CTxOut(COIN, scriptFunds));
    const std::string strTx = ToHex(tx);

    // Unknown and not listed: the input stays as it was.
    const CSignResult unknown = Sign({strTx, JSONValue(), JSONArray{Secret(key)}});
    EXPECT_FALSE(unknown.fComplete);
    EXPECT_EQ(unknown.strHex, strTx);

    // Listed beyond any known output: the view is extended for this call only.
    const JSONArray prevOuts{
        JSONObject{{"txid", strUnknown}, {"vout", 2}, {"scriptPubKey", ScriptHex(scriptKey)}}};
    // The entry supplies the script to sign for, and the key list the key; for an output the node
    // has not seen, neither can be left out.
    const CSignResult listed = Sign({strTx, prevOuts, JSONArray{Secret(key)}});
    EXPECT_TRUE(listed.fComplete);
    EXPECT_TRUE(VerifyScriptSig(FromHex(listed.strHex).vin[0].scriptSig, scriptKey, FromHex(listed.strHex), 0,
                                SCRIPT_FLAG_P2SH | SCRIPT_FLAG_STRICT_ENCODING, 0));
    // The earlier request once more without the entry. It has to fail again, which shows that the
    // described output did not stay behind in the node.
    EXPECT_FALSE(Sign({strTx, JSONValue(), JSONArray{Secret(key)}}).fComplete);

    // A known transaction's output beyond its outputs is taken as given too.
    CTransaction txKnown = FromHex(CreateSpend(1, key, COIN));
    // Points at index 5 of a coinbase the chain knows. The entry below describes that same index,
    // so there is no known script that it could contradict.
    txKnown.vin[0].prevout.n = 5;
    const JSONArray prevKnown{JSONObject{
        {"txid", Coinbase(1).GetHash().ToHex()}, {"vout", 5}, {"scriptPubKey", ScriptHex(scriptKey)}}};
    EXPECT_TRUE(Sign({ToHex(txKnown), prevKnown, JSONArray{Secret(key)}}).fComplete);
}

// Signing many inputs takes long (each input hashes the whole transaction):
// the chain lock is free while it runs. Another thread takes cs_main in the
// middle half of a signing of 1,500 inputs, which the lock held through the
// whole command would never let it.
TEST_F(RawTransactionTest, SigningManyInputsLeavesTheChainLockFree) {
    const CKey keyTo = NewKey();
    CTransaction tx;
    JSONArray prevouts;
    // Hashing the counter gives 1,500 different previous transactions that the chain does not
    // have. Their scripts come from prevouts, so no coins need to be mined for them.
    for (uint32_t i = 0; i < 1500; i++) {
        const uint256 hashPrev = DoubleSha256(&i, sizeof(i));
        tx.vin.emplace_back(hashPrev, 0);
        prevouts.push_back(
            JSONObject{{"txid", hashPrev.ToHex()}, {"vout", 0}, {"scriptPubKey", ScriptHex(scriptFunds)}});
    }
    tx.vout.emplace_back(COIN, GetScriptForDestination(keyTo.GetPubKey().GetID()));
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << tx;
    const std::string strTx = HexEncode(ss.begin(), ss.end());

    using Clock = std::chrono::steady_clock;
    // Written by this thread and read by the prober, hence atomic. vTaken needs no lock: only the
    // prober adds to it, and it is read after the join.
    std::atomic<bool> fDone{false};
    std::vector<Clock::time_point> vTaken;
    std::thread prober([&] {
        while (!fDone) {
            {
                // TRY_LOCK does not wait, so a time is recorded only when cs_main was free at that
                // moment. The inner scope releases the lock before the sleep; otherwise the prober
                // itself would hold up the signing.
                TRY_LOCK(cs_main, lockMain);
                if (lockMain) vTaken.push_back(Clock::now());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const Clock::time_point start = Clock::now();
    const CSignResult result = Sign({strTx, prevouts, JSONArray{Secret(keyFunds)}});
    // Taken before the prober is stopped, so the measured span covers the signing alone and not
    // the join.
    const Clock::time_point end = Clock::now();
    fDone = true;
    prober.join();
    EXPECT_TRUE(result.fComplete);
    // Probes near the edges prove nothing, as they may fall before the command takes the lock or
    // after it lets go. For a signing of 400 ms only those between 100 and 300 ms count, and one
    // of them is enough.
    const Clock::duration quarter = (end - start) / 4;
    EXPECT_TRUE(std::any_of(vTaken.begin(), vTaken.end(), [&](const Clock::time_point& t) {
        return t > start + quarter && t < end - quarter;
    }));
}

TEST_F(RawTransactionTest, TwoPartiesSignAMultisigSpendSeparatelyAndMerge) {
    const CKey keyA = NewKey();
    const CKey keyB = NewKey();
    CScript redeem;
    // Both signatures are required, so a copy signed by one party cannot be complete.
    redeem.SetMultisig(2, {keyA.GetPubKey(), keyB.GetPubKey()});
    const CScript scriptP2SH = GetScriptForDestination(CScriptID(Sha256Ripemd160(redeem)));
    // Each round of the loop spends another coinbase, the first the one at height 1 and the second
    // the one at height 2.
    int nFundingHeight = 1;
    // The same two-key lock, once bare in the output and once behind its hash.
    for (const CScript& scriptLock : {redeem, scriptP2SH}) {
        // Fund the lock from a mature coinbase, mined.
        const CTransaction txFund =
            Spend(keysFunds, {{Coinbase(nFundingHeight++), 0}}, {CTxOut(5 * COIN, scriptLock)});
        // The funding must be in a block, because the merge below gets no description of the spent
        // output and takes it from the chain.
        Mine({scriptFunds}, {txFund});

        CTransaction txSpend;
        txSpend.nVersion = 2;
        // One second after the tip, which is the block just mined with the funding transaction.
        txSpend.nTime = static_cast<uint32_t>(pindexChainTip->GetBlockTime() + 1);
        txSpend.vin.push_back(CTxIn(COutPoint(txFund.GetHash(), 0), CScript()));
        txSpend.vout.push_back(CTxOut(4 * COIN, scriptFunds));
        const std::string strTx = ToHex(txSpend);

        JSONArray prevOuts;
        // The bare script names its keys itself, so the list stays empty. A script-hash output
        // shows only a hash, and a signer cannot find the keys unless the redeem script comes with
        // the call.
        if (scriptLock == scriptP2SH)
            prevOuts.push_back(JSONObject{{"txid", txFund.GetHash().ToHex()},
                                          {"vout", 0},
                                          {"scriptPubKey", ScriptHex(scriptP2SH)},
                                          {"redeemScript", ScriptHex(redeem)}});
        // Both parties start from the same unsigned hex and do not see each other's signature, so
        // each copy holds one of the two that are needed.
        const CSignResult byA = Sign({strTx, prevOuts, JSONArray{Secret(keyA)}});
        const CSignResult byB = Sign({strTx, prevOuts, JSONArray{Secret(keyB)}});
        EXPECT_FALSE(byA.fComplete);
        EXPECT_FALSE(byB.fComplete);
        EXPECT_NE(byA.strHex, byB.strHex);

        // Nobody's key, the spent output from the chain: the two copies merge.
        const CSignResult merged = Sign({byA.strHex + byB.strHex, JSONValue(), JSONArray()});
        // Joining the two hex texts is how copies are passed for merging. In the script-hash round
        // no redeemScript is given here, so it has to come out of the copies' own input scripts.
        EXPECT_TRUE(merged.fComplete) << (scriptLock == redeem ? "bare" : "script hash");
        // Acceptance by the pool checks the merged signatures independently of the "complete"
        // flag.
        EXPECT_EQ(CallStr("sendrawtransaction", {merged.strHex}), FromHex(merged.strHex).GetHash().ToHex());
        Mine({scriptFunds}, {FromHex(merged.strHex)});
    }
}

TEST_F(RawTransactionTest, SingleOutputSigningAndCopiesWithFewerInputs) {
    // Two inputs and one output: under SINGLE the second input is not signed.
    const std::string strTx = CallStr(
        "createrawtransaction", {JSONArray{JSONObject{{"txid", Coinbase(1).GetHash().ToHex()}, {"vout", 0}},
                                           JSONObject{{"txid", Coinbase(2).GetHash().ToHex()}, {"vout", 0}}},
                                 JSONObject{{AddressOf(NewKey()), 1}}});
    // Each input spends an output of the funding key, so this one key could sign both; what stays
    // unsigned below is due to the hash type.
    const JSONArray keys{Secret(keyFunds)};
    // SINGLE ties an input to the output with the same index. Input 0 has output 0, but there is
    // no output 1 for input 1.
    const CSignResult single = Sign({strTx, JSONValue(), keys, "SINGLE"});
    EXPECT_FALSE(single.fComplete);
    const CTransaction txSingle = FromHex(single.strHex);
    // The first byte of the script is the length of the signature push, so using it as an index
    // lands on the last byte of the signature: with a length of 71 the signature fills bytes 1 to
    // 71, and byte 71 is the hash type.
    EXPECT_FALSE(txSingle.vin[0].scriptSig.empty());
    EXPECT_TRUE(txSingle.vin[1].scriptSig.empty());
    // The signature carries the hash type.
    EXPECT_EQ(txSingle.vin[0].scriptSig[txSingle.vin[0].scriptSig[0]], SIGHASH_SINGLE);

    // A copy signed in full completes the second input from its signature.
    const CSignResult all = Sign({strTx, JSONValue(), keys});
    EXPECT_TRUE(all.fComplete);
    // No keys are given, so nothing new can be signed and the second input's script can only come
    // from the fully signed copy. The SINGLE passed here does not stop a signature made under
    // another hash type from being taken over.
    const CSignResult mergedSingle = Sign({single.strHex + all.strHex, JSONValue(), JSONArray(), "SINGLE"});
    EXPECT_TRUE(mergedSingle.fComplete);
    EXPECT_EQ(FromHex(mergedSingle.strHex).vin[1].scriptSig, FromHex(all.strHex).vin[1].scriptSig);

    // A later copy with one input contributes nothing to the second.
    CTransaction txShort = FromHex(all.strHex);
    // Cuts the second input away, so this copy is shorter than the first one it is merged with.
    txShort.vin.resize(1);
    // The first copy sets the shape of the result: both inputs are still there, and a shorter
    // later copy neither removes one nor is read past its end.
    const CSignResult withShort = Sign({single.strHex + ToHex(txShort), JSONValue(), JSONArray(), "SINGLE"});
    EXPECT_FALSE(withShort.fComplete);
    const CTransaction txWithShort = FromHex(withShort.strHex);
    EXPECT_FALSE(txWithShort.vin[0].scriptSig.empty());
    EXPECT_TRUE(txWithShort.vin[1].scriptSig.empty());
}
