#include "node/shutdown.h"

#include "chain/base/chainlock.h"
#include "chain/mining/miner.h"
#include "chain/pool/mempool.h"
#include "chain/pool/walletregistry.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "chain/storage/txdb.h"
#include "core/settings.h"
#include "core/sync.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/thread.h"
#include "net/netstart.h"
#include "node/pidfile.h"
#include "rpc/authlog.h"
#include "rpc/httpserver.h"
#include "rpc/mining.h"
#include "rpc/walletsecurity.h"
#include "wallet/dbenv.h"
#include "wallet/wallet.h"

#include <csignal>
#include <exception>
#include <memory>
#include <string>

namespace {

// The steps that failed, for the shutdown_error raised at the end.
class CShutdownSteps {
public:
    // Runs one step; what it raises is logged and remembered, and the next
    // step runs all the same. True when the step went through.
    template <typename Step> bool Run(const char* pszName, Step step) {
        try {
            step();
            return true;
        } catch (const std::exception& e) {
            DebugLogPrintf("Shutdown : %s failed: %s\n", pszName, e.what());
        } catch (...) {
            DebugLogPrintf("Shutdown : %s failed\n", pszName);
        }
        Failed(pszName);
        return false;
    }
    void Failed(const char* pszName) {
        if (!strFailed.empty()) strFailed += "; ";
        strFailed += std::string(pszName) + " failed";
    }
    const std::string& Failures() const { return strFailed; }

private:
    std::string strFailed;
};

} // namespace

void Shutdown() {
    DebugLogPrintf("Shutdown : In progress...\n");
    static CRecursiveMutex shutdownGuard;
    TRY_LOCK(shutdownGuard, lockShutdown);
    if (!lockShutdown) return;
    SetThreadName("quorvelle-shutoff");
    ++nMempoolUpdateCount;

    CShutdownSteps steps;
    // The RPC handlers, the threads of a timed unlock and the staker use the
    // wallet: it may only go once all of them have stopped.
    bool fWalletUsersStopped = steps.Run("RPC server stop", [] { StopRPCServer(); });
    // While the log still takes lines.
    LogLeftOutPasswordAttempts();
    // The mining commands' reserve key goes back to the key pool while the
    // wallet still exists, once no command can be using it.
    if (fWalletUsersStopped) steps.Run("mining key release", [] { ReleaseMiningReserveKey(); });
    // The threads of a timed unlock use the wallet and its file: they end
    // once no command can start new ones.
    fWalletUsersStopped &= steps.Run("wallet unlock threads stop", [] { StopWalletUnlockThreads(); });

    // Only an environment start-up opened is flushed: a process turned away
    // from the data directory never opened it.
    steps.Run("wallet flush", [] {
        if (walletDbEnv.IsOpen()) walletDbEnv.Flush(false);
    });
    fWalletUsersStopped &= steps.Run("staking stop", [] { SetMiningThreads(false, nullptr); });
    steps.Run("network stop", [] { StopNode(); });

    {
        LOCK(cs_main);
        steps.Run("wallet locator", [] {
            if (pwalletMain) pwalletMain->WriteBestBlockLocator(CChainLocator(pindexChainTip));
        });
        if (pcoinsChainTip) {
            steps.Run("coin cache flush", [&steps] {
                if (!pcoinsChainTip->Flush()) {
                    DebugLogPrintf("Shutdown : coin cache flush failed\n");
                    steps.Failed("coin cache flush");
                }
            });
            // Gone whether or not it was written: its base closes next.
            pcoinsChainTip.reset();
        }
        steps.Run("block databases close", [] {
            pcoinsDBView.reset();
            pblockTreeDB.reset();
        });
    }

    steps.Run("wallet environment close", [] {
        if (walletDbEnv.IsOpen()) walletDbEnv.Flush(true);
    });

    // Only the file this process wrote: one holding another id belongs to
    // someone else (another node, or whatever the user named).
    steps.Run("pid file removal", [] { RemoveOwnPidFile(GetPidFilePath()); });

    if (pwalletMain) {
        RemoveRegisteredWallet(pwalletMain);
        if (fWalletUsersStopped) {
            // Start-up handed the wallet over to this global; it ends here.
            std::unique_ptr<CWallet> pwalletGone(pwalletMain);
        } else {
            // A thread that did not stop may still hold it; the process ends soon.
            DebugLogPrintf("Shutdown : wallet kept in memory\n");
        }
        pwalletMain = nullptr;
    }
    DebugLogPrintf("Shutdown : done\n");
    // Raised only now, so that every later step still ran.
    if (!steps.Failures().empty()) throw shutdown_error(steps.Failures());
}

void WatchForShutdown(boost::thread_group& threadGroup) {
    bool fInterrupted = false;
    while (!IsShutdownRequested()) {
        boost::this_thread::sleep_for(boost::chrono::milliseconds(200));
        if (IsShutdownRequested() && !fInterrupted) {
            threadGroup.interrupt_all();
            fInterrupted = true;
        }
    }
}

void OnTerminateSignal(int /*nSignal*/) {
    // A lock-free atomic store: safe inside a signal handler.
    RequestShutdown();
}

void OnHangupSignal(int /*nSignal*/) {
    // Lock-free atomic store only; the logger does the reopening on its next write.
    reopenDebugLog.store(true);
}

void InstallTerminateHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    struct sigaction saHangup {};
    saHangup.sa_handler = OnHangupSignal;
    sigemptyset(&saHangup.sa_mask);
    // The node keeps running, so interrupted system calls resume.
    saHangup.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &saHangup, nullptr);
}
