// Importing a block file: LoadExternalBlockFile over a fixture chain of real
// proof-of-work blocks (coinbases, and spends of matured coinbases in every
// block after them) into a fresh data directory each iteration: the record
// scan, ProcessBlock, the block and undo writes and the connection of every
// block. The chain stops at height 143, the last height whose target the
// eased test limit decides (a fixed hard target follows at 160).
#include "chain/chainstate_fixture.h"

#include "chain/blockimport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int nFixtureBlocks = 143;

struct CImportFixture {
    std::vector<CBlock> vChain;
    chainstate::fs::path pathFile;

    CImportFixture() {
        pathFile = chainstate::fs::temp_directory_path() /
                   chainstate::fs::unique_path("quorvelle-import-bench-%%%%-%%%%.dat");
        chainstate::CTempDataDir dir;
        if (!chainstate::StartChain()) return;
        chainstate::CBlockMaker maker;
        if (!maker.Extend(vChain, nFixtureBlocks)) vChain.clear();
        std::vector<unsigned char> vch;
        for (const CBlock& block : vChain)
            chainstate::AppendBlockRecord(vch, block);
        chainstate::WriteFile(pathFile, vch);
    }
    ~CImportFixture() {
        boost::system::error_code ec;
        chainstate::fs::remove(pathFile, ec);
    }
};

void BM_LoadExternalBlockFile(benchmark::State& state) {
    static CImportFixture fixture;
    if (fixture.vChain.size() != static_cast<size_t>(nFixtureBlocks)) {
        state.SkipWithError("fixture chain not made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        {
            chainstate::CTempDataDir dir;
            if (!chainstate::StartChain()) {
                state.SkipWithError("chain start failed");
                break;
            }
            std::FILE* file = std::fopen(fixture.pathFile.string().c_str(), "rb");
            state.ResumeTiming();
            const bool fLoaded = LoadExternalBlockFile(file, nullptr);
            state.PauseTiming();
            LOCK(cs_main);
            if (!fLoaded || nBestHeight != nFixtureBlocks) {
                state.SkipWithError("import did not reach the fixture tip");
                break;
            }
        }
        state.ResumeTiming();
    }
    state.counters["blocks/s"] =
        benchmark::Counter(static_cast<double>(nFixtureBlocks) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadExternalBlockFile)->Unit(benchmark::kMillisecond);

} // namespace
