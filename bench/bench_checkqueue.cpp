// Parallel script checking.
//
// BM_CheckInputsThroughQueue/<workers>: the inputs of 2,000 transactions,
// each spending one pay-to-key-id output with one signature, checked the way
// block connection checks them: on a fresh coin cache, CheckInputs per
// transaction with the block's flags (nothing stored in the signature
// cache), the script jobs handed to CScriptCheckQueue transaction by
// transaction and the connecting thread working along in the final wait.
// <workers> is the number of worker threads besides the connecting thread
// ("-par" resolved to workers + 1); 0 checks the scripts inline, as the node
// does without workers. Each iteration also times that inline pass, so that
// clock and load changes hit both alike. Counters: spends_per_s (median
// iteration), speedup (median inline time over median queued time; the goal
// with 14 workers on a 15-core machine is at least 8) and cpu_ratio (CPU
// seconds of all threads in the queued passes over those of the inline
// passes: the queue's own cost, which machine load hardly changes).

#include "compare.h"

#include "chain/base/checkqueue.h"
#include "chain/chainfixture.h"
#include "chain/rules/inputcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "core/script/interpreter.h"
#include "core/script/sigcache.h"
#include "core/script/sign.h"
#include "support/easychain.h"

#include <benchmark/benchmark.h>

#include <boost/thread/thread.hpp>

#include <sys/resource.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

constexpr int nSpends = 2000;
constexpr int nKeys = 16;
// Block connection's flags: pay to script hash, no signature-cache stores.
constexpr unsigned int nBlockFlags = SCRIPT_FLAG_P2SH | SCRIPT_FLAG_NO_CACHE_STORE;

struct CSpendSet {
    CCoinsView base;
    CCoinsViewCache coins{base};
    CBlockIndexNode tip;
    std::vector<CTransaction> vtx;

    CSpendSet() {
        const easychain::CTestKeys keys(nKeys);
        const std::vector<CScript>& vScripts = keys.vScripts;
        tip.nHeight = 1000;
        coins.SetBestBlock(&tip);
        for (int i = 0; i < nSpends; i++) {
            const CScript& scriptPubKey = vScripts[i % nKeys];
            const uint256 hashPrev = testchain::NumberedHash(static_cast<uint32_t>(i), 0xbe);
            CCoins prev;
            prev.nVersion = 2;
            prev.nHeight = 10;
            prev.nTime = 1500000000;
            prev.vout.emplace_back(COIN, scriptPubKey);
            coins.SetCoins(hashPrev, prev);

            CTransaction tx;
            tx.nTime = 1500000100;
            tx.vin.emplace_back(hashPrev, 0);
            tx.vout.emplace_back(COIN - 100000, vScripts[(i + 1) % nKeys]);
            if (!SignTxInput(keys.keystore, scriptPubKey, tx, 0)) throw std::runtime_error("signing failed");
            vtx.push_back(tx);
        }
    }
};

CSpendSet& Spends() {
    static CSpendSet spends;
    return spends;
}

// Checks every spend on a fresh cache over the set's coins; with a queue the
// scripts run as queued jobs, without one inline in CheckInputs.
bool CheckAll(CSpendSet& spends, CScriptCheckQueue* pqueue) {
    CCoinsViewCache view(spends.coins);
    CValidationResult state;
    if (pqueue == nullptr) {
        for (const CTransaction& tx : spends.vtx)
            if (!CheckInputs(tx, state, view, true, nBlockFlags)) return false;
        return true;
    }
    CScriptCheckQueueControl control(pqueue);
    std::vector<CScriptCheck> vChecks;
    for (const CTransaction& tx : spends.vtx) {
        if (!CheckInputs(tx, state, view, true, nBlockFlags, &vChecks)) return false;
        control.Add(vChecks);
    }
    return control.Wait();
}

// CPU seconds of every thread of the process so far.
double ProcessCpuSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall-clock seconds of one pass; dCpu gets the CPU seconds all threads
// spent on it.
double SecondsOf(CSpendSet& spends, CScriptCheckQueue* pqueue, bool& fOk, double& dCpu) {
    const double dCpuStart = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    fOk = CheckAll(spends, pqueue) && fOk;
    const double dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    dCpu = ProcessCpuSeconds() - dCpuStart;
    return dWall;
}

void BM_CheckInputsThroughQueue(benchmark::State& state) {
    const int nWorkers = static_cast<int>(state.range(0));
    CSpendSet& spends = Spends();
    // Nothing of an earlier run may answer from the cache.
    CSigVerifyCache::Global().Clear();

    CScriptCheckQueue queue;
    boost::thread_group group;
    for (int i = 0; i < nWorkers; i++)
        group.create_thread([&queue] { queue.Loop(false); });

    std::vector<double> vQueued, vInline;
    double dCpuQueued = 0, dCpuInline = 0;
    bool fOk = true;
    for (auto _ : state) {
        double dCpu = 0;
        const double dQueued = SecondsOf(spends, nWorkers > 0 ? &queue : nullptr, fOk, dCpu);
        state.SetIterationTime(dQueued);
        vQueued.push_back(dQueued);
        dCpuQueued += dCpu;
        if (nWorkers > 0) {
            vInline.push_back(SecondsOf(spends, nullptr, fOk, dCpu));
            dCpuInline += dCpu;
        } else {
            vInline.push_back(dQueued);
            dCpuInline += dCpu;
        }
    }
    group.interrupt_all();
    group.join_all();

    if (!fOk) {
        state.SkipWithError("a valid spend failed its checks");
        return;
    }
    const double dQueued = Median(vQueued);
    state.counters["spends_per_s"] = nSpends / dQueued;
    state.counters["speedup"] = Median(vInline) / dQueued;
    // Load-independent: the CPU the queued passes cost over what the inline
    // passes cost (1 means the queue adds no work; above it, its overhead).
    state.counters["cpu_ratio"] = dCpuQueued / dCpuInline;
}

BENCHMARK(BM_CheckInputsThroughQueue)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Arg(7)
    ->Arg(14)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
