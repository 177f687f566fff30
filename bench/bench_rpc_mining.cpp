// Two commands against the work they cannot avoid, in the same run:
//
//  - "signrawtransaction" of a transaction spending 100 outputs of the chain,
//    with the key given in the call, through the command table, against
//    SignTxInput and VerifyScriptSig over the same inputs (signing, and the
//    check of each signature the command reports as "complete");
//  - "getblocktemplate" served from its cache with 1000 pool transactions,
//    against the rebuild it saves: assembling the template (CreateNewBlock)
//    and then serving it.
#include "chain/chainstate_fixture.h"

#include "compare.h"
#include "rpc/commandtable.h"
#include "rpc/rawtransaction.h"
#include "support/easychain.h"

#include "chain/mining/blockcreate.h"
#include "chain/mining/miner.h"
#include "chain/pool/mempool.h"
#include "core/base58.h"
#include "core/script/interpreter.h"
#include "core/util/time.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The clock is read again only after fn has returned, so destroying fn's locals, such as a large
// JSON result, counts towards the time.
template <typename Fn> double Seconds(const Fn& fn) {
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A chain at recent times (so the node is not catching up) whose block 1
// pays nOutputs outputs to one key, matured.
class CFundedChain {
public:
    // Pays block 1's coinbase to nOutputs copies of one script, then adds COINBASE_MATURITY + 1
    // blocks on top so that those outputs can be spent. Any failed step returns early and leaves
    // fReady false. cs_main stays locked from the first block to the last, since Next and Accept
    // both read the chain tip.
    explicit CFundedChain(int nOutputs) {
        key.GenerateNew(true);
        keystore.AddKey(key);
        script = GetScriptForDestination(key.GetPubKey().GetID());
        if (!chainstate::StartChain()) return;
        LOCK(cs_main);
        const int nBlocks = COINBASE_MATURITY + 2;
        // Next adds 60 seconds before each block, so the first of the nBlocks blocks is dated 60 *
        // nBlocks seconds ago and the last one 60 seconds ago: recent, yet not in the future.
        nTime = static_cast<uint32_t>(GetTimeSeconds() - 60 * (nBlocks + 1));
        CBlock blockFunds = Next(std::vector<CScript>(static_cast<size_t>(nOutputs), script));
        if (!Accept(blockFunds)) return;
        for (int i = 1; i < nBlocks; i++)
            if (!Accept(Next({script}))) return;
        txFunds = blockFunds.vtx[0];
        fReady = true;
    }

    // Set as the constructor's last step. Check it before using txFunds, which stays empty when
    // the chain could not be built.
    bool fReady = false;
    CKey key;
    CBasicKeyStore keystore;
    CScript script;
    // The coinbase of block 1. Both benchmarks spend its output n with their input or transaction
    // number n.
    CTransaction txFunds;

private:
    // Builds on the current tip, so the block before must have been accepted first.
    CBlock Next(const std::vector<CScript>& vPayTo) {
        nTime += 60;
        CBlock block = easychain::NextBlock(pindexChainTip, nTime, vPayTo);
        easychain::SealBlock(block);
        return block;
    }
    // ProcessBlock returning true is not enough here: the block must also have become the tip,
    // because the next one is built on it.
    static bool Accept(const CBlock& block) {
        CValidationResult state;
        return ProcessBlock(state, nullptr, block) && hashBestChain == block.GetHash();
    }

    // As a member it exists before the constructor body starts the chain, and it lasts as long as
    // this object.
    chainstate::CTempDataDir dir;
    uint32_t nTime = 0;
};

void BM_SignRawTransactionAgainstSigning(benchmark::State& state) {
    constexpr unsigned int nInputs = 100;
    const CFundedChain chain(nInputs);
    if (!chain.fReady) {
        state.SkipWithError("the chain could not be built");
        return;
    }
    CTransaction tx;
    tx.SetVersion(1);
    int64_t nValue = 0;
    for (unsigned int n = 0; n < nInputs; n++) {
        tx.vin.push_back(CTxIn(COutPoint(chain.txFunds.GetHash(), n), CScript()));
        nValue += chain.txFunds.vout[n].nValue;
    }
    // One output takes the sum of all inputs less one COIN, which is left as the fee.
    tx.vout.push_back(CTxOut(nValue - COIN, chain.script));
    // The null holds the second parameter's place so that the key list lands in the third.
    const JSONArray params{EncodeTransactionHex(tx), JSONValue(),
                           JSONArray{CDastrelSecret(chain.key).ToString()}};

    std::vector<double> vCommand, vSigning;
    bool fOk = true;
    for (auto _ : state) {
        vSigning.push_back(Seconds([&] {
            // Signing fills in the scriptSigs, so each iteration works on a fresh copy and tx
            // keeps its empty ones.
            CTransaction txSigned = tx;
            for (unsigned int i = 0; i < nInputs; i++) {
                // The call stands left of && so that it still runs after an earlier failure; with
                // fOk first, the remaining work would be skipped and the time cut short.
                fOk = SignTxInput(chain.keystore, chain.script, txSigned, i) && fOk;
                fOk = VerifyScriptSig(txSigned.vin[i].scriptSig, chain.script, txSigned, i,
                                      SCRIPT_FLAG_P2SH | SCRIPT_FLAG_STRICT_ENCODING, 0) &&
                      fOk;
            }
            benchmark::DoNotOptimize(txSigned.vin.data());
        }));
        vCommand.push_back(Seconds([&] {
            const JSONValue result = rpcCommandTable.Execute("signrawtransaction", params);
            fOk = result.GetObj()["complete"].GetBool() && fOk;
        }));
    }
    if (!fOk) state.SkipWithError("an input was not signed");
    state.counters["signing_ms"] = Median(vSigning) * 1e3;
    state.counters["command_ms"] = Median(vCommand) * 1e3;
    // At most 1.3: the command's own work beyond the signatures.
    state.counters["command_over_signing"] = Median(vCommand) / Median(vSigning);
}
BENCHMARK(BM_SignRawTransactionAgainstSigning)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

void BM_CachedBlockTemplateAgainstARebuild(benchmark::State& state) {
    constexpr unsigned int nPoolTx = 1000;
    const CFundedChain chain(nPoolTx);
    if (!chain.fReady) {
        state.SkipWithError("the chain could not be built");
        return;
    }
    {
        // Held only while the pool is filled, and released before the timed loop.
        LOCK(cs_main);
        for (unsigned int n = 0; n < nPoolTx; n++) {
            // Version 1: proof-of-work templates take no others.
            CTransaction tx;
            tx.SetVersion(1);
            tx.vin.push_back(CTxIn(COutPoint(chain.txFunds.GetHash(), n), CScript()));
            // Each transaction spends a different output and leaves COIN / 100 as its fee, so no
            // two of them conflict and none depends on another.
            tx.vout.push_back(CTxOut(chain.txFunds.vout[n].nValue - COIN / 100, chain.script));
            if (!SignTxInput(chain.keystore, chain.txFunds, tx, 0)) {
                state.SkipWithError("a pool transaction could not be signed");
                return;
            }
            CValidationResult result;
            if (!AcceptToMemoryPool(tx, result, true, false, nullptr)) {
                state.SkipWithError("a pool transaction was refused");
                return;
            }
        }
    }
    // Gives a fixed count of one peer during the timed calls; the source is removed again after
    // the loop.
    SetConnectedPeerCountSource([] { return size_t(1); });
    // Large enough for the whole pool.
    mapOptionValues["-blockmaxsize"] = "999000";

    size_t nTemplateTx = 0;
    std::vector<double> vCached, vRebuild;
    for (auto _ : state) {
        // If the first call has to fill the cache, it is one sample of 20, and the median keeps it
        // from setting the result.
        vCached.push_back(Seconds([&] {
            const JSONValue result = rpcCommandTable.Execute("getblocktemplate", {});
            // Reported as template_tx, which shows how many of the 1000 pool transactions the
            // served template really held.
            nTemplateTx = result.GetObj()["transactions"].GetArray().size();
        }));
        vRebuild.push_back(Seconds([&] {
            const auto ptemplate = CreateNewBlock(CScript() << OP_TRUE);
            benchmark::DoNotOptimize(ptemplate.get());
            const JSONValue result = rpcCommandTable.Execute("getblocktemplate", {});
            benchmark::DoNotOptimize(&result);
        }));
    }
    SetConnectedPeerCountSource(nullptr);
    {
        // The pool is global and outlives this chain, so the entries spending its outputs are
        // removed, along with the record of the outpoints they spend.
        LOCK(mempool.cs);
        mempool.mapTransactions.clear();
        mempool.mapSpentOutpoints.clear();
    }
    state.counters["template_tx"] = static_cast<double>(nTemplateTx);
    state.counters["cached_ms"] = Median(vCached) * 1e3;
    state.counters["rebuild_ms"] = Median(vRebuild) * 1e3;
    // At least 5.
    state.counters["rebuild_over_cached"] = Median(vRebuild) / Median(vCached);
}
// With a fixed iteration count the library does not call the function repeatedly to find one, so
// the costly chain and pool are not rebuilt for that.
BENCHMARK(BM_CachedBlockTemplateAgainstARebuild)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

} // namespace
