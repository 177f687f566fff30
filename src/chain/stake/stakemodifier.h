// The stake modifier: 64 bits of chain entropy that the stake kernel mixes
// in, so that a staker cannot precompute its future kernels when its coin
// confirms.
//
// Every block-index entry carries the modifier in force at it. A new one is
// generated at most once per 780-second slot of block time: 64 blocks are
// picked from a window before the new block by hashing their proof hashes
// with the previous modifier, and each picked block's entropy bit becomes one
// bit of the new modifier. A checksum chained over every entry's modifier
// data is compared with fixed checkpoints.
//
// Our genesis blocks are our own, so each network's checkpoint table holds
// only height 0: the checksum of its own genesis entry.
//
// Everything reads mapBlockIndex and the entries; callers hold cs_main.
#pragma once

#include "core/uint256.h"

#include <cstdint>
#include <map>

class CBlockIndexNode;

// At most one new modifier per slot of this many seconds of block time.
static constexpr int64_t nModifierInterval = 780;
static constexpr int32_t STAKE_MODIFIER_SECTIONS = 64;

// Section nSection (0..63, asserted) of the selection window:
// 780 * 63 / (63 + 2 * (63 - nSection)) seconds, 260 up to 780.
int64_t GetSelectionSectionLength(int32_t nSection);
// The sum of the 64 sections: 27489 seconds.
int64_t GetStakeModifierSelectionInterval();

// The modifier of the entry that follows pindexPrev (null: the genesis
// entry, modifier 0, generated). fGeneratedStakeModifier tells whether a new
// modifier was generated or the previous one is inherited. False, logged,
// when no generated modifier lies behind pindexPrev or a selection fails.
bool ComputeNextStakeModifier(const CBlockIndexNode* pindexPrev, uint64_t& nStakeModifier,
                              bool& fGeneratedStakeModifier);

// The entry's checksum, chained on its predecessor's: the top 32 bits of the
// double SHA-256 of the predecessor's checksum, nFlags, the proof hash (zero
// for proof of work) and the modifier. pindex must have a predecessor or be
// the active network's genesis entry (asserted).
uint32_t ComputeStakeModifierChecksum(const CBlockIndexNode* pindex);

typedef std::map<int32_t, uint32_t> MapStakeModifierCheckpoints;
// The table of the main or the test network.
const MapStakeModifierCheckpoints& GetStakeModifierCheckpoints(bool fTestNetwork);
// False only when the active network's table lists nHeight with another
// checksum.
bool CheckStakeModifierCheckpoints(int32_t nHeight, uint32_t nStakeModifierChecksum);
