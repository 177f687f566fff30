#include "core/random.h"

#include "core/util/logging.h"
#include "core/util/time.h"
#include "platform/clock.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Time of the last seeding from the system bytes; racing threads may both
// seed, which does no harm.
std::atomic<int64_t> nLastPerfDataSeed{0};

// How many kernel random bytes one reseeding adds; every byte counts as entropy.
constexpr size_t SYSTEM_ENTROPY_BYTES = 64;

uint32_t nFastZ = 11;
uint32_t nFastW = 11;

[[noreturn]] void FailRandom() {
    char szReason[256] = "unknown error";
    const unsigned long nError = ERR_get_error();
    if (nError != 0) ERR_error_string_n(nError, szReason, sizeof(szReason));
    DebugLogPrintf("*** Fatal: the random number generator failed: %s\n", szReason);
    std::fprintf(stderr, "Fatal: the random number generator failed: %s\n", szReason);
    std::abort();
}

uint64_t GetRandomUint64() {
    uint64_t n = 0;
    GetRandomBytes(reinterpret_cast<unsigned char*>(&n), sizeof(n));
    return n;
}

uint32_t GetRandomUint32() {
    uint32_t n = 0;
    GetRandomBytes(reinterpret_cast<unsigned char*>(&n), sizeof(n));
    return n;
}

// Seeds the pool from the counter at process start.
const bool fSeededAtStart = (SeedRandomFromCounter(), true);

} // namespace

void SeedRandomFromCounter() {
    int64_t nCounter = platform::GetPerformanceCounter();
    RAND_add(&nCounter, sizeof(nCounter), 1.5);
    OPENSSL_cleanse(&nCounter, sizeof(nCounter));
}

bool SeedRandomFromPerfData() {
    SeedRandomFromCounter();

    const int64_t nNow = GetTimeSeconds();
    if (nNow < nLastPerfDataSeed.load() + 10 * 60) return false;
    // Set before the read, so a failed read also waits its 600 seconds.
    nLastPerfDataSeed = nNow;

    unsigned char buf[SYSTEM_ENTROPY_BYTES] = {};
    const size_t nSize = platform::ReadSystemEntropy(buf, sizeof(buf));
    if (nSize == 0) return false;
    RAND_add(buf, int(nSize), double(nSize));
    OPENSSL_cleanse(buf, nSize);
    DebugLogPrintf("RandAddSeed() %lu bytes\n", static_cast<unsigned long>(nSize));
    return true;
}

void GetRandomBytes(unsigned char* buf, size_t nLen) {
    while (nLen > 0) {
        const int nChunk = nLen > size_t(INT_MAX) ? INT_MAX : int(nLen);
        if (RAND_bytes(buf, nChunk) != 1) FailRandom();
        buf += nChunk;
        nLen -= size_t(nChunk);
    }
}

uint64_t GetRandomBelow(uint64_t n) {
    if (n == 0) return 0;
    // The largest multiple of n that fits: draws at or above it would favour
    // the low results.
    const uint64_t nLimit = UINT64_MAX / n * n;
    uint64_t r = 0;
    do {
        r = GetRandomUint64();
    } while (r >= nLimit);
    return r % n;
}

int GetRandomIntBelow(int n) {
    if (n <= 0) return 0;
    return int(GetRandomBelow(uint64_t(n)));
}

uint256 GetRandomHash() {
    uint256 hash;
    GetRandomBytes(hash.begin(), hash.size());
    return hash;
}

void SeedFastRandom(bool fDeterministic) {
    if (fDeterministic) {
        nFastZ = nFastW = 11;
        return;
    }
    do {
        nFastZ = GetRandomUint32();
    } while (nFastZ == 0 || nFastZ == 0x9068ffffU);
    do {
        nFastW = GetRandomUint32();
    } while (nFastW == 0 || nFastW == 0x464fffffU);
}

uint32_t GetFastRandom() {
    nFastZ = 36969 * (nFastZ & 0xffff) + (nFastZ >> 16);
    nFastW = 18000 * (nFastW & 0xffff) + (nFastW >> 16);
    return (nFastW << 16) + nFastZ;
}
