// Difficulty retargeting: the compact target every block must carry, for
// proof-of-work and proof-of-stake blocks alike (there is no separate stake
// target).
//
// A Kimoto Gravity Well averages the targets of a variable window of recent
// blocks and scales the average by how fast they came; the window stops
// growing once the observed rate leaves a band that narrows as the window
// grows. Fixed targets cover the first blocks and the 144 blocks after the
// switch to proof of stake. Callers hold cs_main.
#pragma once

#include <cstdint>

class CBlockIndexNode;

static constexpr int64_t KGW_TARGET_SPACING = 60;
// Length of the fixed phases and the smallest window the band test judges.
static constexpr int32_t KGW_PHASE_LENGTH = 144;
// The walk stops when the count reaches this, so at most 4031 blocks count.
static constexpr int32_t KGW_WINDOW_STOP = 4032;
// Above this height a block time out of order cannot shrink the actual time
// below one second.
static constexpr int32_t KGW_TIME_WARP_HEIGHT = 16000;

// The target of the block after pindexLast (not null): the work limit on the
// test network below its switch height, else ComputeKimotoGravityWell.
uint32_t ComputeNextTarget(const CBlockIndexNode* pindexLast);

// The fixed phases and the window computation; writes the four retarget log
// lines whenever the window runs. pindexLast must not be null.
uint32_t ComputeKimotoGravityWell(const CBlockIndexNode* pindexLast);

// The band limit for a window of n blocks: 1 + 0.7084 (n / 144)^-1.228, in
// extended precision. A rate ratio at or beyond it, or at or below its
// reciprocal, ends the window.
long double KimotoEventHorizon(int32_t n);
