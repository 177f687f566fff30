// Hardened checkpoints: block hashes at fixed heights compiled into the
// program, one table per network, always enforced.
//
//  - CheckHardCheckpoint: a block at a listed height must have the listed
//    hash;
//  - GetCheckpointHeightEstimate: the highest listed height (the chain-length
//    estimate of the initial download, and the height from which scripts are
//    verified);
//  - FindLastKnownCheckpoint: the highest checkpoint already in the index,
//    below which no fork is accepted;
//  - EstimateVerificationProgress: the share of the verification work done
//    up to an entry, for the GUI and the log.
//
// Each network lists only its own genesis block: our genesis blocks are our
// own, so no later block of another chain can be listed.
//
// The tables are built on first use (they take the genesis hashes, which
// other files' static initializers must not read) and never change after;
// fTestNet selects the one in force.
#pragma once

#include "chain/storage/blockindex.h"
#include "core/uint256.h"

#include <cstdint>
#include <map>

namespace Checkpoints {

typedef std::map<int32_t, uint256> MapCheckpoints;

struct CCheckpointTable {
    const MapCheckpoints* mapHardCheckpoints;
    // Unix time of the last checkpoint block.
    int64_t nLastCheckpointTime;
    // Transactions in the chain up to and including that block.
    int64_t nLastCheckpointTxCount;
    // Expected transactions per day after it.
    double dTxPerDay;
};

// The record of the main or the test network, whatever fTestNet says.
const CCheckpointTable& GetCheckpointData(bool fTestNetwork);
// The active network's record.
const CCheckpointTable& GetNetworkCheckpointData();

// False only when the active table lists nHeight with another hash.
bool CheckHardCheckpoint(int32_t nHeight, const uint256& hash);

// The highest height in the active table.
int32_t GetCheckpointHeightEstimate();

// The entry of the highest checkpoint whose hash is in the index; null when
// none is.
CBlockIndexNode* FindLastKnownCheckpoint(const BlockIndexMap& mapIndex);

// The fraction in [0, 1] of the chain's verification work done up to pindex
// at wall time nNow (seconds): 1 per transaction up to the last checkpoint, 5
// after it (signature checks). 0 for a null entry.
double EstimateVerificationProgress(const CBlockIndexNode* pindex, int64_t nNow);
// The same at the current wall time.
double EstimateVerificationProgress(const CBlockIndexNode* pindex);

} // namespace Checkpoints
