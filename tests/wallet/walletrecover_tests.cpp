/*
 * Recovers wallet files that are sound, damaged, empty or no database at all, and checks what is
 * left on disk. Three of the tests start from MakeSplitWallet, whose returned record map is the
 * yardstick. They run CWalletDB::Recover or the environment's Verify on wallet.dat and read the
 * new file back record by record, and two of them then load it into a CWallet. Recovery first
 * moves the old file to a ".bak" name, so the backups found belong to the outcome. The environment
 * must be closed while bytes are damaged directly and open again before recovery runs.
 */
#include "walletfixture.h"

#include "support/capturelog.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "core/base58.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

using walletfixture::CountRecords;
using walletfixture::CRawDB;
using walletfixture::FileRecords;
using walletfixture::MakeSplitWallet;
using walletfixture::RecordMap;
using walletfixture::RecordType;
using walletfixture::WalletDirTest;
namespace fs = boost::filesystem;

namespace {

// The records missing from, changed in or added to the rebuilt file, by
// type: empty when both hold the same.
std::string Differences(const RecordMap& mapExpected, const RecordMap& mapRebuilt) {
    // Two passes are needed. The first walks the expected records and finds missing and changed
    // ones, but a key that exists only in the rebuilt file never comes up there, so the second
    // pass looks the other way.
    std::string str;
    for (const auto& record : mapExpected) {
        const auto mi = mapRebuilt.find(record.first);
        if (mi == mapRebuilt.end())
            str += "missing " + RecordType(record.first) + "\n";
        else if (mi->second != record.second)
            str += "changed " + RecordType(record.first) + ": " + mi->second + "\n";
    }
    for (const auto& record : mapRebuilt)
        if (!mapExpected.count(record.first)) str += "added " + record.first + ": " + record.second + "\n";
    return str;
}

class WalletRecoverTest : public WalletDirTest {
protected:
    // The ".bak" files of the data directory.
    std::vector<fs::path> Backups() const {
        std::vector<fs::path> vPaths;
        for (const fs::directory_entry& entry : fs::directory_iterator(pathData)) {
            const std::string strName = entry.path().filename().string();
            // Both conditions count: wallet.dat itself has the prefix but not the extension.
            if (strName.rfind("wallet.", 0) == 0 && entry.path().extension() == ".bak")
                vPaths.push_back(entry.path());
        }
        return vPaths;
    }

    // Damages the detached file with the environment closed, then opens the
    // environment again: the state start-up finds.
    void DamageWalletFile() {
        // With the environment shut, no page held in its cache can hide the damage or be written
        // back over it.
        walletDbEnv.Flush(true);
        walletfixture::DamageLastLeafPage(pathData / "wallet.dat");
        ASSERT_TRUE(walletDbEnv.Open(pathData));
    }
};

} // namespace

TEST_F(WalletRecoverTest, ASoundFileKeepsEveryRecordOrExactlyItsKeys) {
    const auto mapRecords = MakeSplitWallet();
    size_t nKeyRecords = 0;
    for (const auto& record : mapRecords)
        if (IsKeyType(RecordType(record.first))) nKeyRecords++;
    // Fixes the size of the key subset before any recovery, so the keys-only pass below cannot
    // succeed on an empty set.
    ASSERT_EQ(100u, nKeyRecords);

    // The order matters. The second pass recovers the file the first one rebuilt, and mapRecords
    // still describes that file only because the full recovery dropped nothing. Keys-only first
    // would leave the full pass without the other records.
    for (const bool fOnlyKeys : {false, true}) {
        SCOPED_TRACE(fOnlyKeys);
        const std::string strLog =
            CaptureLog([&] { EXPECT_TRUE(CWalletDB::Recover(walletDbEnv, "wallet.dat", fOnlyKeys)); });
        EXPECT_NE(std::string::npos, strLog.find("Renamed wallet.dat to wallet."));
        const RecordMap mapRebuilt = FileRecords("wallet.dat");
        // Moved aside, mode and all; the next run may fall in the same second.
        const std::vector<fs::path> vBackups = Backups();
        ASSERT_EQ(1u, vBackups.size());
        EXPECT_EQ(fs::owner_read | fs::owner_write, fs::status(vBackups[0]).permissions());
        EXPECT_EQ(fs::owner_read | fs::owner_write, fs::status(pathData / "wallet.dat").permissions());
        fs::remove(vBackups[0]);
        if (!fOnlyKeys) {
            EXPECT_EQ("", Differences(mapRecords, mapRebuilt));
            continue;
        }
        // Equal counts, plus each rebuilt record being a key record with its original value, mean
        // the two key sets are the same. A key not in the original makes at() throw, which also
        // fails the test.
        EXPECT_EQ(nKeyRecords, mapRebuilt.size());
        for (const auto& record : mapRebuilt) {
            EXPECT_TRUE(IsKeyType(RecordType(record.first)));
            EXPECT_EQ(mapRecords.at(record.first), record.second);
        }
    }
}

TEST_F(WalletRecoverTest, TheDamagedFileKeepsItsBackupAndTheRebuiltFileLoads) {
    const auto mapRecords = MakeSplitWallet();
    DamageWalletFile();
    // What start-up does with the file.
    std::string strLog;
    // Starts at a value other than the expected one, so the check below passes only if Verify
    // really returned VERIFY_RECOVERED.
    DbVerifyResult result = VERIFY_PASSED;
    strLog = CaptureLog([&] { result = walletDbEnv.Verify("wallet.dat", CWalletDB::RecoverAllRecords); });
    EXPECT_EQ(VERIFY_RECOVERED, result) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("Salvage(aggressive) found "));
    ASSERT_EQ(1u, Backups().size());
    EXPECT_GT(fs::file_size(Backups()[0]), 0u);

    // Every record as it last stood, once: stale copies of the old labels
    // lost to the current ones.
    EXPECT_EQ("", Differences(mapRecords, FileRecords("wallet.dat")));

    CWallet wallet("wallet.dat");
    bool fFirstRun = true;
    EXPECT_EQ(LOAD_OK, wallet.LoadWallet(fFirstRun));
    std::set<CKeyID> setKeys;
    wallet.GetKeys(setKeys);
    EXPECT_EQ(100u, setKeys.size());
    EXPECT_EQ(100u, wallet.setKeyPool.size());
    EXPECT_EQ(100u, wallet.mapAddressBook.size());
    EXPECT_EQ(40u, wallet.mapWallet.size());
    // A position of 0 means the label begins with the second text. A stale first label would give
    // npos and fail.
    for (const auto& entry : wallet.mapAddressBook)
        EXPECT_EQ(0u, entry.second.find("a much longer second label")) << entry.second;
}

TEST_F(WalletRecoverTest, KeysOnlyRecoveryOfTheDamagedFileKeepsEveryKey) {
    const auto mapRecords = MakeSplitWallet();
    DamageWalletFile();
    EXPECT_TRUE(CWalletDB::Recover(walletDbEnv, "wallet.dat", true));
    EXPECT_EQ(100u, CountRecords("wallet.dat", "key"));
    EXPECT_EQ(0u, CountRecords("wallet.dat", "name"));
    EXPECT_EQ(0u, CountRecords("wallet.dat", "pool"));

    CWallet wallet("wallet.dat");
    // Starts false, so the true expected below can only come from LoadWallet.
    bool fFirstRun = false;
    EXPECT_EQ(LOAD_OK, wallet.LoadWallet(fFirstRun));
    // Without its default key the wallet starts as on a first run.
    EXPECT_TRUE(fFirstRun);
    std::set<CKeyID> setKeys;
    wallet.GetKeys(setKeys);
    EXPECT_EQ(100u, setKeys.size());
}

TEST_F(WalletRecoverTest, AFileWithoutRecordsStaysAsideAndAFileThatIsNoDatabaseStays) {
    ASSERT_TRUE(walletDbEnv.Open(pathData));
    {
        // A database without a single record.
        Db db(walletDbEnv.GetDbEnv(), DB_CXX_NO_EXCEPTIONS);
        ASSERT_EQ(0, db.open(nullptr, "wallet.dat", "main", DB_BTREE, DB_CREATE, 0600));
        db.close(0);
    }
    std::string strLog;
    // False does not mean untouched: the rename comes before the salvage, so wallet.dat is gone
    // and its content exists only as the backup.
    strLog = CaptureLog([&] { EXPECT_FALSE(CWalletDB::Recover(walletDbEnv, "wallet.dat", false)); });
    EXPECT_NE(std::string::npos, strLog.find("Salvage(aggressive) found no records in wallet."));
    EXPECT_FALSE(fs::exists(pathData / "wallet.dat"));
    ASSERT_EQ(1u, Backups().size());
    // Cleared away so that the later check for no backups speaks of the second half alone.
    fs::remove(Backups()[0]);

    // Bytes that are no database cannot even be moved: nothing changes.
    {
        // The stream closes at the end of the block, which puts all 8192 bytes on disk before
        // Recover looks at them.
        std::ofstream file((pathData / "wallet.dat").string(), std::ios::binary);
        file << std::string(8192, 'x');
    }
    strLog = CaptureLog([&] { EXPECT_FALSE(CWalletDB::Recover(walletDbEnv, "wallet.dat", true)); });
    EXPECT_NE(std::string::npos, strLog.find("Failed to rename wallet.dat to wallet."));
    EXPECT_TRUE(Backups().empty());
    EXPECT_EQ(8192u, fs::file_size(pathData / "wallet.dat"));
}
