// Hot paths of the stake and difficulty rules:
//  - CheckStakeKernelHash for one candidate output, as the staker runs it for
//    every coin and every second of its search (the forward walk to the
//    coin's modifier over a chain of one-minute blocks, the weighted target
//    and the kernel hash);
//  - ComputeNextTarget at the tip of a 10,000-block chain of steady spacing,
//    where the Kimoto Gravity Well averages its longest window (4031 blocks).
#include "chain/rules/retarget.h"
#include "chain/stake/kernel.h"
#include "chain/storage/blockindex.h"
#include "core/primitives/block.h"
#include "core/primitives/transaction.h"
#include "core/script/script.h"
#include "core/util/options.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdint>
#include <deque>
#include <string>

namespace fs = boost::filesystem;

namespace {

uint256 NumberedHash(uint32_t n) {
    uint256 hash;
    for (int i = 0; i < 4; i++)
        hash.begin()[i] = static_cast<unsigned char>(n >> (8 * i));
    hash.begin()[31] = 0x6b;
    return hash;
}

// The retarget lines go to a throw-away data directory's log.
class CTempDataDir {
public:
    CTempDataDir() : path(fs::temp_directory_path() / fs::unique_path("quorvelle-bench-kernel-%%%%-%%%%")) {
        fs::create_directories(path);
        mapOptionValues["-datadir"] = path.string();
        ClearDataDirectoryCache();
    }
    ~CTempDataDir() {
        mapOptionValues.erase("-datadir");
        ClearDataDirectoryCache();
        boost::system::error_code ec;
        fs::remove_all(path, ec);
    }

private:
    fs::path path;
};

// A main chain of entries one minute apart, each generating a modifier; with
// fRegister it is the node's index while it lives.
class CBenchChain {
public:
    CBenchChain(int nCount, int32_t nFirstHeight, uint32_t nStartTime, bool fRegisterIn,
                const uint256* phashFirst)
        : fRegister(fRegisterIn) {
        for (int i = 0; i < nCount; i++) {
            hashes.push_back(i == 0 && phashFirst ? *phashFirst : NumberedHash(static_cast<uint32_t>(i)));
            entries.emplace_back();
            CBlockIndexNode& entry = entries.back();
            entry.nHeight = nFirstHeight + i;
            entry.nTime = nStartTime + 60 * static_cast<uint32_t>(i);
            entry.nBits = 0x1c0fffff;
            entry.nFlags = FLAG_STAKE_MODIFIER_NEW;
            entry.nStakeModifier = 0x9e3779b97f4a7c15ULL * static_cast<uint64_t>(i + 1);
            if (i > 0) {
                entry.pprev = &entries[entries.size() - 2];
                entry.pprev->pnext = &entry;
            }
            entry.phashBlock =
                fRegister ? &mapBlockIndex.emplace(hashes.back(), &entry).first->first : &hashes.back();
        }
        if (fRegister) {
            pindexGenesis = &entries.front();
            pindexChainTip = &entries.back();
            nBestHeight = pindexChainTip->nHeight;
        }
    }
    ~CBenchChain() {
        if (!fRegister) return;
        for (const uint256& hash : hashes)
            mapBlockIndex.erase(hash);
        pindexGenesis = nullptr;
        pindexChainTip = nullptr;
        nBestHeight = -1;
    }

    const CBlockIndexNode* Tip() const { return &entries.back(); }

private:
    bool fRegister;
    std::deque<CBlockIndexNode> entries;
    std::deque<uint256> hashes;
};

void BM_CheckStakeKernelHash(benchmark::State& state) {
    CBlockHead blockFrom;
    blockFrom.nTime = 1500000000;
    blockFrom.nBits = 0x1c0fffff;
    const uint256 hashFrom = blockFrom.GetHash();
    const CBenchChain chain(1000, 100000, blockFrom.nTime, true, &hashFrom);

    CTransaction txPrev;
    txPrev.nTime = blockFrom.nTime;
    txPrev.vin.emplace_back(NumberedHash(7), 0);
    txPrev.vout.emplace_back(int64_t(250) * 100000000, CScript() << OP_1);
    const COutPoint prevout(txPrev.GetHash(), 0);
    uint32_t nTimeTx = blockFrom.nTime + 20 * 86400;
    for (auto _ : state) {
        uint256 hashProof, target;
        // The staker steps one second per try.
        benchmark::DoNotOptimize(CheckStakeKernelHash(0x1c0fffff, blockFrom, 0, txPrev, prevout, nTimeTx--,
                                                      hashProof, target, false));
        benchmark::DoNotOptimize(hashProof);
    }
}
BENCHMARK(BM_CheckStakeKernelHash);

void BM_ComputeNextTargetLongWindow(benchmark::State& state) {
    const CTempDataDir datadir;
    const CBenchChain chain(10000, 100000, 1500000000, false, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeNextTarget(chain.Tip()));
}
BENCHMARK(BM_ComputeNextTargetLongWindow)->Unit(benchmark::kMillisecond);

} // namespace
