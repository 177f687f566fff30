/*
 * Checks blocks in two stages and stores those that pass. CheckBlock needs only the block and the
 * network-adjusted time, while AcceptBlock needs the predecessor from mapBlockIndex and so can run
 * only once that block is indexed. AcceptBlock does not repeat the first stage, so callers have to
 * run CheckBlock before it. A failure ends either stage at once, and the way it is reported
 * matters: Reject carries a score, Invalid carries none, Fatal is for failures of the node itself,
 * and a bare LogError leaves the result object as it was.
 */
#include "chain/blockcheck.h"

#include "chain/bestchain.h"
#include "chain/blockfiles.h"
#include "chain/blockindex.h"
#include "chain/blocksig.h"
#include "chain/checkpoints.h"
#include "chain/checkqueue.h"
#include "chain/genesis.h"
#include "chain/kernel.h"
#include "chain/orphanblocks.h"
#include "chain/pow.h"
#include "chain/retarget.h"
#include "chain/synchooks.h"
#include "chain/syncpoint.h"
#include "chain/txcheck.h"
#include "core/serialize.h"
#include "core/uisignals.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/time.h"

#include <algorithm>
#include <cinttypes>
#include <optional>
#include <stdexcept>
#include <vector>

// Runs the simple structural tests first and the per-transaction work afterwards, so a malformed
// block is dropped early. fCheckWork matters only for proof-of-work blocks and fCheckSignature
// only for proof-of-stake ones; the other kind ignores the flag.
bool CheckBlock(const CBlock& block, CValidationResult& state, bool fCheckWork, bool fCheckMerkleRoot,
                bool fCheckSignature) {
    // The empty test has to come first, since vtx[0] is read below without another check. Counting
    // transactions before serializing spares the size computation for an absurd count. Both limits
    // are inclusive.
    if (block.vtx.empty() || block.vtx.size() > MAX_BLOCK_TX_COUNT ||
        SerializedSize(block, SERIALIZE_NETWORK, STREAM_VERSION) > MAX_BLOCK_SIZE)
        return state.Reject(100, "CheckBlock() : size limits failed");

    const bool fProofOfStake = block.IsProofOfStakeBlock();

    // Every proof-of-work block's hash is tested, whatever its time: a time
    // cut would let a fork from the genesis block with old time stamps claim
    // work it never did.
    if (fCheckWork && !fProofOfStake && !CheckProofOfWork(block.GetWorkHash(), block.nBits))
        return state.Reject(50, "CheckBlock() : proof of work failed");

    // Compared as signed 64-bit values so that adding the drift cannot wrap. With an adjusted time
    // of 1000000, a block time of 1007200 passes and 1007201 does not. No score is given, as the
    // verdict depends on the clock and may change later.
    if (static_cast<int64_t>(block.nTime) > GetNetworkAdjustedTime() + MAX_BLOCK_FUTURE_DRIFT)
        return state.Invalid("CheckBlock() : block timestamp too far in the future");

    if (!block.vtx[0].IsCoinBaseTx()) return state.Reject(100, "CheckBlock() : first tx is not coinbase");
    for (size_t i = 1; i < block.vtx.size(); i++)
        if (block.vtx[i].IsCoinBaseTx()) return state.Reject(100, "CheckBlock() : more than one coinbase");

    if (fProofOfStake) {
        // A proof-of-stake block pays through its coinstake, so the coinbase may hold nothing but
        // one blank output.
        const CTransaction& coinbase = block.vtx[0];
        if (coinbase.vout.size() != 1 || !coinbase.vout[0].IsBlank())
            return state.Reject(100, "CheckBlock() : coinbase output not empty for proof-of-stake block");
        // Starts at 2 because index 1 holds the coinstake that the stake checks use.
        for (size_t i = 2; i < block.vtx.size(); i++)
            if (block.vtx[i].IsCoinStakeTx())
                return state.Reject(100, "CheckBlock() : more than one coinstake");
        if (!CheckCoinStakeTime(block.nTime, block.vtx[1].nTime))
            return state.Reject(
                50,
                FormatString("CheckBlock() : coinstake timestamp violation nTimeBlock=%" PRId64 " nTimeTx=%u",
                             static_cast<int64_t>(block.nTime), block.vtx[1].nTime));
        if (fCheckSignature && !VerifyBlockSignature(block))
            return state.Reject(100, "CheckBlock() : bad proof-of-stake block signature");
    } else {
        // Only the second transaction of a proof-of-stake block has its
        // stake reward limited; a coinstake anywhere else could mint freely.
        for (size_t i = 2; i < block.vtx.size(); i++)
            if (block.vtx[i].IsCoinStakeTx())
                return state.Reject(100, "CheckBlock() : coinstake in proof-of-work block");
    }

    // What each transaction shows by itself (its rules, identifier and
    // signature operations) is worked out on the script-check workers; the
    // verdicts are then taken in block order, as a pass in order meets them.
    struct CTxFindings {
        std::optional<CTransactionFault> fault;
        unsigned int nSigOps = 0;
    };
    // Both vectors get their full size before the workers start. Worker i writes only slot i, so
    // no lock is needed and no reallocation can move a slot while another is being written. The
    // code after ForEach relies on all slots being filled when it returns.
    const size_t nTx = block.vtx.size();
    std::vector<CTxFindings> vFindings(nTx);
    std::vector<uint256> vTxid(nTx);
    scriptCheckQueue.ForEach(nTx, 64, [&](size_t i) {
        vFindings[i].fault = FindTransactionFault(block.vtx[i]);
        vFindings[i].nSigOps = CountLegacySigOps(block.vtx[i]);
        vTxid[i] = block.vtx[i].GetHash();
    });
    // If transactions 3 and 7 are both faulty, the block is refused for 3, whichever worker
    // finished first. The outcome is therefore the same on every run.
    for (size_t i = 0; i < nTx; i++) {
        const CTransaction& tx = block.vtx[i];
        if (const std::optional<CTransactionFault>& fault = vFindings[i].fault) {
            // The score and message come from the fault itself; LogError then adds the log line
            // and supplies the false result.
            state.Reject(fault->nScore, fault->pszMessage);
            return LogError("CheckBlock() : CheckTransaction failed");
        }
        // A transaction may carry the same time as its proof-of-stake block, but not a later one.
        if (fProofOfStake && tx.nTime > block.nTime)
            return LogError("CheckBlock() : block timestamp=%" PRId64
                            " earlier than transaction timestamp=%u",
                            static_cast<int64_t>(block.nTime), tx.nTime);
    }

    // The copy has to be taken before the next line, which moves vTxid into the merkle computation
    // and leaves it unfit for use.
    std::vector<uint256> vSorted = vTxid;
    const uint256 hashMerkleRoot = block.ComputeMerkleTree(std::move(vTxid));
    std::sort(vSorted.begin(), vSorted.end());
    // Sorting puts equal identifiers side by side, so one pass over neighbours finds a repeat: b,
    // a, b becomes a, b, b.
    if (std::adjacent_find(vSorted.begin(), vSorted.end()) != vSorted.end())
        return state.Reject(100, "CheckBlock() : duplicate transaction", true);

    unsigned int nSigOps = 0;
    for (const CTxFindings& findings : vFindings)
        nSigOps += findings.nSigOps;
    if (nSigOps > MAX_BLOCK_SIGOPS) return state.Reject(100, "CheckBlock() : out-of-bounds SigOpCount");

    // The flag skips only the comparison; the root has been computed either way.
    if (fCheckMerkleRoot && hashMerkleRoot != block.hashMerkleRoot)
        return state.Reject(100, "CheckBlock() : hashMerkleRoot mismatch");
    return true;
}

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
    if (!fProofOfStake && nHeight > LastProofOfWorkHeight())
        return state.Reject(100, FormatString("AcceptBlock() : reject proof-of-work at height %d", nHeight));

    // The target has to match exactly, so a harder one than required is refused just like an
    // easier one.
    if (block.nBits != ComputeNextTarget(pindexPrev))
        return state.Reject(
            100, FormatString("AcceptBlock() : incorrect proof-of-%s", fProofOfStake ? "stake" : "work"));

    // Equality fails too: the block has to be strictly later than the median time of the blocks
    // before it.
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
            // Returns without touching state, so the caller sees a failure that carries no score.
            return false;
        }
    } else {
        hashProof = block.GetWorkHash();
    }

    if (!SyncCheckpointAccepts(hash, pindexPrev)) {
        const int nPolicy = SyncCheckpointPolicyInForce();
        if (nPolicy == POLICY_ADVISORY)
            strWarningText =
                TranslateText("WARNING: syncronized checkpoint violation detected, but skipped!");
        else if (nPolicy != POLICY_PERMISSIVE)
            return LogError("AcceptBlock() : rejected by synchronized checkpoint");
    }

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
    // The genesis block has no predecessor to check, so it skips these rules and keeps height 0
    // and the default proof hash.
    if (hash != hashGenesisBlock && !CheckAgainstPredecessor(block, hash, state, nHeight, hashProof))
        return false;

    try {
        // The size is that of the disk form, without the record header; the header is added when
        // space is reserved.
        const uint32_t nBlockSize =
            static_cast<uint32_t>(SerializedSize(block, SERIALIZE_DISK, STREAM_VERSION));
        CDiskBlockPos pos;
        if (pposKnown) pos = *pposKnown;
        if (!FindBlockPos(state, pos, nBlockSize + RECORD_HEADER_SIZE, static_cast<uint32_t>(nHeight),
                          block.nTime, pposKnown != nullptr))
            return LogError("AcceptBlock() : FindBlockPos failed");
        if (!pposKnown && !WriteBlockToDisk(block, pos))
            return state.Fatal(TranslateText("Failed to write block"));
        if (!AddToBlockIndex(block, state, pos, hashProof))
            return LogError("AcceptBlock() : AddToBlockIndex failed");
    } catch (const std::runtime_error& e) {
        // A std::runtime_error from storage says nothing about the block, so it is reported as a
        // failure of the node and costs the peer no score.
        return state.Fatal(TranslateText("System error: ") + e.what());
    }

    if (hashBestChain == hash) RelayAcceptedBlock(hash);
    AcceptPendingSyncCheckpoint();
    return true;
}

void InitBlockChecks() {
    SetStoredBlockWorkCheck(CheckProofOfWork);
    SetBestHeightSource([] { return static_cast<int>(nBestHeight); });
    Checkpoints::SetChainSwitchHook(
        [](CValidationResult& state, CBlockIndexNode* pindex) { return SetBestChain(state, pindex); });
    Checkpoints::SetOrphanLookupHook([](const uint256& hash, uint256& hashWanted) {
        return orphanBlocks.GetWantedHashOf(hash, hashWanted);
    });
    Checkpoints::RegisterSyncCheckpointHooks();
}
