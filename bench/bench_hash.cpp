// DoubleSha256 against what a caller of OpenSSL would otherwise write: two
// one-shot SHA256() calls (the data, then its digest), over an 80-byte header
// and over 1 MB.
//
// BM_DoubleSha256VersusOpenSsl runs the two in alternating batches, each batch
// timed on its own, so that clock and load changes hit both sides alike; its
// first iteration checks that they agree. Counters: ours_per_s and
// openssl_per_s (hashes per second from the median batch times) and ratio
// (ours over OpenSSL).

#include "core/hash.h"

#include "compare.h"

#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<unsigned char> MakeData(size_t nSize) {
    std::vector<unsigned char> v(nSize);
    uint32_t x = 0x2545f491;
    for (unsigned char& b : v) {
        x = x * 1664525 + 1013904223;
        b = static_cast<unsigned char>(x >> 24);
    }
    return v;
}

void OpenSslDoubleSha256(const std::vector<unsigned char>& v, unsigned char* out) {
    unsigned char first[SHA256_DIGEST_LENGTH];
    SHA256(v.data(), v.size(), first);
    SHA256(first, sizeof(first), out);
}

void BM_DoubleSha256VersusOpenSsl(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    std::vector<unsigned char> vData = MakeData(static_cast<size_t>(state.range(0)));
    // Batches of about 64 KiB of input keep the clock reads out of the figures.
    const size_t nBatch = std::max<size_t>(1, (size_t{1} << 16) / vData.size());
    std::vector<double> vOurs, vOpenSsl;
    bool fFirst = true;
    for (auto _ : state) {
        uint256 ours;
        unsigned char theirs[SHA256_DIGEST_LENGTH];

        const auto t0 = Clock::now();
        for (size_t i = 0; i < nBatch; ++i) {
            ours = DoubleSha256(vData);
            benchmark::DoNotOptimize(ours);
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (size_t i = 0; i < nBatch; ++i) {
            OpenSslDoubleSha256(vData, theirs);
            benchmark::DoNotOptimize(theirs);
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();

        if (fFirst) {
            fFirst = false;
            if (std::memcmp(ours.begin(), theirs, sizeof(theirs)) != 0) {
                state.SkipWithError("DoubleSha256 differs from two SHA256() calls");
                break;
            }
        }
        vOurs.push_back(std::chrono::duration<double>(t1 - t0).count() / nBatch);
        vOpenSsl.push_back(std::chrono::duration<double>(t2 - t1).count() / nBatch);
        // The data changes between batches, as a stream of headers would.
        vData[0]++;
    }
    ReportComparison(state, vOurs, vOpenSsl);
}
BENCHMARK(BM_DoubleSha256VersusOpenSsl)->Arg(80)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_DoubleSha256(benchmark::State& state) {
    std::vector<unsigned char> vData = MakeData(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        uint256 hash = DoubleSha256(vData);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DoubleSha256)->Arg(80)->Arg(1 << 20);

void BM_OpenSslDoubleSha256(benchmark::State& state) {
    std::vector<unsigned char> vData = MakeData(static_cast<size_t>(state.range(0)));
    unsigned char out[SHA256_DIGEST_LENGTH];
    for (auto _ : state) {
        OpenSslDoubleSha256(vData, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslDoubleSha256)->Arg(80)->Arg(1 << 20);

} // namespace
