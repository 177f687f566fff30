/*
 * Derives the sync state and the warning texts from chain globals that other code updates. The
 * sync test remembers in tipSeen when it first noticed the current tip, so its answer depends on
 * earlier calls as well as on the clock. GetWarnings works through its sources in rising priority,
 * each overwriting the text before it, and takes cs_main and the query mutex one after the other
 * in short scopes, so it holds neither when it calls the alert query.
 */
#include "chain/syncstate.h"

#include "chain/base/chainlock.h"
#include "chain/rules/checkpoints.h"
#include "chain/storage/blockindex.h"
#include "chain/syncpoint/synchooks.h"
#include "core/bignum.h"
#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/logging.h"
#include "core/util/options.h"

#include <algorithm>
#include <cassert>

CPeerBlockCounts vPeerBlockCounts;

namespace {

// A tip older than this is still being caught up with...
constexpr int64_t INITIAL_SYNC_TIP_AGE = 8 * 60 * 60;
// ...unless no newer tip has come for this long.
constexpr int64_t INITIAL_SYNC_QUIET_TIME = 15;

// The mutex guards both fields as a pair. The pointer starts null, so the first tip to arrive
// counts as new.
struct CTipSeen {
    std::mutex mutex;
    const CBlockIndexNode* pindexLastTip = nullptr;
    int64_t nTimeFirstSeen = 0;
};
CTipSeen tipSeen;

struct CWarningQueries {
    std::mutex mutex;
    std::function<void(int&, std::string&)> fnAlerts;
};
CWarningQueries warningQueries;

} // namespace

bool IsInitialBlockSync() {
    return IsInitialBlockSyncAt(GetTimeSeconds());
}

bool IsInitialBlockSyncAt(int64_t nNow) {
    const CBlockIndexNode* pindexTip = pindexChainTip;
    // These returns leave tipSeen alone, so the quiet time starts at the first call that gets past
    // them.
    if (pindexTip == nullptr || fImporting || fReindexing ||
        nBestHeight < Checkpoints::GetCheckpointHeightEstimate())
        return true;

    std::lock_guard<std::mutex> lock(tipSeen.mutex);
    if (pindexTip != tipSeen.pindexLastTip) {
        tipSeen.pindexLastTip = pindexTip;
        tipSeen.nTimeFirstSeen = nNow;
    }
    // Both must hold. With a tip nine hours old first noticed at time T, the answer is true at
    // T+14 and false from T+15; another new tip starts the 15 seconds again.
    return nNow - tipSeen.nTimeFirstSeen < INITIAL_SYNC_QUIET_TIME &&
           pindexTip->GetBlockTime() < nNow - INITIAL_SYNC_TIP_AGE;
}

int GetPeerBlockCountMedian() {
    return std::max(vPeerBlockCounts.Median(), static_cast<int>(Checkpoints::GetCheckpointHeightEstimate()));
}

bool IsFailedChainFarAhead() {
    // Big numbers keep the sum from wrapping. With tip work 1000 and block work 10, the failed
    // chain needs more than 1060.
    return pindexChainTip != nullptr &&
           CBigNum(nBestInvalidChainWork) > CBigNum(nChainTipWork) + GetBlockWork(*pindexChainTip) * 6;
}

void SetAlertWarningQuery(std::function<void(int& nPriority, std::string& strStatusBar)> fnQuery) {
    std::lock_guard<std::mutex> lock(warningQueries.mutex);
    warningQueries.fnAlerts = std::move(fnQuery);
}

std::string GetWarnings(const std::string& strFor) {
    int nPriority = 0;
    std::string strStatusBar;
    std::string strRPC;
    if (GetBoolOption("-testsafemode", false)) strRPC = "test";

    const std::string strMisc = strWarningText.Get();
    if (!strMisc.empty()) {
        nPriority = 1000;
        strStatusBar = strMisc;
    }

    // The chain import thread changes the tip and its work under cs_main.
    bool fFailedChainFarAhead = false;
    {
        LOCK(cs_main);
        fFailedChainFarAhead = IsFailedChainFarAhead();
    }
    if (fFailedChainFarAhead) {
        nPriority = 2000;
        strStatusBar = strRPC =
            TranslateText("Warning: Displayed transactions may not be correct! You may need to "
                          "upgrade, or other nodes may need to upgrade.");
    }

    std::function<void(int&, std::string&)> fnAlerts;
    {
        std::lock_guard<std::mutex> lock(warningQueries.mutex);
        // Copied so that the query runs without the mutex, even if another thread replaces it
        // meanwhile.
        fnAlerts = warningQueries.fnAlerts;
    }
    if (IsInvalidCheckpointReported()) {
        nPriority = 3000;
        strStatusBar = strRPC =
            TranslateText("WARNING: Invalid checkpoint found! Displayed transactions may not be "
                          "correct! You may need to upgrade, or notify developers.");
    }
    // Runs last, so an alert competes with the highest priority reached so far; strRPC is not
    // passed and stays as it is.
    if (fnAlerts) fnAlerts(nPriority, strStatusBar);

    if (strFor == "statusbar") return strStatusBar;
    if (strFor == "rpc") return strRPC;
    assert(!"GetWarnings() : invalid parameter");
    return "error";
}
