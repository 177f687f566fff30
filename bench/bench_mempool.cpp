// The memory pool's hot paths, at the size of a busy block's worth:
//  - accepting 5,000 signed transactions with every check a peer's
//    transaction gets (inputs, fees, scripts), either independent (each
//    spends its own confirmed coin) or chained (each spends the previous
//    one's output, found through the pool view);
//  - removing them again as a connected block does: each transaction of the
//    block leaves the pool, then whatever conflicts with it.
// The signature cache is emptied before every pass, so each pass verifies
// every signature.
#include "chain/pool/mempool.h"
#include "chain/rules/txcheck.h"
#include "chain/storage/blockindex.h"
#include "chain/storage/coinsview.h"
#include "core/key.h"
#include "core/keystore.h"
#include "core/random.h"
#include "core/script/sigcache.h"
#include "core/script/sign.h"
#include "core/script/standard.h"
#include "core/settings.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int N_POOL_TXS = 5000;
constexpr uint32_t FUND_TIME = 1500000000;

// A chain tip at height 1000 over an in-memory coin cache, and a key that
// every output pays to. Restores the chain state it replaced.
class CPoolBenchChain {
public:
    CPoolBenchChain() {
        pcoinsBefore = std::move(pcoinsChainTip);
        pindexBefore = pindexChainTip;
        fTestNetBefore = fTestNet;
        fTestNet = false;
        key.GenerateNew(true);
        keystore.AddKey(key);
        scriptKey = GetScriptForDestination(key.GetPubKey().GetID());
        pindexTip = InsertBlockIndex(GetRandomHash());
        pindexTip->nHeight = 1000;
        pindexChainTip = pindexTip;
        pcoinsChainTip = std::make_unique<CCoinsViewCache>(viewEmpty);
        pcoinsChainTip->SetBestBlock(pindexTip);
    }
    ~CPoolBenchChain() {
        pcoinsChainTip = std::move(pcoinsBefore);
        pindexChainTip = pindexBefore;
        fTestNet = fTestNetBefore;
    }
    CPoolBenchChain(const CPoolBenchChain&) = delete;
    CPoolBenchChain& operator=(const CPoolBenchChain&) = delete;

    // A confirmed coin of nValue.
    COutPoint Fund(int64_t nValue) {
        CTransaction tx;
        tx.nTime = FUND_TIME;
        tx.vin.emplace_back(GetRandomHash(), 0, CScript() << valtype(2, 0x01));
        tx.vout.emplace_back(nValue, scriptKey);
        pcoinsChainTip->SetCoins(tx.GetHash(), CCoins(tx, 500));
        return COutPoint(tx.GetHash(), 0);
    }

    // One signed input, one output: a typical small payment.
    CTransaction Spend(const COutPoint& prevout, int64_t nValue) {
        CTransaction tx;
        tx.nTime = FUND_TIME + 100;
        tx.vin.emplace_back(prevout);
        tx.vout.emplace_back(nValue, scriptKey);
        SignTxInput(keystore, scriptKey, tx, 0);
        return tx;
    }

    // Pays one base relay fee each, so that the free-relay limit stays out
    // of the way.
    std::vector<CTransaction> Independent() {
        std::vector<CTransaction> vtx;
        for (int i = 0; i < N_POOL_TXS; i++)
            vtx.push_back(Spend(Fund(10 * COIN), 10 * COIN - nBaseRelayFee));
        return vtx;
    }

    std::vector<CTransaction> Chained() {
        std::vector<CTransaction> vtx;
        COutPoint prevout = Fund(10 * COIN);
        int64_t nValue = 10 * COIN;
        for (int i = 0; i < N_POOL_TXS; i++) {
            nValue -= nBaseRelayFee;
            vtx.push_back(Spend(prevout, nValue));
            prevout = COutPoint(vtx.back().GetHash(), 0);
        }
        return vtx;
    }

private:
    CKey key;
    CBasicKeyStore keystore;
    CScript scriptKey;
    CCoinsView viewEmpty;
    CBlockIndexNode* pindexTip = nullptr;
    std::unique_ptr<CCoinsViewCache> pcoinsBefore;
    CBlockIndexNode* pindexBefore = nullptr;
    bool fTestNetBefore = false;
};

// Arg 1: chained; 0: independent.
void BM_MempoolAccept5000(benchmark::State& state) {
    CPoolBenchChain chain;
    const std::vector<CTransaction> vtx = state.range(0) ? chain.Chained() : chain.Independent();
    for (auto _ : state) {
        state.PauseTiming();
        CSigVerifyCache::Global().Clear();
        auto ppool = std::make_unique<CTxMemPool>();
        state.ResumeTiming();
        for (const CTransaction& tx : vtx) {
            CValidationResult result;
            if (!ppool->accept(result, tx, true, true, nullptr)) {
                state.SkipWithError("a transaction was refused");
                break;
            }
        }
        state.PauseTiming();
        ppool.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * N_POOL_TXS);
}
BENCHMARK(BM_MempoolAccept5000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 1: chained; 0: independent. The block holds the transactions in their
// order, as a block must.
void BM_MempoolRemoveByBlock5000(benchmark::State& state) {
    CPoolBenchChain chain;
    const std::vector<CTransaction> vtx = state.range(0) ? chain.Chained() : chain.Independent();
    std::vector<uint256> vhash;
    for (const CTransaction& tx : vtx)
        vhash.push_back(tx.GetHash());
    for (auto _ : state) {
        state.PauseTiming();
        auto ppool = std::make_unique<CTxMemPool>();
        {
            LOCK(ppool->cs);
            for (size_t i = 0; i < vtx.size(); i++)
                ppool->AddUnchecked(vhash[i], vtx[i]);
        }
        state.ResumeTiming();
        for (const CTransaction& tx : vtx) {
            ppool->Remove(tx);
            ppool->RemoveConflicts(tx);
        }
        state.PauseTiming();
        if (ppool->size() != 0) state.SkipWithError("the pool kept transactions");
        ppool.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * N_POOL_TXS);
}
BENCHMARK(BM_MempoolRemoveByBlock5000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
