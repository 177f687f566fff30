/*
 * Holds the start-up defaults of the shared settings, turns a requested thread count into a worker
 * count, and keeps the shutdown request in one atomic flag.
 */
#include "core/settings.h"

bool fTestNet = false;
int nScriptCheckWorkers = 0;
int64_t nBaseTxFee = 100000;
int64_t nBaseRelayFee = 100000;
int nCoinCacheEntryLimit = 5000;
std::atomic<bool> fReindexing{false};
std::atomic<bool> fImporting{false};
bool fBenchmarkLog = false;

namespace {
std::atomic<bool> fShutdownRequested{false};
}

int ResolveScriptCheckThreads(int64_t nPar, int nHardwareThreads) {
    // With 8 hardware threads, 0 gives 8 and -7 gives 1, which then becomes 0.
    if (nPar <= 0) nPar += nHardwareThreads;
    if (nPar < 2) return 0;
    if (nPar > 16) return 16;
    return static_cast<int>(nPar);
}

void RequestShutdown() {
    fShutdownRequested.store(true);
}

bool IsShutdownRequested() {
    return fShutdownRequested.load();
}

void ClearShutdownRequest() {
    fShutdownRequested.store(false);
}
