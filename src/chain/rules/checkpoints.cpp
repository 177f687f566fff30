/*
 * Holds a checkpoint table for each network and answers questions about heights, hashes and sync
 * progress from it. Each table is a function-local static, and the queries reach the active one
 * through GetNetworkCheckpointData. The map is ordered by height, so the code reads the highest
 * checkpoint from its back. The time, transaction count and daily rate stored beside the map serve
 * only the progress estimate here.
 */
#include "chain/rules/checkpoints.h"

#include "chain/params/genesis.h"
#include "core/settings.h"
#include "core/util/time.h"

#include <algorithm>

namespace Checkpoints {

namespace {

// Transactions in each genesis block: its coinbase.
constexpr int64_t GENESIS_TX_COUNT = 1;

// Keeps a map and the table pointing at it in one object, so the pointer stays good as long as the
// table does.
struct CNetworkCheckpoints {
    MapCheckpoints mapCheckpoints;
    CCheckpointTable table;

    CNetworkCheckpoints(const uint256& hashGenesis, int64_t nGenesisTime, double dTxPerDay)
        : mapCheckpoints{{0, hashGenesis}}, table{&mapCheckpoints, nGenesisTime, GENESIS_TX_COUNT,
                                                  dTxPerDay} {}
    // The table points at this object's own map.
    CNetworkCheckpoints(const CNetworkCheckpoints&) = delete;
    CNetworkCheckpoints& operator=(const CNetworkCheckpoints&) = delete;
};

const CNetworkCheckpoints& MainNetCheckpoints() {
    // The language runs this initialization once, even if several threads arrive together. The
    // object then lasts until the program ends, so callers may keep references to its table.
    static const CNetworkCheckpoints checkpoints(hashGenesisBlockMainNet, GetGenesisParams(false).nTime,
                                                 576.0);
    return checkpoints;
}

const CNetworkCheckpoints& TestNetCheckpoints() {
    // The last argument is the expected number of transactions per day, which affects the progress
    // estimate and no consensus check.
    static const CNetworkCheckpoints checkpoints(hashGenesisBlockTestNet, GetGenesisParams(true).nTime,
                                                 2000.0);
    return checkpoints;
}

} // namespace

const CCheckpointTable& GetCheckpointData(bool fTestNetwork) {
    return fTestNetwork ? TestNetCheckpoints().table : MainNetCheckpoints().table;
}

const CCheckpointTable& GetNetworkCheckpointData() {
    return GetCheckpointData(fTestNet);
}

bool CheckHardCheckpoint(int32_t nHeight, const uint256& hash) {
    const MapCheckpoints& checkpoints = *GetNetworkCheckpointData().mapHardCheckpoints;
    const MapCheckpoints::const_iterator it = checkpoints.find(nHeight);
    // A height that is not listed passes with any hash. With only height 0 listed, a block at
    // height 1 is never refused here.
    return it == checkpoints.end() || it->second == hash;
}

int32_t GetCheckpointHeightEstimate() {
    const MapCheckpoints& checkpoints = *GetNetworkCheckpointData().mapHardCheckpoints;
    // The empty test is needed because reading rbegin() of an empty map is undefined.
    return checkpoints.empty() ? 0 : checkpoints.rbegin()->first;
}

CBlockIndexNode* FindLastKnownCheckpoint(const BlockIndexMap& mapIndex) {
    const MapCheckpoints& checkpoints = *GetNetworkCheckpointData().mapHardCheckpoints;
    // Going from the highest height down makes the first hit the answer. The lookup is by hash, so
    // a different block at a listed height does not count.
    for (MapCheckpoints::const_reverse_iterator it = checkpoints.rbegin(); it != checkpoints.rend(); ++it) {
        const BlockIndexMap::const_iterator itIndex = mapIndex.find(it->second);
        if (itIndex != mapIndex.end()) return itIndex->second;
    }
    return nullptr;
}

// On the main network, an entry with 1001 chain transactions dated one day ago has 1 + 1000 * 5 =
// 5001 work done and 1 * 576 * 5 = 2880 expected, giving 5001 / 7881, about 0.63.
double EstimateVerificationProgress(const CBlockIndexNode* pindex, int64_t nNow) {
    if (!pindex) return 0.0;
    const CCheckpointTable& data = GetNetworkCheckpointData();
    const double dChainTx = static_cast<double>(pindex->nChainTx);
    const double dCheckpointTx = static_cast<double>(data.nLastCheckpointTxCount);
    // Work counts 1 per transaction up to the last checkpoint, 5 after it.
    constexpr double SIGCHECK_FACTOR = 5.0;
    double dWorkBefore, dWorkAfter;
    if (dChainTx <= dCheckpointTx) {
        // Before the checkpoint, the days run from the checkpoint's time, and the transactions
        // still missing up to it are added at weight 1. In the other branch the days run from the
        // entry's own block time.
        const double dDays = static_cast<double>(nNow - data.nLastCheckpointTime) / 86400.0;
        dWorkBefore = dChainTx;
        dWorkAfter = (dCheckpointTx - dChainTx) + dDays * data.dTxPerDay * SIGCHECK_FACTOR;
    } else {
        const double dDays = static_cast<double>(nNow - pindex->GetBlockTime()) / 86400.0;
        dWorkBefore = dCheckpointTx + (dChainTx - dCheckpointTx) * SIGCHECK_FACTOR;
        dWorkAfter = dDays * data.dTxPerDay * SIGCHECK_FACTOR;
    }
    // A clock behind the chain would make the remaining work negative.
    dWorkAfter = std::max(dWorkAfter, 0.0);
    // Avoids dividing zero by zero, as when the entry counts no transactions and the clamp above
    // removed the remaining work.
    if (dWorkBefore + dWorkAfter <= 0.0) return 0.0;
    return dWorkBefore / (dWorkBefore + dWorkAfter);
}

double EstimateVerificationProgress(const CBlockIndexNode* pindex) {
    return EstimateVerificationProgress(pindex, GetTimeSeconds());
}

} // namespace Checkpoints
