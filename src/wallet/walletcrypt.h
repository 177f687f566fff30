// The number of passphrase derivation rounds a new or changed master key is
// stored with: what 100 ms of derivation allow on this machine, measured
// twice, never fewer than MIN_DERIVE_ITERATIONS.
#pragma once

#include <cstdint>
#include <functional>

constexpr uint32_t MIN_DERIVE_ITERATIONS = 25000;

// Times fnDerive (one derivation of the given rounds) by fnClockMillis: once
// with nFirstRounds for a first estimate, then with that estimate; the
// result is the mean of the estimate and its correction. A measured 0 ms (or
// an estimate of 0 rounds) gives MIN_DERIVE_ITERATIONS.
uint32_t ComputeDeriveIterations(const std::function<void(uint32_t nRounds)>& fnDerive,
                                 const std::function<int64_t()>& fnClockMillis, uint32_t nFirstRounds);
