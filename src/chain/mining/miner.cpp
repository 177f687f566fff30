/*
 * Runs the node's staking and proof-of-work threads in one group that SetMiningThreads stops and
 * restarts. Both kinds of thread loop in much the same way: wait for connected peers, build a
 * template paying to their reserved key, try to sign or solve it, and pass a success to CheckStake
 * or CheckWork. Ordinary exceptions inside an attempt are logged and retried after a pause, while
 * an interruption leaves the loop and ends the thread. The miners share one hash meter. Chain
 * state is read under cs_main, which is released again before hashing or sleeping.
 */
#include "chain/mining/miner.h"

#include "chain/base/chainlock.h"
#include "chain/mining/blockcreate.h"
#include "chain/mining/miner_search.h"
#include "chain/params/blockkind.h"
#include "chain/pool/mempool.h"
#include "chain/pool/walletiface.h"
#include "chain/rules/pow.h"
#include "chain/stake/blocksig.h"
#include "chain/storage/blockindex.h"
#include "chain/syncstate.h"
#include "core/bignum.h"
#include "core/serialize.h"
#include "core/settings.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/thread.h"
#include "core/util/time.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cinttypes>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

std::atomic<int32_t> nStakeMinerSleep{DEFAULT_STAKE_MINER_SLEEP};
std::atomic<double> dHashesPerSecond{0};
std::atomic<int64_t> nHashMeterStart{0};

int32_t StakeMinerSleepFromOption(int64_t nValue) {
    if (nValue < 0) {
        DebugLogPrintf("-minersleep=%" PRId64 " is negative; pausing %d ms instead\n", nValue,
                       DEFAULT_STAKE_MINER_SLEEP);
        return DEFAULT_STAKE_MINER_SLEEP;
    }
    // The cap keeps the cast in range: 3000000000 becomes 2147483647.
    return static_cast<int32_t>(std::min<int64_t>(nValue, std::numeric_limits<int32_t>::max()));
}

namespace {

std::mutex mutexPeerCountSource;
std::function<size_t()> fnPeerCountSource;

// Guards the group against concurrent restarts (RPC, shutdown, network stop).
std::mutex mutexMinerGroup;
std::unique_ptr<boost::thread_group> pMinerThreadGroup;

// The hash meter; its lock guards only the period's counter and log time.
std::mutex mutexHashMeter;
int64_t nHashCounter = 0;
int64_t nHashMeterLastLog = 0;

constexpr int64_t HASH_METER_PERIOD_MILLIS = 4000;
constexpr int64_t HASH_METER_LOG_INTERVAL_SECONDS = 1800;
// A batch tries at most 256 nonces, so one begun below this limit ends well before the 32-bit
// nonce could wrap.
constexpr uint32_t NONCE_SEARCH_LIMIT = 0xffff0000;
constexpr int64_t TEMPLATE_REFRESH_SECONDS = 60;

uint256 TargetFromCompact(uint32_t nBits) {
    CBigNum bnTarget;
    bnTarget.FromCompactBits(nBits);
    return bnTarget.ToUint256();
}

// Adds a batch to the shared meter and, once more than 4000 ms have passed, publishes the rate and
// opens a new period. The call that finds no period open only starts the clock and drops its
// count. For example, 8200 misses in 4100 ms give 1000 * 8200 / 4100 = 2000 hashes per second.
void AddToHashMeter(uint64_t nHashesDone) {
    if (nHashMeterStart == 0) {
        std::lock_guard<std::mutex> lock(mutexHashMeter);
        nHashMeterStart = GetWallClockMillis();
        nHashCounter = 0;
    } else {
        std::lock_guard<std::mutex> lock(mutexHashMeter);
        nHashCounter += static_cast<int64_t>(nHashesDone);
    }
    if (GetWallClockMillis() - nHashMeterStart <= HASH_METER_PERIOD_MILLIS) return;
    std::lock_guard<std::mutex> lock(mutexHashMeter);
    const int64_t nNow = GetWallClockMillis();
    const int64_t nElapsed = nNow - nHashMeterStart;
    // Checked again under the lock: another miner may have closed the period since the unlocked
    // test, and dividing by the few milliseconds since then would publish a false rate.
    if (nElapsed <= HASH_METER_PERIOD_MILLIS) return;
    dHashesPerSecond = 1000.0 * static_cast<double>(nHashCounter) / static_cast<double>(nElapsed);
    nHashMeterStart = nNow;
    nHashCounter = 0;
    const int64_t nNowSeconds = GetTimeSeconds();
    // The last log time starts at 0, so the first measured rate is logged at once and later ones
    // more than half an hour apart.
    if (nNowSeconds - nHashMeterLastLog > HASH_METER_LOG_INTERVAL_SECONDS) {
        nHashMeterLastLog = nNowSeconds;
        DebugLogPrintf("hashmeter %6.0f khash/s\n", dHashesPerSecond / 1000.0);
    }
}

const CBlockIndexNode* ChainTip() {
    LOCK(cs_main);
    return pindexChainTip;
}

int32_t ChainTipHeight() {
    LOCK(cs_main);
    return pindexChainTip ? pindexChainTip->nHeight : -1;
}

bool IsSyncing() {
    LOCK(cs_main);
    return IsInitialBlockSync();
}

// Errors other than the stop request (a template that fails its check, a
// database error) are logged and the attempt is retried after a pause, so
// that a passing fault does not end block production for good.
void ReportAndPause(const std::exception& e, const char* pszThread) {
    LogError("%s : %s", pszThread, e.what());
    SleepMillis(1000);
}

// One template's search: until the template goes stale, a found block was
// submitted, or the nonces run out.
void SearchTemplate(CWalletInterface& wallet, CReserveKey& reservekey, CProofOfWorkSearch& search,
                    CBlock& block, const CBlockIndexNode* pindexPrev, int nUpdateCountLast) {
    const int64_t nStart = GetTimeSeconds();
    uint256 target = TargetFromCompact(block.nBits);
    search.SetHeader(block);
    while (true) {
        uint64_t nHashesDone = 0;
        const bool fFound = search.SearchBatch(block, target, nHashesDone);
        if (fFound) {
            SetThreadPriority(THREAD_PRIORITY_NORMAL);
            CheckWork(&block, wallet, reservekey);
            SetThreadPriority(THREAD_PRIORITY_LOWEST);
        }
        AddToHashMeter(nHashesDone);
        boost::this_thread::interruption_point();
        // A found block ends the template: accepted, the tip moved on;
        // refused, the same nonce would only be found and refused again.
        if (fFound) return;
        if (GetConnectedPeerCount() == 0) return;
        if (block.nNonce >= NONCE_SEARCH_LIMIT) return;
        // New pool transactions alone do not end the search; the template must also be more than
        // 60 seconds old, so a busy pool does not force constant rebuilding.
        if (nMempoolUpdateCount != nUpdateCountLast && GetTimeSeconds() - nStart > TEMPLATE_REFRESH_SECONDS)
            return;
        {
            LOCK(cs_main);
            if (pindexPrev != pindexChainTip) return;
            UpdateBlockTime(block, pindexPrev);
        }
        // nBits is read again after UpdateBlockTime only on the test network; elsewhere the target
        // computed at the start stays in use.
        if (fTestNet) target = TargetFromCompact(block.nBits);
        // The cached bytes still hold the old time; without this call the search would hash a
        // header that differs from block. The nonce goes on from where the last batch stopped.
        search.SetHeader(block);
    }
}

} // namespace

void SetConnectedPeerCountSource(std::function<size_t()> fnCount) {
    std::lock_guard<std::mutex> lock(mutexPeerCountSource);
    fnPeerCountSource = std::move(fnCount);
}

size_t GetConnectedPeerCount() {
    std::function<size_t()> fnCount;
    {
        // Called outside the lock: the source takes the network's own locks.
        std::lock_guard<std::mutex> lock(mutexPeerCountSource);
        fnCount = fnPeerCountSource;
    }
    return fnCount ? fnCount() : 0;
}

// Each round passes its gates in order: wallet unlocked, peers connected and initial sync over, a
// settling pause where one is due, and the proof-of-work phase finished. Only then is a template
// built and signed.
void StakeMinerThread(CWalletInterface* pwallet) {
    DebugLogPrintf("StakeMiner started\n");
    SetThreadPriority(THREAD_PRIORITY_LOWEST);
    SetThreadName("quorvelle-stakeminer");
    CReserveKey reservekey(*pwallet);
    bool fTryToSync = true;
    try {
        while (true) {
            bool fLocked;
            {
                LOCK(pwallet->cs_KeyStore);
                fLocked = pwallet->IsLocked();
            }
            if (fLocked) {
                nLastStakeSearchInterval = 0;
                SleepMillis(1000);
                continue;
            }

            while (GetConnectedPeerCount() == 0 || IsSyncing()) {
                nLastStakeSearchInterval = 0;
                fTryToSync = true;
                SleepMillis(1000);
            }

            if (fTryToSync) {
                bool fBehind;
                {
                    LOCK(cs_main);
                    fBehind = nBestHeight < GetPeerBlockCountMedian();
                }
                // After start-up or a lost connection, having too few peers or a height below the
                // peers' median costs one 60-second wait. The flag is then cleared, so the next
                // round goes on even if nothing improved, unless the loop above sets it again.
                if (GetConnectedPeerCount() < 3 || fBehind) {
                    SleepMillis(60000);
                    fTryToSync = false;
                    continue;
                }
            }

            // If LastProofOfWorkHeight() is 100, a tip at 99 waits and a tip at 100 goes on, since
            // the next block is then 101.
            while (ChainTipHeight() < LastProofOfWorkHeight())
                SleepMillis(60000);

            try {
                const std::unique_ptr<CNewBlockTemplate> ptemplate = CreateNewBlockForReservedKey(reservekey);
                if (!ptemplate) return;
                CBlock& block = ptemplate->block;
                if (SignBlock(block, *pwallet, ptemplate->vFees)) {
                    SetThreadPriority(THREAD_PRIORITY_NORMAL);
                    CheckStake(&block, *pwallet, reservekey);
                    SetThreadPriority(THREAD_PRIORITY_LOWEST);
                    SleepMillis(500);
                } else if (nStakeMinerSleep != 0) {
                    SleepMillis(nStakeMinerSleep);
                }
            } catch (const boost::thread_interrupted&) {
                throw;
            } catch (const std::exception& e) {
                ReportAndPause(e, "StakeMiner");
            }
            fTryToSync = false;
        }
    } catch (const boost::thread_interrupted&) {
        DebugLogPrintf("StakeMiner terminated\n");
        throw;
    }
}

void ProofOfWorkMinerThread(CWalletInterface* pwallet) {
    DebugLogPrintf("QuorvelleMiner started\n");
    SetThreadPriority(THREAD_PRIORITY_LOWEST);
    SetThreadName("quorvelle-miner");
    CReserveKey reservekey(*pwallet);
    // Lives across templates, so successive templates on one predecessor get different coinbase
    // scripts and therefore different merkle roots to search under.
    uint32_t nExtraNonce = 0;
    CProofOfWorkSearch search;
    try {
        while (true) {
            while (GetConnectedPeerCount() == 0)
                SleepMillis(1000);

            // This count and the tip are read before the template is built, so that SearchTemplate
            // notices a change made during assembly; read afterwards, such a change would go
            // unseen.
            const int nUpdateCountLast = nMempoolUpdateCount;
            const CBlockIndexNode* const pindexPrev = ChainTip();
            try {
                const std::unique_ptr<CNewBlockTemplate> ptemplate = CreateNewBlockForReservedKey(reservekey);
                if (!ptemplate) return;
                CBlock& block = ptemplate->block;
                // A blank first coinbase output marks a proof-of-stake template, on which there is
                // no nonce to search for.
                if (block.vtx[0].vout[0].IsBlank()) {
                    DebugLogPrintf("QuorvelleMiner : no more PoW blocks\n");
                    return;
                }
                {
                    LOCK(cs_main);
                    BumpExtraNonce(block, pindexPrev, nExtraNonce);
                }
                DebugLogPrintf("Running QuorvelleMiner with %zu transactions in block (%zu bytes)\n",
                               block.vtx.size(), SerializedSize(block, SERIALIZE_NETWORK, STREAM_VERSION));
                SearchTemplate(*pwallet, reservekey, search, block, pindexPrev, nUpdateCountLast);
            } catch (const boost::thread_interrupted&) {
                throw;
            } catch (const std::exception& e) {
                ReportAndPause(e, "QuorvelleMiner");
            }
        }
    } catch (const boost::thread_interrupted&) {
        DebugLogPrintf("QuorvelleMiner terminated\n");
        throw;
    }
}

std::string SetMiningThreads(bool fGenerate, CWalletInterface* pwallet) {
    // Held through the join, so a second caller waits until the old threads are gone before it
    // touches the group.
    std::lock_guard<std::mutex> lock(mutexMinerGroup);
    if (pMinerThreadGroup) {
        pMinerThreadGroup->interrupt_all();
        pMinerThreadGroup->join_all();
        pMinerThreadGroup.reset();
    }
    if (!fGenerate || !pwallet) return std::string();

    pMinerThreadGroup = std::make_unique<boost::thread_group>();
    try {
        pMinerThreadGroup->create_thread([pwallet] { StakeMinerThread(pwallet); });
        int64_t nThreads = GetOptionInt64("-genproclimit", 0);
        if (nThreads == 0) return std::string();
        // More miners than hardware threads would only take turns.
        const int64_t nHardware = std::max<int64_t>(boost::thread::hardware_concurrency(), 1);
        // With 8 hardware threads, -1 and 12 both give 8 miners while 3 stays 3. A hardware count
        // reported as 0, meaning unknown, was raised to 1 above.
        if (nThreads < 0 || nThreads > nHardware) nThreads = nHardware;
        for (int64_t i = 0; i < nThreads; i++)
            pMinerThreadGroup->create_thread([pwallet] { ProofOfWorkMinerThread(pwallet); });
    } catch (const boost::thread_resource_error& e) {
        const std::string strError = FormatString("Error creating thread: %s", e.what());
        DebugLogPrintf("%s\n", strError.c_str());
        // The group is kept with the threads already started, so the next call can still stop
        // them.
        return strError;
    }
    return std::string();
}
