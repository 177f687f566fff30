// Recomputes the genesis constants of chain/params/genesis.cpp: builds each
// network's genesis block from the committed key, timestamp text and time,
// then searches the nonce upward from the network's historical starting
// nonce until the scrypt hash of the header meets 0x1e0fffff. Prints the
// merkle root, the nonce, the block hash and the proof-of-work hash.
//
//   genesis_search [main|test] [threads]
//
// The result is the lowest qualifying nonce whatever the thread count.
#include "chain/params/genesis.h"
#include "core/bignum.h"
#include "core/scrypt.h"
#include "core/util/encoding.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The nonces of the historical genesis table: the search starts there.
constexpr uint32_t nTableNonceMainNet = 1120954;
constexpr uint32_t nTableNonceTestNet = 1223606;

// The lowest nonce from nStart on whose scrypt hash meets the target.
uint32_t SearchNonce(const CBlock& block, uint32_t nStart, unsigned int nThreads) {
    const uint256 hashTarget = CBigNum().FromCompactBits(block.nBits).ToUint256();
    std::atomic<uint64_t> nBest(UINT64_MAX);
    std::vector<std::thread> vThreads;
    for (unsigned int t = 0; t < nThreads; t++) {
        vThreads.emplace_back([&, t] {
            auto header = block.HeaderBytes();
            std::vector<unsigned char> vchScratch(SCRYPT_SCRATCHPAD_SIZE);
            // Each thread walks its own residue class upward and stops once
            // it is past the best nonce found so far.
            for (uint64_t n = uint64_t(nStart) + t; n <= UINT32_MAX && n < nBest.load(); n += nThreads) {
                const uint32_t nNonce = static_cast<uint32_t>(n);
                for (int i = 0; i < 4; i++)
                    header[76 + i] = static_cast<unsigned char>(nNonce >> (8 * i));
                uint256 hash;
                ComputeScryptHashScratch(header.data(), hash.begin(), vchScratch.data());
                if (hash <= hashTarget) {
                    uint64_t nPrev = nBest.load();
                    while (n < nPrev && !nBest.compare_exchange_weak(nPrev, n)) {
                    }
                    return;
                }
            }
        });
    }
    for (std::thread& thread : vThreads)
        thread.join();
    if (nBest.load() == UINT64_MAX) {
        std::fprintf(stderr, "no nonce from %u up meets the target\n", nStart);
        std::exit(1);
    }
    return static_cast<uint32_t>(nBest.load());
}

void Search(bool fTestNetwork, unsigned int nThreads) {
    CGenesisParams params = GetGenesisParams(fTestNetwork);
    params.nNonce = fTestNetwork ? nTableNonceTestNet : nTableNonceMainNet;
    CBlock block = BuildGenesisBlock(params);
    block.nNonce = SearchNonce(block, params.nNonce, nThreads);

    std::printf("%s network\n", fTestNetwork ? "test" : "main");
    std::printf("  public key   %s\n", HexEncode(params.vchPubKey).c_str());
    std::printf("  merkle root  %s\n", block.hashMerkleRoot.ToHex().c_str());
    std::printf("  time         %u\n", block.nTime);
    std::printf("  nonce        %u (searched from %u)\n", block.nNonce, params.nNonce);
    std::printf("  block hash   %s\n", block.GetHash().ToHex().c_str());
    std::printf("  work hash    %s\n", block.GetWorkHash().ToHex().c_str());
    const CBlock blockCommitted = CreateGenesisBlock(fTestNetwork);
    std::printf("  committed    %s\n", blockCommitted.GetHash() == block.GetHash() ? "matches" : "DIFFERS");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string strNetwork = argc > 1 ? argv[1] : "both";
    unsigned int nThreads = std::max(1u, std::thread::hardware_concurrency());
    if (argc > 2) nThreads = static_cast<unsigned int>(std::max(1, std::atoi(argv[2])));
    if (strNetwork != "main" && strNetwork != "test" && strNetwork != "both") {
        std::fprintf(stderr, "usage: %s [main|test|both] [threads]\n", argv[0]);
        return 2;
    }
    if (strNetwork != "test") Search(false, nThreads);
    if (strNetwork != "main") Search(true, nThreads);
    return 0;
}
