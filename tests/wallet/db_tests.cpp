/*
 * Exercises wallet file handles against a real database file in the fixture's data directory. A
 * handle opens its file through the shared walletDbEnv, which holds one Db per file name in
 * mapOpenDb and the number of open handles in mapFileUseCount. The tests read both maps directly,
 * so they check what a handle leaves behind as well as what it returns. Closing a handle lowers
 * the count but leaves the Db open, and Rewrite can replace a file only once that count has
 * dropped to zero.
 */
#include "walletfixture.h"

#include "support/capturelog.h"

#include "wallet/db.h"
#include "wallet/dbenv.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using walletfixture::CRawDB;
using walletfixture::WalletDirTest;
namespace fs = boost::filesystem;

namespace {

class DBTest : public WalletDirTest {};

// Gives the stored bytes of a version value rather than the decoded number, so a comparison with
// ValueHex also catches a record written with another width or encoding.
std::string VersionRecordHex(int32_t nVersion) {
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << nVersion;
    return HexEncode(ss.begin(), ss.end());
}

// The serialized key "version".
const char* const VERSION_KEY_HEX = "0776657273696f6e";

} // namespace

// Neither mode contains "c", so the constructor must throw. Error 2 is ENOENT, the system's code
// for a missing file.
TEST_F(DBTest, MissingFileIsNotOpenedWithoutCreate) {
    for (const char* pszMode : {"r", "r+"}) {
        SCOPED_TRACE(pszMode);
        try {
            CDB db("wallet.dat", pszMode);
            FAIL() << "opened a missing file";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string("CDB() : can't open database file wallet.dat, error 2"), e.what());
        }
        // count() is used because operator[] would insert a zero entry and hide the difference
        // between no entry and a count of zero.
        EXPECT_EQ(0u, walletDbEnv.mapFileUseCount.count("wallet.dat"));
        EXPECT_FALSE(walletDbEnv.mapOpenDb["wallet.dat"]);
        EXPECT_FALSE(fs::exists(pathData / "wallet.dat"));
    }
}

// Follows the use count of one file through 1, 2, 1 and 0 while checking that the Db pointer stays
// the same.
TEST_F(DBTest, CreatingWritesTheVersionOnce) {
    CRawDB db("wallet.dat", "cr+");
    EXPECT_EQ(VersionRecordHex(STREAM_VERSION), db.ValueHex(VERSION_KEY_HEX));
    // Owner-only: the file holds private keys.
    struct stat st;
    ASSERT_EQ(0, stat((pathData / "wallet.dat").string().c_str(), &st));
    // The mask strips the file type bits that st_mode also carries, leaving the permissions alone.
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // A second handle shares the Db and leaves "version" alone.
    ASSERT_TRUE(db.WriteVersion(10300));
    // Held only to compare addresses later; the map keeps ownership of the Db. The odd version
    // 10300 written just before shows whether a second opening with "cr+" writes the record again.
    const Db* pdbShared = walletDbEnv.mapOpenDb["wallet.dat"].get();
    {
        CRawDB dbSecond("wallet.dat", "cr+");
        EXPECT_EQ(2, walletDbEnv.mapFileUseCount["wallet.dat"]);
        EXPECT_EQ(pdbShared, walletDbEnv.mapOpenDb["wallet.dat"].get());
        EXPECT_EQ(VersionRecordHex(10300), dbSecond.ValueHex(VERSION_KEY_HEX));
    }
    // The end of the block destroyed dbSecond, and its destructor gave back one use.
    EXPECT_EQ(1, walletDbEnv.mapFileUseCount["wallet.dat"]);
    db.Close();
    EXPECT_EQ(0, walletDbEnv.mapFileUseCount["wallet.dat"]);
    // The shared Db stays open for the next handle.
    EXPECT_EQ(pdbShared, walletDbEnv.mapOpenDb["wallet.dat"].get());
}

// Runs one key through its whole life on a single handle, so each expectation depends on the
// writes before it.
TEST_F(DBTest, ReadWriteEraseExists) {
    CDB db("wallet.dat", "cr+");
    const std::string strKey = "key";
    std::string strValue;

    EXPECT_FALSE(db.Read(strKey, strValue));
    EXPECT_FALSE(db.Exists(strKey));
    EXPECT_TRUE(db.Erase(strKey)); // erasing a missing record succeeds

    EXPECT_TRUE(db.Write(strKey, std::string("first")));
    // The last argument forbids overwriting: the call fails because the key exists, and the read
    // below must still find "first".
    EXPECT_FALSE(db.Write(strKey, std::string("second"), false));
    EXPECT_TRUE(db.Read(strKey, strValue));
    EXPECT_EQ("first", strValue);
    EXPECT_TRUE(db.Write(strKey, std::string("third")));
    EXPECT_TRUE(db.Read(strKey, strValue));
    EXPECT_EQ("third", strValue);
    EXPECT_TRUE(db.Exists(strKey));

    // A value that does not unserialize as asked is a failed read.
    EXPECT_TRUE(db.Write(std::string("short"), static_cast<uint8_t>(1)));
    // The record holds one byte and an int64_t needs eight, so unserializing runs out of data.
    // Read has to turn that into false and not let an exception reach the caller.
    int64_t nValue = 0;
    EXPECT_FALSE(db.Read(std::string("short"), nValue));

    EXPECT_TRUE(db.Erase(strKey));
    EXPECT_FALSE(db.Exists(strKey));
    EXPECT_FALSE(db.Read(strKey, strValue));
}

TEST_F(DBTest, ReadOnlyHandleRefusesChanges) {
    { CDB db("wallet.dat", "cr+"); }
    // The block above created the file and closed its handle, because mode "r" cannot create one.
    CRawDB db("wallet.dat", "r");
    const auto vBefore = db.Records();
    // Both start as true, so a false afterwards can only come from the calls themselves.
    bool fWrite = true, fErase = true;
    const std::string strLog = CaptureLog([&] {
        fWrite = db.Write(std::string("k"), 1);
        fErase = db.Erase(std::string("version"));
    });
    EXPECT_FALSE(fWrite);
    EXPECT_FALSE(fErase);
    EXPECT_NE(std::string::npos, strLog.find("Write called on database in read-only mode"));
    EXPECT_NE(std::string::npos, strLog.find("Erase called on database in read-only mode"));
    // Comparing the full record list shows that the refused calls changed nothing, including the
    // version record that Erase was aimed at.
    EXPECT_EQ(vBefore, db.Records());
}

// A handle with no Db behind it must answer instead of crashing. Erase returns false here,
// although erasing a missing record from an open file returns true.
TEST_F(DBTest, HandleWithoutFileAnswersFalse) {
    CDB db("", "cr+");
    std::string strValue;
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(db.Write(std::string("k"), std::string("v")));
    EXPECT_FALSE(db.Read(std::string("k"), strValue));
    EXPECT_FALSE(db.Erase(std::string("k")));
    EXPECT_FALSE(db.Exists(std::string("k")));
    EXPECT_EQ(nullptr, db.GetCursor());
    EXPECT_FALSE(db.TxnBegin());
    EXPECT_FALSE(db.WriteVersion(1));
    // Nothing was opened for it.
    EXPECT_FALSE(walletDbEnv.IsOpen());
}

// One handle goes through an abort, a commit and a close with a transaction still open. A second
// handle then checks which writes reached the file.
TEST_F(DBTest, TransactionsCommitAbortAndCloseAborts) {
    CDB db("wallet.dat", "cr+");
    EXPECT_FALSE(db.TxnCommit());
    EXPECT_FALSE(db.TxnAbort());

    ASSERT_TRUE(db.TxnBegin());
    // Transactions on a handle do not nest; the refused call must leave the first one running, as
    // the write and abort below rely on it.
    EXPECT_FALSE(db.TxnBegin());
    EXPECT_TRUE(db.Write(std::string("aborted"), 1));
    // Inside the transaction the handle sees its own uncommitted write, and after the abort it no
    // longer does.
    EXPECT_TRUE(db.Exists(std::string("aborted")));
    EXPECT_TRUE(db.TxnAbort());
    EXPECT_FALSE(db.Exists(std::string("aborted")));

    ASSERT_TRUE(db.TxnBegin());
    EXPECT_TRUE(db.Write(std::string("committed"), 2));
    EXPECT_TRUE(db.TxnCommit());
    // The commit ended the transaction, so there is nothing left to commit a second time.
    EXPECT_FALSE(db.TxnCommit());

    ASSERT_TRUE(db.TxnBegin());
    EXPECT_TRUE(db.Write(std::string("open at close"), 3));
    db.Close();

    CDB dbAfter("wallet.dat", "r+");
    EXPECT_TRUE(dbAfter.Exists(std::string("committed")));
    EXPECT_FALSE(dbAfter.Exists(std::string("aborted")));
    EXPECT_FALSE(dbAfter.Exists(std::string("open at close")));
}

TEST_F(DBTest, CursorWalksKeysInByteOrder) {
    CDB db("wallet.dat", "cr+");
    // Serialized strings sort by length byte first.
    for (const char* psz : {"bb", "a", "ab", "b", "ba"})
        ASSERT_TRUE(db.Write(std::string(psz), std::string(psz)));

    // Collects the keys from a starting position to the end of the file. DB_NEXT on a new cursor
    // begins at the first record, while DB_SET_RANGE begins at the first key not less than
    // strFrom.
    const auto fnScan = [&](u_int32_t nFirstFlag, const std::string& strFrom) {
        std::vector<std::string> vKeys;
        // Belongs to this call, so each scan starts with an unpositioned cursor that is gone
        // before db closes.
        const CDbCursor pcursor(db.GetCursor());
        EXPECT_TRUE(pcursor);
        u_int32_t nFlags = nFirstFlag;
        while (pcursor) {
            CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION), ssValue(SERIALIZE_DISK, STREAM_VERSION);
            // Only the range search takes a key as input; with DB_NEXT the stream stays empty
            // until ReadAtCursor fills it.
            if (nFlags == DB_SET_RANGE) ssKey << strFrom;
            const int ret = db.ReadAtCursor(pcursor.get(), ssKey, ssValue, nFlags);
            nFlags = DB_NEXT;
            if (ret == DB_NOTFOUND) break;
            EXPECT_EQ(0, ret);
            // EXPECT_EQ does not leave the lambda, so without this break a read that keeps failing
            // would loop for ever.
            if (ret != 0) break;
            std::string strKey;
            ssKey >> strKey;
            vKeys.push_back(strKey);
        }
        return vKeys;
    };
    EXPECT_EQ((std::vector<std::string>{"a", "b", "ab", "ba", "bb", "version"}), fnScan(DB_NEXT, ""));
    // "b0" serializes to 02 62 30. That lies after "ab" (02 61 62) and before "ba" (02 62 61), so
    // the scan starts at "ba". The eight letters of the next search give a length byte of 08,
    // which is beyond the 07 of "version", so it finds nothing.
    EXPECT_EQ((std::vector<std::string>{"ba", "bb", "version"}), fnScan(DB_SET_RANGE, "b0"));
    EXPECT_EQ((std::vector<std::string>{}), fnScan(DB_SET_RANGE, "zzzzzzzz"));
}

TEST_F(DBTest, RewriteDropsThePrefixAndSetsTheVersion) {
    {
        // The handle must be gone before Rewrite is called below: Rewrite waits for open handles,
        // and this thread could not close one while waiting.
        CDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.WriteVersion(10300));
        for (int64_t i = 1; i <= 3; i++)
            ASSERT_TRUE(db.Write(std::make_pair(std::string("pool"), i), i));
        ASSERT_TRUE(db.Write(std::string("poolish"), 7)); // its key starts "\x07pool", not "\x04pool"
        ASSERT_TRUE(db.Write(std::make_pair(std::string("name"), std::string("a")), std::string("label")));
    }
    // The prefix is compared with serialized keys, so it carries the length byte 04 in front of
    // "pool".
    EXPECT_TRUE(CDB::Rewrite("wallet.dat", "\x04pool"));
    // The file ends up detached, with no entry at all instead of an entry of zero.
    EXPECT_EQ(0u, walletDbEnv.mapFileUseCount.count("wallet.dat"));
    EXPECT_FALSE(fs::exists(pathData / "wallet.dat.rewrite"));
    struct stat st;
    ASSERT_EQ(0, stat((pathData / "wallet.dat").string().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // The environment's recovery at the next open takes the replaced file
    // as it is.
    walletDbEnv.Close();
    // Makes sure the log directory survived Close, since otherwise the next open would have no old
    // logs to recover from and the check would prove nothing.
    ASSERT_TRUE(fs::is_directory(pathData / "database"));
    CRawDB db("wallet.dat", "r+");
    const auto vRecords = db.Records();
    // Six records went in: the version, three "pool" keys, "poolish" and the name. Dropping the
    // three leaves these.
    ASSERT_EQ(3u, vRecords.size());
    EXPECT_EQ(VersionRecordHex(STREAM_VERSION), db.ValueHex(VERSION_KEY_HEX));
    std::string strLabel;
    EXPECT_TRUE(db.Read(std::make_pair(std::string("name"), std::string("a")), strLabel));
    EXPECT_EQ("label", strLabel);
    EXPECT_TRUE(db.Exists(std::string("poolish")));
    // The index has to be an int64_t as it was when written, or the key would serialize
    // differently and be missing for the wrong reason.
    EXPECT_FALSE(db.Exists(std::make_pair(std::string("pool"), int64_t(1))));
}

TEST_F(DBTest, RewriteWaitsUntilTheLastHandleCloses) {
    auto pdb = std::make_unique<CDB>("wallet.dat", "cr+");
    ASSERT_TRUE(pdb->Write(std::string("before"), 1));

    std::packaged_task<bool()> task([] { return CDB::Rewrite("wallet.dat"); });
    // The future is taken before the task is moved into the thread, because the moved-from task no
    // longer has one to give.
    std::future<bool> result = task.get_future();
    std::thread thread(std::move(task));
    // However long it is given, it cannot start while the handle is open.
    EXPECT_EQ(std::future_status::timeout, result.wait_for(std::chrono::milliseconds(300)));

    // A waiting Rewrite must not block the open handle, and this late write has to be in the
    // rewritten file.
    ASSERT_TRUE(pdb->Write(std::string("while waiting"), 2));
    // Closing the last handle is what lets the other thread go on.
    pdb.reset();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(120)));
    thread.join();
    EXPECT_TRUE(result.get());

    CDB db("wallet.dat", "r+");
    EXPECT_TRUE(db.Exists(std::string("before")));
    EXPECT_TRUE(db.Exists(std::string("while waiting")));
}
