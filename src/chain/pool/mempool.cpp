#include "chain/pool/mempool.h"

#include "chain/params/blockkind.h"
#include "chain/pool/walletregistry.h"
#include "chain/rules/inputcheck.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coins.h"
#include "chain/storage/coinsview.h"
#include "core/settings.h"
#include "core/uisignals.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/time.h"
#include "core/util/version.h"

#include <cassert>
#include <cinttypes>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

std::atomic<int> nMempoolUpdateCount{0};

CTxMemPool mempool;

namespace {

// The transaction lookup asks the node's pool for as long as it exists.
struct CPoolLookupRegistration {
    CPoolLookupRegistration() { SetTransactionPoolLookup(&mempool); }
    ~CPoolLookupRegistration() { SetTransactionPoolLookup(nullptr); }
    CPoolLookupRegistration(const CPoolLookupRegistration&) = delete;
    CPoolLookupRegistration& operator=(const CPoolLookupRegistration&) = delete;
} poolLookupRegistration;

// Lock times from 2^31 on would read as negative where they are kept signed.
constexpr uint32_t MAX_POOL_LOCK_TIME = 0x80000000u;
// Per second, the free-relay volume keeps this share: 1 - 1/600.
constexpr double FREE_RELAY_DECAY = 1.0 - 1.0 / 600.0;

// n * nFactor (nFactor > 0), held at the int64 range: the operands come from
// options, which may be anything.
int64_t SaturatingMultiply(int64_t n, int64_t nFactor) {
    if (n > std::numeric_limits<int64_t>::max() / nFactor) return std::numeric_limits<int64_t>::max();
    if (n < std::numeric_limits<int64_t>::min() / nFactor) return std::numeric_limits<int64_t>::min();
    return n * nFactor;
}

} // namespace

bool CFreeRelayLimiter::HasRoom(int64_t nNow, int64_t nLimitBytes) {
    dFreeCount *= std::pow(FREE_RELAY_DECAY, static_cast<double>(nNow - nLastTime));
    nLastTime = nNow;
    return dFreeCount < static_cast<double>(nLimitBytes);
}

void CFreeRelayLimiter::Add(size_t nSize) {
    const double dBefore = dFreeCount;
    dFreeCount += static_cast<double>(nSize);
    if (logDebug) DebugLogPrintf("Rate limit dFreeCount: %g => %g\n", dBefore, dFreeCount);
}

bool CTxMemPool::accept(CValidationResult& state, const CTransaction& tx, bool fCheckInputs, bool fLimitFree,
                        bool* pfMissingInputs, bool fRejectInsaneFee) {
    if (pfMissingInputs) *pfMissingInputs = false;

    if (!CheckTransaction(tx, state)) return LogError("CTxMemPool::accept() : CheckTransaction failed");
    if (tx.IsCoinBaseTx()) return state.Reject(100, "CTxMemPool::accept() : coinbase as individual tx");
    if (tx.IsCoinStakeTx()) return state.Reject(100, "CTxMemPool::accept() : coinstake as individual tx");
    // From the switch on, only transactions that carry their time field,
    // which version 1 does not serialize.
    if (pindexChainTip && pindexChainTip->nHeight >= LastProofOfWorkHeight() && tx.nVersion <= 1)
        return state.Reject(100, "CTxMemPool::accept() : tx with old pre-PoSV version");
    if (tx.nLockTime >= MAX_POOL_LOCK_TIME)
        return LogError("CTxMemPool::accept() : not accepting nLockTime beyond 2038 yet");

    std::string strReason;
    if (!fTestNet && !IsStandardTransaction(tx, strReason))
        return LogError("CTxMemPool::accept() : nonstandard transaction (%s)", strReason.c_str());

    const uint256 hash = tx.GetHash();
    {
        LOCK(cs);
        if (mapTransactions.count(hash) != 0) return false;
        // Pool transactions are never replaced, whatever the newcomer pays.
        for (const CTxIn& txin : tx.vin)
            if (mapSpentOutpoints.count(txin.prevout) != 0) return false;
    }

    size_t nSize = 0;
    // A free transaction is counted against the limit once it is admitted,
    // so that one refused by a later check leaves the limiter as it was.
    bool fCountAsFree = false;
    if (fCheckInputs) {
        // Declared first: the cache ends up backed by it once detached.
        CCoinsView viewDummy;
        CCoinsViewCache view(viewDummy);
        {
            LOCK(cs);
            assert(pcoinsChainTip);
            CCoinsViewMemPool viewMemPool(*pcoinsChainTip, *this);
            view.SetBaseView(viewMemPool);

            // A fully spent record is no copy of ours: the chain-tip cache
            // keeps the emptied records of disconnected transactions until it
            // is written out, which during the initial sync may be long after
            // they come back here.
            const CCoins* pcoinsOwn = view.AccessCoins(hash);
            if (pcoinsOwn && !pcoinsOwn->IsFullySpent()) return false;
            for (const CTxIn& txin : tx.vin) {
                if (!view.ContainsCoins(txin.prevout.hash)) {
                    if (pfMissingInputs) *pfMissingInputs = true;
                    return false;
                }
            }
            if (!HasAllInputs(tx, view)) return state.Invalid("CTxMemPool::accept() : inputs already spent");

            // From here on the cache answers only from what it has loaded, so
            // the checks below need neither the pool nor its lock.
            view.SetBestBlock(viewMemPool.GetBestBlock());
            view.SetBaseView(viewDummy);
        }

        if (!fTestNet && !HasStandardInputs(tx, view))
            return LogError("CTxMemPool::accept() : nonstandard transaction input");

        const int64_t nFees = SumInputValues(tx, view) - tx.GetValueOut();
        nSize = tx.SerializedSize(SERIALIZE_NETWORK, CLIENT_VERSION);
        const int64_t nMinFee = ComputeMinFee(tx, 1000, true, FEE_MODE_RELAY);

        if (fLimitFree && nFees < nMinFee)
            return LogError("CTxMemPool::accept() : not enough fees %s, %" PRId64 " < %" PRId64,
                            hash.ToHex().c_str(), nFees, nMinFee);

        if (fLimitFree && nFees < nBaseRelayFee) {
            LOCK(cs);
            const int64_t nLimit = SaturatingMultiply(GetOptionInt64("-limitfreerelay", 15), 10000);
            if (!freeRelayLimiter.HasRoom(GetTimeSeconds(), nLimit))
                return LogError("CTxMemPool::accept() : free transaction rejected by rate limiter");
            fCountAsFree = true;
        }

        const int64_t nInsaneFee = SaturatingMultiply(nBaseRelayFee, 1000);
        if (fRejectInsaneFee && nFees > nInsaneFee)
            return LogError("CTxMemPool::accept() : insane fees %s, %" PRId64 " > %" PRId64,
                            hash.ToHex().c_str(), nFees, nInsaneFee);

        if (!CheckInputs(tx, state, view, true, SCRIPT_FLAG_P2SH | SCRIPT_FLAG_STRICT_ENCODING, nullptr))
            return LogError("CTxMemPool::accept() : ConnectInputs failed %s", hash.ToHex().c_str());
    }

    {
        LOCK(cs);
        if (fCountAsFree) freeRelayLimiter.Add(nSize);
        AddUnchecked(hash, tx);
    }

    SyncTransactionToWallets(hash, tx, nullptr, true);
    return true;
}

bool CTxMemPool::AddUnchecked(const uint256& hash, const CTransaction& tx) {
    CTransaction& txStored = mapTransactions[hash];
    txStored = tx;
    for (uint32_t i = 0; i < txStored.vin.size(); i++)
        mapSpentOutpoints[txStored.vin[i].prevout] = CPoolInput{&txStored, i};
    ++nMempoolUpdateCount;
    return true;
}

bool CTxMemPool::RemoveEntry(const uint256& hash) {
    const auto it = mapTransactions.find(hash);
    if (it == mapTransactions.end()) return false;
    const CTransaction& txStored = it->second;
    for (const CTxIn& txin : txStored.vin) {
        // Only this transaction's own index entry: one stored unchecked over
        // a conflicting one must not take the other's entry with it.
        const auto itSpent = mapSpentOutpoints.find(txin.prevout);
        if (itSpent != mapSpentOutpoints.end() && itSpent->second.ptx == &txStored)
            mapSpentOutpoints.erase(itSpent);
    }
    mapTransactions.erase(it);
    ++nMempoolUpdateCount;
    return true;
}

bool CTxMemPool::Remove(const CTransaction& tx, bool fRecursive) {
    LOCK(cs);
    const uint256 hash = tx.GetHash();
    if (!fRecursive) {
        RemoveEntry(hash);
        return true;
    }

    // Depth first over the spenders of each output in index order, removing
    // a transaction once all its spenders are gone. An explicit stack keeps
    // a long chain of unconfirmed transactions from exhausting the thread's
    // stack.
    struct CFrame {
        uint256 hash;
        uint32_t nOutputs;
        uint32_t nNext;
    };
    std::vector<CFrame> vStack;
    vStack.push_back({hash, static_cast<uint32_t>(tx.vout.size()), 0});
    while (!vStack.empty()) {
        CFrame& frame = vStack.back();
        if (frame.nNext < frame.nOutputs) {
            const auto it = mapSpentOutpoints.find(COutPoint(frame.hash, frame.nNext++));
            if (it != mapSpentOutpoints.end()) {
                const CTransaction& txChild = *it->second.ptx;
                vStack.push_back({txChild.GetHash(), static_cast<uint32_t>(txChild.vout.size()), 0});
            }
            continue;
        }
        RemoveEntry(frame.hash);
        vStack.pop_back();
    }
    return true;
}

bool CTxMemPool::RemoveConflicts(const CTransaction& tx) {
    LOCK(cs);
    for (const CTxIn& txin : tx.vin) {
        const auto it = mapSpentOutpoints.find(txin.prevout);
        if (it == mapSpentOutpoints.end()) continue;
        if (*it->second.ptx == tx) continue;
        // A copy: removal frees the pool's own.
        const CTransaction txConflict = *it->second.ptx;
        Remove(txConflict, true);
    }
    return true;
}

void CTxMemPool::PruneSpentOutputs(const uint256& hash, CCoins& coins) const {
    LOCK(cs);
    for (auto it = mapSpentOutpoints.lower_bound(COutPoint(hash, 0));
         it != mapSpentOutpoints.end() && it->first.hash == hash; ++it)
        coins.SpendOutput(it->first.n);
}

void CTxMemPool::ListTxHashes(std::vector<uint256>& vtxid) const {
    vtxid.clear();
    LOCK(cs);
    vtxid.reserve(mapTransactions.size());
    for (const auto& entry : mapTransactions)
        vtxid.push_back(entry.first);
}

size_t CTxMemPool::size() const {
    LOCK(cs);
    return mapTransactions.size();
}

bool CTxMemPool::ContainsTx(const uint256& hash) const {
    LOCK(cs);
    return mapTransactions.count(hash) != 0;
}

bool CTxMemPool::LookupTx(const uint256& hash, CTransaction& tx) const {
    LOCK(cs);
    const auto it = mapTransactions.find(hash);
    if (it == mapTransactions.end()) return false;
    tx = it->second;
    return true;
}

bool CCoinsViewMemPool::LookupCoins(const uint256& txid, CCoins& coins) {
    const bool fBase = base->LookupCoins(txid, coins);
    // A fully spent base record may be that of a disconnected transaction
    // that is back in the pool; the pool's copy is then the live one.
    if (fBase && !coins.IsFullySpent()) return true;
    const auto it = pool.mapTransactions.find(txid);
    if (it == pool.mapTransactions.end()) return fBase;
    coins = CCoins(it->second, MEMPOOL_COINS_HEIGHT);
    return true;
}

bool CCoinsViewMemPool::ContainsCoins(const uint256& txid) {
    return pool.mapTransactions.count(txid) != 0 || base->ContainsCoins(txid);
}

bool AcceptToMemoryPool(const CTransaction& tx, CValidationResult& state, bool fCheckInputs, bool fLimitFree,
                        bool* pfMissingInputs, bool fRejectInsaneFee) {
    try {
        return mempool.accept(state, tx, fCheckInputs, fLimitFree, pfMissingInputs, fRejectInsaneFee);
    } catch (const std::runtime_error& e) {
        return state.Fatal(TranslateText("System error: ") + e.what());
    }
}
