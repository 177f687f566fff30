// The option rules of the start-up sequence that need no running node: the
// soft sets that make options follow each other, the limits, the fee and
// amount parsing and the database cache split. Start-up applies them; they
// are kept apart so that their rules can be checked alone.
#pragma once

#include <cstdint>
#include <string>

// The soft sets between options, in their fixed order ("-bind" listens,
// "-connect" stops DNS seeding and listening, "-proxy" stops listening, no
// listening stops UPnP and discovery, "-externalip" stops discovery,
// "-salvagewallet" rescans). An option the user set is never changed.
void ApplyOptionInteractions();

// "-maxconnections" clamped to 0..1023.
int ClampMaxConnections(int64_t nOption);

// "-timeout": the value when it lies in 1..599999, else nDefault.
int ResolveConnectTimeout(int64_t nOption, int nDefault);

// Reads a given fee or amount option as a coin amount. False with the
// start-up error text ("Invalid amount for -<name>=<amount>: '<text>'", the
// fixed part translated) when it does not parse, or when fPositive and it is
// not above 0.
bool ParseAmountOption(const std::string& strName, bool fPositive, int64_t& nAmountOut,
                       std::string& strError);

// How "-dbcache" is split between the LevelDB caches and the coin cache.
struct CDbCacheSizes {
    int64_t nTotal = 0;          // bytes
    int64_t nBlockTreeCache = 0; // bytes
    int64_t nCoinDBCache = 0;    // bytes
    int nCoinCacheEntryLimit = 0;
};
// "-dbcache" in MiB when not given.
constexpr int64_t DEFAULT_DB_CACHE_MIB = 25;
// Smallest and largest "-dbcache" in MiB: below 4 the total becomes 4 MiB; a
// larger value than the maximum is held to it, so every count stays in range.
constexpr int64_t MIN_DB_CACHE_MIB = 4;
constexpr int64_t MAX_DB_CACHE_MIB = 4095;
// nDbCacheMiB is "-dbcache"; fTxIndex is "-txindex" read with default off,
// which lifts the 2 MiB cap on the block-tree cache.
CDbCacheSizes ComputeDbCacheSizes(int64_t nDbCacheMiB, bool fTxIndex);
