/*
 * Searches scrypt proof-of-work nonces in short batches: SetHeader caches the serialized header,
 * and SearchBatch rewrites only its last four bytes before each hash. The nonce itself lives in
 * the caller's header, so the next batch goes on where the last one stopped.
 */
#include "chain/mining/miner_search.h"

#include "core/scrypt.h"

#include <cstring>

namespace {

// The nonce is the header's last field, little-endian.
constexpr size_t NONCE_OFFSET = BLOCK_HEADER_SIZE - 4;

} // namespace

CProofOfWorkSearch::CProofOfWorkSearch()
    : data{}, pScratchpad(std::make_unique<unsigned char[]>(SCRYPT_SCRATCHPAD_SIZE)) {}

void CProofOfWorkSearch::SetHeader(const CBlockHead& header) {
    data = header.HeaderBytes();
}

bool CProofOfWorkSearch::SearchBatch(CBlockHead& header, const uint256& target, uint64_t& nHashesDone) {
    uint256 hash;
    while (true) {
        const uint32_t nNonce = header.nNonce;
        data[NONCE_OFFSET] = static_cast<unsigned char>(nNonce);
        data[NONCE_OFFSET + 1] = static_cast<unsigned char>(nNonce >> 8);
        data[NONCE_OFFSET + 2] = static_cast<unsigned char>(nNonce >> 16);
        data[NONCE_OFFSET + 3] = static_cast<unsigned char>(nNonce >> 24);
        ComputeScryptHashScratch(data.data(), hash.begin(), pScratchpad.get());
        if (hash <= target) return true;
        header.nNonce = nNonce + 1;
        nHashesDone++;
        // Starting at nonce 0x1f0, a batch without a hit stops at 0x200 after 16 misses; starting
        // at 0, it stops at 0x100 after 256.
        if ((header.nNonce & 0xff) == 0) return false;
    }
}
