// Coin age and the proof-of-stake reward.
//
// One age curve serves the stake reward, the kernel target and the wallet's
// stake weight: the time a coin rested beyond nMinStakeAge, weighted to rise
// fast during the first week and logarithmically afterwards, capped at
// nMaxStakeAge. The curve is computed in x86-64 extended precision
// (long double), which consensus fixes; the build must not contract or
// reorder floating-point operations.
#pragma once

#include <cstdint>

class CTransaction;

// A coin younger than this gives no age and cannot stake.
static constexpr uint32_t nMinStakeAge = 28800;
// The weighted age of one coin never exceeds this.
static constexpr uint32_t nMaxStakeAge = 3888000;

static constexpr int64_t STAKE_REWARD_NUMERATOR = 66000000;
static constexpr int64_t STAKE_REWARD_DENOMINATOR = 12053;

// The weighted age in seconds of a coin that appeared at nIntervalBeginning
// and is spent at nIntervalEnd (Unix times). A beginning at or below 0 gives 0
// and a warning line.
int64_t GetCoinAgeWeight(int64_t nIntervalBeginning, int64_t nIntervalEnd);

// The coin age in coin-days that tx's inputs carry at tx.nTime. Inputs whose
// source is not found, is younger than nMinStakeAge or names no output of its
// transaction count nothing. False, nCoinAge 0, when a source's block is not
// indexed or unreadable, or tx is older than a coin it spends. Takes cs_main.
bool ComputeCoinAge(const CTransaction& tx, uint64_t& nCoinAge);

// The most a coinstake of nCoinAge coin-days may create (2000000 base units
// per coin-year of 365 + 8/33 days), plus nFees.
int64_t GetProofOfStakeReward(int64_t nCoinAge, int64_t nFees);
