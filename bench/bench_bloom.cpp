// Serving lightweight peers: every relayed transaction is matched against
// the filter of each filtered peer, and every filtered block is built for
// the asking peer.
//  - matching a typical payment (one signed input, two key-hash outputs)
//    that does not concern the filter, against the largest filter a peer
//    may load (36000 bytes, 50 hash functions) with 1000 elements in it;
//  - building the filtered block of a 1000-transaction block in which one
//    transaction in fifty matches.
#include "core/hash.h"
#include "core/primitives/block.h"
#include "core/script/script.h"
#include "net/bloom.h"
#include "net/merkleblock.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

CScript PayToKeyHash(uint32_t n) {
    const uint256 h = DoubleSha256(&n, sizeof(n));
    CScript script;
    script << OP_DUP << OP_HASH160 << valtype(h.begin(), h.begin() + 20) << OP_EQUALVERIFY << OP_CHECKSIG;
    return script;
}

CTransaction Payment(uint32_t n) {
    CTransaction tx;
    const uint256 prev = DoubleSha256(&n, sizeof(n));
    tx.vin.push_back(CTxIn(prev, 1, CScript() << valtype(72, 0x30) << valtype(33, 0x02)));
    tx.vout.push_back(CTxOut(100000, PayToKeyHash(2 * n)));
    tx.vout.push_back(CTxOut(200000, PayToKeyHash(2 * n + 1)));
    return tx;
}

void BM_BloomMatchUnrelatedPayment(benchmark::State& state) {
    CPeerBloomFilter filter;
    filter.vchFilterBits.assign(MAX_BLOOM_FILTER_BYTES, 0);
    filter.nHashFunctionCount = MAX_BLOOM_HASH_FUNCTIONS;
    filter.nFilterTweak = 12345;
    filter.nFilterFlags = FILTER_UPDATE_ALL;
    filter.UpdateFullEmpty();
    for (uint32_t i = 0; i < 1000; i++) {
        const uint256 h = DoubleSha256(&i, sizeof(i));
        filter.Insert(h.begin(), 20);
    }
    const CTransaction tx = Payment(7777777);
    const uint256 hash = tx.GetHash();
    for (auto _ : state)
        benchmark::DoNotOptimize(filter.MatchAndUpdate(tx, hash));
}
BENCHMARK(BM_BloomMatchUnrelatedPayment);

void BM_FilteredBlock1000(benchmark::State& state) {
    CBlock block;
    for (uint32_t i = 0; i < 1000; i++)
        block.vtx.push_back(Payment(i));
    block.hashMerkleRoot = block.ComputeMerkleTree();
    CPeerBloomFilter watching(100, 0.0001, 1, FILTER_UPDATE_NONE);
    for (uint32_t i = 0; i < 1000; i += 50)
        watching.InsertHash(block.vtx[i].GetHash());
    for (auto _ : state) {
        CPeerBloomFilter filter = watching;
        const CFilteredBlock merkle(block, filter);
        benchmark::DoNotOptimize(merkle.tree.vHashes.data());
    }
}
BENCHMARK(BM_FilteredBlock1000)->Unit(benchmark::kMillisecond);

} // namespace
