/*
 * Exercises the orphan store through its public calls and then inspects its two maps directly:
 * transactions by id, and sets of ids by parent hash. Small builders make transactions of a chosen
 * parentage or size, the tests add, erase or limit them, and one shared check compares the maps in
 * both directions. The store is global state, so the fixture empties it around each test. The last
 * test also compares the store's own byte count with the heap the process really uses.
 */
#include "net/orphantx.h"

#include "core/protocol.h"
#include "core/serialize.h"
#include "net/peer_test_support.h"
#include "support/heapusage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Spreads the low 24 bits of n over the first three bytes, so values below 2^24 give distinct
// hashes. The fixed last byte keeps HashOf(0) from being the zero hash.
uint256 HashOf(unsigned int n) {
    uint256 hash;
    hash.begin()[0] = static_cast<unsigned char>(n);
    hash.begin()[1] = static_cast<unsigned char>(n >> 8);
    hash.begin()[2] = static_cast<unsigned char>(n >> 16);
    hash.begin()[31] = 0x5a;
    return hash;
}

// A transaction spending the given outpoints, made unique by nTag.
CTransaction Spending(const std::vector<COutPoint>& vPrevouts, unsigned int nTag = 0) {
    // Equal prevouts with different tags still give different ids, because the tag changes the
    // output value: tag 2 pays 1002.
    CTransaction tx;
    for (const COutPoint& prevout : vPrevouts) {
        CTxIn txin;
        txin.prevout = prevout;
        tx.vin.push_back(txin);
    }
    CTxOut txout;
    txout.nValue = 1000 + nTag;
    tx.vout.push_back(txout);
    return tx;
}

// A one-input transaction whose size at stream version 2 is exactly nSize.
CTransaction OfSize(size_t nSize) {
    // The script's length prefix takes 1 byte up to 252 and 3 bytes from 253 on. Starting from an
    // empty script, the first growth towards 4999 therefore lands on 5001, and the second loop
    // takes two bytes off again.
    CTransaction tx = Spending({COutPoint(HashOf(7), 0)});
    while (tx.SerializedSize(SERIALIZE_NETWORK, 2) < nSize) {
        const size_t nMissing = nSize - tx.SerializedSize(SERIALIZE_NETWORK, 2);
        tx.vin[0].scriptSig.resize(tx.vin[0].scriptSig.size() + nMissing);
    }
    // Crossing a compact-size boundary can overshoot; shrink back one byte at a time.
    while (tx.SerializedSize(SERIALIZE_NETWORK, 2) > nSize)
        tx.vin[0].scriptSig.pop_back();
    return tx;
}

// Every id in a set is an orphan, every orphan input is indexed, no set is empty.
void ExpectConsistent() {
    // First direction: from the parent index to the store. A leftover id or an empty set here
    // means an erase did not clean up after itself.
    for (const auto& entry : mapOrphanTxByPrevHash) {
        EXPECT_FALSE(entry.second.empty());
        for (const uint256& hash : entry.second)
            EXPECT_TRUE(mapOrphanTxByHash.count(hash));
    }
    // Second direction: from the stored transactions to the index. The ASSERT stops this helper
    // before it would dereference end(); the calling test still goes on.
    for (const auto& entry : mapOrphanTxByHash) {
        EXPECT_EQ(entry.first, entry.second.GetHash());
        for (const CTxIn& txin : entry.second.vin) {
            const auto it = mapOrphanTxByPrevHash.find(txin.prevout.hash);
            ASSERT_NE(it, mapOrphanTxByPrevHash.end());
            EXPECT_TRUE(it->second.count(entry.first));
        }
    }
}

// The maps are globals that outlive a test, so they are cleared before it as well as after. Tests
// that run several cases also call Clear between them.
class OrphanTxTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() { ClearOrphanTransactions(); }
};

TEST_F(OrphanTxTest, StoresOnceAndIndexesByParent) {
    // Two different parents, so one stored transaction must produce two index entries.
    const CTransaction tx = Spending({COutPoint(HashOf(1), 0), COutPoint(HashOf(2), 3)});
    const std::string strLog = peertest::CaptureLog([&] { EXPECT_TRUE(AddOrphanTransaction(tx)); });
    EXPECT_NE(strLog.find("stored orphan tx " + tx.GetHash().ToHex() + " (mapsz 1)\n"), std::string::npos)
        << strLog;
    ASSERT_EQ(mapOrphanTxByHash.size(), 1u);
    EXPECT_EQ(mapOrphanTxByHash.at(tx.GetHash()), tx);
    EXPECT_EQ(mapOrphanTxByPrevHash.size(), 2u);
    ExpectConsistent();

    // The second copy: refused, silent, nothing changes.
    const auto mapBefore = mapOrphanTxByPrevHash;
    const std::string strSecond = peertest::CaptureLog([&] { EXPECT_FALSE(AddOrphanTransaction(tx)); });
    EXPECT_EQ(strSecond, "");
    EXPECT_EQ(mapOrphanTxByHash.size(), 1u);
    EXPECT_EQ(mapOrphanTxByPrevHash, mapBefore);
}

TEST_F(OrphanTxTest, SizeLimitLeavesOutTheTimeField) {
    struct Case {
        size_t nSize;
        bool fStored;
    };
    // The limit applies to the size without the time field: the 5000-byte case is 5004 bytes on
    // the wire and must still be stored. Measuring the wire size instead would fail both accepted
    // cases.
    for (const Case& c : {Case{4999, true}, Case{5000, true}, Case{5001, false}}) {
        SCOPED_TRACE(c.nSize);
        const CTransaction tx = OfSize(c.nSize);
        ASSERT_EQ(tx.SerializedSize(SERIALIZE_NETWORK, 2), c.nSize);
        // On the wire the time field adds its 4 bytes.
        EXPECT_EQ(tx.SerializedSize(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION), c.nSize + 4);

        bool fStored = false;
        const std::string strLog = peertest::CaptureLog([&] { fStored = AddOrphanTransaction(tx); });
        EXPECT_EQ(fStored, c.fStored);
        EXPECT_EQ(mapOrphanTxByHash.count(tx.GetHash()), c.fStored ? 1u : 0u);
        const std::string strRefusal = "ignoring large orphan tx (size: " + std::to_string(c.nSize) +
                                       ", hash: " + tx.GetHash().ToHex() + ")\n";
        EXPECT_EQ(strLog.find(strRefusal) != std::string::npos, !c.fStored) << strLog;
        Clear();
    }
}

TEST_F(OrphanTxTest, EraseKeepsParentSetsExact) {
    const uint256 hashParent = HashOf(10);
    // Two inputs from one parent: one listing in the parent's set.
    const CTransaction txBoth = Spending({COutPoint(hashParent, 0), COutPoint(hashParent, 1)}, 1);
    // The second parent, HashOf(11), belongs to this transaction alone, so its index entry must
    // come and go with it.
    const CTransaction txOther = Spending({COutPoint(hashParent, 2), COutPoint(HashOf(11), 0)}, 2);
    ASSERT_TRUE(AddOrphanTransaction(txBoth));
    ASSERT_EQ(mapOrphanTxByPrevHash.size(), 1u);
    EXPECT_EQ(mapOrphanTxByPrevHash.at(hashParent), std::set<uint256>{txBoth.GetHash()});

    // A second orphan of the same parent shares its set.
    ASSERT_TRUE(AddOrphanTransaction(txOther));
    EXPECT_EQ(mapOrphanTxByPrevHash.at(hashParent).size(), 2u);
    ExpectConsistent();

    // Unknown ids change nothing.
    const auto mapPrevBefore = mapOrphanTxByPrevHash;
    EraseOrphanTransaction(HashOf(99));
    EXPECT_EQ(mapOrphanTxByHash.size(), 2u);
    EXPECT_EQ(mapOrphanTxByPrevHash, mapPrevBefore);

    // The parent's set must survive this erase, since txOther still waits for the same parent.
    EraseOrphanTransaction(txBoth.GetHash());
    EXPECT_EQ(mapOrphanTxByPrevHash.at(hashParent), std::set<uint256>{txOther.GetHash()});
    ExpectConsistent();

    // With the last child gone, the entries of both parents must vanish rather than stay behind as
    // empty sets.
    EraseOrphanTransaction(txOther.GetHash());
    EXPECT_TRUE(mapOrphanTxByHash.empty());
    EXPECT_TRUE(mapOrphanTxByPrevHash.empty());
    // Erasing takes off exactly what adding counted, shared parent or not.
    EXPECT_EQ(OrphanTransactionBytes(), 0u);
}

TEST_F(OrphanTxTest, LimitEvictsDownToTheBound) {
    // Adds one more than the bound. The modulus makes orphans share parents (n = 0 and n = 97 both
    // use HashOf(0)), while n as output index and tag keeps the ids distinct. Adding does not
    // evict by itself, hence the extra one below.
    for (unsigned int n = 0; n <= MAX_ORPHAN_TRANSACTIONS; n++)
        ASSERT_TRUE(AddOrphanTransaction(Spending({COutPoint(HashOf(n % 97), n)}, n)));
    ASSERT_EQ(mapOrphanTxByHash.size(), MAX_ORPHAN_TRANSACTIONS + 1);

    // The return value is the number evicted: one when one over, none once the bound is met.
    EXPECT_EQ(LimitOrphanTransactions(MAX_ORPHAN_TRANSACTIONS), 1u);
    EXPECT_EQ(mapOrphanTxByHash.size(), MAX_ORPHAN_TRANSACTIONS);
    EXPECT_EQ(LimitOrphanTransactions(MAX_ORPHAN_TRANSACTIONS), 0u);
    EXPECT_EQ(mapOrphanTxByHash.size(), MAX_ORPHAN_TRANSACTIONS);

    EXPECT_EQ(LimitOrphanTransactions(10), MAX_ORPHAN_TRANSACTIONS - 10);
    EXPECT_EQ(mapOrphanTxByHash.size(), 10u);
    ExpectConsistent();

    EXPECT_EQ(LimitOrphanTransactions(0), 10u);
    EXPECT_TRUE(mapOrphanTxByHash.empty());
    EXPECT_TRUE(mapOrphanTxByPrevHash.empty());
    EXPECT_EQ(OrphanTransactionBytes(), 0u);
}

// The shapes whose records and index entries cost most per byte, sent past
// the count bound the way the message handler stores them: the store takes
// no more heap than its byte bound, and what it counts is what it takes.
TEST_F(OrphanTxTest, WorstShapesTakeNoMoreHeapThanTheByteBound) {
    SKIP_UNLESS_HEAP_MEASURABLE();
    // Shared by the whole third shape, whose transactions then all sit in one parent's set.
    const uint256 hashShared = HashOf(0xffffff);
    struct Shape {
        const char* pszName;
        std::function<CTransaction(unsigned int)> fnMake;
    };
    const Shape shapes[] = {
        {"121 inputs, each from its own parent",
         [](unsigned int n) {
             CTransaction tx;
             // Each n gets its own run of 121 parents: 0 to 120 for n = 0, 121 to 241 for n = 1.
             for (unsigned int i = 0; i < 121; i++)
                 tx.vin.emplace_back(HashOf(n * 121 + i), 0);
             tx.vout.emplace_back(1, CScript());
             return tx;
         }},
        {"490 one-byte outputs",
         [](unsigned int n) {
             CTransaction tx;
             tx.vin.emplace_back(HashOf(n), 0);
             tx.vout.assign(490, CTxOut(1, CScript() << OP_TRUE));
             return tx;
         }},
        {"121 inputs from one shared parent",
         [&](unsigned int n) {
             CTransaction tx;
             for (unsigned int i = 0; i < 121; i++)
                 tx.vin.emplace_back(hashShared, n * 121 + i);
             tx.vout.emplace_back(1, CScript());
             return tx;
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.pszName);
        Clear();
        ASSERT_LE(shape.fnMake(0).SerializedSize(SERIALIZE_NETWORK, 2), MAX_ORPHAN_TX_SIZE);
        // A shape well below the size limit would no longer be a worst case, so each must come
        // within 100 bytes of it.
        ASSERT_GT(shape.fnMake(0).SerializedSize(SERIALIZE_NETWORK, 2), MAX_ORPHAN_TX_SIZE - 100);

        // Taken after Clear and after the size checks, so that neither the previous shape nor
        // their temporaries count.
        const size_t nHeapBefore = HeapInUse();
        unsigned int nEvicted = 0;
        for (unsigned int n = 0; n < MAX_ORPHAN_TRANSACTIONS + 2000; n++) {
            ASSERT_TRUE(AddOrphanTransaction(shape.fnMake(n)));
            nEvicted += LimitOrphanTransactions(MAX_ORPHAN_TRANSACTIONS);
        }
        const size_t nHeapUsed = HeapInUse() - nHeapBefore;
        RecordProperty(shape.pszName, std::to_string(nHeapUsed));

        // Evictions forced by the byte bound must be in the returned counts too, or stored plus
        // evicted would fall short of the number added.
        EXPECT_EQ(mapOrphanTxByHash.size() + nEvicted, MAX_ORPHAN_TRANSACTIONS + 2000);
        EXPECT_LE(OrphanTransactionBytes(), MAX_ORPHAN_TX_BYTES);
        // Measured, with room for what the estimate does not see.
        EXPECT_LE(nHeapUsed, MAX_ORPHAN_TX_BYTES / 4 * 5);
        // The lower bound guards the opposite error: an estimate far too high would keep the heap
        // small but evict orphans needlessly early.
        EXPECT_GE(nHeapUsed, OrphanTransactionBytes() / 4 * 3)
            << "the count is far above what the store takes";
        ExpectConsistent();
    }
}

} // namespace
