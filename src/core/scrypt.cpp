#include "core/scrypt.h"

#include "core/hash.h"

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

// Speed: the 4096 Salsa20/8 cores of one hash run strictly one after the
// other, so the hash is bound by the latency of the core's chain of
// add-rotate-xor steps. Plain 32-bit code does a step in three single-cycle
// instructions; four-lane vector code needs four (x86-64 has no vector
// rotate before AVX-512) and was measured slower, so the core is written
// for general registers:
//  - the 16 words of a block are locals indexed by compile-time constants
//    (ForEachWord), so the compiler keeps them in registers and does not turn
//    them into vectors;
//  - the rounds are fully unrolled and always inlined (past the inliner's size
//    limits, a call would put the words back in memory);
//  - each step of the ROMix loops is one piece of code: the block stored to
//    (or mixed from) the scratch memory on the way in, and the first core's
//    result handed to the second core in registers.

namespace {

constexpr size_t SCRYPT_N = 1024;
constexpr size_t BLOCK_BYTES = 128; // 2 * 64 bytes for r = 1
constexpr size_t BLOCK_WORDS = BLOCK_BYTES / 4;
constexpr size_t SCRATCH_BYTES = SCRYPT_N * BLOCK_BYTES;
constexpr size_t SCRATCH_ALIGN = 64;

static_assert(SCRYPT_SCRATCHPAD_SIZE == SCRATCH_BYTES + SCRATCH_ALIGN - 1,
              "scratch size and layout disagree");

using Words = std::array<uint32_t, 16>;

template <typename F, size_t... I>
[[gnu::always_inline]] inline void ForEachWordImpl(F&& f, std::index_sequence<I...>) {
    (f(std::integral_constant<size_t, I>{}), ...);
}

// Calls f(i) for i = 0..15 with i a compile-time constant (a loop with a
// run-time index would keep the words in memory).
template <typename F> [[gnu::always_inline]] inline void ForEachWord(F&& f) {
    ForEachWordImpl(f, std::make_index_sequence<16>{});
}

inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

[[gnu::always_inline]] inline void QuarterRound(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
    b ^= Rotl(a + d, 7);
    c ^= Rotl(b + a, 9);
    d ^= Rotl(c + b, 13);
    a ^= Rotl(d + c, 18);
}

// A column round then a row round.
[[gnu::always_inline]] inline void DoubleRound(Words& x) {
    QuarterRound(x[0], x[4], x[8], x[12]);
    QuarterRound(x[5], x[9], x[13], x[1]);
    QuarterRound(x[10], x[14], x[2], x[6]);
    QuarterRound(x[15], x[3], x[7], x[11]);
    QuarterRound(x[0], x[1], x[2], x[3]);
    QuarterRound(x[5], x[6], x[7], x[4]);
    QuarterRound(x[10], x[11], x[8], x[9]);
    QuarterRound(x[15], x[12], x[13], x[14]);
}

// The eight rounds of Salsa20/8, without the final addition.
[[gnu::always_inline]] inline void Salsa20_8Rounds(Words& x) {
    DoubleRound(x);
    DoubleRound(x);
    DoubleRound(x);
    DoubleRound(x);
}

// Words of the scratch memory, in host order (only this file reads them).
inline void StoreWord(unsigned char* p, size_t i, uint32_t w) {
    std::memcpy(p + 4 * i, &w, 4);
}
inline uint32_t LoadWord(const unsigned char* p, size_t i) {
    uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    return w;
}

// BlockMix for r = 1 on X = (X0, X1): X0 = Salsa20/8(X0 ^ X1), then
// X1 = Salsa20/8(X1 ^ X0). On entry x holds X0 ^ X1 and X[16..31] holds X1.
[[gnu::always_inline]] inline void BlockMix(uint32_t* __restrict X, Words& x) {
    Words in = x;
    Salsa20_8Rounds(x);
    ForEachWord([&](auto i) {
        x[i] += in[i];
        X[i] = x[i];
    });
    ForEachWord([&](auto i) { in[i] = x[i] ^= X[16 + i]; });
    Salsa20_8Rounds(x);
    ForEachWord([&](auto i) { X[16 + i] = x[i] + in[i]; });
}

// A step of ROMix's first loop: V[i] = X, then X = BlockMix(X).
[[gnu::always_inline]] inline void FillStep(uint32_t* __restrict X, unsigned char* __restrict pV) {
    Words x;
    ForEachWord([&](auto i) {
        const uint32_t a = X[i];
        const uint32_t b = X[16 + i];
        StoreWord(pV, i, a);
        StoreWord(pV, 16 + i, b);
        x[i] = a ^ b;
    });
    BlockMix(X, x);
}

// A step of ROMix's second loop: X = BlockMix(X ^ V[j]).
[[gnu::always_inline]] inline void MixStep(uint32_t* __restrict X, const unsigned char* __restrict pV) {
    Words x;
    ForEachWord([&](auto i) {
        const uint32_t a = X[i] ^ LoadWord(pV, i);
        const uint32_t b = X[16 + i] ^ LoadWord(pV, 16 + i);
        X[16 + i] = b;
        x[i] = a ^ b;
    });
    BlockMix(X, x);
}

// ROMix (N = 1024, r = 1) on the block X, with V the 64-byte aligned scratch.
void ScryptRomix(uint32_t* __restrict X, unsigned char* __restrict V) {
    for (size_t i = 0; i < SCRYPT_N; ++i)
        FillStep(X, V + i * BLOCK_BYTES);
    for (size_t i = 0; i < SCRYPT_N; ++i) {
        // Integerify: the first word of the block's second half.
        const size_t j = X[16] & (SCRYPT_N - 1);
        MixStep(X, V + j * BLOCK_BYTES);
    }
}

uint32_t ReadLE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteLE32(unsigned char* p, uint32_t w) {
    p[0] = static_cast<unsigned char>(w);
    p[1] = static_cast<unsigned char>(w >> 8);
    p[2] = static_cast<unsigned char>(w >> 16);
    p[3] = static_cast<unsigned char>(w >> 24);
}

} // namespace

void XorSalsa20_8(uint32_t B[16], const uint32_t Bx[16]) {
    Words x;
    ForEachWord([&](auto i) { x[i] = B[i] ^ Bx[i]; });
    const Words in = x;
    Salsa20_8Rounds(x);
    ForEachWord([&](auto i) { B[i] = x[i] + in[i]; });
}

void ComputeScryptHashScratch(const void* pInput, unsigned char* pOutput, unsigned char* pScratchpad) {
    const size_t nSkip =
        (SCRATCH_ALIGN - reinterpret_cast<uintptr_t>(pScratchpad) % SCRATCH_ALIGN) % SCRATCH_ALIGN;
    unsigned char* const V = pScratchpad + nSkip;

    const auto* pHeader = static_cast<const unsigned char*>(pInput);
    unsigned char B[BLOCK_BYTES];
    Pbkdf2HmacSha256(pHeader, SCRYPT_HEADER_SIZE, pHeader, SCRYPT_HEADER_SIZE, 1, B, sizeof(B));

    uint32_t X[BLOCK_WORDS];
    for (size_t k = 0; k < BLOCK_WORDS; ++k)
        X[k] = ReadLE32(B + 4 * k);
    ScryptRomix(X, V);
    for (size_t k = 0; k < BLOCK_WORDS; ++k)
        WriteLE32(B + 4 * k, X[k]);

    Pbkdf2HmacSha256(pHeader, SCRYPT_HEADER_SIZE, B, sizeof(B), 1, pOutput, SCRYPT_HASH_SIZE);
}

void ComputeScryptHash(const void* pInput, unsigned char* pOutput) {
    unsigned char scratchpad[SCRYPT_SCRATCHPAD_SIZE];
    ComputeScryptHashScratch(pInput, pOutput, scratchpad);
}

uint256 ComputeScryptHash(const void* pInput) {
    uint256 hash;
    ComputeScryptHash(pInput, hash.begin());
    return hash;
}
