#include "chain/blockprocess.h"

#include "chain/base/blocksender.h"
#include "chain/bestchain.h"
#include "chain/blockaccept.h"
#include "chain/orphanblocks.h"
#include "chain/rules/blockcheck.h"
#include "chain/rules/checkpoints.h"
#include "chain/rules/pow.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/syncpoint/synchooks.h"
#include "chain/syncstate.h"
#include "core/bignum.h"
#include "core/protocol.h"
#include "core/util/format.h"
#include "core/util/logging.h"

#include <memory>
#include <vector>

namespace {

// A block far from the last checkpoint must carry at least the target the
// elapsed time allows; a forking peer cannot flood with easy blocks.
bool CheckCheckpointDistance(const CBlock& block, const uint256& hash, CValidationResult& state) {
    const bool fProofOfStake = block.IsProofOfStakeBlock();
    const CBlockIndexNode* pcheckpoint =
        fProofOfStake ? GetSyncCheckpointEntry() : Checkpoints::FindLastKnownCheckpoint(mapBlockIndex);
    if (!pcheckpoint || block.hashPrevBlock == hashBestChain || IsWantedByPendingCheckpoint(hash))
        return true;

    const int64_t nDelta = block.GetBlockTime() - pcheckpoint->GetBlockTime();
    if (nDelta < 0) return state.Reject(100, "ProcessBlock() : block with timestamp before last checkpoint");

    pcheckpoint = GetLastBlockIndexOfKind(pcheckpoint, fProofOfStake);
    const uint32_t nRequired = fProofOfStake ? ComputeMinStakeTarget(pcheckpoint->nBits, nDelta)
                                             : ComputeMinWorkTarget(pcheckpoint->nBits, nDelta);
    CBigNum bnTarget;
    bnTarget.FromCompactBits(block.nBits);
    CBigNum bnRequired;
    bnRequired.FromCompactBits(nRequired);
    if (block.GetBlockTime() > MIN_WORK_CHECK_TIME && bnTarget > bnRequired)
        return state.Reject(100, FormatString("ProcessBlock() : block with too little proof-of-%s",
                                              fProofOfStake ? "stake" : "work"));
    return true;
}

// Accepts every orphan that waited for hash, and those that waited for
// them in turn.
void AcceptWaitingOrphans(const uint256& hash) {
    std::vector<uint256> vWorkQueue{hash};
    for (size_t i = 0; i < vWorkQueue.size(); i++) {
        while (const std::unique_ptr<CBlock> porphan = orphanBlocks.TakeOldestChildOf(vWorkQueue[i])) {
            // Nobody is scored for an orphan that turns out bad: its sender
            // is no longer known.
            CValidationResult stateDummy;
            if (AcceptBlock(*porphan, stateDummy)) vWorkQueue.push_back(porphan->GetHash());
        }
    }
}

} // namespace

uint256 GetOrphanChainRootHash(const CBlock& block) {
    return orphanBlocks.GetRootHash(block);
}

uint256 GetOrphanChainWantedHash(const CBlock& block) {
    return orphanBlocks.GetWantedHash(block);
}

bool ProcessBlock(CValidationResult& state, CBlockSender* pfrom, const CBlock& block,
                  const CDiskBlockPos* pposKnown) {
    // Without them the distance check below would pass every stake block.
    if (!SyncCheckpointsSetUp()) return LogError("ProcessBlock() : sync checkpoints not set up");
    const uint256 hash = block.GetHash();
    const auto mi = mapBlockIndex.find(hash);
    if (mi != mapBlockIndex.end())
        return state.Invalid(FormatString("ProcessBlock() : already have block %d %s", mi->second->nHeight,
                                          hash.ToHex().c_str()));
    if (orphanBlocks.Have(hash))
        return state.Invalid(
            FormatString("ProcessBlock() : already have block (orphan) %s", hash.ToHex().c_str()));

    // A second block staking the same output at the same time is refused,
    // unless something is known to wait for exactly this one.
    const bool fProofOfStake = block.IsProofOfStakeBlock();
    const bool fWanted = orphanBlocks.HasChildrenOf(hash) || IsWantedByPendingCheckpoint(hash);
    const std::pair<COutPoint, uint32_t> stake = block.StakeInputAndTime();
    if (fProofOfStake && setSeenStakeKernels.count(stake) && !fWanted)
        return LogError("ProcessBlock() : duplicate proof-of-stake (%s, %u) for block %s",
                        stake.first.ToDebugString().c_str(), stake.second, hash.ToHex().c_str());

    if (!CheckBlock(block, state, true, true, true)) return LogError("ProcessBlock() : CheckBlock FAILED");

    if (!CheckCheckpointDistance(block, hash, state)) return false;

    if (!IsInitialBlockSync()) RequestPendingCheckpointBlock(pfrom);

    if (!block.hashPrevBlock.IsNull() && !mapBlockIndex.count(block.hashPrevBlock)) {
        if (logDebug)
            DebugLogPrintf("ProcessBlock: ORPHAN BLOCK, prev=%s\n", block.hashPrevBlock.ToHex().c_str());
        // Blocks from the importer or the local miner are not held: nobody
        // could be asked for their predecessor.
        if (!pfrom) return true;
        if (fProofOfStake && orphanBlocks.HasSeenStake(stake) && !fWanted)
            return LogError("ProcessBlock() : duplicate proof-of-stake (%s, %u) for orphan block %s",
                            stake.first.ToDebugString().c_str(), stake.second, hash.ToHex().c_str());
        orphanBlocks.Add(block);
        pfrom->RequestBlocksFrom(pindexChainTip, GetOrphanChainRootHash(block));
        // "getblocks" may not deliver a block refused earlier as a duplicate
        // stake, so the missing one is asked for directly as well.
        if (!IsInitialBlockSync()) pfrom->ScheduleRequest(CInv(INV_BLOCK, GetOrphanChainWantedHash(block)));
        return true;
    }

    if (!AcceptBlock(block, state, pposKnown)) return LogError("ProcessBlock() : AcceptBlock FAILED");

    AcceptWaitingOrphans(hash);

    DebugLogPrintf("ProcessBlock: ACCEPTED\n");
    if (pfrom) IssueSyncCheckpoint();
    return true;
}
