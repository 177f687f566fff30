/*
 * Checks the LevelDB-backed block tree and coins databases by writing records, often closing and
 * reopening the database, and comparing what the readers return. Every test runs in one fixture,
 * which points the data directory at a fresh temporary path and empties the global block index
 * before and after the test. That index is shared state: the block tree loader fills it, and the
 * coins view can name a best block only through an entry in it. Damage is simulated by putting raw
 * bytes beneath the typed setters, so the tests also fix what readers do with values that do not
 * decode. A database has to be closed before the same path is opened again, which is why writers
 * often sit in an inner scope.
 */
#include "chain/base/checkqueue.h"
#include "chain/chainfixture.h"
#include "chain/params/genesis.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coins.h"
#include "chain/storage/txdb.h"
#include "core/streams.h"
#include "core/util/logging.h"
#include "core/util/options.h"

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr size_t TEST_CACHE_SIZE = 1 << 20;

using testchain::NumberedHash;

// The bytes become the script as they stand, with no push opcodes added. The vector gives the
// pointer-range constructor contiguous memory to copy from.
CScript ScriptOfBytes(std::initializer_list<unsigned char> bytes) {
    const std::vector<unsigned char> vch(bytes);
    return CScript(vch.data(), vch.data() + vch.size());
}

// The result depends on the arguments alone, so a test can rebuild the expected coins from the
// seed instead of keeping them. Seed 1 gives height 101, time 1400000001 and outputs of 2000, 2001
// and 2002; seeds divisible by 5 are coinbase. The script holds only the low byte of the seed, but
// height and amounts still tell seeds 256 apart from each other.
CCoins SampleCoins(uint32_t nSeed, size_t nOutputs = 3) {
    CCoins coins;
    coins.nVersion = 2;
    coins.nHeight = static_cast<int32_t>(100 + nSeed);
    coins.nTime = 1400000000 + nSeed;
    coins.fCoinBase = nSeed % 5 == 0;
    for (size_t i = 0; i < nOutputs; i++)
        coins.vout.emplace_back(static_cast<int64_t>(1000 * (nSeed + 1) + i),
                                ScriptOfBytes({0x76, 0xa9, static_cast<unsigned char>(nSeed), 0x88, 0xac}));
    return coins;
}

class TxDBTest : public ::testing::Test {
protected:
    // The option is set before the cached data directory is dropped, so the next lookup resolves
    // to this test's own path. The genesis hash is saved because some tests overwrite that global.
    void SetUp() override {
        pathTemp = fs::temp_directory_path() / fs::unique_path("quorvelle-txdb-%%%%-%%%%");
        fs::create_directories(pathTemp);
        mapOptionValues["-datadir"] = pathTemp.string();
        ClearDataDirectoryCache();
        hashGenesisSaved = hashGenesisBlock;
        ResetIndex();
    }
    // Runs after the test body, whose local databases are closed by then, so their files can be
    // removed. The genesis hash is restored and all options are cleared, not only the data
    // directory, so later tests start from a known state.
    void TearDown() override {
        ResetIndex();
        hashGenesisBlock = hashGenesisSaved;
        mapOptionValues.clear();
        ClearDataDirectoryCache();
        // With an error code, remove_all reports a failure here instead of throwing, so a leftover
        // file does not fail the test.
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
    }

    // Called on both sides of a test, so entries neither arrive from an earlier test nor leak into
    // a later one. A height of -1 stands for having no best block.
    static void ResetIndex() {
        ClearLoadedBlockIndex();
        nBestHeight = -1;
    }

    fs::path pathTemp;
    uint256 hashGenesisSaved;
};

// Three entries: a proof-of-work genesis with data and undo, a
// proof-of-stake successor with data only, and a header-only entry beside it.
struct CStoredIndex {
    // The entries point at one another and at the hash members below, so a copy of this struct
    // would still point into the object it was copied from. Tests keep it as a local and do not
    // copy it.
    CBlockIndexNode genesis, stake, header;
    uint256 hashGenesis, hashStake, hashHeader;

    CStoredIndex() {
        genesis.nVersion = 1;
        genesis.hashMerkleRoot = NumberedHash(1);
        genesis.nTime = 1382342087;
        genesis.nBits = 0x1e0fffff;
        genesis.nNonce = 77;
        genesis.nStatus = VALIDITY_SCRIPTS_CHECKED | STATUS_HAVE_DATA | STATUS_HAVE_UNDO;
        genesis.nTx = 1;
        genesis.nFile = 0;
        genesis.nDataPos = 8;
        genesis.nUndoPos = 8;
        genesis.nMoneySupply = 100000000;
        genesis.hashProof = NumberedHash(2);
        // The hash is taken only once the header fields are final. It becomes the record's key,
        // and a field changed afterwards would make key and record disagree, which the loader
        // refuses.
        hashGenesis = genesis.GetBlockHeader().GetHash();
        genesis.phashBlock = &hashGenesis;

        // The copy carries over the merkle root, bits and nonce, and also a phashBlock that points
        // at the genesis hash until it is replaced at the end of this group.
        stake = genesis;
        stake.pprev = &genesis;
        stake.nHeight = 1;
        stake.nVersion = 3;
        stake.nTime = genesis.nTime + 90;
        stake.nStatus = VALIDITY_TXS_CHECKED | STATUS_HAVE_DATA;
        stake.nTx = 2;
        stake.nFile = 3;
        stake.nDataPos = 123456;
        stake.nUndoPos = 0;
        stake.nMint = 4200;
        // The genesis supply plus this block's mint: 100000000 + 4200.
        stake.nMoneySupply = 100004200;
        stake.nFlags = FLAG_PROOF_OF_STAKE | FLAG_STAKE_MODIFIER_NEW;
        stake.nStakeModifier = 0xfeedfacecafebeefULL;
        stake.prevoutStake = COutPoint(NumberedHash(4), 1);
        stake.nStakeTime = stake.nTime;
        stake.hashProof = NumberedHash(5);
        hashStake = stake.GetBlockHeader().GetHash();
        stake.phashBlock = &hashStake;

        // Copied from the stake entry, so it keeps height 1 and the genesis as predecessor and
        // becomes a sibling of that entry. The other nonce gives it a hash of its own, and
        // clearing the flags and the stake fields keeps it from adding a kernel.
        header = stake;
        header.nNonce = 9;
        header.nStatus = 0;
        header.nTx = 0;
        header.nFlags = 0;
        header.prevoutStake.Clear();
        header.nStakeTime = 0;
        hashHeader = header.GetBlockHeader().GetHash();
        header.phashBlock = &hashHeader;
    }

    // The order here does not decide the order of loading: LevelDB sorts by key, and these keys
    // are 'b' followed by the block hash. The loader therefore has to cope with a successor that
    // comes before its predecessor.
    void Store(CBlockTreeDB& db) const {
        for (const CBlockIndexNode* pentry : {&genesis, &stake, &header})
            EXPECT_TRUE(db.StoreIndexEntry(CBlockIndexRecord(*pentry)));
    }
};

// Compares only what a record keeps. Links, chain work and the chain transaction count are left to
// the caller, and EXPECT lets one run report every field that differs.
void ExpectStoredFieldsEqual(const CBlockIndexNode& expected, const CBlockIndexNode& loaded) {
    EXPECT_EQ(expected.nHeight, loaded.nHeight);
    EXPECT_EQ(expected.nStatus, loaded.nStatus);
    EXPECT_EQ(expected.nTx, loaded.nTx);
    EXPECT_EQ(expected.GetBlockPos(), loaded.GetBlockPos());
    EXPECT_EQ(expected.GetUndoPos(), loaded.GetUndoPos());
    EXPECT_EQ(expected.nVersion, loaded.nVersion);
    EXPECT_EQ(expected.hashMerkleRoot, loaded.hashMerkleRoot);
    EXPECT_EQ(expected.nTime, loaded.nTime);
    EXPECT_EQ(expected.nBits, loaded.nBits);
    EXPECT_EQ(expected.nNonce, loaded.nNonce);
    EXPECT_EQ(expected.nMint, loaded.nMint);
    EXPECT_EQ(expected.nMoneySupply, loaded.nMoneySupply);
    EXPECT_EQ(expected.nFlags, loaded.nFlags);
    EXPECT_EQ(expected.nStakeModifier, loaded.nStakeModifier);
    EXPECT_EQ(expected.hashProof, loaded.hashProof);
    EXPECT_EQ(expected.prevoutStake, loaded.prevoutStake);
    EXPECT_EQ(expected.nStakeTime, loaded.nStakeTime);
}

// Puts value bytes as they are under a key, as a damaged disk leaves them.
template <typename K> void PutRawValue(CLevelDB& db, const K& key, const std::string& strValue) {
    // The key is serialized just as the typed accessors do it, so they will find the record, but
    // the value skips serialization. That allows values no setter would write, such as truncated
    // ones.
    CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION);
    ssKey << key;
    CLevelDBWriteBatch batch;
    batch.GetBatch().Put(leveldb::Slice(ssKey.data(), ssKey.size()), strValue);
    EXPECT_TRUE(db.CommitBatch(batch));
}

// Uses the same disk serialization as the databases, so cutting or changing the result gives a
// damaged form of a real stored value.
template <typename T> std::string BytesOf(const T& obj) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << obj;
    return std::string(ss.data(), ss.size());
}

// The log lines written while fn runs.
template <typename F> std::string LogOf(F fn) {
    // Console logging goes to stdout, where the gtest capture picks it up. Only one stdout capture
    // can be active at a time, so fn must not start another and calls must not be nested.
    logToConsole = true;
    testing::internal::CaptureStdout();
    fn();
    std::string strLog = testing::internal::GetCapturedStdout();
    logToConsole = false;
    return strLog;
}

// A small deterministic generator, so a failure can be replayed.
class CTestBytes {
public:
    // The seed must not be zero: shifts and xors of zero give zero, so the generator would return
    // nothing else.
    explicit CTestBytes(uint64_t nSeed) : x(nSeed) {}
    uint32_t Next() {
        // One xorshift step over the 64-bit state. The caller gets bits 16 to 47 of the new state,
        // because the shift drops the low 16 bits and the cast drops the top 16.
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<uint32_t>(x >> 16);
    }
    std::string Bytes(size_t nLen) {
        std::string str;
        for (size_t i = 0; i < nLen; i++)
            str.push_back(static_cast<char>(Next()));
        return str;
    }

private:
    uint64_t x;
};

} // namespace

TEST_F(TxDBTest, BlockTreeRecordsRoundTripAndPersist) {
    CBlockFileInfo info;
    info.AddBlock(10, 1400000000);
    info.AddBlock(12, 1400000600);
    info.nSize = 123456789;
    info.nUndoSize = 4567;
    // 2^200 + 12345 has set bits at both ends and does not fit a 64-bit integer, so losing either
    // the high or the low part on the way to disk would show.
    CBigNum bnWork = CBigNum(1) << 200;
    bnWork += CBigNum(12345);
    const CTxDiskPos posA(CDiskBlockPos(2, 8), 81), posB(CDiskBlockPos(7, 0x7ffffff0), 3000);
    {
        // The scope closes this database before the second one opens the same directory, since
        // LevelDB locks a database to one open handle. The reads below therefore see what reached
        // the disk, not state left in the first object.
        CBlockTreeDB db(TEST_CACHE_SIZE);
        EXPECT_TRUE(db.StoreFileInfo(4, info));
        EXPECT_TRUE(db.StoreLastFile(4));
        EXPECT_TRUE(db.SetReindexFlag(true));
        EXPECT_TRUE(db.StoreTxPositions({{NumberedHash(1), posA}, {NumberedHash(2), posB}}));
        EXPECT_TRUE(db.StoreFlag("txindex", true));
        EXPECT_TRUE(db.StoreFlag("other", false));
        EXPECT_TRUE(db.StoreBestInvalidWork(bnWork));
    }
    EXPECT_TRUE(fs::is_directory(pathTemp / "blocks" / "index"));

    CBlockTreeDB db(TEST_CACHE_SIZE);
    CBlockFileInfo infoRead;
    EXPECT_TRUE(db.LoadFileInfo(4, infoRead));
    EXPECT_EQ(info, infoRead);
    EXPECT_FALSE(db.LoadFileInfo(5, infoRead));

    // Starts at a value other than the one stored, so a read that left it alone could not pass.
    int32_t nLastFile = -1;
    EXPECT_TRUE(db.LoadLastFile(nLastFile));
    EXPECT_EQ(4, nLastFile);

    bool fReindex = false;
    EXPECT_TRUE(db.GetReindexFlag(fReindex));
    EXPECT_TRUE(fReindex) << "a restart during a reindex resumes it";
    EXPECT_TRUE(db.SetReindexFlag(false));
    EXPECT_TRUE(db.GetReindexFlag(fReindex));
    EXPECT_FALSE(fReindex);

    CTxDiskPos pos;
    EXPECT_TRUE(db.ReadTxPosition(NumberedHash(1), pos));
    EXPECT_EQ(posA, pos);
    EXPECT_TRUE(db.ReadTxPosition(NumberedHash(2), pos));
    EXPECT_EQ(posB, pos);
    EXPECT_FALSE(db.ReadTxPosition(NumberedHash(3), pos));

    CBigNum bnRead;
    EXPECT_TRUE(db.LoadBestInvalidWork(bnRead));
    EXPECT_EQ(bnWork, bnRead);
}

TEST_F(TxDBTest, FlagsReadTrueOnlyForTheCharacterOne) {
    CBlockTreeDB db(TEST_CACHE_SIZE, true);
    EXPECT_TRUE(db.StoreFlag("txindex", true));
    EXPECT_TRUE(db.StoreFlag("off", false));
    // Written by hand: a readable character other than '0' or '1', and an
    // empty value that does not decode at all.
    EXPECT_TRUE(db.WriteRecord(std::make_pair('F', std::string("odd")), 'y'));
    // This record goes through a batch because writing a char through WriteRecord would store one
    // byte, and the case needs a value with none. The key is serialized in the same form as for
    // the other flags.
    CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION);
    ssKey << std::make_pair('F', std::string("empty"));
    CLevelDBWriteBatch batch;
    batch.GetBatch().Put(leveldb::Slice(ssKey.data(), ssKey.size()), leveldb::Slice());
    EXPECT_TRUE(db.CommitBatch(batch));

    struct Case {
        const char* pszName;
        bool fFound;
        bool fValue;
    };
    for (const Case& c : {Case{"txindex", true, true}, Case{"off", true, false}, Case{"odd", true, false},
                          Case{"empty", false, true}, Case{"missing", false, true}}) {
        // Each name is read with both starting values, because with one alone an untouched output
        // could look like a written one. "missing" must leave true as true and false as false,
        // while "odd" must turn true into false. For names that are not found, the table's fValue
        // is not used.
        for (bool fBefore : {false, true}) {
            bool fValue = fBefore;
            EXPECT_EQ(c.fFound, db.LoadFlag(c.pszName, fValue)) << c.pszName;
            EXPECT_EQ(c.fFound ? c.fValue : fBefore, fValue) << c.pszName << " untouched when not found";
        }
    }
}

// Both databases are filled and closed, then opened at the same paths with the third constructor
// argument set, which drops the old records. They live in separate directories, so the two can be
// open together.
TEST_F(TxDBTest, WipeStartsAnEmptyDatabase) {
    {
        CBlockTreeDB db(TEST_CACHE_SIZE);
        EXPECT_TRUE(db.StoreLastFile(9));
        CCoinsViewDB view(TEST_CACHE_SIZE);
        EXPECT_TRUE(view.SetCoins(NumberedHash(1), SampleCoins(1)));
    }
    CBlockTreeDB db(TEST_CACHE_SIZE, false, true);
    int32_t nLastFile = 0;
    EXPECT_FALSE(db.LoadLastFile(nLastFile));
    CCoinsViewDB view(TEST_CACHE_SIZE, false, true);
    EXPECT_FALSE(view.ContainsCoins(NumberedHash(1)));
}

TEST_F(TxDBTest, LoadBlockIndexGutsRebuildsEntriesLinksAndStakeKernels) {
    const CStoredIndex stored;
    // The loader sets pindexGenesis by comparing with this global, so it has to be set before the
    // load.
    hashGenesisBlock = stored.hashGenesis;
    {
        CBlockTreeDB db(TEST_CACHE_SIZE);
        stored.Store(db);
        // Records on either side of the 'b' range; they must not be read as
        // index entries.
        EXPECT_TRUE(db.SetReindexFlag(true));
        // LevelDB orders keys by their bytes. 'F' (0x46) and 'I' (0x49) sort before 'b' (0x62),
        // while 'f', 'l' and 't' sort after it, so the walk has to find both the start and the end
        // of its range.
        EXPECT_TRUE(db.StoreFlag("txindex", true));
        EXPECT_TRUE(db.StoreBestInvalidWork(CBigNum(5)));
        EXPECT_TRUE(db.StoreFileInfo(0, CBlockFileInfo()));
        EXPECT_TRUE(db.StoreLastFile(0));
        EXPECT_TRUE(db.StoreTxPositions({{NumberedHash(9), CTxDiskPos(CDiskBlockPos(0, 8), 81)}}));
    }

    CBlockTreeDB db(TEST_CACHE_SIZE);
    std::set<std::pair<COutPoint, uint32_t>> setKernels;
    ASSERT_TRUE(db.LoadBlockIndexGuts(setKernels));
    // ASSERT stops the test here if entries are missing, since the at() lookups that follow would
    // throw.
    ASSERT_EQ(3u, mapBlockIndex.size());

    CBlockIndexNode* pindexGenesisLoaded = mapBlockIndex.at(stored.hashGenesis);
    CBlockIndexNode* pindexStake = mapBlockIndex.at(stored.hashStake);
    CBlockIndexNode* pindexHeader = mapBlockIndex.at(stored.hashHeader);
    EXPECT_EQ(pindexGenesisLoaded, pindexGenesis);
    EXPECT_EQ(nullptr, pindexGenesisLoaded->pprev);
    EXPECT_EQ(pindexGenesisLoaded, pindexStake->pprev);
    EXPECT_EQ(pindexGenesisLoaded, pindexHeader->pprev);
    ExpectStoredFieldsEqual(stored.genesis, *pindexGenesisLoaded);
    ExpectStoredFieldsEqual(stored.stake, *pindexStake);
    ExpectStoredFieldsEqual(stored.header, *pindexHeader);
    EXPECT_TRUE(pindexHeader->prevoutStake.IsUnset());
    // What is not stored is left for the index load to compute.
    EXPECT_TRUE(pindexStake->nChainWork.IsNull());
    EXPECT_EQ(0u, pindexStake->nChainTx);
    EXPECT_EQ(nullptr, pindexGenesisLoaded->pnext);

    // Only the stake entry adds a kernel, made of its staked output and stake time. The
    // header-only entry had its proof-of-stake flag cleared.
    const std::set<std::pair<COutPoint, uint32_t>> setExpected{
        {stored.stake.prevoutStake, stored.stake.nStakeTime}};
    EXPECT_EQ(setExpected, setKernels);
}

TEST_F(TxDBTest, LoadBlockIndexGutsLeavesGenesisUnsetForAnotherGenesisHash) {
    const CStoredIndex stored;
    // Matches none of the three stored hashes. The load still succeeds, so a null pindexGenesis
    // after a successful load is a state callers can meet.
    hashGenesisBlock = NumberedHash(12345);
    CBlockTreeDB db(TEST_CACHE_SIZE, true);
    stored.Store(db);
    std::set<std::pair<COutPoint, uint32_t>> setKernels;
    ASSERT_TRUE(db.LoadBlockIndexGuts(setKernels));
    EXPECT_EQ(nullptr, pindexGenesis);
    // The predecessor is created by the link even though it matches nothing.
    EXPECT_EQ(3u, mapBlockIndex.size());
}

TEST_F(TxDBTest, LoadBlockIndexGutsFailsOnAnUndecodableRecord) {
    const CStoredIndex stored;
    CBlockTreeDB db(TEST_CACHE_SIZE, true);
    stored.Store(db);
    // The key is well formed but the value is too short for an index record. One such record fails
    // the whole load; it is not skipped.
    EXPECT_TRUE(db.WriteRecord(std::make_pair('b', NumberedHash(77)), std::string("short")));
    std::set<std::pair<COutPoint, uint32_t>> setKernels;
    EXPECT_FALSE(db.LoadBlockIndexGuts(setKernels));
}

TEST_F(TxDBTest, CoinRecordsStoreEraseAndPersist) {
    const uint256 txidA = NumberedHash(1), txidB = NumberedHash(2);
    CCoins coinsA = SampleCoins(1);
    // SampleCoins leaves this flag unset, so it is set here to have the round trip cover a
    // coinstake record too.
    coinsA.fCoinStake = true;
    {
        CCoinsViewDB view(TEST_CACHE_SIZE);
        EXPECT_FALSE(view.ContainsCoins(txidA));
        CCoins coins;
        EXPECT_FALSE(view.LookupCoins(txidA, coins));
        EXPECT_TRUE(view.SetCoins(txidA, coinsA));
        EXPECT_TRUE(view.SetCoins(txidB, SampleCoins(2)));
    }
    EXPECT_TRUE(fs::is_directory(pathTemp / "chainstate"));

    CCoinsViewDB view(TEST_CACHE_SIZE);
    CCoins coins;
    EXPECT_TRUE(view.LookupCoins(txidA, coins));
    EXPECT_EQ(coinsA, coins);

    // Spending every output erases the record.
    CCoins coinsSpent = SampleCoins(2);
    for (CTxOut& txout : coinsSpent.vout)
        txout.Clear();
    EXPECT_TRUE(view.SetCoins(txidB, coinsSpent));
    EXPECT_FALSE(view.ContainsCoins(txidB));
    EXPECT_FALSE(view.LookupCoins(txidB, coins));
}

// Results are matched by position: entry i of the output answers txid i, with an empty optional
// for a record that is not there. One hundred of the 300 numbered txids are stored, and one of
// those is asked for again at the end.
TEST_F(TxDBTest, ManyRecordsAreReadOnTheScriptCheckWorkers) {
    CCoinsViewDB view(TEST_CACHE_SIZE, true);
    std::vector<uint256> vTxid;
    for (uint32_t n = 0; n < 300; n++) {
        vTxid.push_back(NumberedHash(n));
        if (n % 3 == 0) {
            ASSERT_TRUE(view.SetCoins(NumberedHash(n), SampleCoins(n)));
        }
    }
    vTxid.push_back(NumberedHash(3)); // asked for twice

    boost::thread_group workers;
    for (int i = 0; i < 3; i++)
        workers.create_thread([] { scriptCheckQueue.Loop(false); });
    std::vector<std::optional<CCoins>> vFound;
    view.LookupCoinsMany(vTxid, vFound);
    // The workers are stopped and joined before the first ASSERT on the results. A failing ASSERT
    // returns from the test at once, and the threads would otherwise go on serving the global
    // queue into later tests.
    workers.interrupt_all();
    workers.join_all();

    ASSERT_EQ(vFound.size(), vTxid.size());
    for (uint32_t n = 0; n < 300; n++) {
        ASSERT_EQ(vFound[n].has_value(), n % 3 == 0) << n;
        if (vFound[n]) {
            EXPECT_EQ(*vFound[n], SampleCoins(n)) << n;
        }
    }
    ASSERT_TRUE(vFound.back().has_value());
    EXPECT_EQ(*vFound.back(), SampleCoins(3));
    EXPECT_TRUE(scriptCheckQueue.IsIdle());

    // A record that does not decode reads as absent, as LookupCoins has it.
    view.GetDatabase().WriteRecord(std::make_pair('c', NumberedHash(1000)), std::string("\xff"));
    // The workers are gone by now, so the call has to finish on this thread alone. The output
    // vector still holds 301 answers from the first call, and these must give way to the new ones.
    view.LookupCoinsMany({NumberedHash(1000), NumberedHash(0)}, vFound);
    EXPECT_FALSE(vFound[0].has_value());
    EXPECT_TRUE(vFound[1].has_value());
}

// The database stores only the hash of the best block, and GetBestBlock looks that hash up in the
// global index. A null result can therefore mean either no record or a record whose entry is not
// loaded.
TEST_F(TxDBTest, BestBlockNeedsAnIndexEntry) {
    CCoinsViewDB view(TEST_CACHE_SIZE, true);
    EXPECT_EQ(nullptr, view.GetBestBlock()) << "no record";

    CBlockIndexNode* pindex = InsertBlockIndex(NumberedHash(50));
    EXPECT_TRUE(view.SetBestBlock(pindex));
    EXPECT_EQ(pindex, view.GetBestBlock());
    EXPECT_TRUE(view.SetBestBlock(nullptr));
    EXPECT_EQ(pindex, view.GetBestBlock()) << "a null entry writes nothing";

    ClearLoadedBlockIndex();
    EXPECT_EQ(nullptr, view.GetBestBlock()) << "the hash has no entry after the index was wiped";
    // Nothing was written since the wipe. A new entry with the same hash is enough, which shows
    // that the stored record outlived the index.
    CBlockIndexNode* pindexAgain = InsertBlockIndex(NumberedHash(50));
    EXPECT_EQ(pindexAgain, view.GetBestBlock());
}

TEST_F(TxDBTest, ApplyCoinsBatchWritesChangesErasuresAndTheBestBlockTogether) {
    CBlockIndexNode* pindexBest = InsertBlockIndex(NumberedHash(500));
    CCoinsViewDB view(TEST_CACHE_SIZE);
    EXPECT_TRUE(view.SetCoins(NumberedHash(1), SampleCoins(1)));

    CCoinsMap mapCoins;
    for (uint32_t n = 2; n < 10; n++)
        mapCoins[NumberedHash(n)] = SampleCoins(n);
    // Coins without outputs count as fully spent, so the batch erases the record stored above
    // instead of writing an empty one.
    mapCoins[NumberedHash(1)] = CCoins(); // spent since
    const CCoinsMap mapBefore = mapCoins;
    EXPECT_TRUE(view.ApplyCoinsBatch(mapCoins, pindexBest));
    EXPECT_EQ(mapBefore, mapCoins) << "the map is left as it was";

    EXPECT_FALSE(view.ContainsCoins(NumberedHash(1)));
    for (uint32_t n = 2; n < 10; n++) {
        CCoins coins;
        ASSERT_TRUE(view.LookupCoins(NumberedHash(n), coins)) << n;
        EXPECT_EQ(SampleCoins(n), coins);
    }
    EXPECT_EQ(pindexBest, view.GetBestBlock());

    // Without an entry the best block stays.
    CCoinsMap mapMore{{NumberedHash(20), SampleCoins(20)}};
    EXPECT_TRUE(view.ApplyCoinsBatch(mapMore, nullptr));
    EXPECT_TRUE(view.ContainsCoins(NumberedHash(20)));
    EXPECT_EQ(pindexBest, view.GetBestBlock());
}

TEST_F(TxDBTest, ApplyCoinsBatchOnTheWorkersStoresEveryRecord) {
    // Enough records for many slices encoded on different threads, with
    // erasures among them and records at the slices' edges.
    CCoinsViewDB view(TEST_CACHE_SIZE, true);
    // This is 3079, not a multiple of 1024, so slices of a power-of-two size up to 1024, other
    // than one, leave a shorter last slice.
    constexpr uint32_t nRecords = 3 * 1024 + 7;
    // Every fifth record is stored beforehand, so the erasures in the batch have something to
    // remove.
    for (uint32_t n = 0; n < nRecords; n += 5)
        ASSERT_TRUE(view.SetCoins(NumberedHash(n), SampleCoins(n)));
    CCoinsMap mapCoins;
    for (uint32_t n = 0; n < nRecords; n++)
        mapCoins[NumberedHash(n)] = n % 5 == 0 ? CCoins() : SampleCoins(n);

    boost::thread_group workers;
    for (int i = 0; i < 3; i++)
        workers.create_thread([] { scriptCheckQueue.Loop(false); });
    CBlockIndexNode* pindexBest = InsertBlockIndex(NumberedHash(nRecords + 1));
    // The result is kept and checked only after the workers are joined, because an ASSERT here
    // could return while they still run.
    const bool fApplied = view.ApplyCoinsBatch(mapCoins, pindexBest);
    workers.interrupt_all();
    workers.join_all();
    ASSERT_TRUE(fApplied);

    size_t nStored = 0;
    // Walking the raw keys also catches coin records under unexpected txids, which the lookups
    // below would miss. The prefix check is needed because the best block record, under 'B',
    // shares this database.
    const std::unique_ptr<CLevelDBCursor> pcursor = view.GetDatabase().NewCursor();
    for (pcursor->SeekToFirst(); pcursor->Valid(); pcursor->Next())
        if (pcursor->GetKeyBytes()[0] == 'c') nStored++;
    // The erased records are 0, 5, ... 3075, and (3079 + 4) / 5 = 616 rounds their number up
    // correctly. That leaves 2463 stored.
    EXPECT_EQ(nRecords - (nRecords + 4) / 5, nStored);
    for (uint32_t n = 0; n < nRecords; n++) {
        CCoins coins;
        ASSERT_EQ(n % 5 != 0, view.LookupCoins(NumberedHash(n), coins)) << n;
        if (n % 5 != 0) {
            EXPECT_EQ(SampleCoins(n), coins) << n;
        }
    }
    EXPECT_EQ(pindexBest, view.GetBestBlock());
}

// Changes made through the cache stay in it until Flush, which hands both the coins and the best
// block to the database view. The cache is declared after the view it writes to, so it is
// destroyed first.
TEST_F(TxDBTest, CacheFlushReachesTheDatabase) {
    CBlockIndexNode* pindexBest = InsertBlockIndex(NumberedHash(600));
    CCoinsViewDB view(TEST_CACHE_SIZE, true);
    CCoinsViewCache cache(view);
    EXPECT_TRUE(cache.SetCoins(NumberedHash(1), SampleCoins(1)));
    EXPECT_TRUE(cache.SetBestBlock(pindexBest));
    EXPECT_FALSE(view.ContainsCoins(NumberedHash(1)));
    EXPECT_TRUE(cache.Flush());
    EXPECT_TRUE(view.ContainsCoins(NumberedHash(1)));
    EXPECT_EQ(pindexBest, view.GetBestBlock());
}

TEST_F(TxDBTest, StatsHashTheUnspentOutputsInTheirOwnForm) {
    CBlockIndexNode* pindexBest = InsertBlockIndex(NumberedHash(700));
    pindexBest->nHeight = 42;
    CCoinsViewDB view(TEST_CACHE_SIZE, true);
    CCoins coins;
    coins.nVersion = 1;
    coins.nHeight = 300;
    coins.fCoinBase = true;
    coins.vout.emplace_back(50, ScriptOfBytes({0x51}));
    coins.vout.emplace_back(); // spent
    coins.vout.emplace_back(7, ScriptOfBytes({0x52, 0x53}));
    const uint256 txid = NumberedHash(3);
    EXPECT_TRUE(view.SetCoins(txid, coins));
    EXPECT_TRUE(view.SetBestBlock(pindexBest));

    CCoinsStats stats;
    ASSERT_TRUE(view.GetStats(stats));
    EXPECT_EQ(42, stats.nHeight);
    EXPECT_EQ(pindexBest->GetBlockHash(), stats.hashBestBlock);
    EXPECT_EQ(1u, stats.nTransactions);
    EXPECT_EQ(2u, stats.nTxOuts);
    EXPECT_EQ(57, stats.nTotalAmount);
    // The byte count covers the 32-byte txid as well as the serialized coins. The spent middle
    // output adds neither to the two outputs nor to the total of 50 + 7 = 57.
    EXPECT_EQ(32 + coins.SerializedSize(), stats.nBytesSerialized);

    // Rebuilds the expected hash by hand, so any change to the hashed form fails here even if it
    // is consistent within GetStats. The best block's hash goes in first, so equal coins at
    // different best blocks hash differently.
    CHashWriteStream ss(SERIALIZE_HASH, STREAM_VERSION);
    ss << pindexBest->GetBlockHash() << txid;
    // Height 300 is a base-128 number whose higher groups are stored less one: 0x81 0x2c reads as
    // (1 + 1) * 128 + 44. Each output is written as its index plus one, an 8-byte little-endian
    // amount, the script length and the script. The added one keeps index 0 apart from the zero
    // that ends the list, and spent output 1 is simply left out.
    const unsigned char vchRecord[] = {
        0x01,                                              // version
        'c',                                               // coinbase
        0x81, 0x2c,                                        // height 300
        0x01, 50,   0, 0, 0, 0, 0, 0, 0, 0x01, 0x51,       // output 0
        0x03, 7,    0, 0, 0, 0, 0, 0, 0, 0x02, 0x52, 0x53, // output 2
        0x00,                                              // end of outputs
    };
    // Raw bytes are written without a length prefix, which would otherwise become part of the
    // hash.
    ss.write(reinterpret_cast<const char*>(vchRecord), sizeof(vchRecord));
    EXPECT_EQ(ss.GetHash(), stats.hashSerialized);
}

TEST_F(TxDBTest, StatsIgnoreCoinstakeFlagAndTimeButNotSpends) {
    CBlockIndexNode* pindexBest = InsertBlockIndex(NumberedHash(800));
    CCoinsViewDB view(TEST_CACHE_SIZE, true);
    EXPECT_TRUE(view.SetBestBlock(pindexBest));
    for (uint32_t n = 1; n <= 20; n++)
        EXPECT_TRUE(view.SetCoins(NumberedHash(n), SampleCoins(n)));
    CCoinsStats statsBefore;
    ASSERT_TRUE(view.GetStats(statsBefore));
    EXPECT_EQ(20u, statsBefore.nTransactions);
    EXPECT_EQ(60u, statsBefore.nTxOuts);

    // Only the coinstake flag and the time change here, so an equal hash shows that neither is
    // part of the hashed form.
    CCoins coins = SampleCoins(7);
    coins.fCoinStake = true;
    coins.nTime += 1000;
    EXPECT_TRUE(view.SetCoins(NumberedHash(7), coins));
    CCoinsStats stats;
    ASSERT_TRUE(view.GetStats(stats));
    EXPECT_EQ(statsBefore.hashSerialized, stats.hashSerialized);

    // Spending one of three outputs keeps the record but takes 8001 from the total, which is 1000
    // * (7 + 1) + 1. The amount is taken from a fresh sample because Clear has wiped the one in
    // this copy.
    coins.vout[1].Clear();
    EXPECT_TRUE(view.SetCoins(NumberedHash(7), coins));
    ASSERT_TRUE(view.GetStats(stats));
    EXPECT_NE(statsBefore.hashSerialized, stats.hashSerialized);
    EXPECT_EQ(59u, stats.nTxOuts);
    EXPECT_EQ(statsBefore.nTotalAmount - SampleCoins(7).vout[1].nValue, stats.nTotalAmount);
}

// Stats take the best block's hash from the stored record but its height from the index entry.
// Without an entry the height is -1, whether or not a hash is known, and the coins are still
// counted.
TEST_F(TxDBTest, StatsWithoutAKnownBestBlock) {
    CCoinsViewDB view(TEST_CACHE_SIZE, true);
    EXPECT_TRUE(view.SetCoins(NumberedHash(1), SampleCoins(1)));
    CCoinsStats stats;
    ASSERT_TRUE(view.GetStats(stats));
    EXPECT_EQ(-1, stats.nHeight);
    EXPECT_TRUE(stats.hashBestBlock.IsNull());
    EXPECT_EQ(1u, stats.nTransactions);

    // A stored hash whose entry is gone is still named.
    CBlockIndexNode* pindex = InsertBlockIndex(NumberedHash(900));
    EXPECT_TRUE(view.SetBestBlock(pindex));
    ClearLoadedBlockIndex();
    ASSERT_TRUE(view.GetStats(stats));
    EXPECT_EQ(NumberedHash(900), stats.hashBestBlock);
    EXPECT_EQ(-1, stats.nHeight);
}

// To LookupCoins a record that does not decode looks like a missing one. GetStats fails instead,
// since leaving the record out would give totals that look complete.
TEST_F(TxDBTest, StatsFailOnAnUndecodableCoinRecord) {
    CCoinsViewDB view(TEST_CACHE_SIZE, true);
    EXPECT_TRUE(view.SetCoins(NumberedHash(1), SampleCoins(1)));
    EXPECT_TRUE(view.GetDatabase().WriteRecord(std::make_pair('c', NumberedHash(2)), std::string()));
    CCoins coins;
    EXPECT_FALSE(view.LookupCoins(NumberedHash(2), coins));
    CCoinsStats stats;
    EXPECT_FALSE(view.GetStats(stats));
}

TEST_F(TxDBTest, DamagedValuesReadAsFalseWithALogLineAndLeaveTheOutputAlone) {
    CBlockTreeDB db(TEST_CACHE_SIZE, true);
    CCoinsViewDB view(TEST_CACHE_SIZE, true);
    CBlockIndexNode* pindexBest = InsertBlockIndex(NumberedHash(40));
    const std::string strCoins = BytesOf(SampleCoins(3));

    PutRawValue(db, std::make_pair('f', int32_t(0)), "");
    // The length is given because the value contains a zero byte, at which a plain C string would
    // end. Two bytes are too few for the 32-bit file number.
    PutRawValue(db, 'l', std::string("\x01\x00", 2));
    PutRawValue(db, 't', "");
    PutRawValue(db, std::make_pair('t', NumberedHash(1)), "\x05");
    PutRawValue(db, 'I', "\x0a\x01\x02");
    PutRawValue(view.GetDatabase(), std::make_pair('c', NumberedHash(1)),
                strCoins.substr(0, strCoins.size() - 1));
    // One byte short of a full 32-byte block hash.
    PutRawValue(view.GetDatabase(), 'B', BytesOf(pindexBest->GetBlockHash()).substr(0, 31));

    struct Case {
        const char* pszName;
        std::function<bool()> fnRead;
        std::function<bool()> fnUntouched;
    };
    // The outputs start with recognisable values built from 77, so a reader that filled one partly
    // before failing would be noticed. The lambdas below refer to these variables, which is why
    // they are declared first.
    CBlockFileInfo info;
    info.nBlocks = 77;
    int32_t nFile = 77;
    CTxDiskPos pos(CDiskBlockPos(77, 77), 77);
    CBigNum bn(77);
    CCoins coins = SampleCoins(77);
    const Case cases[] = {
        {"file info", [&] { return db.LoadFileInfo(0, info); }, [&] { return info.nBlocks == 77; }},
        {"last file", [&] { return db.LoadLastFile(nFile); }, [&] { return nFile == 77; }},
        {"tx position", [&] { return db.ReadTxPosition(NumberedHash(1), pos); },
         [&] { return pos == CTxDiskPos(CDiskBlockPos(77, 77), 77); }},
        {"best invalid work", [&] { return db.LoadBestInvalidWork(bn); }, [&] { return bn == CBigNum(77); }},
        {"coins", [&] { return view.LookupCoins(NumberedHash(1), coins); },
         [&] { return coins == SampleCoins(77); }},
        {"best block", [&] { return view.GetBestBlock() != nullptr; }, [] { return true; }},
    };
    for (const Case& c : cases) {
        // Starts as true so that false can only come from the read itself.
        bool fRead = true;
        const std::string strLog = LogOf([&] { fRead = c.fnRead(); });
        EXPECT_FALSE(fRead) << c.pszName;
        EXPECT_TRUE(c.fnUntouched()) << c.pszName;
        EXPECT_NE(std::string::npos, strLog.find("ERROR: ")) << c.pszName << ": " << strLog;
        EXPECT_NE(std::string::npos, strLog.find("database damaged")) << c.pszName << ": " << strLog;
    }
    // A damaged record still exists: it is not silently taken for a spent
    // transaction.
    EXPECT_TRUE(view.ContainsCoins(NumberedHash(1)));

    // A missing record stays quiet.
    EXPECT_EQ("", LogOf([&] { EXPECT_FALSE(view.LookupCoins(NumberedHash(2), coins)); }));
}

// The negative number is written without complaint and refused only on reading, which leaves the
// output at 5. Zero is the lowest number accepted.
TEST_F(TxDBTest, LastFileNumberMustNotBeNegative) {
    CBlockTreeDB db(TEST_CACHE_SIZE, true);
    EXPECT_TRUE(db.StoreLastFile(-1));
    int32_t nFile = 5;
    EXPECT_FALSE(db.LoadLastFile(nFile));
    EXPECT_EQ(5, nFile);
    EXPECT_TRUE(db.StoreLastFile(0));
    EXPECT_TRUE(db.LoadLastFile(nFile));
    EXPECT_EQ(0, nFile);
}

TEST_F(TxDBTest, LoadBlockIndexGutsRefusesARecordStoredUnderAnotherBlocksKey) {
    const CStoredIndex stored;
    CBlockTreeDB db(TEST_CACHE_SIZE, true);
    stored.Store(db);
    // The stake entry's record, one header byte flipped by the disk: it still
    // decodes, but describes a block that was never stored.
    CBlockIndexRecord damaged(stored.stake);
    // Turns the nonce 77 (0x4d) into 333 (0x14d), so the record hashes to a different block than
    // its key names. Writing it under the stake hash replaces the good record stored above.
    damaged.nNonce ^= 0x100;
    EXPECT_TRUE(db.WriteRecord(std::make_pair('b', stored.hashStake), damaged));

    std::set<std::pair<COutPoint, uint32_t>> setKernels;
    bool fLoaded = true;
    const std::string strLog = LogOf([&] { fLoaded = db.LoadBlockIndexGuts(setKernels); });
    EXPECT_FALSE(fLoaded);
    // The log has to name both the hash in the key and the hash the record works out to, so that
    // the damaged entry can be found.
    EXPECT_NE(std::string::npos, strLog.find(stored.hashStake.ToHex())) << strLog;
    EXPECT_NE(std::string::npos, strLog.find(damaged.GetBlockHash().ToHex())) << strLog;
}

TEST_F(TxDBTest, LoadBlockIndexGutsFailsOnAKeyTooShortForABlockHash) {
    const CStoredIndex stored;
    CBlockTreeDB db(TEST_CACHE_SIZE, true);
    stored.Store(db);
    CLevelDBWriteBatch batch;
    // The value is a complete, valid record, so the failure can come only from the key: 'b' and
    // two bytes where 32 bytes of hash should follow. The explicit length keeps the string's
    // terminator out of the key.
    batch.GetBatch().Put(leveldb::Slice("b\x01\x02", 3), BytesOf(CBlockIndexRecord(stored.genesis)));
    EXPECT_TRUE(db.CommitBatch(batch));
    std::set<std::pair<COutPoint, uint32_t>> setKernels;
    EXPECT_FALSE(db.LoadBlockIndexGuts(setKernels));
}

TEST_F(TxDBTest, GarbageRecordsNeverCrashTheReaders) {
    const CStoredIndex stored;
    CBlockTreeDB db(TEST_CACHE_SIZE, true);
    stored.Store(db);
    CCoinsViewDB view(TEST_CACHE_SIZE, true);
    EXPECT_TRUE(view.SetCoins(NumberedHash(1), SampleCoins(1)));
    EXPECT_TRUE(view.SetBestBlock(InsertBlockIndex(NumberedHash(60))));

    const std::string strIndexRecord = BytesOf(CBlockIndexRecord(stored.stake));
    // Twenty outputs make the record longer, which gives the random changes more places to land.
    const std::string strCoins = BytesOf(SampleCoins(2, 20));
    CTestBytes rand(0x5eed);
    // Both keys stay the same for the whole loop, so each round replaces the last round's garbage
    // and only one such record per database exists at a time.
    const uint256 hashKey = NumberedHash(0x7777);
    const uint256 txidKey = NumberedHash(2);
    // Collects the log of the whole loop so that its many error lines do not flood the test
    // output. The text is thrown away when the capture ends.
    logToConsole = true;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 600; i++) {
        // Half random bytes, half a real record with a few bytes changed or
        // cut short.
        std::string strIndex, strCoin;
        if (i % 2 == 0) {
            strIndex = rand.Bytes(rand.Next() % 160);
            strCoin = rand.Bytes(rand.Next() % 160);
        } else {
            strIndex = strIndexRecord;
            strCoin = strCoins;
            // Changes one to three random bytes. This has to come before the cuts below, because a
            // cut can leave an empty string and taking a remainder by its size would then divide
            // by zero.
            for (int j = 0, n = 1 + rand.Next() % 3; j < n; j++) {
                strIndex[rand.Next() % strIndex.size()] = static_cast<char>(rand.Next());
                strCoin[rand.Next() % strCoin.size()] = static_cast<char>(rand.Next());
            }
            if (rand.Next() % 4 == 0) strIndex.resize(rand.Next() % strIndex.size());
            if (rand.Next() % 4 == 0) strCoin.resize(rand.Next() % strCoin.size());
        }
        PutRawValue(db, std::make_pair('b', hashKey), strIndex);
        PutRawValue(view.GetDatabase(), std::make_pair('c', txidKey), strCoin);

        std::set<std::pair<COutPoint, uint32_t>> setKernels;
        // Starts each round with an empty index, so entries created from an earlier round's
        // garbage do not pile up.
        ClearLoadedBlockIndex();
        // Whether the load succeeds depends on the random bytes, so only the absence of an
        // exception is checked.
        EXPECT_NO_THROW(db.LoadBlockIndexGuts(setKernels)) << i;
        CCoins coins;
        CCoinsStats stats;
        EXPECT_NO_THROW(view.LookupCoins(txidKey, coins)) << i;
        EXPECT_NO_THROW(view.GetStats(stats)) << i;
        // Whatever decoded can be written back and read again.
        if (view.LookupCoins(txidKey, coins)) {
            // The decoded coins may have no unspent output left, in which case the batch erases
            // the record; that must succeed too. The null entry leaves the stored best block as it
            // is.
            CCoinsMap mapCoins{{txidKey, coins}};
            EXPECT_TRUE(view.ApplyCoinsBatch(mapCoins, nullptr)) << i;
        }
    }
    testing::internal::GetCapturedStdout();
    logToConsole = false;

    // A walk that reached the real records after all the garbage still
    // loads them.
    EXPECT_TRUE(db.EraseRecord(std::make_pair('b', hashKey)));
    // The last round may have left entries behind, and they would upset the count of three below.
    ClearLoadedBlockIndex();
    std::set<std::pair<COutPoint, uint32_t>> setKernels;
    EXPECT_TRUE(db.LoadBlockIndexGuts(setKernels));
    EXPECT_EQ(3u, mapBlockIndex.size());
}
