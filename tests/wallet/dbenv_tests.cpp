/*
 * Exercises the shared database environment itself: opening, flushing, shutting down, the
 * in-memory variant, and verifying, salvaging and removing files. Files are created through
 * ordinary handles and must be detached before they are examined alone, since until then part of
 * their content may exist only in the logs. Flush(false) detaches idle files and keeps the
 * environment open, while Flush(true) also closes it once no file is in use. The tests that damage
 * a file shut the environment down first, edit the file on disk and then open the environment
 * again.
 */
#include "walletfixture.h"

#include "support/capturelog.h"

#include "wallet/db.h"
#include "wallet/dbenv.h"

#include "core/util/options.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using walletfixture::CRawDB;
using walletfixture::DamageLastLeafPage;
using walletfixture::Detach;
using walletfixture::WalletDirTest;
namespace fs = boost::filesystem;

namespace {

class DBEnvTest : public WalletDirTest {
protected:
    // The names of the environment's region files in the data directory.
    std::vector<std::string> RegionFiles() const {
        std::vector<std::string> vNames;
        for (const fs::directory_entry& entry : fs::directory_iterator(pathData)) {
            const std::string strName = entry.path().filename().string();
            // With a start position of 0, rfind can match only at the beginning of the name, which
            // makes this a prefix test.
            if (strName.rfind("__db.", 0) == 0) vNames.push_back(strName);
        }
        return vNames;
    }
};

// A file of nRecords records ("r<i>" -> 150 bytes of a letter), detached.
std::map<std::vector<unsigned char>, std::vector<unsigned char>> MakeDetachedFile(const std::string& strFile,
                                                                                  int nRecords) {
    // Holds the serialized bytes of each record, which is the form Salvage returns. Vectors of
    // unsigned char compare byte by byte, so iterating over the map gives the same order as the
    // keys in the file.
    std::map<std::vector<unsigned char>, std::vector<unsigned char>> mapWritten;
    {
        CDB db(strFile, "cr+");
        for (int i = 0; i < nRecords; i++) {
            // Counting from 1000 keeps the number at four digits for up to 9000 records, so the
            // keys have equal length and sort in the order of i: "r1000", "r1001" and so on.
            const std::string strKey = "r" + std::to_string(1000 + i);
            const std::string strValue(150, static_cast<char>('a' + i % 26));
            // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void.
            EXPECT_TRUE(db.Write(strKey, strValue));
            CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION), ssValue(SERIALIZE_DISK, STREAM_VERSION);
            ssKey << strKey;
            ssValue << strValue;
            mapWritten[std::vector<unsigned char>(ssKey.begin(), ssKey.end())] =
                std::vector<unsigned char>(ssValue.begin(), ssValue.end());
        }
    }
    // Creating the file also wrote a version record. It is added here so that the map describes
    // the complete file: 60 records give 61 entries.
    CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION), ssValue(SERIALIZE_DISK, STREAM_VERSION);
    ssKey << std::string("version");
    ssValue << static_cast<int32_t>(STREAM_VERSION);
    mapWritten[std::vector<unsigned char>(ssKey.begin(), ssKey.end())] =
        std::vector<unsigned char>(ssValue.begin(), ssValue.end());
    // The block above has already closed the handle, so the file is idle when it is detached.
    walletfixture::Detach(strFile);
    return mapWritten;
}

} // namespace

// The second call names another directory to show that an open environment ignores the argument:
// it succeeds, logs nothing and creates nothing there.
TEST_F(DBEnvTest, OpenTwiceReturnsTrueAndLogsOnlyOnce) {
    bool fFirst = false, fSecond = false;
    const std::string strFirst = CaptureLog([&] { fFirst = walletDbEnv.Open(pathData); });
    const std::string strSecond = CaptureLog([&] { fSecond = walletDbEnv.Open(pathData / "elsewhere"); });
    EXPECT_TRUE(fFirst);
    EXPECT_TRUE(fSecond);
    EXPECT_NE(std::string::npos, strFirst.find("dbenv.open LogDir=" + (pathData / "database").string() +
                                               " ErrorFile=" + (pathData / "db.log").string()));
    EXPECT_EQ("", strSecond);
    EXPECT_EQ(pathData.string(), walletDbEnv.GetEnvDir());
    EXPECT_TRUE(fs::is_directory(pathData / "database"));
    EXPECT_FALSE(fs::exists(pathData / "elsewhere"));
}

TEST_F(DBEnvTest, PrivateEnvironmentLeavesNoRegionFiles) {
    // The default keeps the regions in memory; "-privdb=0" puts them in
    // files, which the shutdown removes.
    for (const bool fPrivate : {true, false}) {
        SCOPED_TRACE(fPrivate);
        // Set while no environment is open, because the handle below opens one with the options of
        // that moment. Flush(true) at the end of the first pass closes it again, so the second
        // pass gets its own setting.
        mapOptionValues["-privdb"] = fPrivate ? "1" : "0";
        {
            CDB db("wallet.dat", "cr+");
            EXPECT_TRUE(db.Write(std::string("k"), 1));
            // Looked at while the handle is still open, as the region files exist only during the
            // environment's life.
            EXPECT_EQ(fPrivate, RegionFiles().empty());
        }
        walletDbEnv.Flush(true);
        EXPECT_FALSE(walletDbEnv.IsOpen());
        EXPECT_TRUE(RegionFiles().empty());
    }
}

TEST_F(DBEnvTest, OpenRefusesAnUnusableDirectory) {
    EXPECT_FALSE(walletDbEnv.Open(fs::path()));
    EXPECT_FALSE(walletDbEnv.IsOpen());
    // "-datadir" naming no directory: no environment in the working directory.
    mapOptionValues["-datadir"] = (pathData / "missing").string();
    // The data directory is cached, so the changed option would otherwise have no effect and the
    // handle would open in the fixture's directory.
    ClearDataDirectoryCache();
    try {
        CDB db("wallet.dat", "cr+");
        FAIL() << "opened without a data directory";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("env open failed", e.what());
    }
    // A constructor that throws never runs its destructor, so it must not leave a use behind that
    // nobody would give back.
    EXPECT_TRUE(walletDbEnv.mapFileUseCount.empty());
}

TEST_F(DBEnvTest, FlushDetachesIdleFiles) {
    { CDB db("wallet.dat", "cr+"); }
    // Presence is tested before the value, since operator[] on the next line would itself create
    // an entry of zero.
    ASSERT_EQ(1u, walletDbEnv.mapFileUseCount.count("wallet.dat"));
    EXPECT_EQ(0, walletDbEnv.mapFileUseCount["wallet.dat"]);

    const std::string strLog = CaptureLog([] { walletDbEnv.Flush(false); });
    // The order in the log matters: the checkpoint brings logged changes into the file before the
    // file is detached from the logs. The open-ended last line leaves out the elapsed time.
    EXPECT_NE(std::string::npos, strLog.find("Flush(false)\nwallet.dat refcount=0\nwallet.dat checkpoint\n"
                                             "wallet.dat detach\nwallet.dat closed\nDBFlush(false) ended "));
    EXPECT_EQ(0u, walletDbEnv.mapFileUseCount.count("wallet.dat"));
    EXPECT_FALSE(walletDbEnv.mapOpenDb["wallet.dat"]);
    // Only the file was closed; the environment remains ready for the next handle.
    EXPECT_TRUE(walletDbEnv.IsOpen());
    // Complete by itself: the verifier accepts it.
    EXPECT_EQ(VERIFY_PASSED, walletDbEnv.Verify("wallet.dat", nullptr));
}

// Uses one file with an open handle and one idle file. The shutdown flush does not block on the
// first: it skips it, closes the second and returns with the environment still open, so the caller
// has to flush again later.
TEST_F(DBEnvTest, ShutdownFlushWaitsForOpenHandles) {
    auto pdb = std::make_unique<CDB>("wallet.dat", "cr+");
    ASSERT_TRUE(pdb->Write(std::string("kept"), std::string("value")));
    { CDB dbOther("other.dat", "cr+"); }

    const std::string strLog = CaptureLog([] { walletDbEnv.Flush(true); });
    EXPECT_NE(std::string::npos, strLog.find("wallet.dat refcount=1\n"));
    EXPECT_NE(std::string::npos, strLog.find("other.dat closed\n"));
    EXPECT_TRUE(walletDbEnv.IsOpen());
    EXPECT_TRUE(fs::is_directory(pathData / "database"));
    // Just the file in use is left in the map; the entry for other.dat went away when it was
    // closed.
    EXPECT_EQ(1u, walletDbEnv.mapFileUseCount.size());

    // With the last handle gone, the second flush can finish the shutdown and remove the log
    // directory.
    pdb.reset();
    walletDbEnv.Flush(true);
    EXPECT_FALSE(walletDbEnv.IsOpen());
    EXPECT_FALSE(fs::exists(pathData / "database"));
    EXPECT_TRUE(walletDbEnv.mapFileUseCount.empty());

    // The next handle opens a new environment and finds the record.
    CDB db("wallet.dat", "r+");
    EXPECT_TRUE(walletDbEnv.IsOpen());
    std::string strValue;
    // The log directory is gone by now, so the record can only come from the file itself.
    EXPECT_TRUE(db.Read(std::string("kept"), strValue));
    EXPECT_EQ("value", strValue);
}

// The text is compared as a whole, so any further log line or accidental opening by either form of
// Flush fails the test.
TEST_F(DBEnvTest, FlushBeforeOpenOnlyLogs) {
    for (const bool fShutdown : {false, true}) {
        const std::string strLog = CaptureLog([&] { walletDbEnv.Flush(fShutdown); });
        EXPECT_EQ(std::string("Flush(") + (fShutdown ? "true" : "false") + ") db not started\n", strLog);
    }
    EXPECT_FALSE(walletDbEnv.IsOpen());
}

TEST_F(DBEnvTest, MockEnvironmentKeepsEverythingInMemory) {
    ASSERT_TRUE(walletDbEnv.Open(pathData));
    try {
        // Refused while a real environment is open, which would otherwise be replaced under its
        // users. After Close the same call succeeds.
        walletDbEnv.MakeMock();
        FAIL() << "made a mock environment over an open one";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("CDBEnv::MakeMock(): already initialized", e.what());
    }
    walletDbEnv.Close();

    walletDbEnv.MakeMock();
    EXPECT_TRUE(walletDbEnv.IsMock());
    {
        CDB db("wallet.dat", "cr+");
        EXPECT_TRUE(db.Write(std::string("k"), std::string("v")));
    }
    {
        // Opened without "c", so it works only if the file still exists in memory after the first
        // handle closed.
        CDB db("wallet.dat", "r+");
        std::string strValue;
        EXPECT_TRUE(db.Read(std::string("k"), strValue));
        EXPECT_EQ("v", strValue);
    }
    walletDbEnv.Flush(true);
    EXPECT_FALSE(walletDbEnv.IsOpen());
    // Checked after the shutdown, when a file meant for the disk would have been written.
    EXPECT_FALSE(fs::exists(pathData / "wallet.dat"));
}

TEST_F(DBEnvTest, VerifyRecoversOnlyThroughTheRecoveryFunction) {
    MakeDetachedFile("sound.dat", 60);
    MakeDetachedFile("damaged.dat", 60);
    // Closes the environment so that the damage is done to a file nobody has open or cached; it is
    // opened again afterwards for Verify.
    walletDbEnv.Flush(true);
    DamageLastLeafPage(pathData / "damaged.dat");
    ASSERT_TRUE(walletDbEnv.Open(pathData));

    struct Case {
        const char* pszFile;
        int nRecovery; // -1 none, else what the function answers
        DbVerifyResult nExpected;
        bool fCalled;
    };
    // A sound file passes without a call. A damaged one without a function counts as a failed
    // recovery, and with one the result follows its answer.
    const Case cases[] = {
        {"sound.dat", 1, VERIFY_PASSED, false},
        {"damaged.dat", -1, VERIFY_RECOVERY_FAILED, false},
        {"damaged.dat", 1, VERIFY_RECOVERED, true},
        {"damaged.dat", 0, VERIFY_RECOVERY_FAILED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszFile) + " " + std::to_string(c.nRecovery));
        bool fCalled = false;
        // Stays empty for -1, which is how Verify is told that there is no recovery.
        DbRecoverFunc recover;
        if (c.nRecovery >= 0)
            recover = [&](CDBEnv& dbenv, const std::string& strFile) {
                // Records the call and checks its arguments, but repairs nothing. The damaged file
                // therefore stays the same for the rows that follow.
                fCalled = true;
                EXPECT_EQ(&walletDbEnv, &dbenv);
                EXPECT_EQ(c.pszFile, strFile);
                return c.nRecovery == 1;
            };
        EXPECT_EQ(c.nExpected, walletDbEnv.Verify(c.pszFile, recover));
        EXPECT_EQ(c.fCalled, fCalled);
    }
}

TEST_F(DBEnvTest, SalvageReturnsTheReadableRecords) {
    const auto mapWritten = MakeDetachedFile("sound.dat", 10);
    const auto mapDamaged = MakeDetachedFile("damaged.dat", 60);
    walletDbEnv.Flush(true);
    DamageLastLeafPage(pathData / "damaged.dat");
    ASSERT_TRUE(walletDbEnv.Open(pathData));

    // A sound file: every record once, in key order, and nothing of the
    // file's table of databases.
    std::vector<CSalvagedRecord> vRecords;
    EXPECT_TRUE(walletDbEnv.Salvage("sound.dat", true, vRecords));
    // ASSERT, because the loop below indexes vRecords by position and must not run past its end.
    // Ten records and the version make eleven.
    ASSERT_EQ(mapWritten.size(), vRecords.size());
    size_t i = 0;
    for (const auto& record : mapWritten) {
        EXPECT_EQ(record.first, vRecords[i].first);
        EXPECT_EQ(record.second, vRecords[i].second);
        i++;
    }

    // A damaged file: nothing without the aggressive mode.
    vRecords.assign(1, CSalvagedRecord());
    std::string strLog =
        CaptureLog([&] { EXPECT_FALSE(walletDbEnv.Salvage("damaged.dat", false, vRecords)); });
    // The vector held one blank record before the call, so this shows that Salvage clears its
    // output even when it fails.
    EXPECT_TRUE(vRecords.empty());
    EXPECT_NE(std::string::npos,
              strLog.find("Error: Salvage found errors, all data may not be recoverable.\n"
                          "Error: Rerun with aggressive mode to ignore errors and continue.\n"));

    // Aggressively: still a failure, with the records that could be read.
    strLog = CaptureLog([&] { EXPECT_FALSE(walletDbEnv.Salvage("damaged.dat", true, vRecords)); });
    EXPECT_NE(std::string::npos,
              strLog.find("Error: Salvage found errors, all data may not be recoverable.\n"));
    // The advice to rerun would be pointless here, as this already is the aggressive mode.
    EXPECT_EQ(std::string::npos, strLog.find("Rerun"));
    // The damage only hides the page's item count, so every record is still
    // readable. The aggressive dump also repeats stale copies left on pages
    // by earlier splits, and pairs read off the damaged page may be out of
    // step: only the records as written are counted.
    std::set<std::vector<unsigned char>> setFound;
    // A record counts only when key and value both match what was written. The set absorbs
    // repeated copies, so its size can be compared with the 61 records of the file.
    for (const CSalvagedRecord& record : vRecords) {
        const auto mi = mapDamaged.find(record.first);
        if (mi != mapDamaged.end() && mi->second == record.second) setFound.insert(record.first);
    }
    EXPECT_EQ(mapDamaged.size(), setFound.size());
}

TEST_F(DBEnvTest, RemoveDbDeletesTheFile) {
    { CDB db("wallet.dat", "cr+"); }
    // The file has to be out of the environment's use before it can be deleted.
    Detach("wallet.dat");
    EXPECT_TRUE(walletDbEnv.RemoveDb("wallet.dat"));
    EXPECT_FALSE(fs::exists(pathData / "wallet.dat"));
    // With the file gone, a second removal reports failure.
    EXPECT_FALSE(walletDbEnv.RemoveDb("wallet.dat"));
}
