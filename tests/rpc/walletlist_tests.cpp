#include "walletmoney.h"

#include "rpc/walletlist.h"

#include "chain/pool/walletregistry.h"
#include "chain/storage/blockindex.h"
#include "core/util/money.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using walletmoney::KeysOf;
using walletmoney::WalletMoneyTest;

namespace {

// "category:account" of each entry, in the listing's order.
std::vector<std::string> Summary(const JSONValue& entries) {
    std::vector<std::string> v;
    for (const JSONValue& entry : entries.GetArray())
        v.push_back(entry.GetObj()["category"].GetStr() + ":" + entry.GetObj()["account"].GetStr());
    return v;
}

// The txids of the entries, in the listing's order.
std::vector<std::string> Txids(const JSONValue& entries) {
    std::vector<std::string> v;
    for (const JSONValue& entry : entries.GetArray())
        v.push_back(entry.GetObj()["txid"].GetStr());
    return v;
}

} // namespace

class WalletListTest : public WalletMoneyTest {};

TEST_F(WalletListTest, ReceivedCategoriesAndTheStakeRule) {
    const CScript scriptGenerated = NewWalletScript(), scriptImmature = NewWalletScript();
    const uint256 hashGenerated = Mine({scriptGenerated}).vtx[0].GetHash();
    const uint256 hashReceived = Receive({10 * COIN});
    const uint256 hashImmature = Mine({scriptImmature}).vtx[0].GetHash();
    // A coinbase no block of the main chain holds.
    CTransaction txOrphan;
    txOrphan.vin.emplace_back();
    txOrphan.vout.emplace_back(5 * COIN, scriptImmature);
    const uint256 hashOrphan = Hold(txOrphan.vout, txOrphan.vin).GetHash();

    // A coinstake of the received coins paying two labelled addresses: one
    // entry, the first output's address, the gain as its amount.
    const std::string strStaked = LabelledAddress("staked"), strStaked2 = LabelledAddress("staked2");
    const CTransaction txStake = walletchain::CoinStake(
        *pwallet, {{*Find(hashReceived), 0}},
        {CTxOut(6 * COIN, ScriptOf(strStaked)), CTxOut(5 * COIN, ScriptOf(strStaked2))});
    auto pstake = std::make_unique<walletchain::CIndexedStakeBlock>(txStake);
    {
        LOCK(cs_main);
        SyncTransactionToWallets(txStake.GetHash(), txStake, &pstake->block, true);
    }

    const struct {
        uint256 hash;
        std::string strCategory;
        JSONValue amount;
    } vRows[] = {
        {hashGenerated, "generate", AmountToJSONValue(Find(hashGenerated)->vout[0].nValue)},
        {hashReceived, "receive", 10.0},
        {hashImmature, "immature", AmountToJSONValue(Find(hashImmature)->vout[0].nValue)},
        {hashOrphan, "orphan", 5.0},
        {txStake.GetHash(), "immature", 1.0},
    };
    // Listed at any depth, conflicts too (the commands list from depth 0 up).
    const auto Entries = [this](const uint256& hash) {
        JSONArray entries;
        WriteTxListEntries(*Find(hash), "*", -1, false, entries);
        return entries;
    };
    for (const auto& row : vRows) {
        const JSONArray entries = Entries(row.hash);
        ASSERT_EQ(entries.size(), 1u) << row.strCategory;
        const JSONObject& entry = entries[0].GetObj();
        EXPECT_EQ(entry["category"].GetStr(), row.strCategory);
        EXPECT_EQ(entry["amount"], row.amount) << row.strCategory;
        // The short form carries no wallet-transaction fields.
        EXPECT_EQ(KeysOf(entry), (std::vector<std::string>{"account", "address", "category", "amount"}));
    }
    // The commands list received entries from depth 0: a conflict has none.
    EXPECT_EQ(Call("gettransaction", {hashOrphan.ToHex()}).GetObj()["details"], JSONValue(JSONArray()));
    const JSONValue stake = Call("gettransaction", {txStake.GetHash().ToHex()});
    EXPECT_EQ(stake.GetObj()["details"].GetArray()[0].GetObj()["address"], JSONValue(strStaked));
    EXPECT_EQ(stake.GetObj()["fee"], JSONValue(1.0));
    EXPECT_EQ(stake.GetObj()["generated"], JSONValue(true));

    // Mature, it is a stake.
    pstake->Bury(WALLET_MATURITY_DEPTH);
    const JSONValue mature = Call("gettransaction", {txStake.GetHash().ToHex()});
    EXPECT_EQ(mature.GetObj()["details"].GetArray()[0].GetObj()["category"], JSONValue("stake"));
    EXPECT_EQ(mature.GetObj()["details"].GetArray()[0].GetObj()["amount"], JSONValue(1.0));
    EXPECT_EQ(mature.GetObj()["confirmations"], JSONValue(WALLET_MATURITY_DEPTH + 1));

    // Out of the main chain the coinstake is an orphan.
    pstake.reset();
    EXPECT_EQ(Entries(txStake.GetHash())[0].GetObj()["category"], JSONValue("orphan"));
    EXPECT_EQ(Call("gettransaction", {txStake.GetHash().ToHex()}).GetObj()["confirmations"], JSONValue(-1));
}

TEST_F(WalletListTest, GetTransactionKeysAndAmounts) {
    const uint256 hashReceived = Receive({10 * COIN});
    const JSONValue received = Call("gettransaction", {hashReceived.ToHex()});
    EXPECT_EQ(KeysOf(received),
              (std::vector<std::string>{"amount", "confirmations", "blockhash", "blockindex", "blocktime",
                                        "txid", "normtxid", "time", "timereceived", "details"}));
    const JSONObject& obj = received.GetObj();
    EXPECT_EQ(obj["amount"], JSONValue(10.0));
    EXPECT_EQ(obj["confirmations"], JSONValue(1));
    EXPECT_EQ(obj["blockhash"], JSONValue(hashBestChain.ToHex()));
    EXPECT_EQ(obj["blockindex"], JSONValue(1));
    EXPECT_EQ(obj["blocktime"], JSONValue(pindexChainTip->GetBlockTime()));
    EXPECT_EQ(obj["txid"], JSONValue(hashReceived.ToHex()));

    // A payment of ours: "fee" (negative: paid), then the string values in
    // key order; unconfirmed, so no block fields.
    const std::string strTxid =
        walletrpc::CallStr("sendtoaddress", {OtherAddress(), 2, "the comment", "the payee"});
    const JSONValue sent = Call("gettransaction", {strTxid});
    EXPECT_EQ(KeysOf(sent), (std::vector<std::string>{"amount", "fee", "confirmations", "txid", "normtxid",
                                                      "time", "timereceived", "comment", "to", "details"}));
    EXPECT_EQ(sent.GetObj()["amount"], JSONValue(-2.0));
    EXPECT_LT(sent.GetObj()["fee"].GetReal(), 0.0);
    EXPECT_EQ(sent.GetObj()["confirmations"], JSONValue(0));
    const JSONObject& detail = sent.GetObj()["details"].GetArray()[0].GetObj();
    EXPECT_EQ(KeysOf(detail), (std::vector<std::string>{"account", "address", "category", "amount", "fee"}));
    EXPECT_EQ(detail["category"], JSONValue("send"));
    EXPECT_EQ(detail["amount"], JSONValue(-2.0));
    EXPECT_EQ(detail["fee"], sent.GetObj()["fee"]);

    // The normalized id ignores the signature scripts; the txid does not.
    CTransaction txResigned = *Find(uint256(strTxid));
    txResigned.vin[0].scriptSig = CScript() << OP_TRUE;
    const CWalletTx& wtxHeld = Hold(txResigned);
    const JSONValue resigned = Call("gettransaction", {wtxHeld.GetHash().ToHex()});
    EXPECT_NE(resigned.GetObj()["txid"], sent.GetObj()["txid"]);
    EXPECT_EQ(resigned.GetObj()["normtxid"], sent.GetObj()["normtxid"]);

    // Ids parse leniently: anything not in the wallet is -5.
    for (const std::string& strId : {std::string(64, '0'), std::string("ab"), std::string("xyz")})
        EXPECT_EQ(Outcome("gettransaction", {strId}), "-5 Invalid or non-wallet transaction id") << strId;
}

// The history: a payment in, a payment of ours to our own labelled address
// (a "send" and a "receive"), then a move.
class WalletHistoryTest : public WalletListTest {
protected:
    void SetUp() override {
        WalletListTest::SetUp();
        hashReceived = Receive({10 * COIN});
        strSelfTxid = walletrpc::CallStr("sendtoaddress", {LabelledAddress("mine"), 1});
        ASSERT_EQ(Outcome("move", {"a", "b", 1}), "true");
    }

    uint256 hashReceived;
    std::string strSelfTxid;
};

TEST_F(WalletHistoryTest, ListTransactionsPagesNewestAndReturnsThemOldestFirst) {
    // Newest first the entries are the move's credit and debit, then the
    // payment's send and receive, then the payment in; the page comes out
    // reversed, so one transaction's receive stands before its send.
    const JSONValue all = Call("listtransactions");
    EXPECT_EQ(Summary(all),
              (std::vector<std::string>{"receive:", "receive:mine", "send:", "move:a", "move:b"}));
    EXPECT_EQ(Txids(JSONArray(all.GetArray().begin(), all.GetArray().begin() + 3)),
              (std::vector<std::string>{hashReceived.ToHex(), strSelfTxid, strSelfTxid}));
    EXPECT_EQ(KeysOf(all.GetArray()[3]),
              (std::vector<std::string>{"account", "category", "time", "amount", "otheraccount", "comment"}));
    EXPECT_EQ(all.GetArray()[3].GetObj()["amount"], JSONValue(-1.0));

    const struct {
        JSONArray params;
        std::vector<std::string> vExpected;
    } vCases[] = {
        {{"*", 0}, {}},
        {{"*", 1}, {"move:b"}},
        {{"*", 2, 1}, {"send:", "move:a"}},
        // The walk stops within the payment, whose first entry is its send.
        {{"*", 1, 2}, {"send:"}},
        {{"*", 10, 4}, {"receive:"}},
        {{"*", 10, 5}, {}},
        {{"*", 10, 100}, {}},
        {{"a"}, {"move:a"}},
        {{"mine"}, {"receive:mine"}},
        {{""}, {"receive:", "send:"}},
        {{"nobody"}, {}},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Summary(Call("listtransactions", c.params)), c.vExpected) << WriteJSON(c.params);

    EXPECT_EQ(Outcome("listtransactions", {"*", -1, -1}), "-8 Negative count");
    EXPECT_EQ(Outcome("listtransactions", {"*", 1, -1}), "-8 Negative from");
    EXPECT_EQ(Outcome("listtransactions", {"*", "1"}), "-1 value is type str, expected int");
}

TEST_F(WalletHistoryTest, ListSinceBlock) {
    // The payment of ours is unconfirmed; one more block holds only a
    // stranger's coinbase.
    const uint256 hashReceivedBlock = Find(hashReceived)->hashBlock;
    const CBlockIndexNode* pindexReceived = mapBlockIndex.at(hashReceivedBlock);
    Mine({others.vScripts[0]});
    const auto Since = [](const JSONArray& params) { return Call("listsinceblock", params); };

    const JSONValue fromTip = Since({hashBestChain.ToHex()});
    EXPECT_EQ(KeysOf(fromTip), (std::vector<std::string>{"transactions", "lastblock"}));
    EXPECT_EQ(Summary(fromTip.GetObj()["transactions"]), (std::vector<std::string>{"send:", "receive:mine"}));
    EXPECT_EQ(fromTip.GetObj()["lastblock"], JSONValue(hashBestChain.ToHex()));

    // A block's own transactions are not "since" it; its predecessor's are.
    EXPECT_EQ(Txids(Since({hashReceivedBlock.ToHex()}).GetObj()["transactions"]),
              (std::vector<std::string>{strSelfTxid, strSelfTxid}));
    const JSONValue fromBefore = Since({pindexReceived->pprev->GetBlockHash().ToHex()});
    EXPECT_EQ(fromBefore.GetObj()["transactions"].GetArray().size(), 3u);
    // An unknown hash (parsed leniently) means the genesis block; so does
    // no hash at all.
    EXPECT_EQ(Since({"ab"}).GetObj()["transactions"], fromBefore.GetObj()["transactions"]);
    EXPECT_EQ(Since({}).GetObj()["transactions"], fromBefore.GetObj()["transactions"]);

    EXPECT_EQ(Since({"", 2}).GetObj()["lastblock"], JSONValue(pindexChainTip->pprev->GetBlockHash().ToHex()));
    EXPECT_EQ(Since({"", nBestHeight + 1}).GetObj()["lastblock"],
              JSONValue(pindexGenesis->GetBlockHash().ToHex()));
    EXPECT_EQ(Since({"", nBestHeight + 2}).GetObj()["lastblock"], JSONValue(std::string(64, '0')));
    EXPECT_EQ(Outcome("listsinceblock", {"", 0}), "-8 Invalid parameter");
}
