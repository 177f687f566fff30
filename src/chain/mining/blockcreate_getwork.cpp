// SHA256_Transform is the one OpenSSL call that compresses a single block
// from a given state; EVP offers no midstate.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "chain/mining/blockcreate_getwork.h"

#include "core/primitives/block.h"

#include <openssl/sha.h>

#include <cstring>
#include <utility>

namespace {

const uint32_t SHA256_INITIAL_STATE[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Swaps the byte order of one word: 0x01020304 becomes 0x04030201.
uint32_t ByteReverse(uint32_t n) {
    return ((n & 0xff) << 24) | ((n & 0xff00) << 8) | ((n >> 8) & 0xff00) | (n >> 24);
}

// Reverses the bytes inside each 4-byte group in place. A tail shorter than four bytes would stay
// as it is, but both buffers passed here are multiples of four long.
void ByteReverseWords(unsigned char* p, size_t nBytes) {
    for (size_t i = 0; i + 4 <= nBytes; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
}

} // namespace

void ComputeSha256Midstate(uint32_t stateOut[8], const uint32_t input[16], const uint32_t initState[8]) {
    unsigned char chunk[64];
    for (int i = 0; i < 16; i++) {
        // Undoes the reversal FormatWorkBuffers applied to data, so the compression sees the
        // header bytes in their original order.
        const uint32_t n = ByteReverse(input[i]);
        std::memcpy(chunk + 4 * i, &n, 4);
    }
    SHA256_CTX ctx;
    // Init sets up the context; its starting state is then replaced by initState.
    SHA256_Init(&ctx);
    for (int i = 0; i < 8; i++)
        ctx.h[i] = initState[i];
    SHA256_Transform(&ctx, chunk);
    for (int i = 0; i < 8; i++)
        stateOut[i] = ctx.h[i];
}

void FormatWorkBuffers(const CBlockHead& block, unsigned char midstate[WORK_MIDSTATE_SIZE],
                       unsigned char data[WORK_DATA_SIZE], unsigned char hash1[WORK_HASH1_SIZE]) {
    std::memset(data, 0, WORK_DATA_SIZE);
    const auto header = block.HeaderBytes();
    std::memcpy(data, header.data(), header.size());
    data[80] = 0x80;
    // 640 is 0x0280, stored high byte first as SHA-256 padding requires.
    data[126] = 0x02;
    data[127] = 0x80;

    std::memset(hash1, 0, WORK_HASH1_SIZE);
    hash1[32] = 0x80;
    hash1[62] = 0x01;
    hash1[63] = 0x00;

    // Reversal comes after the padding, so the padding moves with its words: the marker at byte 80
    // of data ends up at byte 83.
    ByteReverseWords(data, WORK_DATA_SIZE);
    ByteReverseWords(hash1, WORK_HASH1_SIZE);

    uint32_t words[16];
    std::memcpy(words, data, sizeof(words));
    uint32_t state[8];
    ComputeSha256Midstate(state, words, SHA256_INITIAL_STATE);
    std::memcpy(midstate, state, WORK_MIDSTATE_SIZE);
}
