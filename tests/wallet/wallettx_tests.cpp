/*
 * Checks how a wallet transaction keeps its spent flags and cached credits, how its fields pass
 * through the stored key-value map, and how it reports its time and request count. The tests set
 * the public fields by hand and then look at what a call changed or left alone. TxWithOutputs
 * supplies plain transactions, while ReadStored feeds hand-written bytes to the reader, so that
 * odd stored values can be tried as well. The two tests of WriteToDisk go through a named wallet
 * file, present in one and absent in the other.
 */
#include "walletfixture.h"

#include "support/capturelog.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/wallettx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using walletfixture::WalletDirTest;

namespace {

class WalletTxTest : public WalletDirTest {};

// The input names a non-null previous output and the first output is not empty, so the result
// counts as neither coinbase nor coinstake. Output values are 1000, 1001 and so on.
CTransaction TxWithOutputs(int nOutputs, uint32_t nLockTime = 0) {
    CTransaction tx;
    tx.vin.push_back(CTxIn(uint256("11"), 0, CScript() << OP_1));
    for (int i = 0; i < nOutputs; i++)
        tx.vout.push_back(CTxOut(1000 + i, CScript() << OP_1));
    tx.nLockTime = nLockTime;
    return tx;
}

// A stored value written field by field, as an older or foreign writer may
// have left it.
CWalletTx ReadStored(const CTransaction& tx, const mapValue_t& mapStored, bool fSpentSummary) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    // The stream carries no field names, so order and width must match what CWalletTx reads; the
    // uint32_t casts hold both numbers to four bytes.
    ss << CMerkleBranchTx(tx) << std::vector<CMerkleBranchTx>() << mapStored
       << std::vector<std::pair<std::string, std::string>>() << uint32_t(0) << uint32_t(1400000000) << false
       << fSpentSummary;
    CWalletTx wtx;
    ss >> wtx;
    // Bytes left over would mean that this layout and the reader disagree.
    EXPECT_TRUE(ss.empty());
    return wtx;
}

} // namespace

TEST_F(WalletTxTest, OutputIndicesBeyondTheOutputsThrow) {
    CWalletTx wtx(nullptr, TxWithOutputs(3));
    // A stored flag list may be longer than the outputs; the index check
    // still goes by the outputs.
    wtx.vfSpent.assign(5, 1);
    // Outputs run from 0 to 2, so 3 and 4 are out of range although the five flags cover them.
    const struct {
        const char* pszMessage;
        std::function<void()> fn;
    } cases[] = {
        {"CWalletTx::IsSpent() : nOut out of range", [&] { wtx.IsSpent(3); }},
        {"CWalletTx::MarkSpent() : nOut out of range", [&] { wtx.MarkSpent(3); }},
        {"CWalletTx::MarkUnspent() : nOut out of range", [&] { wtx.MarkUnspent(4); }},
    };
    for (const auto& c : cases) {
        try {
            c.fn();
            // Reached only if the call returned normally; the loop still goes on to the other
            // cases.
            ADD_FAILURE() << "no error for " << c.pszMessage;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(c.pszMessage, e.what());
        }
    }
    // A refused call must not cut or grow the flag list before it throws.
    EXPECT_EQ(5u, wtx.vfSpent.size());
}

TEST_F(WalletTxTest, SpentFlagsFollowTheOutputs) {
    CWalletTx wtx(nullptr, TxWithOutputs(3));
    EXPECT_FALSE(wtx.IsSpent(2)); // no flags yet

    // Set by hand as a probe: if it is false afterwards, the call dropped the cached credit.
    wtx.fAvailableCreditCached = true;
    wtx.MarkSpent(1);
    EXPECT_EQ((std::vector<char>{0, 1, 0}), wtx.vfSpent);
    EXPECT_FALSE(wtx.fAvailableCreditCached);

    // Marking a spent output again changes nothing, the cache included.
    wtx.fAvailableCreditCached = true;
    wtx.MarkSpent(1);
    EXPECT_TRUE(wtx.fAvailableCreditCached);
    // Output 0 was never spent, so this too is no change and the cache must stay.
    wtx.MarkUnspent(0);
    EXPECT_TRUE(wtx.fAvailableCreditCached);

    wtx.MarkUnspent(1);
    EXPECT_FALSE(wtx.IsSpent(1));
    EXPECT_FALSE(wtx.fAvailableCreditCached);

    // A longer stored list is cut to the outputs by the next change.
    wtx.vfSpent = {0, 0, 0, 1, 1};
    wtx.MarkSpent(0);
    EXPECT_EQ((std::vector<char>{1, 0, 0}), wtx.vfSpent);

    // A merge only ever sets flags, as far as both lists go.
    wtx.fAvailableCreditCached = true;
    // The list is {1, 0, 0} here: flag 0 stays set against an incoming 0, flag 1 becomes set, and
    // the incoming flags 3 and 4 have no counterpart. The result is true because a flag changed.
    EXPECT_TRUE(wtx.UpdateSpent({0, 1, 0, 1, 1}));
    EXPECT_EQ((std::vector<char>{1, 1, 0}), wtx.vfSpent);
    EXPECT_FALSE(wtx.fAvailableCreditCached);
    wtx.fAvailableCreditCached = true;
    EXPECT_FALSE(wtx.UpdateSpent({0, 0, 0}));
    EXPECT_TRUE(wtx.fAvailableCreditCached);
}

TEST_F(WalletTxTest, MarkDirtyKeepsTheImmatureCredit) {
    CWallet wallet;
    CWalletTx wtx(nullptr, TxWithOutputs(1));
    wtx.fDebitCached = wtx.fCreditCached = wtx.fImmatureCreditCached = true;
    wtx.fAvailableCreditCached = wtx.fChangeCached = true;
    // Binding sets the owner and drops four of the five cached values; only Init below clears the
    // immature credit too.
    wtx.BindWallet(&wallet);
    EXPECT_EQ(&wallet, wtx.pwallet);
    EXPECT_FALSE(wtx.fDebitCached || wtx.fCreditCached || wtx.fAvailableCreditCached || wtx.fChangeCached);
    EXPECT_TRUE(wtx.fImmatureCreditCached);
    wtx.Init(nullptr);
    EXPECT_FALSE(wtx.fImmatureCreditCached);
}

TEST_F(WalletTxTest, StoredValuesBecomeFields) {
    const CTransaction tx = TxWithOutputs(2);
    // No "spent": every output takes the summary.
    CWalletTx wtx = ReadStored(tx, {{"version", "3"}, {"x", "y"}}, true);
    EXPECT_EQ((std::vector<char>{1, 1}), wtx.vfSpent);
    // "version" is taken out on reading, while a key the reader does not know stays in the map.
    EXPECT_EQ((mapValue_t{{"x", "y"}}), wtx.mapValue);
    EXPECT_EQ(-1, wtx.nOrderPos);
    EXPECT_EQ(0u, wtx.nTimeSmart);
    EXPECT_EQ("", wtx.strFromAccount);
    EXPECT_EQ(nullptr, wtx.pwallet);

    // "spent" wins over the summary and keeps its own length.
    wtx = ReadStored(
        tx, {{"spent", "1x0"}, {"n", "-5"}, {"timesmart", "4294967297"}, {"fromaccount", "acct"}}, false);
    // Any character but '0' counts as spent, so "1x0" gives 1, 1, 0: three flags for two outputs.
    EXPECT_EQ((std::vector<char>{1, 1, 0}), wtx.vfSpent);
    EXPECT_EQ(-5, wtx.nOrderPos);
    // 4294967297 is 2^32 + 1, which leaves 1.
    EXPECT_EQ(1u, wtx.nTimeSmart); // taken to 32 bits
    EXPECT_EQ("acct", wtx.strFromAccount);
    EXPECT_TRUE(wtx.mapValue.empty());
}

TEST_F(WalletTxTest, WritingLeavesNoTemporaryKey) {
    { CWalletDB db("wallet.dat", "cr+"); }
    CWallet wallet("wallet.dat");
    CWalletTx wtx(&wallet, TxWithOutputs(1));
    wtx.mapValue = {{"version", "1"}, {"x", "y"}};
    wtx.nOrderPos = 4;
    wtx.vfSpent = {1};

    // Serializing works on a copy.
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << wtx;
    EXPECT_EQ((mapValue_t{{"version", "1"}, {"x", "y"}}), wtx.mapValue);

    EXPECT_TRUE(wtx.WriteToDisk());
    // Unlike plain serializing, WriteToDisk removes "version" from the object's own map.
    EXPECT_EQ((mapValue_t{{"x", "y"}}), wtx.mapValue);
    CWalletDB db("wallet.dat", "r+");
    CWalletTx wtxRead;
    ASSERT_TRUE(db.Read(std::make_pair(std::string("tx"), wtx.GetHash()), wtxRead));
    EXPECT_EQ((mapValue_t{{"x", "y"}}), wtxRead.mapValue);
    // The position and the flags come back as fields, and the map read with them shows no extra
    // keys.
    EXPECT_EQ(4, wtxRead.nOrderPos);
    EXPECT_EQ(std::vector<char>{1}, wtxRead.vfSpent);
}

TEST_F(WalletTxTest, WriteToDiskWithoutAUsableFileGivesFalse) {
    CWallet walletWithoutFile;
    CWallet walletMissingFile("missing.dat");
    CWalletTx wtxNone(nullptr, TxWithOutputs(1));
    CWalletTx wtxWithoutFile(&walletWithoutFile, TxWithOutputs(1));
    CWalletTx wtxMissingFile(&walletMissingFile, TxWithOutputs(1));
    EXPECT_FALSE(wtxNone.WriteToDisk());
    EXPECT_FALSE(wtxWithoutFile.WriteToDisk());
    // Only this case reaches the opening of a file, so only its log is captured.
    const std::string strLog = CaptureLog([&] { EXPECT_FALSE(wtxMissingFile.WriteToDisk()); });
    EXPECT_NE(std::string::npos, strLog.find("can't open database file missing.dat"));
}

TEST_F(WalletTxTest, TxTimeIsTheDisplayTimeWhenSet) {
    CWalletTx wtx;
    wtx.nTimeReceived = 100;
    EXPECT_EQ(100, wtx.GetTxTime());
    // The display time wins although it is earlier than the time of receipt.
    wtx.nTimeSmart = 90;
    EXPECT_EQ(90, wtx.GetTxTime());
}

TEST_F(WalletTxTest, RequestCountOfTrackedHashes) {
    CWallet wallet;
    const uint256 hashBlock("b10c");
    const uint256 hashOtherBlock("b10d");

    CTransaction txCoinbase;
    txCoinbase.vin.push_back(CTxIn(COutPoint(), CScript() << OP_1));
    txCoinbase.vout.push_back(CTxOut(1000, CScript() << OP_1));
    CTransaction txCoinstake;
    txCoinstake.vin.push_back(CTxIn(uint256("11"), 0));
    // An empty first output followed by another, with a non-null input, makes this a coinstake.
    txCoinstake.vout.push_back(CTxOut(0, CScript()));
    txCoinstake.vout.push_back(CTxOut(1000, CScript() << OP_1));
    const CTransaction txPlain = TxWithOutputs(1);
    ASSERT_TRUE(txCoinbase.IsCoinBaseTx());
    ASSERT_TRUE(txCoinstake.IsCoinStakeTx());

    // For coinbase and coinstake only the block's count matters, so a transaction count of 3 is
    // ignored. Otherwise an untracked transaction gives -1 and a count above 0 is returned as it
    // is. A count of 0 falls back to the block's count, or to 1 if the transaction names a block
    // that is not tracked.
    const struct {
        const char* pszName;
        const CTransaction& tx;
        uint256 hashInBlock;
        int nTxCount;    // -1: the transaction is not tracked
        int nBlockCount; // -1: the block is not tracked
        int nExpected;
    } cases[] = {
        {"coinbase outside a block", txCoinbase, uint256(), 3, 2, -1},
        {"coinbase, block tracked", txCoinbase, hashBlock, -1, 2, 2},
        {"coinbase, block not tracked", txCoinbase, hashOtherBlock, 3, 2, -1},
        {"coinstake, block tracked", txCoinstake, hashBlock, -1, 0, 0},
        {"transaction not tracked", txPlain, hashBlock, -1, 2, -1},
        {"transaction asked for", txPlain, hashBlock, 3, 2, 3},
        {"transaction not asked for, no block", txPlain, uint256(), 0, 2, 0},
        {"transaction not asked for, block asked for", txPlain, hashBlock, 0, 2, 2},
        {"transaction not asked for, block not tracked", txPlain, hashOtherBlock, 0, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // One wallet serves all rows, so counts of the row before must go.
        wallet.mapRequestCount.clear();
        // The count is always stored under hashBlock; rows that use hashOtherBlock therefore find
        // no entry. A stored 0 differs from no entry, which is why -1 skips the insertion.
        if (c.nBlockCount >= 0) wallet.mapRequestCount[hashBlock] = c.nBlockCount;
        if (c.nTxCount >= 0) wallet.mapRequestCount[c.tx.GetHash()] = c.nTxCount;
        CWalletTx wtx(&wallet, c.tx);
        wtx.hashBlock = c.hashInBlock;
        EXPECT_EQ(c.nExpected, wtx.GetRequestCount());
    }
}
