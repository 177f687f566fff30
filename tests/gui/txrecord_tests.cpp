/*
 * Checks how a wallet transaction is split into the lines of the history list, and which status,
 * order key and id text a line gets. The fixture puts transactions at chosen depths into the
 * wallet; the tests mostly keep their hashes and look the entries up again through the helpers of
 * TxRecordTest. Splitting gives kinds, amounts and addresses but no status, so the tests of depth,
 * lock time and maturity refresh a line before they look at it. Both steps run with cs_main and
 * then cs_wallet held.
 */
#include "guifixture.h"

#include "gui/models/txrecord.h"

#include "chain/base/chainlock.h"
#include "chain/storage/blockindex.h"
#include "core/base58.h"
#include "core/script/standard.h"
#include "core/sync.h"
#include "core/util/time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using guifixture::AddressOf;
using Status = TxRecordStatus;

// What a test expects of a line.
struct Line {
    TxRecord::Kind kind;
    // Zero or negative in the tables below. The fee is part of it: a payment of 10 is expected as
    // -(10 * COIN + FEE).
    int64_t debit;
    int64_t credit;
    int subIndex;
    // An address, or the "to" or "from" annotation where the script has none; empty for KindToSelf
    // and KindOther.
    std::string address;
};

// Lines, Shown and Refreshed take the locks themselves and return values, so a test can compare
// results without holding a lock. Keep the order cs_main before cs_wallet in new helpers: two
// threads that take them in opposite orders can deadlock.
class TxRecordTest : public guifixture::GuiChainWalletTest {
protected:
    std::vector<TxRecord> Lines(const uint256& hash) {
        LOCK2(cs_main, pwallet->cs_wallet);
        return TxRecord::splitWalletTx(*pwallet, Wtx(hash));
    }
    bool Shown(const uint256& hash) {
        LOCK2(cs_main, pwallet->cs_wallet);
        return TxRecord::isShownInList(Wtx(hash));
    }
    // The first line, its status refreshed.
    TxRecord Refreshed(const uint256& hash) {
        LOCK2(cs_main, pwallet->cs_wallet);
        // at(0) throws for a transaction without lines, which fails the test instead of reading
        // past the end. Split and refresh share one hold of the locks, so both see the same chain
        // state.
        TxRecord line = TxRecord::splitWalletTx(*pwallet, Wtx(hash)).at(0);
        line.refreshStatus(Wtx(hash));
        return line;
    }
    void ExpectLines(const uint256& hash, const std::vector<Line>& vExpected) {
        const std::vector<TxRecord> lines = Lines(hash);
        // A wrong count returns from this helper before the loop could index past the shorter
        // list. The caller is not stopped and goes on to its next case.
        ASSERT_EQ(vExpected.size(), lines.size());
        for (size_t i = 0; i < lines.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(hash, lines[i].hash);
            EXPECT_EQ(vExpected[i].kind, lines[i].kind);
            EXPECT_EQ(vExpected[i].debit, lines[i].debit);
            EXPECT_EQ(vExpected[i].credit, lines[i].credit);
            EXPECT_EQ(vExpected[i].subIndex, lines[i].subIndex);
            EXPECT_EQ(vExpected[i].address, lines[i].address);
            // Splitting records no height; refreshStatus does that, as the status test checks with
            // nBestHeight.
            EXPECT_EQ(-1, lines[i].status.heightSeen);
        }
    }
};

TEST_F(TxRecordTest, TheChainsTransactionsSplitIntoTheirLines) {
    const CRealHistory made = MakeHistory();
    const CTransaction& received = made.received;
    const TxRecord::Kind kReceived = TxRecord::KindReceivedWithAddress;
    const int64_t nCoinbase = made.coinbase.vout[0].nValue;
    // Change gets no line: the payment of 10 shows only -(10 + 0.1), and the 2 that came back are
    // left out. A payment to oneself keeps both sides in one line, -7 and 7 - FEE, so its net is
    // the fee. With own and foreign inputs mixed, no payee is named and just the net change of -3
    // remains.
    const struct {
        const char* pszName;
        uint256 hash;
        std::vector<Line> lines;
    } cases[] = {
        {"one line per own output",
         received.GetHash(),
         {{kReceived, 0, 12 * COIN + COIN / 10, 0, AddressOf(received.vout[0].scriptPubKey)},
          {kReceived, 0, 7 * COIN, 1, AddressOf(received.vout[1].scriptPubKey)},
          {kReceived, 0, 3 * COIN, 2, AddressOf(received.vout[2].scriptPubKey)}}},
        {"payment of 10 with 2 of change and 0.1 fee",
         made.sentWithChange.GetHash(),
         {{TxRecord::KindSentToAddress, -(10 * COIN + FEE), 0, 0, AddressOf(others.vScripts[0])}}},
        {"to a labelled own address",
         made.toSelf.GetHash(),
         {{TxRecord::KindToSelf, -7 * COIN, 7 * COIN - FEE, 0, ""}}},
        {"own and foreign inputs", made.mixed.GetHash(), {{TxRecord::KindOther, -3 * COIN, 0, 0, ""}}},
        {"immature coinbase, full value",
         made.coinbase.GetHash(),
         {{TxRecord::KindGenerated, 0, nCoinbase, 0, AddressOf(scriptWallet)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each of these transactions must also pass the list's filter, the immature coinbase
        // included.
        EXPECT_TRUE(Shown(c.hash));
        ExpectLines(c.hash, c.lines);
    }
}

TEST_F(TxRecordTest, CraftedTransactionsSplitIntoTheirLines) {
    // Gives the chain enough blocks for the deepest entry below, the coinstake at depth 75.
    MineMany(80, others.vScripts[0]);
    const CScript scriptForeignA = history->ForeignScript("a"), scriptForeignB = history->ForeignScript("b");
    // Several transactions below spend this same output. That is no obstacle here, since each is
    // split on its own and its debit comes from the 10 it spends.
    const CWalletTx& wtxFunds = history->AddReceived(10 * COIN, 20);

    // Change between two payments; the fee goes with the first.
    const uint256 hashTwo =
        history
            ->Add(history->NewTx({COutPoint(wtxFunds.GetHash(), 0)},
                                 {CTxOut(COIN, scriptForeignA), CTxOut(5 * COIN, scriptWallet),
                                  CTxOut(2 * COIN, scriptForeignB)}),
                  3)
            .GetHash();
    // A payment to a script without an address, named by the annotation.
    CWalletTx& wtxNoAddress = history->Add(
        history->NewTx({COutPoint(wtxFunds.GetHash(), 0)}, {CTxOut(9 * COIN, CScript() << OP_TRUE)}), 3);
    // Set through the returned reference, so that the wallet's own entry, which Lines looks up by
    // hash, carries the annotation.
    wtxNoAddress.mapValue["to"] = "the shop";
    // An own output without an address, named by the sender's annotation.
    const CPubKey pubkey = pwallet->GenerateNewKey();
    CWalletTx& wtxBare = history->Add(
        history->NewTx({history->ForeignOutPoint()},
                       {CTxOut(4 * COIN, CScript() << OP_1 << pubkey << OP_1 << OP_CHECKMULTISIG)}),
        3);
    wtxBare.mapValue["from"] = "a friend";
    // Stake of 10 paid back as 6 and 5.5 to the wallet: one line with the
    // reward, immature or mature.
    const std::vector<CTxOut> vStakeOut = {CTxOut(6 * COIN, scriptWallet),
                                           CTxOut(5 * COIN + COIN / 2, scriptWallet)};
    // The two stakes differ in depth, 50 against 75, which puts them on either side of maturity;
    // their expected lines are the same.
    const uint256 hashImmatureStake = history->AddCoinstake(wtxFunds, vStakeOut, 50).GetHash();
    const uint256 hashMatureStake = history->AddCoinstake(wtxFunds, vStakeOut, 75).GetHash();
    // Two own outputs of one coinbase.
    const CWalletTx& wtxCoinbase =
        history->Add(history->NewTx({COutPoint()},
                                    {CTxOut(2 * COIN, scriptWallet), CTxOut(3 * COIN, history->OwnScript())}),
                     5);

    const std::string strWallet = AddressOf(scriptWallet);
    // Traced for the two payments: 10 go in and 1 + 5 + 2 come out, so the fee is 2. The first
    // line bears it, -(1 + 2) = -3, the second is -2, and together they make the 5 that left the
    // wallet. The payment of 9 without an address has a fee of 1, hence -10. The stake shows 6 +
    // 5.5 - 10 = 1.5, written as 3 * COIN / 2.
    const struct {
        const char* pszName;
        uint256 hash;
        std::vector<Line> lines;
    } cases[] = {
        {"two payments and change",
         hashTwo,
         {{TxRecord::KindSentToAddress, -(COIN + 2 * COIN), 0, 0, AddressOf(scriptForeignA)},
          {TxRecord::KindSentToAddress, -2 * COIN, 0, 1, AddressOf(scriptForeignB)}}},
        {"sent without address",
         wtxNoAddress.GetHash(),
         {{TxRecord::KindSentNoAddress, -10 * COIN, 0, 0, "the shop"}}},
        {"received without address",
         wtxBare.GetHash(),
         {{TxRecord::KindReceivedNoAddress, 0, 4 * COIN, 0, "a friend"}}},
        {"immature coinstake", hashImmatureStake, {{TxRecord::KindGenerated, 0, 3 * COIN / 2, 0, strWallet}}},
        {"mature coinstake", hashMatureStake, {{TxRecord::KindGenerated, 0, 3 * COIN / 2, 0, strWallet}}},
        {"coinbase with two outputs",
         wtxCoinbase.GetHash(),
         {{TxRecord::KindGenerated, 0, 2 * COIN, 0, strWallet},
          {TxRecord::KindGenerated, 0, 3 * COIN, 1, AddressOf(history->OwnScript())}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        ExpectLines(c.hash, c.lines);
    }
    {
        LOCK(pwallet->cs_wallet);
        // The immature stake counts as no credit yet, although its line already shows 1.5. The
        // amount of a generated line therefore cannot be taken from GetCredit().
        EXPECT_EQ(0, Wtx(hashImmatureStake).GetCredit());
        EXPECT_NE(0, Wtx(hashMatureStake).GetCredit());
    }

    // Off the main chain a coinbase has no lines; a coinstake keeps its one.
    history::PlaceAtDepth(Wtx(wtxCoinbase.GetHash()), 0);
    // Moved only after the table has been checked, because the coinbase case needs its block on
    // the main chain. Before "::" the name history means the namespace, not the pointer used
    // elsewhere in this test.
    history::PlaceAtDepth(Wtx(hashImmatureStake), 0);
    EXPECT_FALSE(Shown(wtxCoinbase.GetHash()));
    EXPECT_TRUE(Shown(hashImmatureStake));
}

// The order key joins height, a generated flag, the time received and the line number. Fixed
// widths with leading zeros make comparing the texts give the same order as comparing the numbers.
TEST_F(TxRecordTest, IdTextAndOrderKey) {
    MineMany(10, others.vScripts[0]);
    const uint256 hashPool = history->AddReceived(COIN, 0).GetHash();
    const TxRecord line = Refreshed(hashPool);
    // A transaction in no block takes the largest int as its height, so it sorts beyond every
    // confirmed one.
    EXPECT_EQ("2147483647-0-1400000000-000", line.status.orderKey);

    const CWalletTx& wtxConfirmed = history->AddReceived(COIN, 4);
    // With 10 blocks, depth 4 means height 10 - 4 + 1 = 7; the coinbase below at depth 10 gives 10
    // - 10 + 1 = 1.
    EXPECT_EQ("0000000007-0-1400000000-000", Refreshed(wtxConfirmed.GetHash()).status.orderKey);
    CWalletTx& wtxCoinbase = history->AddCoinbase(COIN, 10);
    wtxCoinbase.nTimeReceived = 1400000123;
    EXPECT_EQ("0000000001-1-1400000123-000", Refreshed(wtxCoinbase.GetHash()).status.orderKey);

    const std::string strHex = hashPool.ToHex();
    // Three digits are a minimum width: 1000 is written out whole, so ids of different lines
    // cannot collide by being cut.
    for (const auto& c :
         {std::make_pair(0, "-000"), std::make_pair(12, "-012"), std::make_pair(1000, "-1000")}) {
        TxRecord numbered = line;
        numbered.subIndex = c.first;
        EXPECT_EQ(QString::fromStdString(strHex + c.second), numbered.txIdText());
    }
    // Whoever needs the hash can take the first 64 characters of the id text, as the wallet frame
    // tests do.
    EXPECT_EQ(64u, strHex.size());
}

TEST_F(TxRecordTest, StatusFromDepthTimeReceivedAndRequests) {
    MineMany(10, others.vScripts[0]);
    const unsigned int nNow = static_cast<unsigned int>(GetNetworkAdjustedTime());
    // Three confirmations make a line confirmed; a depth of -1 stays unconfirmed. Offline needs
    // both a request count of exactly 0 and enough age, and then wins over the depth: depth 9
    // after 121 s is offline, but not with a count of -1 or after only 100 s.
    const struct {
        int nDepth;
        unsigned int nSecondsAgo;
        int nRequests;
        Status::State state;
    } cases[] = {
        {2, 0, -1, Status::StateUnconfirmed},  {3, 0, -1, Status::StateConfirmed},
        {-1, 0, -1, Status::StateUnconfirmed}, {2, 121, 0, Status::StateOffline},
        {9, 121, 0, Status::StateOffline},     {-1, 121, 0, Status::StateOffline},
        {9, 121, -1, Status::StateConfirmed},  {2, 121, 1, Status::StateUnconfirmed},
        {9, 100, 0, Status::StateConfirmed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "depth " << c.nDepth << ", " << c.nSecondsAgo << " s, requests " << c.nRequests);
        CWalletTx& wtx = history->AddReceived(COIN, c.nDepth);
        wtx.nTimeReceived = nNow - c.nSecondsAgo;
        SetRequestCount(wtx, c.nRequests);
        // Makes sure the count is really in place; otherwise the offline cases would test
        // something else.
        ASSERT_EQ(c.nRequests, wtx.GetRequestCount());
        const TxRecord line = Refreshed(wtx.GetHash());
        EXPECT_EQ(c.state, line.status.state);
        EXPECT_EQ(c.nDepth, line.status.depth);
        EXPECT_EQ(nBestHeight, line.status.heightSeen);
        EXPECT_FALSE(line.statusIsStale(nBestHeight));
        // A refreshed line holds for the height it was refreshed at; one more block makes it
        // stale.
        EXPECT_TRUE(line.statusIsStale(nBestHeight + 1));
    }
}

TEST_F(TxRecordTest, LockTimeKeepsATransactionOpen) {
    MineMany(10, others.vScripts[0]);
    const uint32_t nFarFuture = static_cast<uint32_t>(GetNetworkAdjustedTime() + 3600);
    const uint32_t nNext = static_cast<uint32_t>(nBestHeight + 1);
    // For a height, nOpenFor is the lock time less the best height: with 10 blocks, 11 gives 1, 13
    // gives 3, and 10 is already passed. For a time it is the lock time itself, not the seconds
    // left. Final sequence numbers switch the lock time off. An open lock time wins over depth 1,
    // which alone would read as unconfirmed.
    const struct {
        const char* pszName;
        uint32_t nLockTime;
        uint32_t nSequence;
        Status::State state;
        int64_t nOpenFor;
    } cases[] = {
        {"no lock time", 0, 0, Status::StateUnconfirmed, 0},
        {"next height", nNext, 0, Status::StateOpenForBlocks, 1},
        {"three blocks ahead", nNext + 2, 0, Status::StateOpenForBlocks, 3},
        {"current height passed", nNext - 1, 0, Status::StateUnconfirmed, 0},
        {"final inputs", nNext, FINAL_SEQUENCE, Status::StateUnconfirmed, 0},
        {"a time ahead", nFarFuture, 0, Status::StateOpenUntilTime, nFarFuture},
        {"a time passed", 1400000000, 0, Status::StateUnconfirmed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CTransaction tx = history->NewTx({history->ForeignOutPoint()}, {CTxOut(COIN, scriptWallet)});
        // Lock time and sequence are part of the transaction's hash, so they must be set before
        // Add files it in the wallet.
        tx.nLockTime = c.nLockTime;
        tx.vin[0].nSequence = c.nSequence;
        CWalletTx& wtx = history->Add(tx, 1);
        wtx.nTimeReceived = static_cast<unsigned int>(GetNetworkAdjustedTime());
        const TxRecord line = Refreshed(wtx.GetHash());
        EXPECT_EQ(c.state, line.status.state);
        EXPECT_EQ(c.nOpenFor, line.status.openFor);
    }
}

TEST_F(TxRecordTest, GeneratedMaturity) {
    MineMany(80, others.vScripts[0]);
    const unsigned int nNow = static_cast<unsigned int>(GetNetworkAdjustedTime());
    // Generated coins mature at depth 70, so depth 35 leaves 70 - 35 = 35 blocks. A block that
    // nobody asked for within the time limit reads as unseen instead of immature, while the
    // countdown stays at 35.
    const struct {
        const char* pszName;
        int nDepth;
        unsigned int nSecondsAgo;
        int nRequests;
        Status::Maturity maturity;
        int nBlocksToMaturity;
    } cases[] = {
        {"immature", 35, 0, -1, Status::MaturityImmature, 35},
        {"mature", 70, 0, -1, Status::MaturityMature, 0},
        {"not asked for", 35, 121, 0, Status::MaturityUnseen, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CWalletTx& wtx = history->AddCoinbase(COIN, c.nDepth);
        wtx.nTimeReceived = nNow - c.nSecondsAgo;
        SetRequestCount(wtx, c.nRequests);
        const TxRecord line = Refreshed(wtx.GetHash());
        EXPECT_EQ(c.maturity, line.status.maturity);
        EXPECT_EQ(c.nBlocksToMaturity, line.status.blocksToMaturity);
    }

    // A coinstake whose block left the main chain is rejected.
    const CWalletTx& wtxFunds = history->AddReceived(10 * COIN, 20);
    CWalletTx& wtxStake = history->AddCoinstake(wtxFunds, {CTxOut(11 * COIN, scriptWallet)}, 10);
    // Depth 0 takes the stake off the main chain, and the refresh that follows has to notice it.
    history::PlaceAtDepth(wtxStake, 0);
    EXPECT_EQ(Status::MaturityRejected, Refreshed(wtxStake.GetHash()).status.maturity);
}

} // namespace
