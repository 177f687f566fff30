// An eased proof-of-work limit and a miner for it, so that tests, test tools
// and benchmarks get a valid block in a handful of scrypt hashes.
#pragma once

#include "chain/params/blockkind.h"
#include "core/bignum.h"
#include "core/primitives/block.h"
#include "core/uint256.h"
#include "core/util/options.h"

#include <cstdint>
#include <cstdio>

namespace easywork {

// The test programs with the eased limit run on the test network only:
// reads the command line and, without "-testnet", says so and is false.
inline bool ParseTestNetworkCommandLine(int argc, char* argv[]) {
    ParseCommandLine(argc, argv);
    if (GetBoolOption("-testnet", false)) return true;
    std::fprintf(stderr, "Error: this test program runs on the test network only (-testnet).\n");
    return false;
}

// The limit quorvelled-easywork runs with.
constexpr uint32_t EASY_WORK_LIMIT_BITS = 0x207fffff;

// Eases the proof-of-work limit while it lives.
class CEasyWorkLimit {
public:
    explicit CEasyWorkLimit(uint32_t nCompact = EASY_WORK_LIMIT_BITS) {
        CBigNum bnLimit;
        bnLimit.FromCompactBits(nCompact);
        SetWorkTargetLimit(bnLimit);
    }
    ~CEasyWorkLimit() { SetWorkTargetLimit(DefaultWorkTargetLimit()); }
    CEasyWorkLimit(const CEasyWorkLimit&) = delete;
    CEasyWorkLimit& operator=(const CEasyWorkLimit&) = delete;
};

// Counts nonces up until the header's work hash meets its own nBits.
inline void MineHeader(CBlockHead& header) {
    CBigNum bnTarget;
    bnTarget.FromCompactBits(header.nBits);
    const uint256 target = bnTarget.ToUint256();
    while (header.GetWorkHash() > target)
        header.nNonce++;
}

// The merkle root of the block's transactions, then the work.
inline void SealBlock(CBlock& block) {
    block.hashMerkleRoot = block.ComputeMerkleTree();
    MineHeader(block);
}

} // namespace easywork
