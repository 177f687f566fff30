/*
 * Detaches the wallet file from the database environment once writing has paused, and copies it on
 * request. The flush thread builds one CWalletFlusher and polls it in a loop; each poll compares
 * the global update count with the counts of the last poll and of the last flush. The backup has
 * its copying run by walletDbEnv once the file is idle. Both paths share walletDbEnv and its use
 * counts, and the flusher's own fields belong to its thread alone.
 */
#include "wallet/walletflush.h"

#include "wallet/dbenv.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/thread.h"
#include "core/util/time.h"

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cinttypes>
#include <utility>

namespace fs = boost::filesystem;

namespace {

constexpr int64_t FLUSH_POLL_MILLIS = 500;
constexpr int64_t FLUSH_QUIET_SECONDS = 2;

// Owner read and write only; a file system without modes keeps its own.
void MakeOwnerOnly(const fs::path& path) {
    boost::system::error_code ec;
    // The error_code overload doesn't throw, so a refused mode change doesn't end the backup.
    fs::permissions(path, fs::owner_read | fs::owner_write, ec);
}

} // namespace

CWalletFlusher::CWalletFlusher(std::string strFileIn, int64_t nNowSeconds)
    : strFile(std::move(strFileIn)), nLastSeen(nWalletDBUpdateCount), nLastFlushed(nLastSeen),
      nLastWalletUpdate(nNowSeconds) {}

bool CWalletFlusher::Poll(int64_t nNowSeconds) {
    // One reading serves the whole poll. A write that comes during the detaching leaves
    // nLastFlushed behind the count, and a later poll flushes again.
    const unsigned int nCount = nWalletDBUpdateCount;
    if (nLastSeen != nCount) {
        nLastSeen = nCount;
        nLastWalletUpdate = nNowSeconds;
    }
    // With a change first seen at second 100, a poll at 101 gives 1 < 2 and waits, and one at 102
    // goes on.
    if (nLastFlushed == nCount || nNowSeconds - nLastWalletUpdate < FLUSH_QUIET_SECONDS) return false;

    // Only tried: a poll that waited here would hold up the thread, while giving up costs one
    // interval.
    TRY_LOCK(walletDbEnv.cs_dbEnv, lockDb);
    if (!lockDb) return false;
    // Detaching needs a checkpoint of the whole environment: no handle of any
    // file may be open.
    int nRefCount = 0;
    for (const auto& entry : walletDbEnv.mapFileUseCount)
        nRefCount += entry.second;
    if (nRefCount != 0) return false;
    boost::this_thread::interruption_point();
    if (walletDbEnv.mapFileUseCount.count(strFile) == 0) return false;

    DebugLogPrintf("Flushing wallet.dat\n");
    nLastFlushed = nCount;
    const int64_t nStart = GetWallClockMillis();
    walletDbEnv.DetachFile(strFile);
    DebugLogPrintf("Flushed wallet.dat %" PRId64 "ms\n", GetWallClockMillis() - nStart);
    return true;
}

void WalletFlushThread(const std::string& strFile) {
    static std::atomic<bool> fOneThread{false};
    SetThreadName("quorvelle-wallet");
    if (fOneThread.exchange(true)) return;
    if (!GetBoolOption("-flushwallet", true)) return;

    CWalletFlusher flusher(strFile, GetTimeSeconds());
    while (true) {
        SleepMillis(FLUSH_POLL_MILLIS);
        flusher.Poll(GetTimeSeconds());
    }
}

bool BackupWallet(const CWallet& wallet, const std::string& strDest) {
    if (!wallet.fFileBacked) return false;
    return walletDbEnv.DetachWhenIdle(wallet.strWalletFile, [&] {
        const fs::path pathSrc = GetDataDirectory() / wallet.strWalletFile;
        fs::path pathDest(strDest);
        // With wallet file "wallet.dat", an existing directory "/backup" becomes
        // "/backup/wallet.dat"; other paths stay as given.
        if (fs::is_directory(pathDest)) pathDest /= wallet.strWalletFile;
        try {
            // A copy onto the file itself would truncate it first.
            if (fs::exists(pathDest) && fs::equivalent(pathSrc, pathDest)) {
                DebugLogPrintf("error copying wallet.dat to %s - it is the wallet file itself\n",
                               pathDest.string().c_str());
                return false;
            }
            // A file being replaced loses any wider mode before the keys go
            // in.
            if (fs::exists(pathDest)) MakeOwnerOnly(pathDest);
            fs::copy_file(pathSrc, pathDest, fs::copy_options::overwrite_existing);
            // A file that the copy has just created wasn't there for the earlier call, so its mode
            // is set here.
            MakeOwnerOnly(pathDest);
            DebugLogPrintf("copied wallet.dat to %s\n", pathDest.string().c_str());
            return true;
        } catch (const fs::filesystem_error& e) {
            DebugLogPrintf("error copying wallet.dat to %s - %s\n", pathDest.string().c_str(), e.what());
            return false;
        }
    });
}
