// The block files' append path: 100 blocks of about 1 MB reserved with
// FindBlockPos and written with WriteBlockToDisk (framing, pre-allocation in
// 16 MiB chunks, the file statistics in the block-tree database), then one
// commit of the file as a chain switch does; for comparison the same bytes
// written with plain stdio and committed once, into a plain file and into one
// pre-allocated the same way. Reading the 100 blocks back
// (framing checks, parse, work test) is timed as well.
#include "chain/rules/txcheck.h"
#include "chain/storage/blockfiles.h"
#include "chain/storage/txdb.h"
#include "compare.h"
#include "core/bignum.h"
#include "core/protocol.h"
#include "core/streams.h"
#include "core/util/options.h"
#include "platform/files.h"
#include "platform/filespace.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr int nBlocks = 100;
constexpr uint32_t nEasyBits = 0x207fffff;

bool CheckWork(const uint256& hashWork, uint32_t nBits) {
    CBigNum bnTarget;
    bnTarget.FromCompactBits(nBits);
    return bnTarget > 0 && hashWork <= bnTarget.ToUint256();
}

// About 1,000,000 bytes: a coinbase and 97 transactions of twenty 500-byte
// outputs each.
CBlock MakeBlock(uint32_t nSalt) {
    CBlock block;
    block.hashPrevBlock = DoubleSha256(&nSalt, sizeof(nSalt));
    block.nTime = 1500000000 + nSalt;
    block.nBits = nEasyBits;
    CTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(), CScript() << static_cast<int64_t>(nSalt));
    coinbase.vout.emplace_back(100000000, CScript() << std::vector<unsigned char>(33, 2));
    block.vtx.push_back(coinbase);
    for (uint32_t i = 1; i < 98; i++) {
        CTransaction tx;
        const uint32_t nId = nSalt * 1000 + i;
        tx.vin.emplace_back(COutPoint(DoubleSha256(&nId, sizeof(nId)), 0),
                            CScript() << std::vector<unsigned char>(72, 1));
        for (int n = 0; n < 20; n++)
            tx.vout.emplace_back(1000 + n,
                                 CScript() << std::vector<unsigned char>(496, static_cast<unsigned char>(n)));
        block.vtx.push_back(tx);
    }
    block.hashMerkleRoot = block.ComputeMerkleTree();
    while (!CheckWork(block.GetWorkHash(), block.nBits))
        block.nNonce++;
    return block;
}

const std::vector<CBlock>& Blocks() {
    static const std::vector<CBlock> vBlocks = [] {
        std::vector<CBlock> v;
        for (int i = 0; i < nBlocks; i++)
            v.push_back(MakeBlock(static_cast<uint32_t>(i)));
        return v;
    }();
    return vBlocks;
}

// A data directory with a block-tree database, removed at the end.
class CBlockStore {
public:
    CBlockStore()
        : path(fs::temp_directory_path() / fs::unique_path("quorvelle-bench-blockfiles-%%%%-%%%%")) {
        fs::create_directories(path);
        mapOptionValues["-datadir"] = path.string();
        ClearDataDirectoryCache();
        pblockTreeDB = std::make_unique<CBlockTreeDB>(1 << 20);
        SetStoredBlockWorkCheck(CheckWork);
        Reset();
    }
    ~CBlockStore() {
        pblockTreeDB.reset();
        mapOptionValues.erase("-datadir");
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        fs::remove_all(path, ec);
    }
    // Starts again with empty files.
    void Reset() {
        nCurrentBlockFile = 0;
        infoCurrentBlockFile.SetNull();
        boost::system::error_code ec;
        for (fs::directory_iterator it(path / "blocks", ec), end; !ec && it != end; ++it)
            if (it->path().extension() == ".dat") fs::remove(it->path(), ec);
    }

    const fs::path path;
};

std::vector<CDiskBlockPos> AppendBlocks(const std::vector<CBlock>& vBlocks) {
    std::vector<CDiskBlockPos> vPos;
    for (size_t i = 0; i < vBlocks.size(); i++) {
        const uint32_t nSize =
            static_cast<uint32_t>(SerializedSize(vBlocks[i], SERIALIZE_DISK, STREAM_VERSION));
        CDiskBlockPos pos;
        CValidationResult state;
        if (!FindBlockPos(state, pos, nSize + RECORD_HEADER_SIZE, static_cast<uint32_t>(i),
                          vBlocks[i].nTime) ||
            !WriteBlockToDisk(vBlocks[i], pos))
            return {};
        vPos.push_back(pos);
    }
    FlushBlockFile(false);
    return vPos;
}

// With fPreallocate the file is first grown to whole 16 MiB chunks, as the
// block files are: the kernel then writes into reserved extents.
void AppendWithStdio(const fs::path& path, const std::vector<std::vector<char>>& vRecords,
                     bool fPreallocate) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (fPreallocate) {
        int64_t nTotal = 0;
        for (const std::vector<char>& vch : vRecords)
            nTotal += static_cast<int64_t>(vch.size());
        const int64_t nChunks = (nTotal + BLOCK_FILE_CHUNK - 1) / BLOCK_FILE_CHUNK;
        platform::PreallocateFileRange(file, 0, nChunks * BLOCK_FILE_CHUNK);
    }
    for (const std::vector<char>& vch : vRecords)
        std::fwrite(vch.data(), 1, vch.size(), file);
    platform::CommitFile(file);
    std::fclose(file);
}

void BM_AppendHundredBlocksOfOneMegabyte(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::vector<CBlock>& vBlocks = Blocks();
    std::vector<std::vector<char>> vRecords;
    int64_t nBytes = 0;
    for (const CBlock& block : vBlocks) {
        CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
        ss.write(reinterpret_cast<const char*>(pchNetMagic), MESSAGE_START_SIZE);
        ss << static_cast<uint32_t>(SerializedSize(block, SERIALIZE_DISK, STREAM_VERSION)) << block;
        vRecords.emplace_back(ss.begin(), ss.end());
        nBytes += static_cast<int64_t>(vRecords.back().size());
    }
    CBlockStore store;
    std::vector<double> vOurs, vStdio, vStdioPrealloc;
    for (auto _ : state) {
        state.PauseTiming();
        store.Reset();
        fs::remove(store.path / "plain.dat");
        fs::remove(store.path / "prealloc.dat");
        state.ResumeTiming();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(AppendBlocks(vBlocks));
        const auto t1 = Clock::now();
        AppendWithStdio(store.path / "plain.dat", vRecords, false);
        const auto t2 = Clock::now();
        AppendWithStdio(store.path / "prealloc.dat", vRecords, true);
        const auto t3 = Clock::now();
        vOurs.push_back(std::chrono::duration<double>(t1 - t0).count());
        vStdio.push_back(std::chrono::duration<double>(t2 - t1).count());
        vStdioPrealloc.push_back(std::chrono::duration<double>(t3 - t2).count());
    }
    const double dOurs = Median(vOurs);
    const double dStdio = Median(vStdio);
    const double dStdioPrealloc = Median(vStdioPrealloc);
    state.counters["blocks_per_s"] = nBlocks / dOurs;
    state.counters["MB_per_s"] = static_cast<double>(nBytes) / 1e6 / dOurs;
    state.counters["stdio_MB_per_s"] = static_cast<double>(nBytes) / 1e6 / dStdio;
    state.counters["stdio_over_ours"] = dOurs / dStdio;
    state.counters["stdio_prealloc_MB_per_s"] = static_cast<double>(nBytes) / 1e6 / dStdioPrealloc;
    state.counters["stdio_prealloc_over_ours"] = dOurs / dStdioPrealloc;
}
BENCHMARK(BM_AppendHundredBlocksOfOneMegabyte)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ReadHundredBlocksOfOneMegabyte(benchmark::State& state) {
    const std::vector<CBlock>& vBlocks = Blocks();
    CBlockStore store;
    const std::vector<CDiskBlockPos> vPos = AppendBlocks(vBlocks);
    if (vPos.size() != vBlocks.size()) {
        state.SkipWithError("writing the blocks failed");
        return;
    }
    for (auto _ : state) {
        for (const CDiskBlockPos& pos : vPos) {
            CBlock block;
            if (!ReadBlockFromDisk(block, pos)) {
                state.SkipWithError("reading a block failed");
                return;
            }
            benchmark::DoNotOptimize(block.vtx.data());
        }
    }
    state.counters["blocks_per_s"] =
        benchmark::Counter(static_cast<double>(nBlocks), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadHundredBlocksOfOneMegabyte)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
