// "getblock" of a main-chain block of about 1 MB (4000 signed transactions):
// the verbose object and the hex form, each through the command table as the
// server runs it, timed against ReadBlockFromDisk of the same block in the
// same run (the read is part of both). The counters give each form's time
// over the read's; with_reply also writes the reply's JSON text.
#include "chain/chainstate_fixture.h"

#include "compare.h"
#include "rpc/commandtable.h"
#include "rpc/json/writer.h"
#include "support/easychain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int nSpends = 4000;

// A chain whose block 1 pays nSpends outputs to one key and whose tip spends
// every one of them, each in a transaction of its own.
class CBigBlockChain {
public:
    CBigBlockChain() {
        if (!chainstate::StartChain()) return;
        LOCK(cs_main);
        const easychain::CTestKeys keys(1);
        const CScript& script = keys.vScripts[0];
        const CBlock blockFunds = Next(std::vector<CScript>(nSpends, script));
        if (!Accept(blockFunds)) return;
        for (int i = 0; i <= COINBASE_MATURITY; i++)
            if (!Accept(Next({script}))) return;

        CBlock block = easychain::NextBlock(pindexChainTip, NextTime(), {script});
        const CTransaction& txFunds = blockFunds.vtx[0];
        for (unsigned int n = 0; n < nSpends; n++) {
            const int64_t nValue = txFunds.vout[n].nValue;
            block.vtx.push_back(easychain::SignedSpend(
                keys.keystore, {{txFunds, n}},
                {CTxOut(nValue / 2, script), CTxOut(nValue - nValue / 2, script)}, block.nTime));
        }
        easychain::SealBlock(block);
        if (!Accept(block)) return;
        pindex = pindexChainTip;
        nBytes = SerializedSize(block, SERIALIZE_NETWORK, STREAM_VERSION);
    }

    // The tip entry of the big block; null when the chain could not be built.
    const CBlockIndexNode* pindex = nullptr;
    size_t nBytes = 0;

private:
    uint32_t NextTime() const {
        return static_cast<uint32_t>(pindexChainTip->GetBlockTime() + KGW_TARGET_SPACING);
    }
    CBlock Next(const std::vector<CScript>& vPayTo) const {
        CBlock block = easychain::NextBlock(pindexChainTip, NextTime(), vPayTo);
        easychain::SealBlock(block);
        return block;
    }
    static bool Accept(const CBlock& block) {
        CValidationResult state;
        return ProcessBlock(state, nullptr, block) && hashBestChain == block.GetHash();
    }

    chainstate::CTempDataDir dir;
};

void BM_GetBlockAgainstReadingIt(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const bool fVerbose = state.range(0) != 0;
    const CBigBlockChain chain;
    if (chain.pindex == nullptr) {
        state.SkipWithError("the chain could not be built");
        return;
    }
    const JSONArray params{chain.pindex->GetBlockHash().ToHex(), fVerbose};
    std::vector<double> vRead, vCommand, vWithReply;
    // Each kind is timed on its second run in a row, so that neither pays for
    // the memory the other has just given back.
    const auto TimeTwice = [](const auto& fn) {
        fn();
        const auto t0 = Clock::now();
        fn();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    for (auto _ : state) {
        bool fRead = true;
        vRead.push_back(TimeTwice([&] {
            LOCK(cs_main);
            CBlock block;
            fRead = fRead && ReadBlockFromDisk(block, chain.pindex);
            benchmark::DoNotOptimize(block.vtx.data());
        }));
        if (!fRead) {
            state.SkipWithError("reading the block failed");
            return;
        }
        vCommand.push_back(TimeTwice([&] {
            const JSONValue result = rpcCommandTable.Execute("getblock", params);
            benchmark::DoNotOptimize(&result);
        }));
        vWithReply.push_back(TimeTwice([&] {
            const std::string strReply = WriteJSON(rpcCommandTable.Execute("getblock", params));
            benchmark::DoNotOptimize(strReply.data());
        }));
    }
    const double dRead = Median(vRead);
    state.counters["block_bytes"] = static_cast<double>(chain.nBytes);
    state.counters["read_ms"] = dRead * 1e3;
    state.counters["getblock_ms"] = Median(vCommand) * 1e3;
    state.counters["getblock_over_read"] = Median(vCommand) / dRead;
    state.counters["with_reply_over_read"] = Median(vWithReply) / dRead;
}
BENCHMARK(BM_GetBlockAgainstReadingIt)
    ->ArgName("verbose")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->UseRealTime();

} // namespace
