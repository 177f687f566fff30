// The proof-of-work hash against OpenSSL's scrypt (EVP_PBE_scrypt with the same
// parameters, password = salt = header), one thread.
//
// BM_ScryptVersusOpenSsl is the comparison: every iteration hashes the same
// header both ways, each timed on its own, so that clock and load changes hit
// both sides alike. Its first iteration checks that the two agree. Counters:
// ours_per_s and openssl_per_s (hashes per second from the median times) and
// ratio (ours over OpenSSL; the target is at least 1.5).

#include "core/scrypt.h"

#include "compare.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct CHeader {
    unsigned char bytes[SCRYPT_HEADER_SIZE];

    CHeader() {
        uint32_t x = 0x9e3779b9;
        for (unsigned char& b : bytes) {
            x = x * 1664525 + 1013904223;
            b = static_cast<unsigned char>(x >> 24);
        }
    }
    // The nonce is the header's last four bytes.
    void SetNonce(uint32_t nNonce) { std::memcpy(bytes + SCRYPT_HEADER_SIZE - 4, &nNonce, 4); }
};

bool OpenSslScrypt(const CHeader& header, unsigned char* out) {
    const auto* p = header.bytes;
    return EVP_PBE_scrypt(reinterpret_cast<const char*>(p), SCRYPT_HEADER_SIZE, p, SCRYPT_HEADER_SIZE, 1024,
                          1, 1, 0, out, SCRYPT_HASH_SIZE) == 1;
}

void BM_ScryptVersusOpenSsl(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    CHeader header;
    std::vector<double> vOurs, vOpenSsl;
    vOurs.reserve(1 << 16);
    vOpenSsl.reserve(1 << 16);
    uint32_t nNonce = 0;
    bool fFirst = true;
    for (auto _ : state) {
        header.SetNonce(nNonce++);
        unsigned char ours[SCRYPT_HASH_SIZE], theirs[SCRYPT_HASH_SIZE];

        const auto t0 = Clock::now();
        ComputeScryptHash(header.bytes, ours);
        const auto t1 = Clock::now();
        const bool fOk = OpenSslScrypt(header, theirs);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(ours);
        benchmark::DoNotOptimize(theirs);

        if (fFirst) {
            fFirst = false;
            if (!fOk) {
                state.SkipWithError("EVP_PBE_scrypt failed");
                break;
            }
            if (std::memcmp(ours, theirs, sizeof(ours)) != 0) {
                state.SkipWithError("ComputeScryptHash differs from EVP_PBE_scrypt");
                break;
            }
        }
        vOurs.push_back(std::chrono::duration<double>(t1 - t0).count());
        vOpenSsl.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    ReportComparison(state, vOurs, vOpenSsl);
}
BENCHMARK(BM_ScryptVersusOpenSsl)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The entry point of header checks: scratch memory on the stack.
void BM_ComputeScryptHash(benchmark::State& state) {
    CHeader header;
    uint32_t nNonce = 0;
    unsigned char out[SCRYPT_HASH_SIZE];
    for (auto _ : state) {
        header.SetNonce(nNonce++);
        ComputeScryptHash(header.bytes, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeScryptHash)->Unit(benchmark::kMicrosecond);

// The miner's path: one scratch buffer for every nonce.
void BM_ComputeScryptHashScratch(benchmark::State& state) {
    CHeader header;
    std::vector<unsigned char> vScratch(SCRYPT_SCRATCHPAD_SIZE);
    uint32_t nNonce = 0;
    unsigned char out[SCRYPT_HASH_SIZE];
    for (auto _ : state) {
        header.SetNonce(nNonce++);
        ComputeScryptHashScratch(header.bytes, out, vScratch.data());
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeScryptHashScratch)->Unit(benchmark::kMicrosecond);

void BM_OpenSslScrypt(benchmark::State& state) {
    CHeader header;
    uint32_t nNonce = 0;
    unsigned char out[SCRYPT_HASH_SIZE];
    for (auto _ : state) {
        header.SetNonce(nNonce++);
        if (!OpenSslScrypt(header, out)) {
            state.SkipWithError("EVP_PBE_scrypt failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSslScrypt)->Unit(benchmark::kMicrosecond);

void BM_XorSalsa20_8(benchmark::State& state) {
    uint32_t B[16], Bx[16];
    for (uint32_t i = 0; i < 16; ++i) {
        B[i] = i * 0x01010101u;
        Bx[i] = ~B[i];
    }
    for (auto _ : state) {
        XorSalsa20_8(B, Bx);
        benchmark::DoNotOptimize(B);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XorSalsa20_8);

} // namespace
