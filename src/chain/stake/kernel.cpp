/*
 * Decides whether a coin may stake: it hashes a stake modifier, the coin's origin and the
 * coinstake's time, and accepts when the hash, read as a number, does not exceed a target that
 * grows with the coin's value and age. CheckProofOfStake finds and verifies the coinstake's first
 * input, then one CheckStakeKernelHash overload gathers a CStakeKernelSource and hands it to the
 * other, which does the hashing. That second step needs no index or disk access, so one source can
 * be tried against several times.
 */
#include "chain/stake/kernel.h"

#include "chain/base/chainlock.h"
#include "chain/rules/inputcheck.h"
#include "chain/stake/coinage.h"
#include "chain/stake/stakemodifier.h"
#include "chain/stake/stakesource.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/blockindex.h"
#include "core/bignum.h"
#include "core/hash.h"
#include "core/primitives/block.h"
#include "core/primitives/transaction.h"
#include "core/util/logging.h"
#include "core/util/money.h"
#include "core/util/text.h"
#include "core/util/time.h"

#include <cinttypes>
#include <string>

namespace {

std::string FormatUtc(int64_t nTime) {
    return FormatDateTime("%Y-%m-%d %H:%M:%S UTC", nTime);
}

// Writes the lowest byte first whatever the host's byte order, so the kernel hash is the same on
// every machine: 0x01020304 becomes 04 03 02 01.
void PutLE32(unsigned char* p, uint32_t n) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(n >> (8 * i));
}

void LogKernel(const char* pszWhat, const CStakeKernelSource& source, uint32_t nTimeTx,
               const uint256& hashProof) {
    DebugLogPrintf("CheckStakeKernelHash() : using modifier 0x%016" PRIx64
                   " at height=%d timestamp=%s for block from height=%d timestamp=%s\n",
                   source.nStakeModifier, source.nStakeModifierHeight,
                   FormatUtc(source.nStakeModifierTime).c_str(), source.nHeightFrom,
                   FormatUtc(source.nTimeBlockFrom).c_str());
    DebugLogPrintf("CheckStakeKernelHash() : %s modifier=0x%016" PRIx64
                   " nTimeBlockFrom=%u nTxPrevOffset=%u nTimeTxPrev=%u nPrevout=%u nTimeTx=%u hashProof=%s\n",
                   pszWhat, source.nStakeModifier, source.nTimeBlockFrom, source.nTxPrevOffset,
                   source.nTimeTxPrev, source.nPrevout, nTimeTx, hashProof.ToHex().c_str());
}

// Two clocks apply: the coinstake may not predate the source transaction, and the minimum age runs
// from the source's block. A block at 1000000 allows staking from 1028800 on, that second
// included.
bool CheckKernelTimes(uint32_t nTimeBlockFrom, uint32_t nTimeTxPrev, uint32_t nTimeTx) {
    if (nTimeTx < nTimeTxPrev)
        return LogError("CheckStakeKernelHash() : nTime violation: nTimeTx < txPrev.nTime");
    if (nTimeTx < nTimeBlockFrom + nMinStakeAge)
        return LogError("CheckStakeKernelHash() : min age violation");
    return true;
}

// Bad input from a peer or a caller must not read past the outputs.
bool CheckPrevoutInRange(const CTransaction& txPrev, const COutPoint& prevout) {
    if (prevout.n >= txPrev.vout.size())
        return LogError("CheckStakeKernelHash() : prevout index out of range");
    return true;
}

// The coin's value times its weighted age in coin-days, times the target per
// coin-day.
CBigNum KernelTarget(uint32_t nBits, int64_t nValueIn, uint32_t nTimeTxPrev, uint32_t nTimeTx) {
    CBigNum bnTargetPerCoinDay;
    bnTargetPerCoinDay.FromCompactBits(nBits);
    // Multiplies before dividing, in big integers, and rounds down to whole coin-days. A coin of
    // 50 * COIN weighing 90984 seconds counts 52, not 52.65; a coin below one coin-day gets a
    // target of zero.
    const CBigNum bnCoinDayWeight = CBigNum(nValueIn) * GetCoinAgeWeight(nTimeTxPrev, nTimeTx) / COIN / 86400;
    return bnCoinDayWeight * bnTargetPerCoinDay;
}

} // namespace

// Walks forward from the source's block until a block flagged as having a new modifier lies at
// least the selection interval later, and takes that block's modifier. With an interval of 1000
// and a source block at 5000, flagged blocks at 5400 and 6100 select the one at 6100. Blocks
// without the flag never end the walk, however late they are. No lock is taken here, though the
// walk needs a stable index; CheckProofOfStake holds cs_main around it.
bool GetKernelStakeModifier(const uint256& hashBlockFrom, bool fPrintProofOfStake, uint64_t& nStakeModifier,
                            int32_t& nStakeModifierHeight, int64_t& nStakeModifierTime) {
    nStakeModifier = 0;
    const auto mi = mapBlockIndex.find(hashBlockFrom);
    if (mi == mapBlockIndex.end()) return LogError("GetKernelStakeModifier() : block not indexed");
    const CBlockIndexNode* pindexFrom = mi->second;
    nStakeModifierHeight = pindexFrom->nHeight;
    nStakeModifierTime = pindexFrom->GetBlockTime();
    const int64_t nStakeModifierSelectionInterval = GetStakeModifierSelectionInterval();
    const CBlockIndexNode* pindex = pindexFrom;
    while (nStakeModifierTime < pindexFrom->GetBlockTime() + nStakeModifierSelectionInterval) {
        // Both exits fail and differ only in logging. Unless fPrintProofOfStake is set, a tip old
        // enough that its time plus nMinStakeAge minus the interval is not past the network time
        // fails quietly.
        if (!pindex->pnext) {
            // The best block is reached: fine while the node is merely behind.
            if (fPrintProofOfStake || pindex->GetBlockTime() + static_cast<int64_t>(nMinStakeAge) -
                                              nStakeModifierSelectionInterval >
                                          GetNetworkAdjustedTime())
                return LogError(
                    "GetKernelStakeModifier() : reached best block at height %d from block at hight %d",
                    pindex->nHeight, pindexFrom->nHeight);
            return false;
        }
        pindex = pindex->pnext;
        if (pindex->nFlags & FLAG_STAKE_MODIFIER_NEW) {
            nStakeModifierHeight = pindex->nHeight;
            nStakeModifierTime = pindex->GetBlockTime();
        }
    }
    nStakeModifier = pindex->nStakeModifier;
    return true;
}

// Collects what the kernel needs apart from the coinstake's time and the difficulty bits. The
// index check must come first because the output's value is read from vout. On failure source may
// be partly filled.
bool GetStakeKernelSource(const CBlockHead& blockFrom, uint32_t nTxPrevOffset, const CTransaction& txPrev,
                          const COutPoint& prevout, bool fPrintProofOfStake, CStakeKernelSource& source) {
    if (!CheckPrevoutInRange(txPrev, prevout)) return false;
    source.nTimeBlockFrom = blockFrom.nTime;
    source.nTxPrevOffset = nTxPrevOffset;
    source.nTimeTxPrev = txPrev.nTime != 0 ? txPrev.nTime : blockFrom.nTime;
    source.nPrevout = prevout.n;
    source.nValueIn = txPrev.vout[prevout.n].nValue;
    const uint256 hashBlockFrom = blockFrom.GetHash();
    const auto mi = mapBlockIndex.find(hashBlockFrom);
    // The -1 never reaches a caller as a success: the modifier lookup below fails for the same
    // unindexed block.
    source.nHeightFrom = mi != mapBlockIndex.end() ? mi->second->nHeight : -1;
    return GetKernelStakeModifier(hashBlockFrom, fPrintProofOfStake, source.nStakeModifier,
                                  source.nStakeModifierHeight, source.nStakeModifierTime);
}

// Once the times pass, the target and the hash are both written before the comparison, so a caller
// can report them for a failed kernel too. If the times fail, neither is touched.
bool CheckStakeKernelHash(const CStakeKernelSource& source, uint32_t nBits, uint32_t nTimeTx,
                          uint256& hashProofOfStake, uint256& targetProofOfStake, bool fPrintProofOfStake) {
    if (!CheckKernelTimes(source.nTimeBlockFrom, source.nTimeTxPrev, nTimeTx)) return false;
    const CBigNum bnTarget = KernelTarget(nBits, source.nValueIn, source.nTimeTxPrev, nTimeTx);
    targetProofOfStake = bnTarget.ToUint256();

    // The modifier takes bytes 0 to 7 and five 32-bit fields take bytes 8 to 27. The hash covers
    // the whole array, so the size must match these writes, and changing a field's order or width
    // changes every proof.
    unsigned char kernel[STAKE_KERNEL_SIZE];
    for (int i = 0; i < 8; i++)
        kernel[i] = static_cast<unsigned char>(source.nStakeModifier >> (8 * i));
    PutLE32(kernel + 8, source.nTimeBlockFrom);
    PutLE32(kernel + 12, source.nTxPrevOffset);
    PutLE32(kernel + 16, source.nTimeTxPrev);
    PutLE32(kernel + 20, source.nPrevout);
    PutLE32(kernel + 24, nTimeTx);
    hashProofOfStake = DoubleSha256(kernel, sizeof(kernel));

    if (fPrintProofOfStake) LogKernel("check", source, nTimeTx, hashProofOfStake);

    // The full product counts, not its 256-bit truncation.
    if (CBigNum(hashProofOfStake) > bnTarget) return false;

    // With fPrintProofOfStake set, the kernel was already logged before the comparison, so it is
    // not logged again.
    if (logDebug && !fPrintProofOfStake) LogKernel("pass", source, nTimeTx, hashProofOfStake);
    return true;
}

bool CheckStakeKernelHash(uint32_t nBits, const CBlockHead& blockFrom, uint32_t nTxPrevOffset,
                          const CTransaction& txPrev, const COutPoint& prevout, uint32_t nTimeTx,
                          uint256& hashProofOfStake, uint256& targetProofOfStake, bool fPrintProofOfStake) {
    // The same fallback to the block's time as in GetStakeKernelSource; if they differed, the
    // early target would not match the one used in the comparison.
    const uint32_t nTimeTxPrev = txPrev.nTime != 0 ? txPrev.nTime : blockFrom.nTime;
    if (!CheckKernelTimes(blockFrom.nTime, nTimeTxPrev, nTimeTx) || !CheckPrevoutInRange(txPrev, prevout))
        return false;
    // The target is an output even when the modifier cannot be found.
    targetProofOfStake = KernelTarget(nBits, txPrev.vout[prevout.n].nValue, nTimeTxPrev, nTimeTx).ToUint256();

    // If this step fails, hashProofOfStake keeps the caller's value although the target is already
    // set.
    CStakeKernelSource source;
    if (!GetStakeKernelSource(blockFrom, nTxPrevOffset, txPrev, prevout, fPrintProofOfStake, source))
        return false;
    return CheckStakeKernelHash(source, nBits, nTimeTx, hashProofOfStake, targetProofOfStake,
                                fPrintProofOfStake);
}

bool CheckProofOfStake(const CTransaction& tx, uint32_t nBits, uint256& hashProofOfStake,
                       uint256& targetProofOfStake) {
    if (!tx.IsCoinStakeTx())
        return LogError("CheckProofOfStake() : called on non-coinstake %s", tx.GetHash().ToHex().c_str());

    // Held to the end, so the chain cannot change between finding the source, reading its block
    // and walking to the modifier.
    LOCK(cs_main);
    const CTxIn& txin = tx.vin[0];
    CTransaction txPrev;
    uint256 hashBlock;
    if (!FindSourceTransaction(txin.prevout.hash, txPrev, hashBlock))
        return LogError("CheckProofOfStake() : INFO: read txPrev failed");
    if (!VerifyStakeInputSignature(txPrev, tx, 0, 0))
        return LogError("CheckProofOfStake() : VerifySignature failed on coinstake %s",
                        tx.GetHash().ToHex().c_str());

    const auto mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end()) return LogError("CheckProofOfStake() : block not indexed");
    CBlock block;
    if (!ReadBlockFromDisk(block, mi->second)) return LogError("CheckProofOfStake() : read block failed");

    // The output index also fills the nTxPrevOffset field, so it enters the hash twice, and a
    // kernel search must use the same value to find proofs that pass here. Passing logDebug as the
    // print flag logs failed kernels as well while debugging.
    if (!CheckStakeKernelHash(nBits, block, txin.prevout.n, txPrev, txin.prevout, tx.nTime, hashProofOfStake,
                              targetProofOfStake, logDebug))
        return LogError("CheckProofOfStake() : INFO: check kernel failed on coinstake %s, hashProof=%s",
                        tx.GetHash().ToHex().c_str(), hashProofOfStake.ToHex().c_str());
    return true;
}
