#include "chain/pool/merkletx_pool.h"

#include "chain/pool/mempool.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/coinsview.h"

bool AcceptToMemoryPool(const CMerkleBranchTx& tx, bool fCheckInputs, bool fLimitFree) {
    CValidationResult state;
    return AcceptToMemoryPool(tx, state, fCheckInputs, fLimitFree, nullptr, false);
}

bool AcceptWithSupportingTxs(const CMerkleBranchTx& tx, const std::vector<CMerkleBranchTx>& vtxSupporting,
                             bool fCheckInputs) {
    LOCK(mempool.cs);
    for (const CMerkleBranchTx& txPrev : vtxSupporting) {
        if (txPrev.IsCoinBaseTx() || txPrev.IsCoinStakeTx()) continue;
        const uint256 hashPrev = txPrev.GetHash();
        if (mempool.ContainsTx(hashPrev)) continue;
        // Unspent coins in the tip view mean it is confirmed: nothing to
        // resubmit. What has neither coins nor a pool entry is an unconfirmed
        // parent the pool has lost, which tx needs back before it can enter;
        // an emptied record left by a disconnected block counts as none.
        if (pcoinsChainTip) {
            const CCoins* pcoins = pcoinsChainTip->AccessCoins(hashPrev);
            if (pcoins && !pcoins->IsFullySpent()) continue;
        }
        AcceptToMemoryPool(txPrev, fCheckInputs, false);
    }
    return AcceptToMemoryPool(tx, fCheckInputs, false);
}
