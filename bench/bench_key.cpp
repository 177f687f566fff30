// Signature verification against OpenSSL's own ECDSA (EC_KEY and
// ECDSA_verify on the same key bytes and DER signature), plus signing,
// public-key recovery and the Base58 text of an address.
//
// BM_VerifyVersusOpenSsl is the comparison: every iteration verifies the same
// signature both ways, each timed on its own, so that clock and load changes
// hit both sides alike; both parse the public key bytes each time, as a
// script check does. Its first iteration checks that both accept the
// signature. Counters: ours_per_s and openssl_per_s (from the median times)
// and ratio (ours over OpenSSL; the target is at least 10).

// The OpenSSL reference verifier first: it declares the deprecated EC_KEY API.
#include "../tests/core/openssl_ecdsa.h"

#include "core/base58.h"
#include "core/hash.h"
#include "core/key.h"

#include "compare.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

struct CSignedHash {
    CKey key;
    CPubKey pubkey;
    uint256 hash;
    std::vector<unsigned char> vchSig;

    explicit CSignedHash(bool fCompressed) {
        key.GenerateNew(fCompressed);
        pubkey = key.GetPubKey();
        const std::string str = "benchmark message";
        hash = DoubleSha256(str.begin(), str.end());
        key.Sign(hash, vchSig);
    }
};

void BM_VerifyVersusOpenSsl(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const CSignedHash signedHash(state.range(0) != 0);
    const CPubKey& pub = signedHash.pubkey;
    std::vector<double> vOurs, vOpenSsl;
    bool fFirst = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool fOurs = pub.Verify(signedHash.hash, signedHash.vchSig);
        const auto t1 = Clock::now();
        const bool fOpenSsl =
            COpenSslPubKey(pub.begin(), pub.size()).Verify(signedHash.hash.begin(), signedHash.vchSig);
        const auto t2 = Clock::now();
        if (fFirst) {
            fFirst = false;
            if (!fOurs || !fOpenSsl) {
                state.SkipWithError("a verifier refused a valid signature");
                break;
            }
        }
        vOurs.push_back(std::chrono::duration<double>(t1 - t0).count());
        vOpenSsl.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    ReportComparison(state, vOurs, vOpenSsl);
}
BENCHMARK(BM_VerifyVersusOpenSsl)->ArgName("compressed")->Arg(0)->Arg(1);

void BM_Verify(benchmark::State& state) {
    const CSignedHash signedHash(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(signedHash.pubkey.Verify(signedHash.hash, signedHash.vchSig));
}
BENCHMARK(BM_Verify);

// OpenSSL with the key parsed once, its most favourable case.
void BM_VerifyOpenSslParsedKey(benchmark::State& state) {
    const CSignedHash signedHash(true);
    const COpenSslPubKey key(signedHash.pubkey.begin(), signedHash.pubkey.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(key.Verify(signedHash.hash.begin(), signedHash.vchSig));
}
BENCHMARK(BM_VerifyOpenSslParsedKey);

void BM_Sign(benchmark::State& state) {
    const CSignedHash signedHash(true);
    std::vector<unsigned char> vchSig;
    for (auto _ : state)
        benchmark::DoNotOptimize(signedHash.key.Sign(signedHash.hash, vchSig));
}
BENCHMARK(BM_Sign);

void BM_SignRecoverable(benchmark::State& state) {
    const CSignedHash signedHash(true);
    std::vector<unsigned char> vchSig;
    for (auto _ : state)
        benchmark::DoNotOptimize(signedHash.key.SignRecoverable(signedHash.hash, vchSig));
}
BENCHMARK(BM_SignRecoverable);

void BM_RecoverFromSignature(benchmark::State& state) {
    const CSignedHash signedHash(true);
    std::vector<unsigned char> vchSig;
    signedHash.key.SignRecoverable(signedHash.hash, vchSig);
    for (auto _ : state) {
        CPubKey pub;
        benchmark::DoNotOptimize(pub.RecoverFromSignature(signedHash.hash, vchSig));
    }
}
BENCHMARK(BM_RecoverFromSignature);

void BM_Base58EncodeAddress(benchmark::State& state) {
    const CSignedHash signedHash(true);
    const CDastrelAddress addr(CDestination(signedHash.pubkey.GetID()));
    for (auto _ : state)
        benchmark::DoNotOptimize(addr.ToString());
}
BENCHMARK(BM_Base58EncodeAddress);

void BM_Base58DecodeAddress(benchmark::State& state) {
    const CSignedHash signedHash(true);
    const std::string str = CDastrelAddress(CDestination(signedHash.pubkey.GetID())).ToString();
    for (auto _ : state) {
        CDastrelAddress addr;
        benchmark::DoNotOptimize(addr.SetString(str));
    }
}
BENCHMARK(BM_Base58DecodeAddress);

} // namespace
