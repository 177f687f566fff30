/*
 * Judges a block against the chain it wants to extend, then stores and indexes it. AcceptBlock
 * turns away hashes it already knows, then sends a block other than the genesis block through
 * CheckAgainstPredecessor, which hands back the height that FindBlockPos needs and the proof hash
 * that AddToBlockIndex needs. Space is reserved, the record written and the index entry added in
 * that order, so a failed write leaves no index entry behind. InitBlockChecks has to run before
 * that, because it hands out the callbacks through which the other parts reach these rules.
 */
#include "chain/blockaccept.h"

#include "chain/base/validation.h"
#include "chain/bestchain.h"
#include "chain/orphanblocks.h"
#include "chain/params/blockkind.h"
#include "chain/params/genesis.h"
#include "chain/rules/checkpoints.h"
#include "chain/rules/pow.h"
#include "chain/rules/retarget.h"
#include "chain/stake/kernel.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "chain/syncpoint/synchooks.h"
#include "chain/syncpoint/syncpoint.h"
#include "chain/syncstate.h"
#include "core/serialize.h"
#include "core/uisignals.h"
#include "core/util/format.h"
#include "core/util/logging.h"

#include <cstdint>
#include <stdexcept>

namespace {

// The contextual rules against the predecessor; fills the height and proof
// hash. False with the outcome recorded as each rule says.
bool CheckAgainstPredecessor(const CBlock& block, const uint256& hash, CValidationResult& state,
                             int32_t& nHeight, uint256& hashProof) {
    const auto mi = mapBlockIndex.find(block.hashPrevBlock);
    if (mi == mapBlockIndex.end()) return state.Reject(10, "AcceptBlock() : prev block not found");
    const CBlockIndexNode* pindexPrev = mi->second;
    nHeight = pindexPrev->nHeight + 1;

    const bool fProofOfStake = block.IsProofOfStakeBlock();
    // The last proof-of-work height is itself allowed: with a limit of 1000, a block at 1000
    // passes and one at 1001 is refused.
    if (!fProofOfStake && nHeight > LastProofOfWorkHeight())
        return state.Reject(100, FormatString("AcceptBlock() : reject proof-of-work at height %d", nHeight));

    if (block.nBits != ComputeNextTarget(pindexPrev))
        return state.Reject(
            100, FormatString("AcceptBlock() : incorrect proof-of-%s", fProofOfStake ? "stake" : "work"));

    if (block.GetBlockTime() <= GetMedianTimePast(*pindexPrev))
        return state.Invalid("AcceptBlock() : block's timestamp is too early");

    for (const CTransaction& tx : block.vtx)
        if (!tx.IsLockTimeFinal(nHeight, block.GetBlockTime()))
            return state.Reject(10, "AcceptBlock() : contains a non-final transaction");

    if (!Checkpoints::CheckHardCheckpoint(nHeight, hash))
        return state.Reject(
            100, FormatString("AcceptBlock() : rejected by hardened checkpoint lock-in at %d", nHeight));

    if (fProofOfStake) {
        uint256 targetProofOfStake;
        if (!CheckProofOfStake(block.vtx[1], block.nBits, hashProof, targetProofOfStake)) {
            // Expected while the stake modifiers of a chain being downloaded
            // are not known yet: nobody is punished.
            DebugLogPrintf("WARNING: AcceptBlock(): check proof-of-stake failed for block %s\n",
                           hash.ToHex().c_str());
            return false;
        }
    } else {
        hashProof = block.GetWorkHash();
    }

    // A violation is fatal only under a policy that is neither advisory nor permissive. Advisory
    // sets the warning text and goes on; permissive goes on without a word.
    if (!SyncCheckpointAccepts(hash, pindexPrev)) {
        const int nPolicy = SyncCheckpointPolicyInForce();
        if (nPolicy == POLICY_ADVISORY)
            strWarningText =
                TranslateText("WARNING: syncronized checkpoint violation detected, but skipped!");
        else if (nPolicy != POLICY_PERMISSIVE)
            return LogError("AcceptBlock() : rejected by synchronized checkpoint");
    }

    // Stops side branches that start far back. With the last known checkpoint at height 5000, a
    // new block at 4999 is refused, while one at 5000 passes here and depends on the hardened
    // checkpoint test above. Without a known checkpoint there is nothing to compare.
    const CBlockIndexNode* pcheckpoint = Checkpoints::FindLastKnownCheckpoint(mapBlockIndex);
    if (pcheckpoint && pcheckpoint->nHeight > nHeight)
        return LogError("AcceptBlock() : forked chain older than last checkpoint (height %d)", nHeight);
    return true;
}

} // namespace

bool AcceptBlock(const CBlock& block, CValidationResult& state, const CDiskBlockPos* pposKnown) {
    const uint256 hash = block.GetHash();
    if (mapBlockIndex.count(hash)) return state.Invalid("AcceptBlock() : block already in mapBlockIndex");

    int32_t nHeight = 0;
    uint256 hashProof;
    if (hash != hashGenesisBlock && !CheckAgainstPredecessor(block, hash, state, nHeight, hashProof))
        return false;

    try {
        const uint32_t nBlockSize =
            static_cast<uint32_t>(SerializedSize(block, SERIALIZE_DISK, STREAM_VERSION));
        CDiskBlockPos pos;
        // Works on a copy, since the position is passed on to calls that fill it in and the
        // caller's own is const.
        if (pposKnown) pos = *pposKnown;
        if (!FindBlockPos(state, pos, nBlockSize + RECORD_HEADER_SIZE, static_cast<uint32_t>(nHeight),
                          block.nTime, pposKnown != nullptr))
            return LogError("AcceptBlock() : FindBlockPos failed");
        if (!pposKnown && !WriteBlockToDisk(block, pos))
            return state.Fatal(TranslateText("Failed to write block"));
        if (!AddToBlockIndex(block, state, pos, hashProof))
            return LogError("AcceptBlock() : AddToBlockIndex failed");
    } catch (const std::runtime_error& e) {
        return state.Fatal(TranslateText("System error: ") + e.what());
    }

    // Only a block that became the tip is announced; one stored on a side branch is accepted
    // silently. The pending sync checkpoint is tried in both cases, after the block has entered
    // the index.
    if (hashBestChain == hash) RelayAcceptedBlock(hash);
    AcceptPendingSyncCheckpoint();
    return true;
}

void InitBlockChecks() {
    SetStoredBlockWorkCheck(CheckProofOfWork);
    SetInitialSyncQuery(IsInitialBlockSync);
    // The lambda reads nBestHeight at the time of each call, so the height is not frozen at its
    // start-up value.
    SetBestHeightSource([] { return static_cast<int>(nBestHeight); });
    Checkpoints::SetChainSwitchHook(
        [](CValidationResult& state, CBlockIndexNode* pindex) { return SetBestChain(state, pindex); });
    Checkpoints::SetOrphanLookupHook([](const uint256& hash, uint256& hashWanted) {
        return orphanBlocks.GetWantedHashOf(hash, hashWanted);
    });
    Checkpoints::RegisterSyncCheckpointHooks();
}
