/*
 * Checks a block this node has mined or minted and submits it to the node's own block processing.
 * CheckWork compares the work hash with the target, CheckStake has the stake proof verified, and
 * both finish in SubmitOwnBlock, which confirms under cs_main that the block still extends the
 * best chain. A false result means that one of these steps turned the block down.
 */
#include "chain/mining/miner.h"

#include "chain/base/chainlock.h"
#include "chain/blockprocess.h"
#include "chain/pool/walletiface.h"
#include "chain/rules/txcheck.h"
#include "chain/stake/kernel.h"
#include "chain/storage/blockindex.h"
#include "core/bignum.h"
#include "core/primitives/block.h"
#include "core/util/logging.h"
#include "core/util/money.h"

#include <boost/thread/thread.hpp>

namespace {

// Hands the node's own block to ProcessBlock when it still extends the best
// chain; the reserved key is kept once the block goes out.
bool SubmitOwnBlock(const CBlock& block, CWalletInterface& wallet, CReserveKey& reservekey,
                    const char* pszStale, const char* pszRefused) {
    // Held until ProcessBlock returns, so the tip cannot move between the staleness test and the
    // submission.
    LOCK(cs_main);
    if (block.hashPrevBlock != hashBestChain) return LogError("%s", pszStale);

    // Kept before the outcome is known, so KeepKey has run even if ProcessBlock then refuses the
    // block; a stale block returns earlier and does not reach it.
    reservekey.KeepKey();
    {
        LOCK(wallet.cs_wallet);
        // The entry is made before the block goes out, so counting starts from 0 with the first
        // request.
        wallet.mapRequestCount[block.GetHash()] = 0;
    }
    // A stop request waits until the block is through: acceptance is not
    // meant to be abandoned half-way.
    boost::this_thread::disable_interruption noInterruption;
    CValidationResult state;
    if (!ProcessBlock(state, nullptr, block)) return LogError("%s", pszRefused);
    return true;
}

} // namespace

bool CheckWork(CBlock* pblock, CWalletInterface& wallet, CReserveKey& reservekey) {
    const uint256 hash = pblock->GetWorkHash();
    CBigNum bnTarget;
    bnTarget.FromCompactBits(pblock->nBits);
    const uint256 target = bnTarget.ToUint256();

    if (pblock->IsProofOfStakeBlock())
        return LogError("CheckWork() : %s is not a proof-of-work block", hash.ToHex().c_str());

    DebugLogPrintf("CheckWork() : hash: %s\n  target: %s\n", hash.ToHex().c_str(), target.ToHex().c_str());
    // A hash equal to the target is good enough; only a larger one fails, and it does so without
    // an error in the log.
    if (hash > target) return false;

    DebugLogPrintf("CheckWork() : new proof-of-work block found\n  hash: %s\n  target: %s\n",
                   hash.ToHex().c_str(), target.ToHex().c_str());
    pblock->PrintToLog();
    DebugLogPrintf("mined %s\n", FormatCoinAmount(pblock->vtx[0].vout[0].nValue).c_str());

    return SubmitOwnBlock(*pblock, wallet, reservekey, "CheckWork() : mined block is stale",
                          "CheckWork(): ProcessBlock, block not accepted");
}

bool CheckStake(CBlock* pblock, CWalletInterface& wallet, CReserveKey& reservekey) {
    const uint256 hashBlock = pblock->GetHash();
    // Tested first because the code below takes vtx[1] to be the coinstake.
    if (!pblock->IsProofOfStakeBlock())
        return LogError("CheckStake() : %s is not a proof-of-stake block", hashBlock.ToHex().c_str());

    uint256 hashProof;
    uint256 target;
    {
        // The stake check reads the block index and the block files.
        LOCK(cs_main);
        if (!CheckProofOfStake(pblock->vtx[1], pblock->nBits, hashProof, target))
            return LogError("CheckStake() : proof-of-stake checking failed");
    }

    DebugLogPrintf("CheckStake() : new proof-of-stake-velocity block found\n  hash: %s\n  proofhash: %s\n  "
                   "target: %s\n",
                   hashBlock.ToHex().c_str(), hashProof.ToHex().c_str(), target.ToHex().c_str());
    pblock->PrintToLog();
    DebugLogPrintf("minted %s\n", FormatCoinAmount(pblock->vtx[1].GetValueOut()).c_str());

    return SubmitOwnBlock(*pblock, wallet, reservekey, "CheckStake() : minted block is stale",
                          "CheckStake() : ProcessBlock, block not accepted");
}
