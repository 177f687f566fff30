// The nonce search of one proof-of-work miner thread: the 80 header bytes are
// kept serialized with only the nonce patched in place, and one scratch
// buffer serves every scrypt hash the thread computes.
#pragma once

#include "core/primitives/block.h"
#include "core/uint256.h"

#include <array>
#include <cstdint>
#include <memory>

class CProofOfWorkSearch {
public:
    CProofOfWorkSearch();
    CProofOfWorkSearch(const CProofOfWorkSearch&) = delete;
    CProofOfWorkSearch& operator=(const CProofOfWorkSearch&) = delete;

    // Takes the header's bytes; again after any field other than the nonce
    // changed.
    void SetHeader(const CBlockHead& header);

    // Hashes the header at header.nNonce, header.nNonce + 1, ... until a work
    // hash is at or below target (true; header.nNonce is the solving nonce)
    // or the low 8 bits of the nonce have come round to 0 (false).
    // nHashesDone counts the hashes that missed.
    bool SearchBatch(CBlockHead& header, const uint256& target, uint64_t& nHashesDone);

private:
    std::array<unsigned char, BLOCK_HEADER_SIZE> data;
    std::unique_ptr<unsigned char[]> pScratchpad;
};
