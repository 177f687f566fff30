#include "walletfixture.h"

#include "support/capturelog.h"

#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "wallet/walletflush.h"

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

using walletfixture::WalletDirTest;
namespace fs = boost::filesystem;

namespace {

class WalletFlushTest : public WalletDirTest {
protected:
    // One counted write through a handle that is closed again.
    static void CountedWrite(int n) {
        CWalletDB db("wallet.dat", "cr+");
        EXPECT_TRUE(db.WriteOrderPosNext(n));
    }
    static bool Attached() { return walletDbEnv.mapFileUseCount.count("wallet.dat") != 0; }

    static std::string Content(const fs::path& path) {
        std::ifstream file(path.string(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
};

} // namespace

TEST_F(WalletFlushTest, OneFlushAfterTwoQuietSeconds) {
    CountedWrite(1);
    CWalletFlusher flusher("wallet.dat", 1000);
    // A burst of writes: the quiet time counts from the last one seen.
    CountedWrite(2);
    EXPECT_FALSE(flusher.Poll(1000));
    CountedWrite(3);
    EXPECT_FALSE(flusher.Poll(1001));
    EXPECT_FALSE(flusher.Poll(1002));
    ASSERT_TRUE(Attached());

    bool fFlushed = false;
    const std::string strLog = CaptureLog([&] { fFlushed = flusher.Poll(1003); });
    EXPECT_TRUE(fFlushed);
    EXPECT_EQ(0u, strLog.find("Flushing wallet.dat\nFlushed wallet.dat "));
    EXPECT_NE(std::string::npos, strLog.find("ms\n"));
    EXPECT_FALSE(Attached());
    EXPECT_EQ(VERIFY_PASSED, walletDbEnv.Verify("wallet.dat", nullptr));

    // Quiet seconds without writes flush nothing more.
    for (int64_t nNow = 1004; nNow < 1020; nNow++)
        EXPECT_FALSE(flusher.Poll(nNow));
    // A later write is flushed in its turn.
    CountedWrite(4);
    EXPECT_FALSE(flusher.Poll(1030));
    EXPECT_TRUE(flusher.Poll(1032));
}

TEST_F(WalletFlushTest, AnOpenHandleOfAnyFilePutsTheFlushOff) {
    CWalletFlusher flusher("wallet.dat", 1000);
    CountedWrite(1);
    EXPECT_FALSE(flusher.Poll(1000));
    {
        // A handle of another file only.
        CDB dbOther("other.dat", "cr+");
        for (int64_t nNow = 1002; nNow < 1010; nNow++)
            EXPECT_FALSE(flusher.Poll(nNow));
        EXPECT_TRUE(Attached());
    }
    // The environment lock held elsewhere: the poll does not wait for it.
    {
        boost::thread holder;
        std::mutex mutex;
        std::condition_variable cond;
        bool fHeld = false, fRelease = false;
        holder = boost::thread([&] {
            LOCK(walletDbEnv.cs_dbEnv);
            std::unique_lock<std::mutex> lock(mutex);
            fHeld = true;
            cond.notify_all();
            cond.wait(lock, [&] { return fRelease; });
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            cond.wait(lock, [&] { return fHeld; });
        }
        EXPECT_FALSE(flusher.Poll(1010));
        {
            std::lock_guard<std::mutex> lock(mutex);
            fRelease = true;
        }
        cond.notify_all();
        holder.join();
    }
    EXPECT_TRUE(flusher.Poll(1011));
    EXPECT_FALSE(Attached());
}

TEST_F(WalletFlushTest, OnlyOneFlushThreadEverRuns) {
    mapOptionValues["-flushwallet"] = "0";
    boost::thread first([] { WalletFlushThread("wallet.dat"); });
    ASSERT_TRUE(first.try_join_for(boost::chrono::seconds(60))) << "-flushwallet=0 still ran";
    // Allowed now, but one has started before.
    mapOptionValues["-flushwallet"] = "1";
    boost::thread second([] { WalletFlushThread("wallet.dat"); });
    const bool fReturned = second.try_join_for(boost::chrono::seconds(60));
    if (!fReturned) {
        second.interrupt();
        second.join();
    }
    EXPECT_TRUE(fReturned) << "a second flush thread ran";
}

TEST_F(WalletFlushTest, BackupToADirectoryOrAFile) {
    auto pwallet = LoadedWallet();
    {
        LOCK(pwallet->cs_wallet);
        CPubKey pubkey;
        ASSERT_TRUE(pwallet->GetKeyFromPool(pubkey, false));
    }
    const fs::path pathDir = pathData / "backups";
    fs::create_directories(pathDir);
    std::string strLog = CaptureLog([&] { EXPECT_TRUE(BackupWallet(*pwallet, pathDir.string())); });
    const fs::path pathInDir = pathDir / "wallet.dat";
    EXPECT_NE(std::string::npos, strLog.find("copied wallet.dat to " + pathInDir.string() + "\n"));
    EXPECT_EQ(Content(pathData / "wallet.dat"), Content(pathInDir));
    EXPECT_EQ(fs::owner_read | fs::owner_write, fs::status(pathInDir).permissions());

    // A file path replaces what is there, and the copy is owner-only even
    // where the old file was not.
    const fs::path pathFile = pathData / "copy.dat";
    {
        std::ofstream file(pathFile.string());
        file << "old";
    }
    fs::permissions(pathFile, fs::owner_all | fs::group_read | fs::others_read);
    EXPECT_TRUE(BackupWallet(*pwallet, pathFile.string()));
    EXPECT_EQ(Content(pathData / "wallet.dat"), Content(pathFile));
    EXPECT_EQ(fs::owner_read | fs::owner_write, fs::status(pathFile).permissions());

    // The copy is a wallet file on its own.
    fs::copy_file(pathFile, pathData / "restored.dat");
    CWallet walletRestored("restored.dat");
    bool fFirstRun = false;
    EXPECT_EQ(LOAD_OK, walletRestored.LoadWallet(fFirstRun));
    EXPECT_EQ(pwallet->setKeyPool, walletRestored.setKeyPool);

    // Failures: a folder that does not exist, and a wallet without a file.
    const fs::path pathMissing = pathData / "missing" / "wallet.dat";
    strLog = CaptureLog([&] { EXPECT_FALSE(BackupWallet(*pwallet, pathMissing.string())); });
    EXPECT_NE(std::string::npos, strLog.find("error copying wallet.dat to " + pathMissing.string() + " - "));
    CWallet walletScratch;
    EXPECT_FALSE(BackupWallet(walletScratch, pathDir.string()));
}

TEST_F(WalletFlushTest, BackupOntoTheWalletFileItselfIsRefusedAndLeavesItWhole) {
    auto pwallet = LoadedWallet();
    {
        LOCK(pwallet->cs_wallet);
        ASSERT_TRUE(pwallet->NewKeyPool());
    }
    walletfixture::Detach("wallet.dat");
    const fs::path pathWallet = pathData / "wallet.dat";
    const std::string strBefore = Content(pathWallet);
    fs::create_hard_link(pathWallet, pathData / "linked.dat");
    fs::create_symlink(pathWallet, pathData / "symlink.dat");
    fs::create_directories(pathData / "sub");
    // The data directory, the file's own path, another spelling of it, a
    // hard link and a symbolic link: the same device and inode each time.
    for (const fs::path& pathDest : {pathData, pathWallet, pathData / "sub" / ".." / "wallet.dat",
                                     pathData / "linked.dat", pathData / "symlink.dat"}) {
        const std::string strLog =
            CaptureLog([&] { EXPECT_FALSE(BackupWallet(*pwallet, pathDest.string())); });
        EXPECT_NE(std::string::npos, strLog.find("it is the wallet file itself")) << pathDest;
        EXPECT_TRUE(Content(pathWallet) == strBefore) << pathDest;
    }
    CWallet walletAgain("wallet.dat");
    bool fFirstRun = false;
    EXPECT_EQ(LOAD_OK, walletAgain.LoadWallet(fFirstRun));
    EXPECT_EQ(pwallet->setKeyPool, walletAgain.setKeyPool);
}
