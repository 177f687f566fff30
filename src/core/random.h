// Random numbers: every key, nonce and random choice of the node comes from
// OpenSSL's generator, whose pool is fed extra entropy from the system. A fast,
// predictable generator serves only the wallet's randomized coin selection.
//
// A failure of OpenSSL's generator ends the process with a clear error: no
// caller ever receives a buffer that was not filled.
#pragma once

#include "core/uint256.h"

#include <cstddef>
#include <cstdint>

// Adds the high-resolution counter to OpenSSL's pool.
void SeedRandomFromCounter();
// Adds the counter and, at most once every 600 seconds, random bytes of the
// operating system. Returns whether the system bytes were added this time.
bool SeedRandomFromPerfData();

// Fills buf with nLen bytes from OpenSSL's generator.
void GetRandomBytes(unsigned char* buf, size_t nLen);

// A uniform value in [0, n); 0 when n is 0 (GetRandomIntBelow: when n <= 0).
uint64_t GetRandomBelow(uint64_t n);
int GetRandomIntBelow(int n);
// 32 random bytes.
uint256 GetRandomHash();

// Seeds the fast generator: both words 11 when fDeterministic, else random
// words that cannot make the generator stick.
void SeedFastRandom(bool fDeterministic);
// The fast generator's next output (Marsaglia's multiply-with-carry pair);
// its lowest bit is the lowest bit of the new z. Not for anything secret, and
// not locked: its one user runs under the wallet lock.
uint32_t GetFastRandom();
