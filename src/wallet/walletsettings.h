// The wallet-wide settings, shared by every wallet of the process. Start-up
// sets them from the options before the wallet loads; RPC commands change
// some of them later while other threads (the staker, the GUI) read them, so
// they are atomics.
#pragma once

#include <atomic>
#include <cstdint>

// Fee per started 1000 bytes that the user adds ("-paytxfee", "settxfee").
extern std::atomic<int64_t> nTransactionFee;
// Smaller outputs are neither spent, staked nor kept as received
// ("-mininput", "setmininput").
extern std::atomic<int64_t> nMinInputValue;
// Unconfirmed change of our own may be spent ("-spendzeroconfchange").
extern std::atomic<bool> bSpendZeroConfChange;
// Held back from staking ("-reservebalance", "reservebalance").
extern std::atomic<int64_t> nReserveBalance;
// The wallet was unlocked for staking only: sending and key export refuse.
extern std::atomic<bool> fUnlockedForStakingOnly;

static constexpr int64_t DEFAULT_MIN_INPUT_VALUE = 1000000;
