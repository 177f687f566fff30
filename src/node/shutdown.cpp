#include "node/shutdown.h"

#include "chain/blockindex.h"
#include "chain/chainlock.h"
#include "chain/coinsview.h"
#include "chain/mempool.h"
#include "chain/miner.h"
#include "chain/txdb.h"
#include "chain/walletregistry.h"
#include "core/settings.h"
#include "core/sync.h"
#include "core/util/logging.h"
#include "core/util/thread.h"
#include "net/netstart.h"
#include "rpc/httpserver.h"
#include "rpc/walletsecurity.h"
#include "wallet/dbenv.h"
#include "wallet/wallet.h"

#include <csignal>
#include <memory>

void Shutdown() {
    DebugLogPrintf("Shutdown : In progress...\n");
    static CRecursiveMutex shutdownGuard;
    TRY_LOCK(shutdownGuard, lockShutdown);
    if (!lockShutdown) return;
    SetThreadName("quorvelle-shutoff");
    ++nMempoolUpdateCount;

    StopRPCServer();
    // The mining reserve key (ReleaseMiningReserveKey) is given back here
    // once the mining commands are part of the node.
    // The threads of a timed unlock use the wallet and its file: they end
    // once no command can start new ones.
    StopWalletUnlockThreads();

    // Only an environment start-up opened is flushed: a process turned away
    // from the data directory never opened it.
    if (walletDbEnv.IsOpen()) walletDbEnv.Flush(false);
    SetMiningThreads(false, nullptr);
    StopNode();

    bool fCoinsFlushFailed = false;
    {
        LOCK(cs_main);
        if (pwalletMain) pwalletMain->WriteBestBlockLocator(CChainLocator(pindexChainTip));
        if (pcoinsChainTip) {
            if (!pcoinsChainTip->Flush()) {
                DebugLogPrintf("Shutdown : coin cache flush failed\n");
                fCoinsFlushFailed = true;
            }
            pcoinsChainTip.reset();
        }
        pcoinsDBView.reset();
        pblockTreeDB.reset();
    }

    if (walletDbEnv.IsOpen()) walletDbEnv.Flush(true);

    // The process-id file at "-pid" is left alone: this process never writes
    // one, so a file there belongs to someone else (another node, or whatever
    // the user named) and is not ours to delete.

    if (pwalletMain) {
        RemoveRegisteredWallet(pwalletMain);
        // Start-up handed the wallet over to this global; it ends here.
        std::unique_ptr<CWallet> pwalletGone(pwalletMain);
        pwalletMain = nullptr;
    }
    DebugLogPrintf("Shutdown : done\n");
    // Raised only now, so that every later step still ran.
    if (fCoinsFlushFailed) throw shutdown_error("coin cache flush failed");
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
