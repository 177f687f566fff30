/*
 * Runs the checkpoint database against a fresh temporary data directory for each test. Handles of
 * type CTxLevelDB share one open database that outlives them, so a test that wants the files
 * reopened, and the version record examined again, has to call CloseTxLevelDB first. The tests
 * cover that version check, batches, sharing between handles, failed opens and misuse that ends
 * the process.
 */
#include "chain/storage/checkpointdb.h"
#include "core/uint256.h"
#include "core/util/logging.h"
#include "core/util/options.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace fs = boost::filesystem;

namespace {

const uint256 hashOne("203067d812254f72cdc20099b4a077a380597cf97638a88c4157620202b055ba");
const uint256 hashTwo("f1b4cdf03c86099a0758f1c018d1a10bf05afab436c92b93b42bb88970de9821");

class CheckpointDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Closes whatever an earlier test left open, or the first handle here would share that
        // database instead of opening one in the new directory.
        CloseTxLevelDB();
        pathTemp = fs::temp_directory_path() / fs::unique_path("quorvelle-checkpointdb-%%%%-%%%%");
        fs::create_directories(pathTemp);
        mapOptionValues["-datadir"] = pathTemp.string();
        // Must come after the option is set: a path remembered from before would otherwise still
        // be used.
        ClearDataDirectoryCache();
    }
    void TearDown() override {
        // The database is closed before its directory is deleted, as it would otherwise still hold
        // open files there.
        CloseTxLevelDB();
        logToConsole = false;
        mapOptionValues.clear();
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        // The error code overload keeps a failed cleanup from throwing out of the teardown.
        fs::remove_all(pathTemp, ec);
    }

    // Leaves a database whose "version" record holds the given value.
    template <typename V> void CreateWithVersion(const V& version) {
        {
            CTxLevelDB txdb("cr+");
            EXPECT_TRUE(txdb.StoreCheckpointHash(hashOne));
            EXPECT_TRUE(txdb.StoreMasterKeyText("04abcd"));
            EXPECT_TRUE(txdb.WriteRecord(std::string("version"), version));
        }
        CloseTxLevelDB();
    }

    fs::path pathTemp;
};

} // namespace

TEST_F(CheckpointDBTest, NewDatabaseGetsTheCurrentVersion) {
    {
        CTxLevelDB txdb("cr+");
        EXPECT_EQ(CHECKPOINT_DB_VERSION, txdb.GetIndexVersion());
        uint256 hash;
        EXPECT_FALSE(txdb.LoadCheckpointHash(hash));
        EXPECT_TRUE(txdb.HasRecord("version"));
    }
    EXPECT_TRUE(fs::is_directory(pathTemp / "txleveldb"));
    // Without this the next handle would share the open database, and the check would not show
    // that the version reached the disk.
    CloseTxLevelDB();
    CTxLevelDB txdb("r+");
    int32_t nVersion = 0;
    EXPECT_TRUE(txdb.ReadRecord(std::string("version"), nVersion));
    EXPECT_EQ(80000, nVersion);
    EXPECT_EQ(80000, txdb.GetIndexVersion());
}

// While a batch is open, reads through the same handle look at it first and then at the stored
// records. An abort therefore brings back the earlier value, or no value if there was none.
TEST_F(CheckpointDBTest, PendingBatchIsSeenByReadsUntilAborted) {
    CTxLevelDB txdb("cr+");
    uint256 hash;

    // Nothing stored: an aborted batch leaves nothing.
    EXPECT_TRUE(txdb.BeginBatch());
    EXPECT_TRUE(txdb.StoreCheckpointHash(hashOne));
    EXPECT_TRUE(txdb.LoadCheckpointHash(hash));
    EXPECT_EQ(hashOne, hash);
    EXPECT_TRUE(txdb.HasRecord("hashSyncCheckpoint"));
    txdb.AbortBatch();
    EXPECT_FALSE(txdb.LoadCheckpointHash(hash));
    EXPECT_FALSE(txdb.HasRecord("hashSyncCheckpoint"));

    EXPECT_TRUE(txdb.StoreCheckpointHash(hashOne));
    EXPECT_TRUE(txdb.BeginBatch());
    EXPECT_TRUE(txdb.StoreCheckpointHash(hashTwo));
    EXPECT_TRUE(txdb.LoadCheckpointHash(hash));
    EXPECT_EQ(hashTwo, hash);
    txdb.AbortBatch();
    EXPECT_TRUE(txdb.LoadCheckpointHash(hash));
    EXPECT_EQ(hashOne, hash);

    // Two puts of one key: the second wins, before and after the commit.
    EXPECT_TRUE(txdb.BeginBatch());
    EXPECT_TRUE(txdb.StoreMasterKeyText("first"));
    EXPECT_TRUE(txdb.StoreMasterKeyText("second"));
    std::string str;
    EXPECT_TRUE(txdb.LoadMasterKeyText(str));
    EXPECT_EQ("second", str);
    EXPECT_TRUE(txdb.StoreCheckpointHash(hashTwo));
    EXPECT_TRUE(txdb.CommitBatch());
    EXPECT_TRUE(txdb.LoadMasterKeyText(str));
    EXPECT_EQ("second", str);
    EXPECT_TRUE(txdb.LoadCheckpointHash(hash));
    EXPECT_EQ(hashTwo, hash);

    // A batch left pending is discarded with its handle.
    {
        // The batch belongs to this handle alone. It ends without a commit, and txdb keeps reading
        // "second".
        CTxLevelDB txdbOther("r+");
        EXPECT_TRUE(txdbOther.BeginBatch());
        EXPECT_TRUE(txdbOther.StoreMasterKeyText("dropped"));
    }
    EXPECT_TRUE(txdb.LoadMasterKeyText(str));
    EXPECT_EQ("second", str);
}

TEST_F(CheckpointDBTest, LaterHandleSharesTheDatabaseSilently) {
    CTxLevelDB txdb("cr+");
    EXPECT_TRUE(txdb.StoreCheckpointHash(hashOne));

    // Logging goes to standard output from here on, so any message from the later handle would
    // land in the captured text. The first handle was opened earlier and its messages do not
    // count.
    logToConsole = true;
    testing::internal::CaptureStdout();
    {
        CTxLevelDB txdbLater("r+");
        uint256 hash;
        EXPECT_TRUE(txdbLater.LoadCheckpointHash(hash));
        EXPECT_EQ(hashOne, hash);
        EXPECT_TRUE(txdbLater.StoreMasterKeyText("04ff"));
    }
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    logToConsole = false;

    std::string str;
    EXPECT_TRUE(txdb.LoadMasterKeyText(str));
    EXPECT_EQ("04ff", str);
}

TEST_F(CheckpointDBTest, OldOrUnreadableVersionWipesTheDatabase) {
    // Whatever the mode of the first handle, the old records go and the
    // current version is written (also through a read-only handle).
    for (const char* pszMode : {"cr+", "r+", "r"}) {
        SCOPED_TRACE(pszMode);
        // 70000 is below the current 80000, so the next open must discard both stored records.
        // Each round starts from a database that the previous one left at version 80000.
        CreateWithVersion(int32_t(70000));
        CTxLevelDB txdb(pszMode);
        uint256 hash;
        EXPECT_FALSE(txdb.LoadCheckpointHash(hash));
        std::string str;
        EXPECT_FALSE(txdb.LoadMasterKeyText(str));
        int32_t nVersion = 0;
        EXPECT_TRUE(txdb.ReadRecord(std::string("version"), nVersion));
        EXPECT_EQ(80000, nVersion);
        CloseTxLevelDB();
    }

    // Two bytes cannot be read as the version: treated as version 0.
    CreateWithVersion(uint16_t(80000 & 0xffff));
    {
        CTxLevelDB txdb("cr+");
        uint256 hash;
        EXPECT_FALSE(txdb.LoadCheckpointHash(hash));
        EXPECT_EQ(80000, txdb.GetIndexVersion());
    }
    CloseTxLevelDB();

    // The current version and a newer one are kept as they are.
    CreateWithVersion(int32_t(80001));
    CTxLevelDB txdb("cr+");
    uint256 hash;
    EXPECT_TRUE(txdb.LoadCheckpointHash(hash));
    EXPECT_EQ(80001, txdb.GetIndexVersion());
}

TEST_F(CheckpointDBTest, OpenWithoutCreateFailsWhenThereIsNoDatabase) {
    try {
        CTxLevelDB txdb("r+");
        FAIL() << "opened a missing database";
    } catch (const std::runtime_error& e) {
        // A position of 0 means the message starts with this text; what follows it is left open.
        EXPECT_EQ(0u, std::string(e.what()).find("init_blockindex(): error opening database environment "));
    }
    // The failure leaves nothing half open: creating works afterwards.
    CTxLevelDB txdb("cr+");
    EXPECT_TRUE(txdb.StoreCheckpointHash(hashOne));
}

TEST_F(CheckpointDBTest, BadCacheOptionDoesNotBreakTheOpen) {
    // Set before the first handle exists, so it is in force when the database is opened.
    mapOptionValues["-dbcache"] = "-5";
    CTxLevelDB txdb("cr+");
    EXPECT_TRUE(txdb.StoreCheckpointHash(hashOne));
    uint256 hash;
    EXPECT_TRUE(txdb.LoadCheckpointHash(hash));
}

TEST_F(CheckpointDBTest, MisuseStopsTheProgram) {
    // In this style each death check runs the test binary again, so the child repeats the setup
    // and the creation below in a directory of its own before it reaches its statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The current version keeps the later opens from wiping anything, so each child dies of the
    // misuse being checked.
    CreateWithVersion(int32_t(80000));
    EXPECT_DEATH(
        {
            CTxLevelDB txdb("r");
            txdb.StoreCheckpointHash(hashTwo);
        },
        "Write called on database in read-only mode");
    EXPECT_DEATH(
        {
            CTxLevelDB txdb("r+");
            txdb.BeginBatch();
            txdb.BeginBatch();
        },
        "!activeBatch");
    EXPECT_DEATH(
        {
            CTxLevelDB txdb("r+");
            txdb.CommitBatch();
        },
        "activeBatch");
    EXPECT_DEATH(CTxLevelDB txdb(nullptr), "pszMode");
}

TEST_F(CheckpointDBTest, UnusableDataDirectoryIsRefusedNotReplacedByTheWorkingDirectory) {
    const fs::path pathOldCurrent = fs::current_path();
    const fs::path pathWork = pathTemp / "work";
    fs::create_directories(pathWork);
    // Moves into an empty directory, where a fallback to the working directory would leave a
    // visible "txleveldb".
    fs::current_path(pathWork);
    mapOptionValues["-datadir"] = (pathTemp / "missing").string();
    ClearDataDirectoryCache();
    EXPECT_THROW(CTxLevelDB("cr+"), std::runtime_error);
    // Restored before the teardown, which deletes the directory the process would otherwise still
    // be in.
    fs::current_path(pathOldCurrent);
    EXPECT_FALSE(fs::exists(pathWork / "txleveldb"));
}
