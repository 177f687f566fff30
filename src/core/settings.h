// Process-wide settings that the start-up sequence decides and the core, chain
// and network code read, and the shutdown request.
//
// Plain values are written only by start-up before the worker threads start and
// are read without locking afterwards; the flags that change while the node
// runs are atomic.
#pragma once

#include <atomic>
#include <cstdint>

// Whether the node runs on the test network ("-testnet"); set once at start-up.
extern bool fTestNet;

// Script-verification threads, the block-connecting thread included; 0 means
// scripts are checked inline on the connecting thread.
extern int nScriptCheckWorkers;

// Fees in base units per started 1000 bytes ("-mintxfee", "-minrelaytxfee").
extern int64_t nBaseTxFee;
extern int64_t nBaseRelayFee;

// Coin-cache entries tolerated during initial block sync before the chain
// switch writes the cache out.
extern int nCoinCacheEntryLimit;

// Set while the block files are re-read into a fresh index ("-reindex"); the
// import thread clears it when done.
extern std::atomic<bool> fReindexing;
// Set by the import thread while it feeds block files to the chain.
extern std::atomic<bool> fImporting;

// "-benchmark": block connection and chain switching log their timings.
extern bool fBenchmarkLog;

// The resolved "-par" value: hardware threads are added to a value of 0 or
// below; a result below 2 means no workers (0), one above 16 becomes 16.
int ResolveScriptCheckThreads(int64_t nPar, int nHardwareThreads);

// Asks the node to stop; the daemon loop and the GUI timer poll the flag.
void RequestShutdown();
bool IsShutdownRequested();
// Withdraws a request; start-up does this when the user agrees to rebuild the
// block database after a failed load.
void ClearShutdownRequest();
