/*
 * Checks how a record of a transaction's outputs is built, spent and restored, and how views
 * stacked on one another find and pass on such records. Spending an output produces an undo entry,
 * and the undo tests feed those entries back to rebuild the record. The view tests put caches over
 * a base, so a lookup travels down until some layer answers and changes travel up only through a
 * flush. Helpers supply numbered ids and uniform records, which lets the expected values be
 * recomputed instead of stored.
 */
#include "chain/chainfixture.h"
#include "chain/storage/coins.h"
#include "chain/storage/coinsview.h"
#include "core/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The same number has to give the same id and different numbers different ids, since the tests
// call this again to find what they stored earlier.
uint256 TxId(unsigned int n) {
    return testchain::NumberedHash(n, 0x5a);
}

// Output i is worth COIN + i, so an amount tells which output came back: output 3 holds COIN + 3.
// The default height is not 0 because an undo entry with height 0 means that other outputs were
// still unspent.
CCoins CoinsWithOutputs(unsigned int nOutputs, int nHeight = 10) {
    CCoins coins;
    coins.nVersion = 2;
    coins.nHeight = nHeight;
    coins.nTime = 1400000000;
    for (unsigned int i = 0; i < nOutputs; i++)
        coins.vout.emplace_back(COIN + i, CScript() << OP_1);
    return coins;
}

// Stand-ins for block-index entries: only their addresses are used.
int blockA, blockB;
// Two separate ints give two unequal, non-null pointers, which is enough to compare best blocks.
// Dereferencing either would read an int as an index node.
CBlockIndexNode* const pindexA = reinterpret_cast<CBlockIndexNode*>(&blockA);
CBlockIndexNode* const pindexB = reinterpret_cast<CBlockIndexNode*>(&blockB);

} // namespace

// An input that names an earlier output, a blank first output and a paying second one make the
// constructor set the coinstake flag and not the coinbase flag. Height comes from the second
// argument, the other facts from the transaction.
TEST(CoinsTests, CoinsFromTransaction) {
    CTransaction stake;
    stake.nVersion = 3;
    stake.nTime = 1500000000;
    stake.vin.emplace_back(TxId(1), 0);
    stake.vout.emplace_back(0, CScript());
    stake.vout.emplace_back(COIN, CScript() << OP_1);
    const CCoins coins(stake, 77);
    EXPECT_FALSE(coins.fCoinBase);
    EXPECT_TRUE(coins.fCoinStake);
    EXPECT_EQ(coins.nTime, 1500000000);
    EXPECT_EQ(coins.nHeight, 77);
    EXPECT_EQ(coins.nVersion, 3);
    EXPECT_EQ(coins.vout, stake.vout);
    EXPECT_TRUE(coins.IsAvailable(0)) << "a blank output is not a cleared one";
    EXPECT_FALSE(coins.IsAvailable(2));

    const CCoins empty;
    EXPECT_TRUE(empty.IsFullySpent());
    EXPECT_EQ(empty, CCoins());
    CCoins other = coins;
    // The copy differs in its time alone, so the inequality below can come only from that field.
    other.nTime++;
    EXPECT_NE(other, coins) << "all six fields take part in equality";
}

// Spending output 3 of 0..3 leaves three entries; spending 2, 1, 0 then
// empties the record and the last spend carries the record's facts.
TEST(CoinsTests, SpendOutputTrimsAndFillsTheUndoEntry) {
    // Both flags are set so that the entry of the last spend has something other than defaults to
    // carry.
    CCoins coins = CoinsWithOutputs(4);
    coins.fCoinBase = true;
    coins.fCoinStake = true;
    CSpentOutputUndo undo;

    ASSERT_TRUE(coins.SpendOutput(COutPoint(TxId(1), 3), undo));
    EXPECT_EQ(coins.vout.size(), 3u);
    EXPECT_EQ(undo.txout, CTxOut(COIN + 3, CScript() << OP_1));
    // Height 0 marks an entry made while other outputs of the record were still unspent.
    EXPECT_EQ(undo.nHeight, 0u);

    EXPECT_FALSE(coins.SpendOutput(COutPoint(TxId(1), 3), undo)) << "out of range";
    ASSERT_TRUE(coins.SpendOutput(COutPoint(TxId(1), 1), undo));
    EXPECT_EQ(coins.vout.size(), 3u) << "a cleared output in the middle stays";
    EXPECT_FALSE(coins.SpendOutput(COutPoint(TxId(1), 1), undo)) << "already cleared";
    // Output 1 is already cleared, so once output 2 goes the trim drops both and the size falls
    // from 3 to 1.
    ASSERT_TRUE(coins.SpendOutput(COutPoint(TxId(1), 2), undo));
    EXPECT_EQ(coins.vout.size(), 1u);
    EXPECT_EQ(undo.nHeight, 0u);

    ASSERT_TRUE(coins.SpendOutput(COutPoint(TxId(1), 0), undo));
    EXPECT_TRUE(coins.vout.empty());
    // A plain clear() on a vector keeps its allocation; a capacity of 0 shows that the memory of a
    // fully spent record is given back.
    EXPECT_EQ(coins.vout.capacity(), 0u);
    EXPECT_TRUE(coins.IsFullySpent());
    EXPECT_EQ(undo.txout, CTxOut(COIN, CScript() << OP_1));
    EXPECT_EQ(undo.nHeight, 10u);
    EXPECT_TRUE(undo.fCoinBase);
    EXPECT_EQ(undo.nVersion, 2);
    EXPECT_TRUE(undo.fCoinStake);
    EXPECT_EQ(undo.nTime, 1400000000);

    // This overload takes just an index and hands out no undo entry. It trims in the same way, and
    // refuses index 5 of a record that has one entry left.
    CCoins pool = CoinsWithOutputs(2);
    EXPECT_TRUE(pool.SpendOutput(1u));
    EXPECT_EQ(pool.vout.size(), 1u);
    EXPECT_FALSE(pool.SpendOutput(5u));
}

// A fully spent coinstake comes back from its undo entries, through their
// stored form, with its coinstake flag and time.
TEST(CoinsTests, UndoRestoresAFullySpentCoinstake) {
    CCoins original = CoinsWithOutputs(3, 5000);
    // A blank output has value 0 and an empty script, while a cleared one has value -1. The
    // restored record must keep the two apart.
    original.vout[0] = CTxOut(0, CScript());
    original.fCoinStake = true;
    original.nTime = 1450000000;

    CCoins coins = original;
    std::vector<CSpentOutputUndo> vUndo;
    // Output 0 goes last, so its entry alone carries height 5000, the coinstake flag and the time.
    // The entries for 1 and 2 have height 0.
    for (uint32_t n : {1u, 2u, 0u}) {
        CSpentOutputUndo undo;
        ASSERT_TRUE(coins.SpendOutput(COutPoint(TxId(9), n), undo));
        CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
        ss << undo;
        CSpentOutputUndo undoRead;
        ss >> undoRead;
        vUndo.push_back(undoRead);
    }
    ASSERT_TRUE(coins.IsFullySpent());

    CCoins restored; // the view holds nothing of the spent transaction
    const uint32_t vOrder[] = {1, 2, 0};
    // Entries are undone in reverse, here for outputs 0, 2 and 1. The one with the height must
    // come first because it rebuilds the record's facts; starting with a height 0 entry on an
    // empty record would report AddsToMissingTransaction. Testing i before the decrement stops the
    // unsigned index at 0.
    for (size_t i = vUndo.size(); i-- > 0;)
        EXPECT_EQ(RestoreSpentOutput(restored, vOrder[i], vUndo[i]), UndoConflict::None) << "input " << i;
    EXPECT_EQ(restored, original);
    EXPECT_TRUE(restored.fCoinStake);
    EXPECT_EQ(restored.nTime, 1450000000);
}

// A conflict is only reported through the return value: the output is put in place in each case,
// and the caller decides what the report means.
TEST(CoinsTests, RestoreReportsConflictsButRestores) {
    CSpentOutputUndo last(CTxOut(7, CScript()));
    last.nHeight = 3;
    last.nVersion = 1;
    CSpentOutputUndo middle(CTxOut(8, CScript()));

    CCoins coins = CoinsWithOutputs(2);
    // An entry with a height claims the transaction was fully spent, yet two outputs are still
    // there. The old record is dropped and rebuilt up to index 4, which gives five entries.
    EXPECT_EQ(RestoreSpentOutput(coins, 4, last), UndoConflict::OverwritesTransaction);
    EXPECT_EQ(coins.vout.size(), 5u);
    EXPECT_EQ(coins.vout[4], last.txout);
    EXPECT_TRUE(coins.vout[0].IsCleared()) << "the record was rebuilt";
    EXPECT_EQ(coins.nHeight, 3);

    CCoins missing;
    // Height 0 says other outputs should exist, but the record is empty. Output 1 is stored all
    // the same, with an entry for index 0 ahead of it.
    EXPECT_EQ(RestoreSpentOutput(missing, 1, middle), UndoConflict::AddsToMissingTransaction);
    EXPECT_EQ(missing.vout.size(), 2u);
    EXPECT_EQ(missing.vout[1], middle.txout);

    CCoins present = CoinsWithOutputs(2);
    EXPECT_EQ(RestoreSpentOutput(present, 1, middle), UndoConflict::OverwritesOutput);
    EXPECT_EQ(present.vout[1], middle.txout);
    // With the output cleared first, the same call finds a free place in a living record, which is
    // the normal case.
    present.vout[1].Clear();
    EXPECT_EQ(RestoreSpentOutput(present, 1, middle), UndoConflict::None);
}

// The plain view at the bottom finds nothing, so a miss runs through both caches and ends there.
// It must leave no entry behind, or repeated misses would grow the cache.
TEST(CoinsViewTests, LookupLoadsFromTheBaseOnlyOnAHit) {
    CCoinsView nothing;
    CCoinsViewCache parent(nothing);
    parent.SetCoins(TxId(1), CoinsWithOutputs(2));
    CCoinsViewCache child(parent);

    CCoins coins;
    EXPECT_FALSE(child.LookupCoins(TxId(2), coins));
    EXPECT_FALSE(child.ContainsCoins(TxId(2)));
    EXPECT_EQ(child.AccessCoins(TxId(2)), nullptr);
    EXPECT_EQ(child.GetCacheSize(), 0u);

    EXPECT_TRUE(child.ContainsCoins(TxId(1)));
    EXPECT_EQ(child.GetCacheSize(), 1u) << "a hit in the base stays cached";
    const CCoins* pcoins = child.AccessCoins(TxId(1));
    ASSERT_NE(pcoins, nullptr);
    EXPECT_EQ(pcoins, child.AccessCoins(TxId(1))) << "read in place, not copied";
    EXPECT_EQ(*pcoins, CoinsWithOutputs(2));
    EXPECT_TRUE(child.LookupCoins(TxId(1), coins));
    EXPECT_EQ(coins, CoinsWithOutputs(2));

    CTxIn txin(TxId(1), 1);
    EXPECT_EQ(child.OutputSpentBy(txin), CoinsWithOutputs(2).vout[1]);
}

namespace {

// A base that serves records from a map and counts how it is asked.
class CountingView : public CCoinsView {
public:
    // On a miss the caller's record is left as it was.
    bool LookupCoins(const uint256& txid, CCoins& coins) override {
        nSingle++;
        const auto it = mapRecords.find(txid);
        if (it == mapRecords.end()) return false;
        coins = it->second;
        return true;
    }
    // Answers run parallel to the questions: vFound[i] belongs to vTxid[i] and is nullopt where no
    // record exists. The ids of the latest call are kept for the test to inspect.
    void LookupCoinsMany(const std::vector<uint256>& vTxid,
                         std::vector<std::optional<CCoins>>& vFound) override {
        nMany++;
        vAsked = vTxid;
        vFound.assign(vTxid.size(), std::nullopt);
        for (size_t i = 0; i < vTxid.size(); i++) {
            const auto it = mapRecords.find(vTxid[i]);
            if (it != mapRecords.end()) vFound[i] = it->second;
        }
    }
    CCoinsMap mapRecords;
    int nSingle = 0;
    int nMany = 0;
    std::vector<uint256> vAsked;
};

} // namespace

// A block's records arrive in one call to the bottom view and are kept on
// the way up; the answer tells which have unspent outputs.
TEST(CoinsViewTests, FetchCoinsAsksTheBaseOnceForWhatNoCacheHolds) {
    // Ids 1 and 2 are in the base, 3 and 4 in the parent, 5 in the child and 6 nowhere; id 1 is
    // asked for twice.
    CountingView base;
    base.mapRecords[TxId(1)] = CoinsWithOutputs(2);
    base.mapRecords[TxId(2)] = CoinsWithOutputs(1);
    CCoinsViewCache parent(base);
    parent.SetCoins(TxId(3), CoinsWithOutputs(1));
    CCoins spent = CoinsWithOutputs(1);
    spent.vout[0].Clear();
    parent.SetCoins(TxId(4), spent);
    CCoinsViewCache child(parent);
    child.SetCoins(TxId(5), CoinsWithOutputs(3));

    const std::vector<uint256> vTxid = {TxId(1), TxId(2), TxId(3), TxId(4), TxId(5), TxId(6), TxId(1)};
    std::vector<bool> vUnspent;
    child.FetchCoins(vTxid, &vUnspent);
    // Answers follow the order asked, repeats included. Id 4 is false because its record has no
    // unspent output, id 6 because there is no record.
    EXPECT_EQ(vUnspent, (std::vector<bool>{true, true, true, false, true, false, true}));
    EXPECT_EQ(base.nMany, 1);
    EXPECT_EQ(base.nSingle, 0);
    std::vector<uint256> vExpected = {TxId(1), TxId(2), TxId(6)};
    // The base is asked in ascending id order, which need not be the order of the numbers, so the
    // expected list is sorted too.
    std::sort(vExpected.begin(), vExpected.end());
    EXPECT_EQ(base.vAsked, vExpected) << "only what no cache holds, each once";

    // Found records stay in both caches; the missing one in neither.
    EXPECT_EQ(child.GetCacheSize(), 5u);
    // The parent holds ids 1 to 4; id 5 was set in the child and is not passed up by a fetch.
    EXPECT_EQ(parent.GetCacheSize(), 4u);
    EXPECT_EQ(*parent.AccessCoins(TxId(1)), CoinsWithOutputs(2));
    EXPECT_EQ(*child.AccessCoins(TxId(2)), CoinsWithOutputs(1));
    EXPECT_EQ(base.nSingle, 0) << "read from the cache now";

    // Nothing more to ask for: the base hears nothing.
    child.FetchCoins({TxId(1), TxId(5)}, &vUnspent);
    EXPECT_EQ(base.nMany, 1);

    // A backed view that is not a cache answers through its LookupCoins.
    CCoinsViewBacked backed(base);
    CCoinsViewCache overBacked(backed);
    overBacked.FetchCoins({TxId(2), TxId(7)}, &vUnspent);
    EXPECT_EQ(vUnspent, (std::vector<bool>{true, false}));
    // Two ids mean two single lookups, and the batch count stays at the 1 from before.
    EXPECT_EQ(base.nSingle, 2);
    EXPECT_EQ(base.nMany, 1);
}

// Changes in a child reach the parent only by a flush; the flush empties the
// child, spent outputs arrive cleared and fully spent records arrive too.
TEST(CoinsViewTests, ChildCacheFlushesIntoItsParent) {
    CCoinsView nothing;
    CCoinsViewCache parent(nothing);
    parent.SetCoins(TxId(1), CoinsWithOutputs(3));
    parent.SetCoins(TxId(2), CoinsWithOutputs(1));
    parent.SetBestBlock(pindexA);

    CCoinsViewCache child(parent);
    EXPECT_EQ(child.GetBestBlock(), pindexA) << "fetched from the base";
    CSpentOutputUndo undo;
    // CachedCoins gives access to the child's own copy, so the spend changes the child alone.
    // Record 2 has a single output and becomes fully spent below.
    ASSERT_TRUE(child.CachedCoins(TxId(1)).SpendOutput(COutPoint(TxId(1), 1), undo));
    ASSERT_TRUE(child.CachedCoins(TxId(2)).SpendOutput(COutPoint(TxId(2), 0), undo));
    child.SetCoins(TxId(3), CoinsWithOutputs(2));
    child.SetBestBlock(pindexB);

    CCoins coins;
    ASSERT_TRUE(parent.LookupCoins(TxId(1), coins));
    EXPECT_TRUE(coins.IsAvailable(1)) << "the parent is untouched before the flush";
    EXPECT_FALSE(parent.ContainsCoins(TxId(3)));
    EXPECT_EQ(parent.GetBestBlock(), pindexA);

    ASSERT_TRUE(child.LookupCoins(TxId(2), coins));
    EXPECT_TRUE(coins.IsFullySpent()) << "a fully spent cached record is still returned";

    ASSERT_TRUE(child.Flush());
    EXPECT_EQ(child.GetCacheSize(), 0u);
    EXPECT_EQ(parent.GetBestBlock(), pindexB);
    ASSERT_TRUE(parent.LookupCoins(TxId(1), coins));
    ASSERT_EQ(coins.vout.size(), 3u);
    // Output 2 is still unspent, so the cleared output 1 keeps its place, as value -1 with an
    // empty script.
    EXPECT_EQ(coins.vout[1].nValue, -1);
    EXPECT_TRUE(coins.vout[1].scriptPubKey.empty());
    // Had the flush left out the fully spent record, the parent would still offer its output as
    // unspent.
    ASSERT_TRUE(parent.LookupCoins(TxId(2), coins));
    EXPECT_TRUE(coins.IsFullySpent());
    ASSERT_TRUE(parent.LookupCoins(TxId(3), coins));
    EXPECT_EQ(coins, CoinsWithOutputs(2));
    EXPECT_EQ(parent.GetCacheSize(), 3u);

    // Into an empty parent the whole map is taken over.
    CCoinsViewCache empty(nothing);
    CCoinsViewCache child2(empty);
    for (unsigned int i = 0; i < 10; i++)
        child2.SetCoins(TxId(i), CoinsWithOutputs(i + 1));
    ASSERT_TRUE(child2.Flush());
    EXPECT_EQ(empty.GetCacheSize(), 10u);
    EXPECT_EQ(child2.GetCacheSize(), 0u);
    EXPECT_EQ(*empty.AccessCoins(TxId(9)), CoinsWithOutputs(10));
}

// Flush reports the base's refusal and keeps both the records and the best block, so no change is
// lost when the write fails.
TEST(CoinsViewTests, FailedFlushKeepsTheCache) {
    CCoinsView refusing; // answers false to everything, the batch included
    CCoinsViewCache cache(refusing);
    cache.SetCoins(TxId(1), CoinsWithOutputs(1));
    cache.SetBestBlock(pindexA);
    EXPECT_FALSE(cache.Flush());
    EXPECT_EQ(cache.GetCacheSize(), 1u);
    EXPECT_EQ(*cache.AccessCoins(TxId(1)), CoinsWithOutputs(1));
    EXPECT_EQ(cache.GetBestBlock(), pindexA);
}

// The backed view keeps no records itself, so after the switch record 1 is gone at once and record
// 2 appears.
TEST(CoinsViewTests, BackedViewForwardsAndSwitchesBase) {
    CCoinsView nothing;
    CCoinsViewCache first(nothing), second(nothing);
    first.SetCoins(TxId(1), CoinsWithOutputs(1));
    second.SetCoins(TxId(2), CoinsWithOutputs(1));
    CCoinsViewBacked backed(first);
    EXPECT_TRUE(backed.ContainsCoins(TxId(1)));
    EXPECT_FALSE(backed.ContainsCoins(TxId(2)));
    backed.SetBaseView(second);
    EXPECT_FALSE(backed.ContainsCoins(TxId(1)));
    EXPECT_TRUE(backed.ContainsCoins(TxId(2)));
    CCoinsStats stats;
    EXPECT_FALSE(backed.GetStats(stats));
}

// Only lower bounds are checked: an entry costs more than its bare CCoins, and the record of 100
// outputs must add at least the size of those outputs.
TEST(CoinsViewTests, MemoryEstimateFollowsTheEntries) {
    CCoinsView nothing;
    CCoinsViewCache cache(nothing);
    const size_t nEmpty = cache.EstimateMemoryUsage();
    cache.SetCoins(TxId(1), CoinsWithOutputs(1));
    const size_t nOne = cache.EstimateMemoryUsage();
    EXPECT_GT(nOne, nEmpty + sizeof(CCoins));
    cache.SetCoins(TxId(2), CoinsWithOutputs(100));
    EXPECT_GE(cache.EstimateMemoryUsage(), nOne + 100 * sizeof(CTxOut));
}

// Both calls require that the caller knows the record or output exists. The patterns match the
// text of the failed assertions, so rewording those conditions breaks this test. Record 1 has only
// output 0, which makes index 1 unavailable.
TEST(CoinsViewDeathTest, MissingRecordsStopTheProgram) {
    CCoinsView nothing;
    CCoinsViewCache cache(nothing);
    EXPECT_DEATH(cache.CachedCoins(TxId(1)), "it != cacheCoins.end\\(\\)");
    cache.SetCoins(TxId(1), CoinsWithOutputs(1));
    EXPECT_DEATH(cache.OutputSpentBy(CTxIn(TxId(1), 1)), "coins.IsAvailable\\(input.prevout.n\\)");
}
