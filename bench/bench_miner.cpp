// The proof-of-work miner's nonce search against bare scrypt, one thread.
//
// BM_MinerSearchVersusScrypt: every iteration runs one search batch (256
// nonces, a target nothing meets, the serialized header patched in place and
// one reused scratch buffer) and then 256 calls of ComputeScryptHash on the
// same header bytes with the nonce copied in, each side timed on its own so
// that load changes hit both alike. Counters: miner_per_s and scrypt_per_s
// (hashes per second from the median batch times) and overhead_pct (how much
// slower the miner's loop is than scrypt alone; the target is under 5).
// What the miner does once per batch besides (an interruption point, the
// stale-template tests, the hash meter) is a few microseconds against the
// batch's tens of milliseconds.

#include "chain/mining/miner_search.h"
#include "core/primitives/block.h"
#include "core/scrypt.h"

#include "compare.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t BATCH = 256;

void BM_MinerSearchVersusScrypt(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    CBlockHead header;
    header.nVersion = 2;
    for (unsigned char& ch : header.hashPrevBlock)
        ch = 0x5a;
    for (unsigned char& ch : header.hashMerkleRoot)
        ch = 0xa5;
    header.nTime = 1400000000;
    header.nBits = 0x1e0fffff;
    CProofOfWorkSearch search;
    search.SetHeader(header);
    const uint256 targetNone;

    auto bytes = header.HeaderBytes();
    uint32_t nNonceBare = 0;
    std::vector<double> vMiner, vBare;
    for (auto _ : state) {
        uint64_t nHashes = 0;
        const auto t0 = Clock::now();
        const bool fFound = search.SearchBatch(header, targetNone, nHashes);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(fFound);

        unsigned char hash[SCRYPT_HASH_SIZE];
        const auto t2 = Clock::now();
        for (uint32_t i = 0; i < BATCH; i++) {
            std::memcpy(bytes.data() + BLOCK_HEADER_SIZE - 4, &nNonceBare, 4);
            nNonceBare++;
            ComputeScryptHash(bytes.data(), hash);
            benchmark::DoNotOptimize(hash);
        }
        const auto t3 = Clock::now();

        vMiner.push_back(std::chrono::duration<double>(t1 - t0).count() / static_cast<double>(nHashes));
        vBare.push_back(std::chrono::duration<double>(t3 - t2).count() / BATCH);
    }
    if (vMiner.empty()) return;
    const double dMiner = Median(vMiner);
    const double dBare = Median(vBare);
    state.counters["miner_per_s"] = 1.0 / dMiner;
    state.counters["scrypt_per_s"] = 1.0 / dBare;
    state.counters["overhead_pct"] = 100.0 * (dMiner / dBare - 1.0);
}
BENCHMARK(BM_MinerSearchVersusScrypt)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
