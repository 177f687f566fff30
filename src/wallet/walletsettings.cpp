/*
 * Gives the wallet-wide atomics their storage and starting values, set before any dynamic
 * initialiser runs.
 */
#include "wallet/walletsettings.h"

std::atomic<int64_t> nTransactionFee{0};
std::atomic<int64_t> nMinInputValue{DEFAULT_MIN_INPUT_VALUE};
std::atomic<bool> bSpendZeroConfChange{true};
std::atomic<int64_t> nReserveBalance{0};
std::atomic<bool> fUnlockedForStakingOnly{false};
