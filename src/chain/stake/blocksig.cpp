#include "chain/stake/blocksig.h"
#include "chain/pool/walletiface.h"

#include "chain/base/chainlock.h"
#include "chain/storage/blockindex.h"
#include "core/key.h"
#include "core/primitives/block.h"
#include "core/primitives/transaction.h"
#include "core/util/logging.h"
#include "core/util/time.h"

#include <algorithm>
#include <cinttypes>
#include <vector>

std::atomic<int64_t> nLastStakeSearchTime{0};
std::atomic<int64_t> nLastStakeSearchInterval{0};

namespace {

// A coinstake may not be dated more than this before the tip.
constexpr int64_t STAKE_TIME_BEFORE_TIP = 600;
// The wallet tries at most this many times, one second apart, going back
// from the coinstake's time.
constexpr int64_t STAKE_SEARCH_SPAN = 60;

} // namespace

bool SignBlock(CBlock& block, CWalletInterface& wallet, std::vector<int64_t> vFees) {
    if (block.vtx.empty() || block.vtx[0].vout.empty() || !block.vtx[0].vout[0].IsBlank()) return false;
    if (block.IsProofOfStakeBlock()) return true;
    if (vFees.size() != block.vtx.size())
        return LogError("CBlock::SignBlock : fees do not match the transactions");

    if (nLastStakeSearchTime.load() == 0) nLastStakeSearchTime.store(GetNetworkAdjustedTime());

    CTransaction txCoinStake;
    txCoinStake.nTime = static_cast<uint32_t>(GetNetworkAdjustedTime());
    CKey key;
    const int64_t nSearchTime = txCoinStake.nTime;
    const int64_t nSearchFrom = nLastStakeSearchTime.load();
    if (nSearchTime <= nSearchFrom) return false;
    const int64_t nSearchInterval = nSearchTime - nSearchFrom;

    // Every transaction must stay at or before the block time, which becomes
    // the coinstake's: those stamped after the earliest time the search may
    // pick wait for the next block, and the coinstake claims the fees of the
    // rest only.
    const int64_t nEarliestStakeTime = nSearchTime - (std::min(nSearchInterval, STAKE_SEARCH_SPAN) - 1);
    int64_t nFees = 0;
    size_t nKept = 1;
    for (size_t i = 1; i < block.vtx.size(); i++) {
        if (static_cast<int64_t>(block.vtx[i].nTime) > nEarliestStakeTime) continue;
        nFees += vFees[i];
        block.vtx[nKept] = block.vtx[i];
        nKept++;
    }
    block.vtx.resize(nKept);

    if (logDebug) DebugLogPrintf("CBlock::SignBlock : about to create coinstake: nFees=%" PRId64 "\n", nFees);
    if (wallet.CreateCoinStake(wallet, block.nBits, nSearchInterval, nFees, txCoinStake, key)) {
        DebugLogPrintf("CBlock::SignBlock : coinstake created\n");
        int64_t nTimeFloor = 0;
        {
            LOCK(cs_main);
            if (pindexChainTip)
                nTimeFloor = std::max(GetMedianTimePast(*pindexChainTip) + 1,
                                      pindexChainTip->GetBlockTime() - STAKE_TIME_BEFORE_TIP);
        }
        const bool fLaterTx =
            std::any_of(block.vtx.begin() + 1, block.vtx.end(),
                        [&](const CTransaction& tx) { return tx.nTime > txCoinStake.nTime; });
        // A transaction left out now would leave the coinstake claiming its
        // fee.
        if (static_cast<int64_t>(txCoinStake.nTime) >= nTimeFloor && !fLaterTx) {
            block.nTime = txCoinStake.nTime;
            block.vtx[0].nTime = txCoinStake.nTime;
            block.vtx.insert(block.vtx.begin() + 1, txCoinStake);
            block.hashMerkleRoot = block.ComputeMerkleTree();
            return key.Sign(block.GetHash(), block.vchBlockSig);
        }
    }
    nLastStakeSearchInterval.store(nSearchInterval);
    nLastStakeSearchTime.store(nSearchTime);
    return false;
}
