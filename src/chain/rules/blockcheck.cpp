/*
 * Judges a block on its own contents, without looking at the chain. Whole-block tests come first:
 * size, work, time, then the layout of the block's kind, which is settled once and picks the
 * branch. The work done per transaction is then spread over the shared script-check queue, each
 * job filling its own slot in vectors indexed by position. One thread afterwards reads those slots
 * in block order, so the fault reported does not depend on which worker finished first.
 * Duplicates, the signature-operation total and the merkle root come last, from the same collected
 * results.
 */
#include "chain/rules/blockcheck.h"

#include "chain/base/checkqueue.h"
#include "chain/rules/pow.h"
#include "chain/rules/txcheck.h"
#include "core/key.h"
#include "core/script/standard.h"
#include "core/serialize.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/time.h"

#include <algorithm>
#include <cinttypes>
#include <optional>
#include <vector>

bool CheckBlock(const CBlock& block, CValidationResult& state, bool fCheckWork, bool fCheckMerkleRoot,
                bool fCheckSignature) {
    // The empty test comes first because later code reads vtx[0] without asking. The count is
    // compared before the size, so a block with too many transactions is refused without being
    // serialized.
    if (block.vtx.empty() || block.vtx.size() > MAX_BLOCK_TX_COUNT ||
        SerializedSize(block, SERIALIZE_NETWORK, STREAM_VERSION) > MAX_BLOCK_SIZE)
        return state.Reject(100, "CheckBlock() : size limits failed");

    const bool fProofOfStake = block.IsProofOfStakeBlock();

    // Every proof-of-work block's hash is tested, whatever its time: a time
    // cut would let a fork from the genesis block with old time stamps claim
    // work it never did.
    if (fCheckWork && !fProofOfStake && !CheckProofOfWork(block.GetWorkHash(), block.nBits))
        return state.Reject(50, "CheckBlock() : proof of work failed");

    // The header time is widened to 64 bits so that the sum and comparison are signed. Exactly
    // 7200 seconds ahead still passes. This is Invalid rather than a scored Reject, since the same
    // block can pass later, once the clock has moved on.
    if (static_cast<int64_t>(block.nTime) > GetNetworkAdjustedTime() + MAX_BLOCK_FUTURE_DRIFT)
        return state.Invalid("CheckBlock() : block timestamp too far in the future");

    if (!block.vtx[0].IsCoinBaseTx()) return state.Reject(100, "CheckBlock() : first tx is not coinbase");
    for (size_t i = 1; i < block.vtx.size(); i++)
        if (block.vtx[i].IsCoinBaseTx()) return state.Reject(100, "CheckBlock() : more than one coinbase");

    if (fProofOfStake) {
        const CTransaction& coinbase = block.vtx[0];
        // The coinbase of a proof-of-stake block must stay in place as first transaction but may
        // pay nothing: one output, and that one blank.
        if (coinbase.vout.size() != 1 || !coinbase.vout[0].IsBlank())
            return state.Reject(100, "CheckBlock() : coinbase output not empty for proof-of-stake block");
        // Index 1 holds the coinstake that makes this a proof-of-stake block, so the search for
        // another begins at 2.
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
        // Empty when the transaction passed its own rules.
        std::optional<CTransactionFault> fault;
        unsigned int nSigOps = 0;
    };
    const size_t nTx = block.vtx.size();
    // Both vectors get their full size before the jobs start. Each job then writes only to index i
    // and nothing reallocates, so no lock is needed.
    std::vector<CTxFindings> vFindings(nTx);
    std::vector<uint256> vTxid(nTx);
    // The loop below reads the results straight away, so this call must not return before every
    // index has been handled.
    scriptCheckQueue.ForEach(nTx, 64, [&](size_t i) {
        vFindings[i].fault = FindTransactionFault(block.vtx[i]);
        vFindings[i].nSigOps = CountLegacySigOps(block.vtx[i]);
        vTxid[i] = block.vtx[i].GetHash();
    });
    for (size_t i = 0; i < nTx; i++) {
        const CTransaction& tx = block.vtx[i];
        if (const std::optional<CTransactionFault>& fault = vFindings[i].fault) {
            state.Reject(fault->nScore, fault->pszMessage);
            return LogError("CheckBlock() : CheckTransaction failed");
        }
        // A transaction may carry the same second as its block, but not a later one.
        if (fProofOfStake && tx.nTime > block.nTime)
            return LogError("CheckBlock() : block timestamp=%" PRId64
                            " earlier than transaction timestamp=%u",
                            static_cast<int64_t>(block.nTime), tx.nTime);
    }

    // The copy must be made before vTxid is moved into the merkle computation. The sorting is done
    // on the copy because the root depends on block order.
    std::vector<uint256> vSorted = vTxid;
    const uint256 hashMerkleRoot = block.ComputeMerkleTree(std::move(vTxid));
    std::sort(vSorted.begin(), vSorted.end());
    // After sorting, equal identifiers are neighbours, so one pass over adjacent pairs finds any
    // repeat.
    if (std::adjacent_find(vSorted.begin(), vSorted.end()) != vSorted.end())
        return state.Reject(100, "CheckBlock() : duplicate transaction", true);

    // The limit applies to the block's total, not to each transaction; a total of exactly 20000
    // passes.
    unsigned int nSigOps = 0;
    for (const CTxFindings& findings : vFindings)
        nSigOps += findings.nSigOps;
    if (nSigOps > MAX_BLOCK_SIGOPS) return state.Reject(100, "CheckBlock() : out-of-bounds SigOpCount");

    if (fCheckMerkleRoot && hashMerkleRoot != block.hashMerkleRoot)
        return state.Reject(100, "CheckBlock() : hashMerkleRoot mismatch");
    return true;
}

bool VerifyBlockSignature(const CBlock& block) {
    if (!block.IsProofOfStakeBlock()) return block.vchBlockSig.empty();

    // These fixed indices rely on IsProofOfStakeBlock being true only for a block whose second
    // transaction has at least two outputs.
    const CTxOut& txout = block.vtx[1].vout[1];
    TxOutputType whichType;
    std::vector<valtype> vSolutions;
    if (!MatchScriptTemplate(txout.scriptPubKey, whichType, vSolutions)) return false;
    // Only this script form carries the public key itself. A pay-to-public-key-hash output would
    // give just a hash, with no key to verify against.
    if (whichType != TX_PUBKEY) return false;

    // For TX_PUBKEY the first solution is the key's bytes, so the type has to be tested before
    // this read.
    const CPubKey pubkey(vSolutions[0]);
    if (!pubkey.IsValid() || block.vchBlockSig.empty()) return false;
    return pubkey.Verify(block.GetHash(), block.vchBlockSig);
}

bool CheckCoinStakeTime(int64_t nTimeBlock, int64_t nTimeTx) {
    return nTimeBlock == nTimeTx;
}
