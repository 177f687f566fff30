/*
 * Checks the block index in three parts: the byte form of one stored record, the in-memory tree of
 * linked entries, and the locators that describe a chain to a peer. Record tests push a filled-in
 * record through a disk stream and compare the bytes or the record read back. Tree tests build a
 * made-up main chain, sometimes with a side branch, and then walk it by height, work, time or
 * locator. That tree lives in process-wide globals such as mapBlockIndex and pindexChainTip, so
 * the fixture clears them before and after each test. A branch can be built only after the main
 * chain it forks from.
 */
#include "chain/params/genesis.h"
#include "chain/storage/blockindex.h"
#include "core/serialize.h"
#include "core/streams.h"
#include "core/util/encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Makes a recognisable hash: n goes little-endian into the first four bytes and chTag into the
// last, so NumberedHash(1) starts with 01 and ends with 5a. Different numbers or different tags
// give different hashes. With a nonzero tag the result is never the zero hash, for which
// InsertBlockIndex returns null.
uint256 NumberedHash(uint32_t n, unsigned char chTag = 0x5a) {
    uint256 hash;
    for (int i = 0; i < 4; i++)
        hash.begin()[i] = static_cast<unsigned char>(n >> (8 * i));
    // The last byte weighs most when two hashes are compared, so the tag alone decides the order
    // of hashes with different tags. The candidate ordering test relies on this.
    hash.begin()[31] = chTag;
    return hash;
}

std::string HexOf(const CDataStream& ss) {
    return HexEncode(std::vector<unsigned char>(ss.begin(), ss.end()));
}

class BlockIndexTest : public ::testing::Test {
protected:
    void SetUp() override { ResetIndex(); }
    void TearDown() override { ResetIndex(); }

    static void ResetIndex() {
        ClearLoadedBlockIndex();
        // Must follow the clear, which itself sets nBestHeight to 0. With -1, height 0 does not
        // count as present before a chain is built.
        nBestHeight = -1;
    }

    // A main chain of nLength entries (heights 0 up), linked both ways, with
    // the chain-state globals pointing at it. Times rise by 60 s a block.
    std::vector<CBlockIndexNode*> BuildMainChain(int nLength, uint32_t nBitsIn = 0x1e0fffff) {
        std::vector<CBlockIndexNode*> vChain;
        for (int h = 0; h < nLength; h++) {
            CBlockIndexNode* pindex = InsertBlockIndex(NumberedHash(static_cast<uint32_t>(h) + 1));
            pindex->nHeight = h;
            pindex->nTime = 1400000000 + 60 * static_cast<uint32_t>(h);
            pindex->nBits = nBitsIn;
            if (h > 0) {
                pindex->pprev = vChain.back();
                vChain.back()->pnext = pindex;
            }
            // Comes after nBits and pprev are set, since the work is this block's own work plus
            // the sum already stored in its predecessor. Building from genesis upward keeps that
            // sum ready.
            pindex->nChainWork = ComputeChainWork(*pindex);
            vChain.push_back(pindex);
        }
        pindexGenesis = vChain.front();
        pindexChainTip = vChain.back();
        hashBestChain = pindexChainTip->GetBlockHash();
        nBestHeight = pindexChainTip->nHeight;
        nChainTipWork = pindexChainTip->nChainWork;
        return vChain;
    }

    // A side branch of nLength entries off pindexFork, tagged so that its
    // hashes differ from the main chain's.
    std::vector<CBlockIndexNode*> BuildBranch(CBlockIndexNode* pindexFork, int nLength) {
        std::vector<CBlockIndexNode*> vBranch;
        CBlockIndexNode* pprev = pindexFork;
        for (int i = 0; i < nLength; i++) {
            CBlockIndexNode* pindex =
                InsertBlockIndex(NumberedHash(static_cast<uint32_t>(pprev->nHeight) + 1, 0xb7));
            pindex->pprev = pprev;
            pindex->nHeight = pprev->nHeight + 1;
            vBranch.push_back(pindex);
            pprev = pindex;
        }
        return vBranch;
    }
};

// Fills the file number and both offsets whatever nStatus says, so that a test can see which of
// them the encoding drops. Multi-byte values such as 0x01020304 have differing bytes, which makes
// a wrong byte order visible. The stake fields are set only when the flag asks for them, so a
// record without it compares equal after a round trip.
CBlockIndexRecord SampleRecord(uint32_t nStatus, uint32_t nFlags) {
    CBlockIndexRecord record;
    record.nHeight = 300;
    record.nStatus = nStatus;
    record.nTx = 2;
    record.nFile = 1;
    record.nDataPos = 300;
    record.nUndoPos = 11;
    record.nVersion = 3;
    record.hashPrev = NumberedHash(7);
    record.hashMerkleRoot = NumberedHash(8);
    record.nTime = 0x01020304;
    record.nBits = 0x1e0fffff;
    record.nNonce = 0xa0b0c0d0;
    record.nMint = 5000000;
    record.nMoneySupply = 105000000;
    record.nFlags = nFlags;
    record.nStakeModifier = 0x1122334455667788ULL;
    record.hashProof = NumberedHash(9);
    if (nFlags & FLAG_PROOF_OF_STAKE) {
        record.prevoutStake = COutPoint(NumberedHash(10), 1);
        record.nStakeTime = 0x01020300;
    }
    return record;
}

CDataStream DiskStreamOf(const CBlockIndexRecord& record) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << record;
    return ss;
}

} // namespace

// Pins the exact bytes, because records already on disk must stay readable. The leading fields use
// a base-128 form in which each continued byte also adds one: 812c gives 1, then 2 after the
// increment, then 2 * 128 + 44 = 300. From the block version on, integers have a fixed width and
// are little-endian. The undo offset 11 is set in the record but absent here, as the status lacks
// STATUS_HAVE_UNDO.
TEST(BlockIndexRecordTest, StoredBytesFollowTheRecordLayout) {
    const CBlockIndexRecord record = SampleRecord(VALIDITY_TXS_CHECKED | STATUS_HAVE_DATA, 0);
    const std::string strExpected = std::string("f98801") // writer version 2000001
                                    + "812c"              // height 300
                                    + "0b"                // status 11
                                    + "02"                // 2 transactions
                                    + "01"                // file 1 (data present)
                                    + "812c"              // data offset 300, no undo offset
                                    + "03000000"          // block version
                                    + HexEncode(record.hashPrev) + HexEncode(record.hashMerkleRoot) +
                                    "04030201"           // time
                                    + "ffff0f1e"         // bits
                                    + "d0c0b0a0"         // nonce
                                    + "404b4c0000000000" // mint
                                    + "402c420600000000" // money supply
                                    + "00000000"         // flags: no stake fields follow
                                    + "8877665544332211" // stake modifier
                                    + HexEncode(record.hashProof);
    EXPECT_EQ(strExpected, HexOf(DiskStreamOf(record)));
}

// The file number is kept when data or undo is present, and each offset only with its own status
// bit. What is not stored must read back as 0, not as whatever the target held before.
TEST(BlockIndexRecordTest, RoundTripsKeepOnlyWhatTheStatusAndFlagsStore) {
    struct Case {
        const char* pszName;
        uint32_t nStatus;
        uint32_t nFlags;
        bool fFile, fData, fUndo;
    };
    const Case cases[] = {
        {"header only", 0, 0, false, false, false},
        {"undo only", STATUS_HAVE_UNDO, 0, true, false, true},
        {"data only", VALIDITY_TXS_CHECKED | STATUS_HAVE_DATA, 0, true, true, false},
        {"data and undo, failed",
         VALIDITY_SCRIPTS_CHECKED | STATUS_HAVE_DATA | STATUS_HAVE_UNDO | STATUS_FAILED_SELF, 0, true, true,
         true},
        {"proof of stake", VALIDITY_SCRIPTS_CHECKED | STATUS_HAVE_DATA | STATUS_HAVE_UNDO,
         FLAG_PROOF_OF_STAKE | FLAG_STAKE_MODIFIER_NEW, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const CBlockIndexRecord record = SampleRecord(c.nStatus, c.nFlags);
        CDataStream ss = DiskStreamOf(record);
        CBlockIndexRecord read;
        read.nFile = 99; // must be replaced
        ss >> read;
        // Nothing may be left over: a reader that skipped a field the writer stored would leave
        // bytes here and misplace whatever followed.
        EXPECT_TRUE(ss.empty());
        EXPECT_EQ(record.nHeight, read.nHeight);
        EXPECT_EQ(record.nStatus, read.nStatus);
        EXPECT_EQ(record.nTx, read.nTx);
        EXPECT_EQ(c.fFile ? 1 : 0, read.nFile);
        EXPECT_EQ(c.fData ? 300u : 0u, read.nDataPos);
        EXPECT_EQ(c.fUndo ? 11u : 0u, read.nUndoPos);
        EXPECT_EQ(record.hashPrev, read.hashPrev);
        EXPECT_EQ(record.hashMerkleRoot, read.hashMerkleRoot);
        EXPECT_EQ(record.nTime, read.nTime);
        EXPECT_EQ(record.nBits, read.nBits);
        EXPECT_EQ(record.nNonce, read.nNonce);
        EXPECT_EQ(record.nMint, read.nMint);
        EXPECT_EQ(record.nMoneySupply, read.nMoneySupply);
        EXPECT_EQ(record.nFlags, read.nFlags);
        EXPECT_EQ(record.nStakeModifier, read.nStakeModifier);
        EXPECT_EQ(record.hashProof, read.hashProof);
        EXPECT_EQ(record.prevoutStake, read.prevoutStake);
        EXPECT_EQ(record.nStakeTime, read.nStakeTime);
        // The block hash is derived from the header fields, so this also checks that they survive
        // together.
        EXPECT_EQ(record.GetBlockHash(), read.GetBlockHash());
    }
}

TEST(BlockIndexRecordTest, ProofOfWorkRecordIsFortyBytesShorterAndReadsAnUnsetStake) {
    const uint32_t nStatus = VALIDITY_TXS_CHECKED | STATUS_HAVE_DATA;
    const CBlockIndexRecord recordStake = SampleRecord(nStatus, FLAG_PROOF_OF_STAKE);
    // Keeps the stake values in memory and clears only the flag, which shows that the flag, not
    // the contents, decides what is written. The flags field is four bytes wide either way, so the
    // size difference comes from the stake fields: 32 bytes of hash, 4 of output index and 4 of
    // stake time.
    CBlockIndexRecord recordWork = recordStake;
    recordWork.nFlags = 0;
    CDataStream ssWork = DiskStreamOf(recordWork);
    EXPECT_EQ(DiskStreamOf(recordStake).size(), ssWork.size() + 40);

    CBlockIndexRecord read = recordStake; // stake fields must be reset by the read
    ssWork >> read;
    EXPECT_TRUE(read.prevoutStake.IsUnset());
    EXPECT_EQ(0u, read.nStakeTime);
}

TEST(BlockIndexRecordTest, TruncatedRecordFailsToDecode) {
    const CDataStream ssFull = DiskStreamOf(SampleRecord(STATUS_HAVE_DATA, FLAG_PROOF_OF_STAKE));
    // The cuts are an empty stream, one holding just the three version bytes, one ending midway
    // and one missing a single final byte. Each must throw instead of yielding a partly filled
    // record.
    for (size_t nCut : {size_t(0), size_t(3), ssFull.size() / 2, ssFull.size() - 1}) {
        CDataStream ss(ssFull.begin(), ssFull.begin() + static_cast<std::ptrdiff_t>(nCut), SERIALIZE_DISK,
                       STREAM_VERSION);
        CBlockIndexRecord read;
        EXPECT_THROW(ss >> read, std::ios_base::failure) << nCut;
    }
}

TEST(BlockIndexRecordTest, NegativeHeightOrFileNumberFailsToDecode) {
    // No writer stores these; a record holding one is damaged. The fields are
    // patched into the bytes, as a damaged disk would leave them.
    const CBlockIndexRecord record = SampleRecord(VALIDITY_TXS_CHECKED | STATUS_HAVE_DATA, 0);
    const std::string strGood = HexOf(DiskStreamOf(record));
    // Decodes as 14, then 15 * 128 + 126 = 2046, and so on up to 33554431 * 128 + 127 =
    // 4294967295, which is -1 as a signed 32-bit number.
    const std::string strNegative = "8efefefe7f"; // base-128 of 0xffffffff
    struct Case {
        const char* pszName;
        std::string strHex;
    };
    // Offsets count hex digits, two per byte. The version takes 6 digits and the height 4, so the
    // rest starts at 10. Status and count add 2 each, which puts the one-byte file number at 14
    // and what follows it at 16.
    const Case cases[] = {
        // version, height, ...
        {"height", "f98801" + strNegative + strGood.substr(10)},
        // version, height 300, status, count, file, ...
        {"file", strGood.substr(0, 14) + strNegative + strGood.substr(16)},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> vch = DecodeHex(c.strHex);
        CDataStream ss(vch, SERIALIZE_DISK, STREAM_VERSION);
        CBlockIndexRecord read;
        EXPECT_THROW(ss >> read, std::ios_base::failure) << c.pszName;
    }
    // The patch itself is sound: the same bytes with a positive value decode.
    const std::vector<unsigned char> vchGood = DecodeHex(strGood);
    CDataStream ss(vchGood, SERIALIZE_DISK, STREAM_VERSION);
    CBlockIndexRecord read;
    ss >> read;
    EXPECT_EQ(300, read.nHeight);
    EXPECT_EQ(1, read.nFile);
}

TEST_F(BlockIndexTest, RecordOfAnEntryCarriesThePredecessorHashAndTheBlockHash) {
    std::vector<CBlockIndexNode*> vChain = BuildMainChain(2);
    // A real header is needed here, because the hashes of built chains are made-up numbers that no
    // header fields produce.
    CBlockHead header;
    header.nVersion = 3;
    header.hashPrevBlock = vChain[0]->GetBlockHash();
    header.hashMerkleRoot = NumberedHash(77);
    header.nTime = 1400000123;
    header.nBits = 0x1e0fffff;
    header.nNonce = 42;
    CBlockIndexNode* pindex = InsertBlockIndex(header.GetHash());
    *pindex = CBlockIndexNode(header);
    // The assignment above replaced the whole entry, including the pointer to its hash. It has to
    // point at the key inside the map again, and the link and height are set only now for the same
    // reason.
    pindex->phashBlock = &mapBlockIndex.find(header.GetHash())->first;
    pindex->pprev = vChain[0];
    pindex->nHeight = 1;

    EXPECT_EQ(header.GetHash(), pindex->GetBlockHeader().GetHash());
    const CBlockIndexRecord record(*pindex);
    EXPECT_EQ(vChain[0]->GetBlockHash(), record.hashPrev);
    EXPECT_EQ(pindex->GetBlockHash(), record.GetBlockHash());
    // The record names its predecessor by hash, since a pointer would mean nothing once stored.
    EXPECT_EQ(nullptr, record.pprev);
    EXPECT_TRUE(CBlockIndexRecord(*vChain[0]).hashPrev.IsNull()) << "no predecessor";
}

TEST_F(BlockIndexTest, InsertCreatesFreshEntriesOnceAndNothingForZero) {
    EXPECT_EQ(nullptr, InsertBlockIndex(uint256()));
    EXPECT_TRUE(mapBlockIndex.empty());

    const uint256 hash = NumberedHash(5);
    CBlockIndexNode* pindex = InsertBlockIndex(hash);
    ASSERT_NE(nullptr, pindex);
    EXPECT_EQ(hash, pindex->GetBlockHash());
    // Compares addresses, not values: the entry holds no hash of its own and borrows the key from
    // the map.
    EXPECT_EQ(&mapBlockIndex.find(hash)->first, pindex->phashBlock) << "points at the map key";
    EXPECT_TRUE(pindex->prevoutStake.IsUnset());
    EXPECT_EQ(0, pindex->nHeight);
    EXPECT_EQ(0u, pindex->nStatus);
    EXPECT_TRUE(pindex->nChainWork.IsNull());
    EXPECT_EQ(nullptr, pindex->pprev);

    // A marker value: if a second insert replaced or reset the entry, the 9 would be lost.
    pindex->nHeight = 9;
    EXPECT_EQ(pindex, InsertBlockIndex(hash));
    EXPECT_EQ(9, InsertBlockIndex(hash)->nHeight);
    EXPECT_EQ(1u, mapBlockIndex.size());
}

TEST_F(BlockIndexTest, EntriesStayUsableAfterTheIndexIsCleared) {
    std::vector<CBlockIndexNode*> vChain = BuildMainChain(20);
    // The globals are given values other than their cleared ones first, and the lookup below fills
    // the height cache; otherwise the checks after the clear would prove nothing.
    nBestInvalidChainWork = uint256(5);
    ASSERT_NE(nullptr, GetBlockIndexAtHeight(7));
    setCandidateBlockIndexes.insert(vChain.back());

    ClearLoadedBlockIndex();
    EXPECT_TRUE(mapBlockIndex.empty());
    EXPECT_TRUE(setCandidateBlockIndexes.empty());
    EXPECT_EQ(nullptr, pindexGenesis);
    EXPECT_EQ(nullptr, pindexChainTip);
    EXPECT_EQ(nullptr, pindexLastHeightLookup);
    EXPECT_EQ(0, nBestHeight);
    EXPECT_TRUE(nChainTipWork.IsNull());
    EXPECT_TRUE(nBestInvalidChainWork.IsNull());
    EXPECT_TRUE(hashBestChain.IsNull());
    // Someone may still hold an old entry; its hash must still be readable.
    EXPECT_EQ(NumberedHash(20), vChain.back()->GetBlockHash());
    // Neither the discarded tree nor the height cache is walked any more.
    EXPECT_EQ(nullptr, GetBlockIndexAtHeight(0));
}

// Targets come from the compact form, where the top byte is a size and the rest a mantissa. For
// 0x207fffff the target is just under 2^255, so 2^256 divided by it rounds down to 2. Targets that
// are zero or negative count as no work at all.
TEST(BlockWorkTest, WorkIsTwoToThe256OverTargetPlusOne) {
    struct Case {
        uint32_t nBits;
        uint64_t nWork;
    };
    const Case cases[] = {
        {0x1d00ffff, 4295032833ULL},
        {0x1e0fffff, 1048577},
        {0x1c0ffff0, 68720525328ULL},
        {0x207fffff, 2},
        {0, 0},          // zero target
        {0x01003456, 0}, // decodes to zero
        {0x04923456, 0}, // negative
    };
    for (const Case& c : cases) {
        CBlockIndexNode entry;
        entry.nBits = c.nBits;
        EXPECT_EQ(CBigNum(c.nWork), GetBlockWork(entry)) << std::hex << c.nBits;
    }
}

TEST_F(BlockIndexTest, ChainWorkSumsTheBlockWorkOfEveryAncestor) {
    std::vector<CBlockIndexNode*> vChain = BuildMainChain(3);
    vChain[1]->nBits = 0x1d00ffff;
    vChain[2]->nBits = 0x207fffff;
    // Runs from genesis to tip, because each sum reads the stored nChainWork of the entry before
    // it. In another order the old sums would be used.
    for (CBlockIndexNode* pindex : vChain)
        pindex->nChainWork = ComputeChainWork(*pindex);
    EXPECT_EQ(uint256(1048577), vChain[0]->nChainWork);
    EXPECT_EQ(uint256(1048577 + 4295032833ULL), vChain[1]->nChainWork);
    EXPECT_EQ(uint256(1048577 + 4295032833ULL + 2), vChain[2]->nChainWork);

    // Sums beyond 64 bits are carried into the higher words.
    vChain[1]->nChainWork = ~uint256();
    vChain[1]->nChainWork >>= 1;
    EXPECT_EQ((CBigNum(vChain[1]->nChainWork) + CBigNum(2)).ToUint256(), ComputeChainWork(*vChain[2]));
}

TEST_F(BlockIndexTest, MedianTimePastOfUpToElevenBlocks) {
    std::vector<CBlockIndexNode*> vChain = BuildMainChain(15);
    EXPECT_EQ(vChain[0]->GetBlockTime(), GetMedianTimePast(*vChain[0])) << "genesis: its own time";
    // Puts genesis later than its successor, so the expected value is the larger of the two times
    // and not the time of the higher block.
    vChain[0]->nTime = 2000000000;
    EXPECT_EQ(2000000000, GetMedianTimePast(*vChain[1])) << "two entries: the later";

    // Out-of-order times: heights 4..14 hold these, height 3 and below are
    // outside the window and must not count.
    const uint32_t vTimes[] = {50, 10, 90, 30, 70, 20, 100, 40, 80, 60, 110};
    for (int i = 0; i < 11; i++)
        vChain[4 + i]->nTime = vTimes[i];
    vChain[3]->nTime = 1;
    vChain[2]->nTime = 1;
    // Sorted, the eleven times run 10, 20, 30 up to 110, and the sixth is 60. If both of the 1s
    // below the window were counted, the middle of thirteen values would be 50.
    EXPECT_EQ(60, GetMedianTimePast(*vChain[14]));
}

TEST_F(BlockIndexTest, LookupByHeightFindsEveryMainChainEntry) {
    std::vector<CBlockIndexNode*> vChain = BuildMainChain(101);
    // Entries at heights 51 to 80 now exist twice in the map, and the lookup must return the one
    // on the main chain.
    BuildBranch(vChain[50], 30);
    EXPECT_EQ(pindexGenesis, GetBlockIndexAtHeight(0));
    EXPECT_EQ(pindexChainTip, GetBlockIndexAtHeight(100));
    // The heights jump back and forth so that the cached entry lies sometimes below and sometimes
    // above the one wanted. The last one, 64, is what the cache must then hold.
    for (int h : {1, 49, 50, 51, 99, 3, 97, 64})
        EXPECT_EQ(vChain[h], GetBlockIndexAtHeight(h)) << h;
    EXPECT_EQ(vChain[64], pindexLastHeightLookup);

    for (int h : {-1, 101, 2000000000})
        EXPECT_EQ(nullptr, GetBlockIndexAtHeight(h)) << h;
}

TEST_F(BlockIndexTest, LookupByHeightStartsFromTheCachedEntryOnlyWhenStrictlyCloser) {
    std::vector<CBlockIndexNode*> vChain = BuildMainChain(101);
    // A cut link tells where a walk started: one from the wrong side fails.
    ASSERT_EQ(vChain[40], GetBlockIndexAtHeight(40));
    vChain[60]->pprev = nullptr;
    EXPECT_EQ(vChain[42], GetBlockIndexAtHeight(42)) << "from the cached 40, not down from the tip";
    vChain[60]->pprev = vChain[59];

    // 70 is 30 from the tip and 30 from the cached 40: the tip is kept.
    pindexLastHeightLookup = vChain[40];
    // Only the downward link is cut. A walk up from 40 would still reach 70, so a null result
    // shows that the walk began at the tip.
    vChain[80]->pprev = nullptr;
    EXPECT_EQ(nullptr, GetBlockIndexAtHeight(70));
    vChain[80]->pprev = vChain[79];
    EXPECT_EQ(vChain[70], GetBlockIndexAtHeight(70));
}

TEST_F(BlockIndexTest, CandidatesOrderByWorkThenSmallerHashLast) {
    CBlockIndexNode* pindexLow = InsertBlockIndex(NumberedHash(1));
    CBlockIndexNode* pindexSmallHash = InsertBlockIndex(NumberedHash(2, 0x10));
    CBlockIndexNode* pindexLargeHash = InsertBlockIndex(NumberedHash(3, 0xf0));
    // Work is set before the entries go into the set, because the set orders them by it on
    // insertion.
    pindexLow->nChainWork = uint256(10);
    pindexSmallHash->nChainWork = uint256(20);
    pindexLargeHash->nChainWork = uint256(20);
    ASSERT_LT(pindexSmallHash->GetBlockHash(), pindexLargeHash->GetBlockHash());

    setCandidateBlockIndexes.insert(pindexLargeHash);
    setCandidateBlockIndexes.insert(pindexLow);
    setCandidateBlockIndexes.insert(pindexSmallHash);
    // The two entries of equal work must both stay: a comparison on work alone would treat them as
    // duplicates and drop one.
    ASSERT_EQ(3u, setCandidateBlockIndexes.size());
    EXPECT_EQ(pindexLow, *setCandidateBlockIndexes.begin());
    EXPECT_EQ(pindexSmallHash, *setCandidateBlockIndexes.rbegin()) << "equal work: the smaller hash is best";

    pindexLow->nChainWork = uint256(30);
    // Changing nChainWork does not move an entry already in the set, so the set is emptied and
    // filled again under the new values.
    setCandidateBlockIndexes.clear();
    setCandidateBlockIndexes.insert({pindexLow, pindexSmallHash, pindexLargeHash});
    EXPECT_EQ(pindexLow, *setCandidateBlockIndexes.rbegin()) << "more work wins whatever the hash";
}

TEST_F(BlockIndexTest, StatusAndMainChainAccessors) {
    std::vector<CBlockIndexNode*> vChain = BuildMainChain(3);
    std::vector<CBlockIndexNode*> vBranch = BuildBranch(vChain[0], 1);
    EXPECT_TRUE(vChain[0]->IsInMainChain());
    EXPECT_TRUE(vChain[2]->IsInMainChain()) << "the tip has no successor";
    // This block and the tip both lack a successor, so pnext alone cannot tell them apart.
    EXPECT_FALSE(vBranch[0]->IsInMainChain());

    CBlockIndexNode entry;
    entry.nStatus = VALIDITY_TXS_CHECKED | STATUS_HAVE_DATA;
    EXPECT_TRUE(entry.HasValidity(VALIDITY_TXS_CHECKED));
    EXPECT_FALSE(entry.HasValidity(VALIDITY_SCRIPTS_CHECKED));
    entry.nStatus |= STATUS_FAILED_ANCESTOR;
    // The validity level is still in nStatus, but a failure bit overrides it.
    EXPECT_FALSE(entry.HasValidity(VALIDITY_TXS_CHECKED));
    entry.nFlags = FLAG_STAKE_ENTROPY_BIT;
    EXPECT_FALSE(entry.IsProofOfStake());
    entry.nFlags |= FLAG_PROOF_OF_STAKE;
    EXPECT_TRUE(entry.IsProofOfStake());
}

TEST_F(BlockIndexTest, LocatorOfAShortChainListsEveryBlockThenTheGenesisHash) {
    std::vector<CBlockIndexNode*> vChain = BuildMainChain(5);
    const CChainLocator locator(pindexChainTip);
    std::vector<uint256> vExpected;
    for (int h = 4; h >= 0; h--)
        vExpected.push_back(vChain[h]->GetBlockHash());
    // The built genesis entry has a made-up hash, so the real genesis hash appears as a separate
    // last item.
    vExpected.push_back(hashGenesisBlock);
    EXPECT_EQ(vExpected, locator.vHave);

    EXPECT_EQ(std::vector<uint256>{hashGenesisBlock}, CChainLocator(nullptr).vHave);
}

TEST_F(BlockIndexTest, LocatorGapsDoubleAfterElevenHashes) {
    std::vector<CBlockIndexNode*> vChain = BuildMainChain(30);
    std::vector<uint256> vExpected;
    // Steps of one lead from 29 down to 18, then the step grows to 2, 4 and 8, giving 16, 12 and
    // 4. The next step of 16 would pass below genesis, so the list ends with the fixed genesis
    // hash.
    for (int h : {29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 16, 12, 4})
        vExpected.push_back(vChain[h]->GetBlockHash());
    vExpected.push_back(hashGenesisBlock);
    EXPECT_EQ(vExpected, CChainLocator(pindexChainTip).vHave);
}

TEST_F(BlockIndexTest, FindForkIndexTakesTheFirstMainChainHash) {
    std::vector<CBlockIndexNode*> vChain = BuildMainChain(40);
    std::vector<CBlockIndexNode*> vBranch = BuildBranch(vChain[20], 5);

    // A peer on the branch: its locator names branch blocks first.
    EXPECT_EQ(vChain[20], CChainLocator(vBranch.back()).FindForkIndex());

    CChainLocator locator;
    // The order in the list decides: 33 is returned because it is named before 5.
    locator.vHave = {NumberedHash(9999), vBranch[3]->GetBlockHash(), vChain[33]->GetBlockHash(),
                     vChain[5]->GetBlockHash()};
    EXPECT_EQ(vChain[33], locator.FindForkIndex()) << "unknown and side-chain hashes are skipped";
    locator.vHave = {NumberedHash(9999), vBranch[0]->GetBlockHash()};
    EXPECT_EQ(pindexGenesis, locator.FindForkIndex()) << "nothing on the main chain";
}

TEST(ChainLocatorTest, VersionIsLeftOutOfHashStreamsOnly) {
    CChainLocator locator;
    locator.vHave = {NumberedHash(1), NumberedHash(2), NumberedHash(3)};

    CDataStream ssNet(SERIALIZE_NETWORK, 60010);
    ssNet << locator;
    // Four bytes of version, one of count and three hashes of 32 bytes. The version 60010 is
    // 0xea6a, stored low byte first.
    ASSERT_EQ(4u + 1 + 96, ssNet.size());
    EXPECT_EQ("6aea0000", HexOf(ssNet).substr(0, 8));
    CChainLocator read;
    ssNet >> read;
    EXPECT_EQ(locator.vHave, read.vHave);

    CDataStream ssHash(SERIALIZE_HASH, STREAM_VERSION);
    ssHash << locator;
    EXPECT_EQ(1u + 96, ssHash.size());
    // The reader sees the same stream type and so expects no version either; otherwise it would
    // take the count and the first hash bytes for one.
    CChainLocator readHash;
    ssHash >> readHash;
    EXPECT_EQ(locator.vHave, readHash.vHave);
}

TEST(ChainLocatorTest, ForgedCountFailsOnTheDataPresent) {
    CDataStream ss(SERIALIZE_NETWORK, 60010);
    ss << int32_t(60010);
    // Claims the largest allowed count while only two hashes follow. The read must end with a
    // stream failure when the bytes run out, and an error from reserving memory for the claimed
    // count would not satisfy the check.
    WriteCompactSize(ss, MAX_COMPACT_SIZE);
    ss << NumberedHash(1) << NumberedHash(2);
    CChainLocator read;
    EXPECT_THROW(ss >> read, std::ios_base::failure);
}
