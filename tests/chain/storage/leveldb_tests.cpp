/*
 * Checks a typed layer over LevelDB: keys and values are serialized on the way in and decoded on
 * the way out, by single calls, batches or a cursor. Most tests share a fixture that gives each
 * its own temporary directory, and a database must be closed before the same path is opened again.
 * Other tests cover key order, the error raised for each kind of status, damaged files and failed
 * opens. The last two work as a pair: one starts this program again as a writer, kills it and
 * checks that only whole batches remain.
 */
#include "chain/storage/leveldb.h"
#include "core/uint256.h"
#include "core/util/logging.h"
#include "support/selfspawn.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <leveldb/cache.h>
#include <leveldb/filter_policy.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Owns a temporary directory per test. The database path lies one level below it and is not
// created here, so a test can tell whether opening a database made it.
class LevelDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each % becomes a random hexadecimal digit, which keeps test runs on the same machine
        // apart.
        pathTemp = fs::temp_directory_path() / fs::unique_path("quorvelle-leveldb-%%%%-%%%%");
        fs::create_directories(pathTemp);
        path = pathTemp / "db";
    }
    void TearDown() override {
        // The flag is global, so it is put back here as well, in case a test ends before doing so
        // itself.
        logToConsole = false;
        // With an error code, remove_all reports a failure there instead of throwing out of the
        // teardown.
        boost::system::error_code ec;
        fs::remove_all(pathTemp, ec);
    }

    // Writes under a fresh database, closes it and opens it again, so the
    // records sit in table files rather than in the memory table.
    void WriteAndReopen(std::unique_ptr<CLevelDB>& pdb, int nRecords) {
        pdb = std::make_unique<CLevelDB>(path, 1 << 20);
        CLevelDBWriteBatch batch;
        for (int32_t i = 0; i < nRecords; i++)
            batch.PutRecord(std::make_pair('r', i), std::string(100, static_cast<char>('a' + i % 26)));
        pdb->CommitBatch(batch);
        // The old object has to go before the new one is built. Assigning the result of
        // make_unique directly would open the path a second time while the first database still
        // holds its lock.
        pdb.reset();
        pdb = std::make_unique<CLevelDB>(path, 1 << 20);
    }

    fs::path pathTemp;
    fs::path path;
};

} // namespace

TEST_F(LevelDBTest, TypedRecordsRoundTripAndBadValuesReadAsFalse) {
    CLevelDB db(path, 8 << 20);
    const uint256 hash = uint256("5442b815c5d6b7213d40b5eeda3355166041e2cd9dc17678518d66e520ec9f0b");
    EXPECT_TRUE(db.WriteRecord(std::make_pair('B', int32_t(7)), hash));
    EXPECT_TRUE(db.WriteRecord('l', int32_t(-3)));
    // Three bytes: one short of an int32.
    EXPECT_TRUE(db.WriteRecord('s', std::make_pair(uint16_t(1), uint8_t(2))));
    // Five bytes: an int32 with a byte after it, which is ignored.
    EXPECT_TRUE(db.WriteRecord('x', std::make_pair(int32_t(42), uint8_t(9))));

    uint256 hashRead;
    EXPECT_TRUE(db.ReadRecord(std::make_pair('B', int32_t(7)), hashRead));
    EXPECT_EQ(hash, hashRead);
    int32_t n = 0;
    EXPECT_TRUE(db.ReadRecord('l', n));
    EXPECT_EQ(-3, n);
    // A value too short for the type asked for reads as false, the same answer as for an absent
    // key. HasRecord does not decode the value, so it tells the two apart.
    EXPECT_FALSE(db.ReadRecord('s', n));
    EXPECT_TRUE(db.HasRecord('s'));
    EXPECT_TRUE(db.ReadRecord('x', n));
    EXPECT_EQ(42, n);

    // A key differs by type as well as by value: 'B' with another number is absent.
    logToConsole = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(db.ReadRecord(std::make_pair('B', int32_t(8)), hashRead));
    EXPECT_FALSE(db.HasRecord('q'));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    logToConsole = false;

    EXPECT_TRUE(db.EraseRecord('l'));
    EXPECT_FALSE(db.HasRecord('l'));
    EXPECT_FALSE(db.ReadRecord('l', n));
}

// Operations in a batch apply in the order they were added and stay invisible until the commit.
// Key a is therefore still present before it and gone after it.
TEST_F(LevelDBTest, BatchCommitsEverythingAtOnce) {
    CLevelDB db(path, 1 << 20);
    db.WriteRecord('a', std::string("old"));
    CLevelDBWriteBatch batch;
    batch.PutRecord('b', std::string("one"));
    batch.EraseRecord('a');
    batch.PutRecord('b', std::string("two")); // the later put wins
    EXPECT_TRUE(db.HasRecord('a'));
    EXPECT_FALSE(db.HasRecord('b'));
    EXPECT_TRUE(db.CommitBatch(batch));
    std::string str;
    EXPECT_FALSE(db.HasRecord('a'));
    EXPECT_TRUE(db.ReadRecord('b', str));
    EXPECT_EQ("two", str);

    // An empty batch written with sync is how callers commit to the disk.
    CLevelDBWriteBatch batchEmpty;
    EXPECT_TRUE(db.CommitBatch(batchEmpty, true));
    EXPECT_TRUE(db.WriteRecord('c', std::string("synced"), true));
}

// The inner scopes close the database before the next open. The last open passes false for
// in-memory and true for wipe.
TEST_F(LevelDBTest, ReopenKeepsDataAndWipeStartsEmpty) {
    {
        CLevelDB db(path, 1 << 20);
        db.WriteRecord('k', int32_t(5));
    }
    {
        CLevelDB db(path, 1 << 20);
        int32_t n = 0;
        EXPECT_TRUE(db.ReadRecord('k', n));
        EXPECT_EQ(5, n);
    }
    CLevelDB db(path, 1 << 20, false, true);
    EXPECT_FALSE(db.HasRecord('k'));
    // The cursor checks more than the one erased key: a wiped database must hold no record at all.
    auto pcursor = db.NewCursor();
    pcursor->SeekToFirst();
    EXPECT_FALSE(pcursor->Valid());
}

// The third constructor argument keeps the database in memory. Its content ends with the object,
// and the path is never created.
TEST_F(LevelDBTest, InMemoryDatabaseLeavesNothingOnDisk) {
    {
        CLevelDB db(path, 1 << 20, true);
        EXPECT_TRUE(db.WriteRecord('m', std::string("memory")));
        std::string str;
        EXPECT_TRUE(db.ReadRecord('m', str));
        EXPECT_EQ("memory", str);
    }
    EXPECT_FALSE(fs::exists(path));
    // A new in-memory database of the same name starts empty.
    CLevelDB db(path, 1 << 20, true);
    EXPECT_FALSE(db.HasRecord('m'));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(LevelDBTest, OptionsFollowTheCacheSize) {
    CLevelDB db(path, 8 << 20);
    const leveldb::Options& options = db.GetOpenOptions();
    EXPECT_TRUE(options.create_if_missing);
    EXPECT_FALSE(options.paranoid_checks);
    // Of the 8 MiB given, a quarter goes to the write buffer, 2 MiB, and half to the block cache,
    // the 4 MiB measured below.
    EXPECT_EQ(size_t(2) << 20, options.write_buffer_size);
    EXPECT_EQ(leveldb::kNoCompression, options.compression);
    EXPECT_EQ(64, options.max_open_files);
    ASSERT_NE(nullptr, options.filter_policy);
    EXPECT_STREQ("leveldb.BuiltinBloomFilter2", options.filter_policy->Name());

    // The LRU cache's capacity is not readable; filling it shows it: it
    // settles just under 4 MiB.
    ASSERT_NE(nullptr, options.block_cache);
    leveldb::Cache* pcache = options.block_cache;
    // 20000 entries charged 1024 bytes each come to about 19.5 MiB, far above the capacity, so the
    // cache has to evict. Each handle is released at once because an entry still in use cannot be
    // evicted. The deleter is empty as there is no value to free.
    for (int i = 0; i < 20000; i++) {
        const std::string strKey = "fill" + std::to_string(i);
        pcache->Release(pcache->Insert(strKey, nullptr, 1024, [](const leveldb::Slice&, void*) {}));
    }
    EXPECT_LE(pcache->TotalCharge(), size_t(4) << 20);
    // The two bounds pin the capacity down to within 64 KiB: a cache of 2 MiB would fail this one,
    // a cache of 8 MiB the one before.
    EXPECT_GT(pcache->TotalCharge(), (size_t(4) << 20) - 64 * 1024);
}

TEST_F(LevelDBTest, CursorSeeksToTheFirstKeyAtOrAfter) {
    CLevelDB db(path, 1 << 20);
    CLevelDBWriteBatch batch;
    batch.PutRecord(std::make_pair('a', int32_t(1)), int32_t(1));
    batch.PutRecord(std::make_pair('b', int32_t(1)), int32_t(2));
    batch.PutRecord(std::make_pair('b', int32_t(2)), int32_t(3));
    batch.PutRecord('c', int32_t(4));
    db.CommitBatch(batch);

    auto pcursor = db.NewCursor();
    // The single byte b is a prefix of both pair keys that start with b and sorts before them, so
    // the cursor lands on the pair with number 1.
    pcursor->Seek('b');
    std::vector<int32_t> vValues;
    for (; pcursor->Valid(); pcursor->Next()) {
        std::pair<char, int32_t> key;
        // The key c is one byte, too short to decode as a pair, so GetKey returns false and ends
        // the loop there. Where a longer key of another kind follows, the check of the first
        // character ends it.
        if (!pcursor->GetKey(key) || key.first != 'b') break;
        int32_t n = 0;
        ASSERT_TRUE(pcursor->GetValue(n));
        vValues.push_back(n);
    }
    EXPECT_EQ((std::vector<int32_t>{2, 3}), vValues);
    // Leaving the loop does not move the cursor, which still stands on the key that ended it.
    ASSERT_TRUE(pcursor->Valid());
    EXPECT_EQ(std::string("c"), pcursor->GetKeyBytes());
}

TEST_F(LevelDBTest, StoredKeyLessIsTheOrderACursorMeetsHashKeysIn) {
    // Hashes that uint256's own order ranks differently: they differ in the
    // first and in the last byte.
    std::vector<uint256> vHashes;
    // Three first bytes and three last bytes give nine hashes, so a comparison that starts from
    // either end is put to the test.
    for (unsigned char nFirst : {0x01, 0x80, 0xff})
        for (unsigned char nLast : {0x00, 0x7f, 0xfe}) {
            uint256 hash;
            hash.begin()[0] = nFirst;
            hash.begin()[uint256::BYTES - 1] = nLast;
            vHashes.push_back(hash);
        }
    CLevelDB db(path, 1 << 20);
    CLevelDBWriteBatch batch;
    for (const uint256& hash : vHashes)
        batch.PutRecord(std::make_pair('c', hash), '1');
    db.CommitBatch(batch);

    std::vector<uint256> vMet;
    auto pcursor = db.NewCursor();
    // The shared leading character is the same in each key, so the order met here is decided by
    // the bytes of the hashes.
    for (pcursor->SeekToFirst(); pcursor->Valid(); pcursor->Next()) {
        std::pair<char, uint256> key;
        ASSERT_TRUE(pcursor->GetKey(key));
        vMet.push_back(key.second);
    }
    std::vector<uint256> vSorted = vHashes;
    std::sort(vSorted.begin(), vSorted.end(), StoredKeyLess);
    EXPECT_EQ(vMet, vSorted);
    std::sort(vHashes.begin(), vHashes.end());
    // This guards the test itself: if the hashes' own order agreed with the stored order, the
    // check above could not tell one from the other.
    EXPECT_NE(vMet, vHashes);
}

// EncodeKey builds hash keys by a way of its own, and its bytes must equal those of the general
// serialization. Otherwise a record stored under one form could not be found under the other.
TEST(LevelDBKeyTest, HashKeysLaidOutInPlaceMatchTheirSerializationAndPrefixOrder) {
    std::vector<uint256> vHashes(3);
    for (size_t i = 0; i < uint256::BYTES; i++) {
        // The cast keeps the low eight bits, so the pattern wraps: i = 6 gives 223 and i = 7 gives
        // 260 - 256 = 4. Bytes that change with the index reveal one that is misplaced.
        vHashes[1].begin()[i] = static_cast<unsigned char>(i * 37 + 1);
        vHashes[2].begin()[i] = static_cast<unsigned char>(0xff - i);
    }
    for (const uint256& hash : vHashes) {
        const std::pair<char, uint256> key('c', hash);
        const CDataStream ssKey = leveldb_detail::EncodeRecord(key);
        EXPECT_EQ(leveldb_detail::SliceOf(leveldb_detail::EncodeKey(key)).ToString(),
                  std::string(ssKey.data(), ssKey.size()));
    }
    // Differing in the eighth byte, and only after it.
    uint256 a, b, c;
    a.begin()[7] = 1;
    b.begin()[7] = 2;
    c.begin()[7] = 2;
    c.begin()[8] = 1;
    // The prefix covers the first eight bytes. It separates a from b, which differ at index 7, but
    // not b from c, which differ at index 8. Equal prefixes therefore do not mean equal keys, and
    // StoredKeyLess has to look further.
    EXPECT_LT(StoredKeyPrefix(a), StoredKeyPrefix(b));
    EXPECT_EQ(StoredKeyPrefix(b), StoredKeyPrefix(c));
    EXPECT_TRUE(StoredKeyLess(b, c));
}

// An OK status must pass without an exception. Corruption, I/O errors and missing entries have
// texts of their own; the two other kinds tried here share the general one.
TEST_F(LevelDBTest, StatusesMapToTheirErrorTexts) {
    EXPECT_NO_THROW(CLevelDB::RaiseOnError(leveldb::Status::OK()));
    const std::vector<std::pair<leveldb::Status, std::string>> vCases = {
        {leveldb::Status::Corruption("x"), "Database corrupted"},
        {leveldb::Status::IOError("x"), "Database I/O error"},
        {leveldb::Status::NotFound("x"), "Database entry missing"},
        {leveldb::Status::InvalidArgument("x"), "Unknown database error"},
        {leveldb::Status::NotSupported("x"), "Unknown database error"},
    };
    for (const auto& [status, strText] : vCases) {
        try {
            CLevelDB::RaiseOnError(status);
            // Without this line a status that raises nothing would let the test pass.
            ADD_FAILURE() << "no exception for " << status.ToString();
        } catch (const leveldb_error& e) {
            EXPECT_EQ(strText, e.what());
        }
    }
}

TEST_F(LevelDBTest, DamagedTableRaisesCorruptionOnRead) {
    std::unique_ptr<CLevelDB> pdb;
    WriteAndReopen(pdb, 2000);
    // The database is closed so that the files can be changed underneath it and are read afresh
    // afterwards.
    pdb.reset();

    // Overwrite the middle of every table file's data blocks.
    int nTables = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        if (entry.path().extension() != ".ldb") continue;
        nTables++;
        const uintmax_t nSize = fs::file_size(entry.path());
        std::fstream file(entry.path().string(), std::ios::in | std::ios::out | std::ios::binary);
        // The junk covers the second quarter of the file: in one of 200000 bytes, 50000 up to
        // 99999. The end of a table file, where LevelDB keeps its index and footer, stays whole,
        // so the table can still be opened.
        file.seekp(static_cast<std::streamoff>(nSize / 4));
        const std::string strJunk(nSize / 4, '\x5a');
        file.write(strJunk.data(), static_cast<std::streamsize>(strJunk.size()));
    }
    ASSERT_GT(nTables, 0);

    pdb = std::make_unique<CLevelDB>(path, 1 << 20);
    int nRaised = 0;
    // Keys in blocks outside the junk still read normally, so the test asks only that some reads
    // raise, and that each one that does reports corruption.
    for (int32_t i = 0; i < 2000; i++) {
        std::string str;
        try {
            pdb->ReadRecord(std::make_pair('r', i), str);
        } catch (const leveldb_error& e) {
            EXPECT_STREQ("Database corrupted", e.what());
            nRaised++;
        }
    }
    EXPECT_GT(nRaised, 0);
}

// Handlers are tried in order, so leveldb_error stands before the more general runtime_error; the
// other way round, the wrong type could pass unnoticed. The last check wants the text at position
// 0, which makes it a test of the beginning, and leaves the status text after it open.
TEST_F(LevelDBTest, OpenFailureRaisesWithTheStatusText) {
    CLevelDB db(path, 1 << 20);
    try {
        // LevelDB refuses a second open of a locked database.
        CLevelDB db2(path, 1 << 20);
        FAIL() << "second open succeeded";
    } catch (const leveldb_error&) {
        FAIL() << "open failures are plain runtime errors";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(0u, std::string(e.what()).find("CLevelDB(): error opening database environment "));
    }
}

namespace {

constexpr int32_t nSharedKeys = 64;
constexpr int32_t nAppendedKeys = 16;
// The variable carries the database path to the child process. Where it is not set, the writer
// test skips itself, as in an ordinary run of the whole program.
constexpr const char* pszWriterVariable = "QUORVELLE_TEST_LEVELDB_WRITER";

// Starts this test program again running only the writer below.
pid_t StartWriterProcess(const fs::path& path) {
    return SpawnTestChild("LevelDBWriterProcess.*", {std::string(pszWriterVariable) + "=" + path.string()});
}

} // namespace

// Batch k sets every shared key to k, adds the appended keys (k, i) and
// records k as the last batch: after any crash the shared keys must all
// equal the last batch, and batches 1..last must be whole. Runs only inside
// the process the kill test starts.
TEST(LevelDBWriterProcess, WritesBatchesUntilKilled) {
    const char* pszPath = std::getenv(pszWriterVariable);
    if (!pszPath) GTEST_SKIP() << "runs only as the writer of the kill test";
    CLevelDB db(pszPath, 1 << 20);
    int32_t nLast = 0;
    // In a new database the key is absent and nLast stays 0, so the first batch is 1. After a kill
    // the writer goes on with the batch after the last recorded one.
    db.ReadRecord('n', nLast);
    for (int32_t k = nLast + 1;; k++) {
        CLevelDBWriteBatch batch;
        for (int32_t i = 0; i < nSharedKeys; i++)
            batch.PutRecord(std::make_pair('s', i), k);
        for (int32_t i = 0; i < nAppendedKeys; i++)
            batch.PutRecord(std::make_pair('a', std::make_pair(k, i)), std::string(200, 'v'));
        // The number travels in the same batch as the data it describes. Written separately, it
        // could disagree with the data after a kill even if each batch were whole.
        batch.PutRecord('n', k);
        // Batches 16, 32 and so on are synced and the others are not, so a kill can fall into
        // either kind of write.
        db.CommitBatch(batch, k % 16 == 0);
    }
}

TEST_F(LevelDBTest, KilledWriterLeavesOnlyWholeBatches) {
    std::random_device rd;
    const unsigned int nSeed = rd();
    std::mt19937 rng(nSeed);
    // The seed appears with any failure, so the same series of delays can be set up again.
    SCOPED_TRACE("seed " + std::to_string(nSeed));
    int32_t nPrevious = 0;
    for (int nRound = 0; nRound < 8; nRound++) {
        const pid_t pid = StartWriterProcess(path);
        ASSERT_GT(pid, 0);
        // The wait is 50 to 299 ms, so the kill falls at a different point of the writer's work
        // from round to round.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 250));
        ASSERT_EQ(0, kill(pid, SIGKILL));
        int nStatus = 0;
        // Waiting for the child to end matters beyond collecting its status: its lock on the
        // database is released only when the process is gone, and the open below needs that lock.
        ASSERT_EQ(pid, waitpid(pid, &nStatus, 0));
        ASSERT_TRUE(WIFSIGNALED(nStatus)) << "writer stopped by itself";

        // This object is closed at the end of each round, before the next writer opens the same
        // path.
        CLevelDB db(path, 1 << 20);
        int32_t nLast = 0;
        db.ReadRecord('n', nLast);
        // Killing a process does not lose writes already handed to the operating system, so the
        // last batch number may not fall from one round to the next.
        EXPECT_GE(nLast, nPrevious);
        // If the writer was killed before its first commit, there are no shared keys to read,
        // hence the test for nLast above 0.
        for (int32_t i = 0; nLast > 0 && i < nSharedKeys; i++) {
            int32_t n = -1;
            ASSERT_TRUE(db.ReadRecord(std::make_pair('s', i), n));
            ASSERT_EQ(nLast, n) << "shared key " << i << " after batch " << nLast;
        }
        int32_t nBatchesSeen = 0;
        int32_t nKeysSeen = 0;
        auto pcursor = db.NewCursor();
        for (pcursor->Seek('a'); pcursor->Valid(); pcursor->Next()) {
            std::pair<char, std::pair<int32_t, int32_t>> key;
            if (!pcursor->GetKey(key) || key.first != 'a') break;
            ASSERT_LE(key.second.first, nLast) << "part of an uncommitted batch is visible";
            nKeysSeen++;
            // Each batch has exactly one key with index 0, so counting those counts batches, in
            // whatever order the cursor meets them.
            if (key.second.second == 0) nBatchesSeen++;
        }
        // A cursor that hits an error also stops being valid, which looks like the end of the
        // data. Raising here keeps a broken scan from passing as a short one.
        pcursor->RaiseOnError();
        EXPECT_EQ(nLast, nBatchesSeen);
        // After batch 5 there must be 5 batches and 5 x 16 = 80 keys. As no key belongs to a batch
        // above nLast, these totals leave no room for a missing or partial one.
        EXPECT_EQ(nLast * nAppendedKeys, nKeysSeen);
        nPrevious = nLast;
    }
    // Without at least one committed batch in the eight rounds, the checks above would have passed
    // on empty databases.
    EXPECT_GT(nPrevious, 0);
}
