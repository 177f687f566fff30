/*
 * Compares the JSON written for output scripts and whole transactions as text, so member order and
 * number format count. Scripts start as hex and go through WriteOutputScriptJSON, with the global
 * fTestNet deciding the form of the addresses. Most transaction checks keep one fixed transaction
 * over a short test chain and vary the block hash given to WriteTransactionJSON. What is known of
 * that block comes from the global mapBlockIndex, where the fixture adds an entry that it must
 * take out again.
 */
#include "rpc/json/writer.h"
#include "rpc/txjson.h"

#include "chain/chainfixture.h"
#include "chain/storage/blockindex.h"
#include "core/primitives/transaction.h"
#include "core/script/script.h"
#include "core/settings.h"
#include "core/util/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two key pushes that the templates take for public keys, a key id and a
// script id; their addresses below were worked out independently.
const std::string strKey1 = "020102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
// Both keys are 33 bytes, led by 02 or 03 like compressed public keys, so the scripts push them
// with 21.
const std::string strKey2 = "032122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f40";
const std::string strKeyId = "0102030405060708090a0b0c0d0e0f1011121314";
const std::string strScriptId = "65666768696a6b6c6d6e6f707172737475767778";

// Takes the bytes as they are, without adding a push, so even a script cut short inside a push can
// be built.
CScript ScriptFromHex(const std::string& strHex) {
    const std::vector<unsigned char> vch = DecodeHex(strHex);
    return CScript(vch.data(), vch.data() + vch.size());
}

std::string ScriptJSON(const CScript& script) {
    JSONObject obj;
    WriteOutputScriptJSON(script, obj);
    return WriteJSON(obj);
}

// The test-network flag for the life of the scope.
class CTestNetScope {
public:
    CTestNetScope() { fTestNet = true; }
    // Ends with false and not with an earlier value, so these scopes are not to be nested.
    ~CTestNetScope() { fTestNet = false; }
    CTestNetScope(const CTestNetScope&) = delete;
    CTestNetScope& operator=(const CTestNetScope&) = delete;
};

} // namespace

TEST(OutputScriptJSONTest, EachTemplateAndTheScriptsThatFitNone) {
    // A script that fits a template gets reqSigs, type and addresses; the others get only the type
    // nonstandard. The multisig 51..52ae reads as 1, two keys, 2, while 52..51ae asks for two
    // signatures from one key. In asm a four-byte push is shown as a number, low byte first:
    // 01020304 is 0x04030201, or 67305985. In 76a90501020304 the push byte 05 claims five bytes
    // and four are left, so asm ends in [error].
    const struct {
        const char* pszName;
        std::string strScriptHex;
        bool fTestNet;
        std::string strJSON;
    } vCases[] = {
        {"pubkey", "21" + strKey1 + "ac", false,
         R"({"asm":")" + strKey1 + R"( OP_CHECKSIG","hex":"21)" + strKey1 +
             R"(ac","reqSigs":1,"type":"pubkey","addresses":["CLk4WZndDKrm24Xst5vq94wrL4VekjKEZi"]})"},
        {"pubkeyhash", "76a914" + strKeyId + "88ac", false,
         R"({"asm":"OP_DUP OP_HASH160 )" + strKeyId + R"( OP_EQUALVERIFY OP_CHECKSIG","hex":"76a914)" +
             strKeyId +
             R"(88ac","reqSigs":1,"type":"pubkeyhash","addresses":["CGZDf1mSGWt9caawx3AUXHmPiVsDE2MkEU"]})"},
        {"pubkeyhash on the test network", "76a914" + strKeyId + "88ac", true,
         R"({"asm":"OP_DUP OP_HASH160 )" + strKeyId + R"( OP_EQUALVERIFY OP_CHECKSIG","hex":"76a914)" +
             strKeyId +
             R"(88ac","reqSigs":1,"type":"pubkeyhash","addresses":["mfcHP2WMCVLsVZA8yrovmhMgxNFW9r98xw"]})"},
        {"scripthash", "a914" + strScriptId + "87", false,
         R"({"asm":"OP_HASH160 )" + strScriptId + R"( OP_EQUAL","hex":"a914)" + strScriptId +
             R"(87","reqSigs":1,"type":"scripthash","addresses":["3AwAr4x3KCgTZEPrPwnpTkR7hioj9KNEKb"]})"},
        {"scripthash on the test network", "a914" + strScriptId + "87", true,
         R"({"asm":"OP_HASH160 )" + strScriptId + R"( OP_EQUAL","hex":"a914)" + strScriptId +
             R"(87","reqSigs":1,"type":"scripthash","addresses":["2N2VNuot4vfBom22Q55Qh5hQNv51tw1bCrR"]})"},
        // One key address per key, in script order.
        {"1-of-2 multisig", "5121" + strKey1 + "21" + strKey2 + "52ae", false,
         R"({"asm":"1 )" + strKey1 + " " + strKey2 + R"( 2 OP_CHECKMULTISIG","hex":"5121)" + strKey1 + "21" +
             strKey2 +
             R"(52ae","reqSigs":1,"type":"multisig","addresses":["CLk4WZndDKrm24Xst5vq94wrL4VekjKEZi","CTtKp9qNEP1RERTdHzXGwCDRmzkS7Z4fAk"]})"},
        // A coinstake's first output.
        {"empty", "", false, R"({"asm":"","hex":"","type":"nonstandard"})"},
        {"data carrier", "6a0401020304", false,
         R"({"asm":"OP_RETURN 67305985","hex":"6a0401020304","type":"nonstandard"})"},
        // A multisig shape whose counts do not add up is no multisig.
        {"2-of-1 multisig", "5221" + strKey1 + "51ae", false,
         R"({"asm":"2 )" + strKey1 + R"( 1 OP_CHECKMULTISIG","hex":"5221)" + strKey1 +
             R"(51ae","type":"nonstandard"})"},
        // Parsing stops at a push longer than what follows.
        {"cut push", "76a90501020304", false,
         R"({"asm":"OP_DUP OP_HASH160 [error]","hex":"76a90501020304","type":"nonstandard"})"},
    };
    for (const auto& c : vCases) {
        // The pointer lets only some cases enter the scope. It is destroyed at the end of each
        // pass, so the next case starts with the flag off.
        std::unique_ptr<CTestNetScope> testNet;
        if (c.fTestNet) testNet = std::make_unique<CTestNetScope>();
        EXPECT_EQ(ScriptJSON(ScriptFromHex(c.strScriptHex)), c.strJSON) << c.pszName;
    }
}

TEST(OutputScriptJSONTest, AppendsToWhatTheObjectHolds) {
    JSONObject obj{{"value", 1}};
    WriteOutputScriptJSON(CScript(), obj);
    EXPECT_EQ(WriteJSON(obj), R"({"value":1,"asm":"","hex":"","type":"nonstandard"})");
}

namespace {

class TransactionJSONTest : public ::testing::Test {
protected:
    TransactionJSONTest() : chain(true) {
        // Makes heights 0 to 3, 60 seconds apart from 1400000000, so height 1 has time 1400000060
        // and the tip 1400000180.
        chain.Extend(4, 60, 0x1d00ffff, 1400000000);
        // Known to the index, but not on the main chain.
        sideEntry.nHeight = 2;
        mapBlockIndex.emplace(hashSide, &sideEntry);

        tx.nVersion = 2;
        // The largest 32-bit value shows that the field is written unsigned and not as -1.
        tx.nLockTime = 4294967295u;
        // Earlier than every block of the chain, so the two "time" members can be told apart.
        tx.nTime = 1399999999;
        tx.vin.push_back(CTxIn(uint256(std::string(64, '1')), 3, ScriptFromHex("050102030405")));
        tx.vin.push_back(CTxIn(uint256(std::string(64, '2')), 0, CScript(), 0));
        // Amounts are written in units of 100000000, so 150000000 becomes 1.50000000.
        tx.vout.push_back(CTxOut(150000000, ScriptFromHex("76a914" + strKeyId + "88ac")));
        tx.vout.push_back(CTxOut(0, CScript()));
    }
    // The index points at sideEntry, a member, so the entry has to go before the members do; left
    // behind, it would dangle into later tests.
    ~TransactionJSONTest() override { mapBlockIndex.erase(hashSide); }

    std::string TxJSON(const uint256& hashBlock) const {
        JSONObject obj;
        WriteTransactionJSON(tx, hashBlock, obj);
        return WriteJSON(obj);
    }

    // What every form of tx's object starts with.
    std::string Body() const {
        // The outer brace stays open so that a test can add the block's members or just "}". The
        // txid is taken from tx itself, so its value is not tested here.
        return R"({"txid":")" + tx.GetHash().ToHex() +
               R"(","version":2,"locktime":4294967295,"time":1399999999,"vin":[{"txid":")" +
               std::string(64, '1') +
               R"(","vout":3,"scriptSig":{"asm":"0102030405","hex":"050102030405"},"sequence":4294967295},{"txid":")" +
               std::string(64, '2') +
               R"(","vout":0,"scriptSig":{"asm":"","hex":""},"sequence":0}],"vout":[{"value":1.50000000,"n":0,"scriptPubKey":{"asm":"OP_DUP OP_HASH160 )" +
               strKeyId + R"( OP_EQUALVERIFY OP_CHECKSIG","hex":"76a914)" + strKeyId +
               R"(88ac","reqSigs":1,"type":"pubkeyhash","addresses":["CGZDf1mSGWt9caawx3AUXHmPiVsDE2MkEU"]}},{"value":0.00000000,"n":1,"scriptPubKey":{"asm":"","hex":"","type":"nonstandard"}}])";
    }

    testchain::CTestChain chain;
    CBlockIndexNode sideEntry;
    const uint256 hashSide = testchain::NumberedHash(77, 0x5e);
    CTransaction tx;
};

} // namespace

TEST_F(TransactionJSONTest, BlockPartFollowsWhatTheIndexKnowsOfTheBlock) {
    // No block: one "time", the transaction's.
    EXPECT_EQ(TxJSON(uint256()), Body() + "}");

    // A main-chain block at height 1 of a tip at 3: its time follows under
    // the same name.
    const CBlockIndexNode* pindex = chain.At(1);
    // Confirmations count the block itself: 3 - 1 + 1 = 3 here, and 1 for the tip.
    EXPECT_EQ(TxJSON(pindex->GetBlockHash()),
              Body() + R"(,"blockhash":")" + pindex->GetBlockHash().ToHex() +
                  R"(","confirmations":3,"time":1400000060,"blocktime":1400000060})");
    EXPECT_EQ(TxJSON(chain.Tip()->GetBlockHash()),
              Body() + R"(,"blockhash":")" + chain.Tip()->GetBlockHash().ToHex() +
                  R"(","confirmations":1,"time":1400000180,"blocktime":1400000180})");

    // An indexed block off the main chain gets 0 confirmations and no times, even though sideEntry
    // has a height below the tip's.
    EXPECT_EQ(TxJSON(hashSide), Body() + R"(,"blockhash":")" + hashSide.ToHex() + R"(","confirmations":0})");
    // This hash was never put in the index, so only the hash itself is written, without
    // confirmations.
    const uint256 hashUnknown = testchain::NumberedHash(78, 0x5e);
    EXPECT_EQ(TxJSON(hashUnknown), Body() + R"(,"blockhash":")" + hashUnknown.ToHex() + R"("})");

    // Both "time" members are there, in order.
    JSONObject obj;
    WriteTransactionJSON(tx, pindex->GetBlockHash(), obj);
    std::vector<JSONValue> vTimes;
    for (const auto& [strName, value] : obj)
        if (strName == "time") vTimes.push_back(value);
    EXPECT_EQ(vTimes, (std::vector<JSONValue>{1399999999u, int64_t(1400000060)}));
}

TEST_F(TransactionJSONTest, CoinbaseInputHasOnlyItsScriptAndSequence) {
    CTransaction txCoinbase;
    txCoinbase.SetVersion(1);
    // A lone input with a null prevout makes a coinbase; its script is written as plain hex, with
    // no txid, vout or asm.
    txCoinbase.vin.push_back(CTxIn(COutPoint(), ScriptFromHex("0101")));
    txCoinbase.vout.push_back(CTxOut(1, CScript()));
    JSONObject obj;
    WriteTransactionJSON(txCoinbase, uint256(), obj);
    EXPECT_EQ(WriteJSON(obj["vin"]), R"([{"coinbase":"0101","sequence":4294967295}])");
    EXPECT_EQ(WriteJSON(obj["version"]), "1");

    // A second input makes it an ordinary transaction with a null prevout.
    txCoinbase.vin.push_back(CTxIn(COutPoint(), CScript()));
    JSONObject objTwo;
    WriteTransactionJSON(txCoinbase, uint256(), objTwo);
    // The first input is unchanged but now takes the ordinary form. Its null prevout shows as 64
    // zeros and 4294967295, and the one-byte push 01 as the number 1.
    EXPECT_EQ(WriteJSON(objTwo["vin"].GetArray()[0]),
              R"({"txid":")" + std::string(64, '0') +
                  R"(","vout":4294967295,"scriptSig":{"asm":"1","hex":"0101"},"sequence":4294967295})");
}
