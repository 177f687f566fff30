// Hot paths of transactions, blocks and the coin cache:
//  - reading a 1 MB block of small transactions and hashing it (every
//    transaction identifier and the block hash);
//  - the merkle root of 4,000 transactions;
//  - a child coin cache that fetches and modifies 100,000 records and flushes
//    them into its parent, and reads of cached records in place against
//    copying lookups.
#include "chain/storage/coinsview.h"
#include "core/primitives/block.h"
#include "core/streams.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

uint256 NumberedHash(uint32_t n) {
    uint256 hash;
    for (int i = 0; i < 4; i++)
        hash.begin()[i] = static_cast<unsigned char>(n >> (8 * i));
    hash.begin()[31] = 0xa5;
    return hash;
}

// One input with a signature-sized script, one pay-to-key-id output: about
// 190 bytes, a typical small payment.
CTransaction SmallTransaction(uint32_t n) {
    CTransaction tx;
    tx.nTime = 1500000000 + n;
    tx.vin.emplace_back(NumberedHash(n), n % 4, CScript() << valtype(72, 0x30) << valtype(33, 0x02));
    CScript scriptPubKey;
    scriptPubKey << OP_DUP << OP_HASH160 << valtype(20, static_cast<unsigned char>(n)) << OP_EQUALVERIFY
                 << OP_CHECKSIG;
    tx.vout.emplace_back(static_cast<int64_t>(n) * 1000 + 1, scriptPubKey);
    return tx;
}

CBlock BlockOfSize(size_t nMinBytes) {
    CBlock block;
    block.nTime = 1500000000;
    size_t nSize = BLOCK_HEADER_SIZE + 3;
    for (uint32_t n = 0; nSize < nMinBytes; n++) {
        block.vtx.push_back(SmallTransaction(n));
        nSize += block.vtx.back().SerializedSize(SERIALIZE_NETWORK, STREAM_VERSION);
    }
    block.hashMerkleRoot = block.ComputeMerkleTree();
    return block;
}

CBlock BlockOfCount(size_t nTx) {
    CBlock block;
    for (uint32_t n = 0; n < nTx; n++)
        block.vtx.push_back(SmallTransaction(n));
    return block;
}

void BM_BlockDeserialize1MB(benchmark::State& state) {
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << BlockOfSize(1000000);
    const std::vector<char> vch(ss.begin(), ss.end());
    for (auto _ : state) {
        CDataStream ssRead(vch, SERIALIZE_NETWORK, STREAM_VERSION);
        CBlock block;
        ssRead >> block;
        benchmark::DoNotOptimize(block.vtx.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(vch.size()));
}
BENCHMARK(BM_BlockDeserialize1MB)->Unit(benchmark::kMillisecond);

void BM_BlockDeserializeAndHash1MB(benchmark::State& state) {
    const CBlock blockSource = BlockOfSize(1000000);
    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << blockSource;
    const std::vector<char> vch(ss.begin(), ss.end());
    for (auto _ : state) {
        CDataStream ssRead(vch, SERIALIZE_NETWORK, STREAM_VERSION);
        CBlock block;
        ssRead >> block;
        uint256 hash = block.GetHash();
        for (const CTransaction& tx : block.vtx)
            hash ^= tx.GetHash();
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(vch.size()));
    state.counters["tx"] = static_cast<double>(blockSource.vtx.size());
}
BENCHMARK(BM_BlockDeserializeAndHash1MB)->Unit(benchmark::kMillisecond);

void BM_MerkleRoot4000(benchmark::State& state) {
    const CBlock block = BlockOfCount(4000);
    for (auto _ : state)
        benchmark::DoNotOptimize(block.ComputeMerkleTree());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4000);
}
BENCHMARK(BM_MerkleRoot4000)->Unit(benchmark::kMillisecond);

constexpr uint32_t N_BENCH_COINS = 100000;

CCoins SmallCoins(uint32_t n) {
    CCoins coins(SmallTransaction(n), static_cast<int>(n));
    coins.vout.push_back(coins.vout[0]);
    return coins;
}

// Each pass: a fresh child cache over a parent holding 100,000 records
// fetches every record, modifies it in place and flushes all of them back.
void BM_CoinsCacheFetchModifyFlush100k(benchmark::State& state) {
    CCoinsView nothing;
    CCoinsViewCache parent(nothing);
    for (uint32_t n = 0; n < N_BENCH_COINS; n++)
        parent.SetCoins(NumberedHash(n), SmallCoins(n));
    for (auto _ : state) {
        CCoinsViewCache child(parent);
        for (uint32_t n = 0; n < N_BENCH_COINS; n++) {
            CCoins& coins = child.CachedCoins(NumberedHash(n));
            coins.vout[1].nValue ^= 1;
        }
        if (!child.Flush()) state.SkipWithError("flush refused");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * N_BENCH_COINS);
    state.counters["cache_MB"] = static_cast<double>(parent.EstimateMemoryUsage()) / 1e6;
}
BENCHMARK(BM_CoinsCacheFetchModifyFlush100k)->Unit(benchmark::kMillisecond);

// Reads of 100,000 cached records: in place through AccessCoins (arg 1)
// against a copy per read through LookupCoins (arg 0).
void BM_CoinsCacheRead100k(benchmark::State& state) {
    CCoinsView nothing;
    CCoinsViewCache cache(nothing);
    for (uint32_t n = 0; n < N_BENCH_COINS; n++)
        cache.SetCoins(NumberedHash(n), SmallCoins(n));
    const bool fInPlace = state.range(0) != 0;
    for (auto _ : state) {
        int64_t nSum = 0;
        for (uint32_t n = 0; n < N_BENCH_COINS; n++) {
            if (fInPlace) {
                nSum += cache.AccessCoins(NumberedHash(n))->vout[1].nValue;
            } else {
                CCoins coins;
                cache.LookupCoins(NumberedHash(n), coins);
                nSum += coins.vout[1].nValue;
            }
        }
        benchmark::DoNotOptimize(nSum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * N_BENCH_COINS);
}
BENCHMARK(BM_CoinsCacheRead100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
