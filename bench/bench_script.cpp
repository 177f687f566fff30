// The script interpreter on its hot paths.
//
// BM_VerifyP2pkhVersusPubKeyVerify: every iteration verifies one
// pay-to-public-key-hash spend through VerifyScriptSig (strict encoding,
// nothing stored in the signature cache) and, timed on its own, the same
// signature with one CPubKey::Verify, so that clock and load changes hit
// both sides alike. Counters: script_per_s and verify_per_s (from the median
// times) and overhead (script over plain verify; the target is at most 1.10).
// BM_VerifyP2pkhCacheHit: the same spend with its signature already cached.
// BM_EvaluateMostlyPushes: a script of 200 pushes of 20 to 72 bytes with a
// few stack operations and drops in between.

#include "core/key.h"
#include "core/primitives/transaction.h"
#include "core/script/interpreter.h"
#include "core/script/sigcache.h"
#include "core/script/sighash.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

struct CP2pkhSpend {
    CKey key;
    CPubKey pubkey;
    CScript scriptPubKey;
    CTransaction tx;
    uint256 hash;
    valtype vchDer;

    CP2pkhSpend() {
        key.GenerateNew(true);
        pubkey = key.GetPubKey();
        scriptPubKey.SetDestination(pubkey.GetID());
        tx.vin.emplace_back(uint256(static_cast<uint64_t>(12345)), 0);
        tx.vout.emplace_back(5000000, scriptPubKey);
        hash = SignatureHash(scriptPubKey, tx, 0, SIGHASH_ALL);
        key.Sign(hash, vchDer);
        valtype vchSig = vchDer;
        vchSig.push_back(SIGHASH_ALL);
        tx.vin[0].scriptSig.PushData(vchSig);
        tx.vin[0].scriptSig << pubkey;
    }

    bool Verify(unsigned int nFlags) const {
        return VerifyScriptSig(tx.vin[0].scriptSig, scriptPubKey, tx, 0, nFlags, 0);
    }
};

const unsigned int nNoStoreFlags =
    SCRIPT_FLAG_P2SH | SCRIPT_FLAG_STRICT_ENCODING | SCRIPT_FLAG_NO_CACHE_STORE;

double Median(std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void BM_VerifyP2pkhVersusPubKeyVerify(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const CP2pkhSpend spend;
    CSigVerifyCache::Global().Clear();
    std::vector<double> vScript, vVerify;
    bool fFirst = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool fScript = spend.Verify(nNoStoreFlags);
        const auto t1 = Clock::now();
        // The key is parsed from its bytes each time, as the script check does.
        const bool fVerify = CPubKey(spend.pubkey.Raw()).Verify(spend.hash, spend.vchDer);
        const auto t2 = Clock::now();
        if (fFirst) {
            fFirst = false;
            if (!fScript || !fVerify) {
                state.SkipWithError("the spend does not verify");
                break;
            }
        }
        vScript.push_back(std::chrono::duration<double>(t1 - t0).count());
        vVerify.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    if (vScript.empty()) return;
    const double dScript = Median(vScript);
    const double dVerify = Median(vVerify);
    state.counters["script_per_s"] = 1.0 / dScript;
    state.counters["verify_per_s"] = 1.0 / dVerify;
    state.counters["overhead"] = dScript / dVerify;
}
BENCHMARK(BM_VerifyP2pkhVersusPubKeyVerify);

void BM_VerifyP2pkhCacheHit(benchmark::State& state) {
    const CP2pkhSpend spend;
    CSigVerifyCache::Global().Clear();
    if (!spend.Verify(SCRIPT_FLAG_P2SH | SCRIPT_FLAG_STRICT_ENCODING)) {
        state.SkipWithError("the spend does not verify");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(spend.Verify(nNoStoreFlags));
    CSigVerifyCache::Global().Clear();
}
BENCHMARK(BM_VerifyP2pkhCacheHit);

void BM_EvaluateMostlyPushes(benchmark::State& state) {
    CScript script;
    for (int i = 0; i < 200; i++) {
        script.PushData(valtype(20 + (i * 13) % 53, static_cast<unsigned char>(i)));
        if (i % 10 == 9) script << OP_DUP << OP_DROP << OP_SWAP;
        if (i % 50 == 49) script << OP_2DROP;
    }
    CTransaction tx;
    tx.vin.emplace_back(uint256(static_cast<uint64_t>(1)), 0);
    std::vector<valtype> stack;
    stack.reserve(256);
    for (auto _ : state) {
        stack.clear();
        benchmark::DoNotOptimize(EvaluateScript(stack, script, tx, 0, 0, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_EvaluateMostlyPushes);

} // namespace
