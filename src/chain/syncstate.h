// Whether the node is still catching up with the network, the network height
// peers announce, and the one warning text the status bar and the RPC
// interface show (the path for errors after which the node must stop is in
// chain/base/fatalerror.h).
//
//  - IsInitialBlockSync: while it holds, block files are not committed after
//    every block, the coin cache is written less often, wallet locators and
//    some peer requests are held back;
//  - vPeerBlockCounts and GetPeerBlockCountMedian: the start heights peers
//    announced and their median;
//  - GetWarnings: the status-bar or RPC text (a non-empty RPC text puts the
//    RPC server into safe mode), one of whose warnings is
//    IsFailedChainFarAhead.
//
// These are called from the chain code under cs_main and from the GUI and RPC
// threads without it; the state kept here has its own locks.
#pragma once

#include "core/util/time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// True when there is no tip, while importing or reindexing, below the last
// hardened checkpoint, or while the tip is older than 8 hours and was first
// seen less than 15 seconds ago.
bool IsInitialBlockSync();
// The same with the clock reading nNow (seconds) in place of GetTimeSeconds.
bool IsInitialBlockSyncAt(int64_t nNow);

// The start heights of the last 8 peers, starting with one 0. The message
// handler adds to it while the GUI reads the median, so it is locked.
class CPeerBlockCounts {
public:
    CPeerBlockCounts() : window(8, 0) {}

    void Add(int nHeight) {
        std::lock_guard<std::mutex> lock(mutex);
        window.Add(nHeight);
    }
    int Median() const {
        std::lock_guard<std::mutex> lock(mutex);
        return window.Median();
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(mutex);
        return window.Size();
    }

private:
    mutable std::mutex mutex;
    CMedianWindow<int> window;
};
extern CPeerBlockCounts vPeerBlockCounts;

// The median announced height, at least the last hardened checkpoint height.
int GetPeerBlockCountMedian();

// Whether a chain that failed has more work than the tip's chain plus six of
// the tip's blocks: then either it is invalid or this node misses a rule
// change. False without a tip.
bool IsFailedChainFarAhead();

// "statusbar": the text with the highest priority among the last
// miscellaneous warning (1000), a longer invalid chain (2000), an invalid
// sync checkpoint (3000) and the alerts that apply to this node (their own
// priority). "rpc": "test" with "-testsafemode", replaced by the invalid-chain
// and then the invalid-checkpoint text; alerts never set it. Any other
// purpose is a programming error (asserted). Takes cs_main to read the
// chain's part, so a caller holds it already or no lock that comes after it.
std::string GetWarnings(const std::string& strFor);

// The network alerts plug their part of the warnings in here at start-up (the
// sync checkpoints theirs through SetInvalidCheckpointQuery of
// chain/syncpoint/synchooks.h); unset parts warn of nothing.
//
// Raises nPriority to, and sets strStatusBar from, every alert in effect that
// applies to this node and ranks above nPriority.
void SetAlertWarningQuery(std::function<void(int& nPriority, std::string& strStatusBar)> fnQuery);
