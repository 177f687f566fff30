/*
 * Checks the signature on a block and, for staking, turns a block template into a signed
 * proof-of-stake block. SignBlock asks the wallet for a coinstake over the time since the previous
 * search, fits the block to that coinstake's time, and signs with the key the wallet returned. The
 * two atomics carry the search window from call to call.
 */
#include "chain/blocksig.h"
#include "chain/walletiface.h"

#include "chain/blockindex.h"
#include "chain/chainlock.h"
#include "core/key.h"
#include "core/primitives/block.h"
#include "core/primitives/transaction.h"
#include "core/script/standard.h"
#include "core/util/logging.h"
#include "core/util/time.h"

#include <algorithm>
#include <cinttypes>
#include <vector>

// Zero means that no search has been started yet.
std::atomic<int64_t> nLastStakeSearchTime{0};
std::atomic<int64_t> nLastStakeSearchInterval{0};

namespace {

// A coinstake may not be dated more than this before the tip.
constexpr int64_t STAKE_TIME_BEFORE_TIP = 600;

} // namespace

bool VerifyBlockSignature(const CBlock& block) {
    if (!block.IsProofOfStakeBlock()) return block.vchBlockSig.empty();

    const CTxOut& txout = block.vtx[1].vout[1];
    TxOutputType whichType;
    std::vector<valtype> vSolutions;
    if (!MatchScriptTemplate(txout.scriptPubKey, whichType, vSolutions)) return false;
    if (whichType != TX_PUBKEY) return false;

    const CPubKey pubkey(vSolutions[0]);
    if (!pubkey.IsValid() || block.vchBlockSig.empty()) return false;
    return pubkey.Verify(block.GetHash(), block.vchBlockSig);
}

bool SignBlock(CBlock& block, CWalletInterface& wallet, int64_t nFees) {
    if (block.vtx.empty() || block.vtx[0].vout.empty() || !block.vtx[0].vout[0].IsBlank()) return false;
    if (block.IsProofOfStakeBlock()) return true;

    // The first call opens the window at the current time. If that is 1000, a call within the same
    // second finds nothing to search and returns false; one at 1015 searches 15 seconds.
    if (nLastStakeSearchTime.load() == 0) nLastStakeSearchTime.store(GetNetworkAdjustedTime());

    CTransaction txCoinStake;
    txCoinStake.nTime = static_cast<uint32_t>(GetNetworkAdjustedTime());
    CKey key;
    const int64_t nSearchTime = txCoinStake.nTime;
    const int64_t nSearchFrom = nLastStakeSearchTime.load();
    if (nSearchTime <= nSearchFrom) return false;

    if (logDebug) DebugLogPrintf("CBlock::SignBlock : about to create coinstake: nFees=%" PRId64 "\n", nFees);
    if (wallet.CreateCoinStake(wallet, block.nBits, nSearchTime - nSearchFrom, nFees, txCoinStake, key)) {
        DebugLogPrintf("CBlock::SignBlock : coinstake created\n");
        int64_t nTimeFloor = 0;
        {
            LOCK(cs_main);
            if (pindexChainTip)
                nTimeFloor = std::max(GetMedianTimePast(*pindexChainTip) + 1,
                                      pindexChainTip->GetBlockTime() - STAKE_TIME_BEFORE_TIP);
        }
        // With the tip at 10000 and a median of 9500 the floor is max(9501, 9400) = 9501. An older
        // coinstake counts as a search without result.
        if (static_cast<int64_t>(txCoinStake.nTime) >= nTimeFloor) {
            // The block keeps the coinstake's time, which the checks demand;
            // a pool transaction stamped later would have pushed it past.
            block.nTime = txCoinStake.nTime;
            block.vtx[0].nTime = txCoinStake.nTime;
            block.vtx.erase(std::remove_if(block.vtx.begin() + 1, block.vtx.end(),
                                           [&](const CTransaction& tx) { return tx.nTime > block.nTime; }),
                            block.vtx.end());
            block.vtx.insert(block.vtx.begin() + 1, txCoinStake);
            // The signature covers the block hash, so times, transactions and merkle root must be
            // final before signing.
            block.hashMerkleRoot = block.ComputeMerkleTree();
            return key.Sign(block.GetHash(), block.vchBlockSig);
        }
    }
    nLastStakeSearchInterval.store(nSearchTime - nSearchFrom);
    nLastStakeSearchTime.store(nSearchTime);
    return false;
}
