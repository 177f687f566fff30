/*
 * Assembles a candidate block on top of the chain tip and renews its coinbase script between
 * search rounds. Pool transactions are scored once: those with confirmed inputs enter a heap,
 * those spending other pool transactions wait until their parents are in the block. The heap is
 * served by priority first and by fee afterwards, and each pick is applied to a private coin view
 * so that later picks see its effect. The finished block must pass a dry run of ConnectBlock
 * before it is returned. Assembly does not compute the merkle root; BumpExtraNonce does.
 */
#include "chain/mining/blockcreate.h"

#include "chain/base/chainlock.h"
#include "chain/connect.h"
#include "chain/params/blockkind.h"
#include "chain/pool/mempool.h"
#include "chain/pool/walletiface.h"
#include "chain/rules/blockcheck.h"
#include "chain/rules/inputcheck.h"
#include "chain/rules/pow.h"
#include "chain/rules/retarget.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinrecord.h"
#include "chain/storage/coinsview.h"
#include "core/bignum.h"
#include "core/key.h"
#include "core/script/interpreter.h"
#include "core/settings.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/time.h"

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <list>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

// Appended to the coinbase script by BumpExtraNonce, so its length counts towards the size
// asserted there.
CScript scriptCoinbaseFlags;
// Atomic, so that the figures of the last template can be read without holding cs_main.
std::atomic<uint64_t> nLastTemplateTx{0};
std::atomic<uint64_t> nLastTemplateSize{0};

namespace {

// A pool transaction ready to be chosen.
struct CPriorityItem {
    double dPriority;
    double dFeePerKb;
    // Points into the pool's transaction map, so it is valid only while mempool.cs is held.
    const CTransaction* ptx;
};

// A pool transaction that spends outputs of other pool transactions; it
// becomes a priority item once all of them are in the block.
struct CPoolTxWaiting {
    const CTransaction* ptx = nullptr;
    std::set<uint256> setDependsOn;
    double dPriority = 0;
    double dFeePerKb = 0;
};

// "Less than" for a max-heap: by priority then fee, or by fee then priority.
class CPriorityOrder {
public:
    // The same order must serve every heap call on a vector; changing it requires a new make_heap.
    explicit CPriorityOrder(bool fByFeeIn) : fByFee(fByFeeIn) {}
    bool operator()(const CPriorityItem& a, const CPriorityItem& b) const {
        if (fByFee) {
            if (a.dFeePerKb == b.dFeePerKb) return a.dPriority < b.dPriority;
            return a.dFeePerKb < b.dFeePerKb;
        }
        if (a.dPriority == b.dPriority) return a.dFeePerKb < b.dFeePerKb;
        return a.dPriority < b.dPriority;
    }

private:
    bool fByFee;
};

// The predecessor the extra nonce last counted for.
uint256 hashExtraNoncePrevBlock;

} // namespace

CBlockAssemblyLimits GetBlockAssemblyLimits() {
    CBlockAssemblyLimits limits;
    limits.nMaxSize = GetOptionInt64("-blockmaxsize", 250000);
    // Clamped at both ends: a setting of 0 becomes 1000, a huge one MAX_BLOCK_SIZE - 1000. The two
    // sizes below are then capped by this result, so with a maximum of 1000 the default priority
    // size of 17000 shrinks to 1000.
    limits.nMaxSize = std::max<int64_t>(1000, std::min<int64_t>(MAX_BLOCK_SIZE - 1000, limits.nMaxSize));
    limits.nPrioritySize = std::min(limits.nMaxSize, GetOptionInt64("-blockprioritysize", 17000));
    limits.nMinSize = std::min(limits.nMaxSize, GetOptionInt64("-blockminsize", 0));
    return limits;
}

std::unique_ptr<CNewBlockTemplate> CreateNewBlock(const CScript& scriptPubKey) {
    auto pblocktemplate = std::make_unique<CNewBlockTemplate>();
    CBlock& block = pblocktemplate->block;
    block.nVersion = CURRENT_BLOCK_VERSION;

    // cs_main is taken before mempool.cs and held to the end, so the tip cannot move between
    // choosing transactions and the final check.
    LOCK(cs_main);
    CBlockIndexNode* const pindexPrev = pindexChainTip;
    if (!pindexPrev) throw std::runtime_error("CreateNewBlock() : no chain tip");
    // The new block sits one above the tip, so this agrees with ConnectBlock's "height > last":
    // with a last proof-of-work height of 100, a tip at 100 already gives a proof-of-stake block.
    const bool fProofOfStake = pindexPrev->nHeight >= LastProofOfWorkHeight();

    CTransaction txCoinbase;
    txCoinbase.nVersion = CURRENT_TRANSACTION_VERSION;
    txCoinbase.nTime = static_cast<uint32_t>(GetNetworkAdjustedTime());
    txCoinbase.vin.resize(1);
    txCoinbase.vin[0].prevout.Clear();
    txCoinbase.vout.resize(1);
    if (fProofOfStake) {
        if (logDebug) DebugLogPrintf("CreateNewBlock : Creating new POSV block\n");
        txCoinbase.vout[0].nValue = 0;
        txCoinbase.vout[0].scriptPubKey.clear();
    } else {
        if (logDebug) DebugLogPrintf("CreateNewBlock : new PoW block\n");
        // Version 1 keeps the time field off the wire, as proof-of-work
        // blocks of version 2 expect; its time goes with it.
        block.nVersion = 2;
        txCoinbase.SetVersion(1);
        txCoinbase.vout[0].nValue = 0;
        txCoinbase.vout[0].scriptPubKey = scriptPubKey;
    }
    block.vtx.push_back(txCoinbase);
    // Placeholders that keep both vectors indexed like block.vtx; the real coinbase entries are
    // filled in after the selection.
    pblocktemplate->vFees.push_back(-1);
    pblocktemplate->vSigOpCounts.push_back(-1);

    const CBlockAssemblyLimits limits = GetBlockAssemblyLimits();
    const bool fPrintPriority = GetBoolOption("-printpriority", false);

    int64_t nFees = 0;
    {
        LOCK(mempool.cs);
        CCoinsViewCache view(*pcoinsChainTip);

        // A list, because mapDependers keeps pointers to its elements and these must stay valid as
        // more are added.
        std::list<CPoolTxWaiting> lWaiting;
        std::map<uint256, std::vector<CPoolTxWaiting*>> mapDependers;
        std::vector<CPriorityItem> vecPriority;
        vecPriority.reserve(mempool.mapTransactions.size());

        const int64_t nAdjustedTime = GetNetworkAdjustedTime();
        for (const auto& entry : mempool.mapTransactions) {
            const CTransaction& tx = entry.second;
            if (tx.IsCoinBaseTx() || tx.IsCoinStakeTx() || !tx.IsLockTimeFinal(nBestHeight, nAdjustedTime))
                continue;
            // The time field of version 2 exists only in proof-of-stake
            // blocks; a pool transaction is never rewritten to fit.
            if (fProofOfStake ? tx.nVersion <= 1 : tx.nVersion != 1) continue;

            double dPriority = 0;
            int64_t nTotalIn = 0;
            bool fMissingInputs = false;
            std::set<uint256> setDependsOn;
            for (const CTxIn& txin : tx.vin) {
                // An output available in the view is confirmed and raises the priority by its
                // value times its depth. 1000 units created at height 90 under a tip at 100 add
                // 1000 * 11 = 11000; a size of 250 bytes later turns that into 44.
                const CCoins* pcoins = view.AccessCoins(txin.prevout.hash);
                if (pcoins && pcoins->IsAvailable(txin.prevout.n)) {
                    const int64_t nValueIn = pcoins->vout[txin.prevout.n].nValue;
                    nTotalIn += nValueIn;
                    dPriority += static_cast<double>(nValueIn) *
                                 static_cast<double>(pindexPrev->nHeight - pcoins->nHeight + 1);
                    continue;
                }
                const auto mi = mempool.mapTransactions.find(txin.prevout.hash);
                if (mi == mempool.mapTransactions.end() || txin.prevout.n >= mi->second.vout.size()) {
                    DebugLogPrintf("ERROR: mempool transaction missing input\n");
                    fMissingInputs = true;
                    break;
                }
                // A set, so two inputs from one parent are one dependency and a single erase
                // settles it. Such inputs count towards the fee but add no priority, having no
                // depth yet.
                setDependsOn.insert(txin.prevout.hash);
                nTotalIn += mi->second.vout[txin.prevout.n].nValue;
            }
            // Dependencies are listed only once the transaction stays, so a
            // dropped one leaves nothing behind in the depender map.
            if (fMissingInputs) continue;

            const double dSize = static_cast<double>(tx.SerializedSize(SERIALIZE_NETWORK, STREAM_VERSION));
            dPriority /= dSize;
            // Fee per 1000 bytes: a fee of 500 on 250 bytes gives 500 / 0.25 = 2000.
            const double dFeePerKb = static_cast<double>(nTotalIn - tx.GetValueOut()) / (dSize / 1000.0);

            if (setDependsOn.empty()) {
                vecPriority.push_back(CPriorityItem{dPriority, dFeePerKb, &tx});
                continue;
            }
            lWaiting.emplace_back();
            CPoolTxWaiting& waiting = lWaiting.back();
            waiting.ptx = &tx;
            waiting.setDependsOn = std::move(setDependsOn);
            waiting.dPriority = dPriority;
            waiting.dFeePerKb = dFeePerKb;
            for (const uint256& hashParent : waiting.setDependsOn)
                mapDependers[hashParent].push_back(&waiting);
        }

        uint64_t nBlockSize = BLOCK_ASSEMBLY_BASE_SIZE;
        uint64_t nBlockTx = 0;
        int64_t nBlockSigOps = BLOCK_ASSEMBLY_BASE_SIGOPS;
        bool fSortedByFee = limits.nPrioritySize == 0;
        CPriorityOrder order(fSortedByFee);
        std::make_heap(vecPriority.begin(), vecPriority.end(), order);

        while (!vecPriority.empty()) {
            std::pop_heap(vecPriority.begin(), vecPriority.end(), order);
            const CPriorityItem item = vecPriority.back();
            vecPriority.pop_back();
            const CTransaction& tx = *item.ptx;

            const int64_t nTxSize =
                static_cast<int64_t>(tx.SerializedSize(SERIALIZE_NETWORK, STREAM_VERSION));
            const int64_t nSizeWith = static_cast<int64_t>(nBlockSize) + nTxSize;
            // Skipping drops the candidate for this template, and whatever depends on it stays in
            // the waiting list and is left out too.
            if (nSizeWith >= limits.nMaxSize) continue;

            int64_t nTxSigOps = CountLegacySigOps(tx);
            if (nBlockSigOps + nTxSigOps >= static_cast<int64_t>(MAX_BLOCK_SIGOPS)) continue;

            if (fProofOfStake && tx.nTime > txCoinbase.nTime) continue;

            // In fee order, transactions below the base fee serve only to fill the block up to the
            // minimum size; with the default minimum of 0 none is taken this way.
            if (fSortedByFee && item.dFeePerKb < static_cast<double>(nBaseTxFee) &&
                nSizeWith >= limits.nMinSize)
                continue;

            // Switches to fee order once, when the priority area is full or the priorities become
            // too low. With 17000 bytes set aside and 16900 used, a 200-byte transaction triggers
            // it. That transaction is already off the heap and past the fee test, so it is still
            // added if the remaining checks pass.
            if (!fSortedByFee &&
                (nSizeWith >= limits.nPrioritySize || item.dPriority <= BLOCK_ASSEMBLY_FREE_PRIORITY)) {
                fSortedByFee = true;
                order = CPriorityOrder(true);
                std::make_heap(vecPriority.begin(), vecPriority.end(), order);
            }

            // Fails when an earlier pick has already spent one of the inputs, since the view
            // reflects every transaction chosen so far.
            if (!HasAllInputs(tx, view)) continue;
            const int64_t nTxFees = SumInputValues(tx, view) - tx.GetValueOut();
            nTxSigOps += CountRedeemScriptSigOps(tx, view);
            if (nBlockSigOps + nTxSigOps >= static_cast<int64_t>(MAX_BLOCK_SIGOPS)) continue;

            CValidationResult state;
            // Without a job vector the scripts run at once, so the verdict is known before the
            // transaction is added.
            if (!CheckInputs(tx, state, view, true, SCRIPT_FLAG_P2SH)) continue;

            const uint256 hashTx = tx.GetHash();
            CTxUndoRecord txundo;
            // Marks the inputs spent and adds the new outputs, which is what lets waiting children
            // pass HasAllInputs. The undo record is not used.
            ApplyToCoins(tx, state, view, txundo, pindexPrev->nHeight + 1, hashTx);

            block.vtx.push_back(tx);
            pblocktemplate->vFees.push_back(nTxFees);
            pblocktemplate->vSigOpCounts.push_back(nTxSigOps);
            nBlockSize += static_cast<uint64_t>(nTxSize);
            nBlockTx++;
            nBlockSigOps += nTxSigOps;
            nFees += nTxFees;

            if (fPrintPriority)
                DebugLogPrintf("priority %.1f feeperkb %.1f txid %s\n", item.dPriority, item.dFeePerKb,
                               hashTx.ToHex().c_str());

            // Releases the children of the transaction just added; each joins the heap, under the
            // order now in force, when its last parent is in.
            const auto mi = mapDependers.find(hashTx);
            if (mi == mapDependers.end()) continue;
            for (CPoolTxWaiting* pwaiting : mi->second) {
                if (pwaiting->setDependsOn.empty()) continue;
                pwaiting->setDependsOn.erase(hashTx);
                if (pwaiting->setDependsOn.empty()) {
                    vecPriority.push_back(
                        CPriorityItem{pwaiting->dPriority, pwaiting->dFeePerKb, pwaiting->ptx});
                    std::push_heap(vecPriority.begin(), vecPriority.end(), order);
                }
            }
        }

        // The count leaves out the coinbase, while the size includes the base amount it started
        // from.
        nLastTemplateTx = nBlockTx;
        nLastTemplateSize = nBlockSize;
        if (logDebug) DebugLogPrintf("CreateNewBlock(): total size %" PRIu64 "\n", nBlockSize);
    }

    // Taken only now, because adding transactions to block.vtx could have moved its elements and
    // left an earlier reference dangling.
    CTransaction& coinbase = block.vtx[0];
    if (!fProofOfStake) coinbase.vout[0].nValue = GetProofOfWorkReward(pindexPrev->nHeight + 1, nFees);
    // Negated so that the entries sum to zero: fees of 300 and 200 give -500 here.
    pblocktemplate->vFees[0] = -nFees;

    block.hashPrevBlock = pindexPrev->GetBlockHash();
    UpdateBlockTime(block, pindexPrev);
    block.nBits = ComputeNextTarget(pindexPrev);
    block.nNonce = 0;

    coinbase.vin[0].scriptSig = CScript() << OP_0 << OP_0;
    pblocktemplate->vSigOpCounts[0] = CountLegacySigOps(coinbase);

    // A temporary entry that gives ConnectBlock a height and predecessor. It borrows hashDummy,
    // which must outlive its use.
    CBlockIndexNode indexDummy(block);
    const uint256 hashDummy = block.GetHash();
    indexDummy.phashBlock = &hashDummy;
    indexDummy.pprev = pindexPrev;
    indexDummy.nHeight = pindexPrev->nHeight + 1;
    // A fresh view of the tip is needed, as in the selection view the chosen transactions' inputs
    // are already spent.
    CCoinsViewCache viewCheck(*pcoinsChainTip);
    CValidationResult state;
    // Run with fJustCheck, so nothing is written or announced and the work and merkle root, not
    // ready yet, are not tested.
    if (!ConnectBlock(block, state, &indexDummy, viewCheck, true))
        throw std::runtime_error("CreateNewBlock() : ConnectBlock failed");

    return pblocktemplate;
}

// Gives null when no key can be reserved. The key is neither kept nor returned to the pool here,
// and in the proof-of-stake era the script built from it goes unused.
std::unique_ptr<CNewBlockTemplate> CreateNewBlockForReservedKey(CReserveKey& reservekey) {
    CPubKey pubkey;
    if (!reservekey.GetReservedKey(pubkey)) return nullptr;
    const CScript scriptPubKey = CScript() << pubkey << OP_CHECKSIG;
    return CreateNewBlock(scriptPubKey);
}

// pindexPrev must be the block's predecessor, as the height in the script comes from it. The
// counter belongs to the caller and restarts when the predecessor changes, so the first value used
// on a new tip is 1.
void BumpExtraNonce(CBlock& block, const CBlockIndexNode* pindexPrev, uint32_t& nExtraNonce) {
    if (hashExtraNoncePrevBlock != block.hashPrevBlock) {
        nExtraNonce = 0;
        hashExtraNoncePrevBlock = block.hashPrevBlock;
    }
    ++nExtraNonce;
    const int64_t nHeight = static_cast<int64_t>(pindexPrev->nHeight) + 1;
    CScript script = CScript() << nHeight << CBigNum(nExtraNonce);
    script += scriptCoinbaseFlags;
    assert(script.size() <= MAX_COINBASE_SCRIPT_SIZE && "pblock->vtx[0].vin[0].scriptSig.size() <= 100");
    block.vtx[0].vin[0].scriptSig = script;
    // The new script changes the coinbase's hash, so the root must be recomputed after it or the
    // header would no longer match the transactions.
    block.hashMerkleRoot = block.ComputeMerkleTree();
}
