// The low-level digest calls work on a caller-owned context and so never
// allocate; the one-shot SHA256() of OpenSSL 3 goes through EVP and does.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "core/hash.h"

#include <openssl/crypto.h>
#include <openssl/ripemd.h>
#include <openssl/sha.h>

#include <cstring>
#include <new>
#include <stdexcept>

// Computes digests over bytes the caller supplies, from plain and double SHA-256 to keyed HMAC,
// PBKDF2 and SipHash. The one-shot functions run on a context on the stack, while CSha256 keeps an
// SHA256_CTX inside its opaque buffer and reaches it through Ctx. HMAC pairs two CSha256 states,
// and PBKDF2 copies keyed HMAC states instead of hashing the password pads again. An HMAC context
// goes through Begin, Write and End in that order, and needs a new Begin or an assignment from a
// keyed context afterwards.
static_assert(sizeof(SHA256_CTX) <= sizeof(unsigned char[112]), "CSha256 state too small for SHA256_CTX");
static_assert(alignof(SHA256_CTX) <= 8, "CSha256 state under-aligned for SHA256_CTX");
// CSha256 is copied as a plain byte array, which carries the context over correctly only if it is
// trivially copyable.
static_assert(std::is_trivially_copyable<SHA256_CTX>::value, "SHA256_CTX must be copyable as bytes");

namespace {

SHA256_CTX* Ctx(unsigned char* state) {
    // The buffer is declared as bytes, so launder is needed to obtain a pointer to the context
    // object created inside it.
    return std::launder(reinterpret_cast<SHA256_CTX*>(state));
}

void Sha256Raw(const void* data, size_t len, unsigned char* out) {
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, data, len);
    SHA256_Final(out, &ctx);
}

} // namespace

CSha256::CSha256() {
    new (m_state) SHA256_CTX;
    SHA256_Init(Ctx(m_state));
}

CSha256& CSha256::Write(const void* data, size_t len) {
    // An empty range may arrive as a null pointer, so it is not passed on to OpenSSL.
    if (len != 0) SHA256_Update(Ctx(m_state), data, len);
    return *this;
}

void CSha256::Finalize(unsigned char out[OUTPUT_SIZE]) {
    SHA256_Final(out, Ctx(m_state));
    // SHA256_Final uses up the running state; initialising again lets the next Write start a new
    // message.
    SHA256_Init(Ctx(m_state));
}

void CSha256::FinalizeDouble(unsigned char out[OUTPUT_SIZE]) {
    unsigned char first[OUTPUT_SIZE];
    Finalize(first);
    // The second pass has its own context, so this object stays as Finalize left it, ready for a
    // new message.
    Sha256Raw(first, sizeof(first), out);
}

uint256 CSha256::GetDoubleHash() {
    uint256 result;
    FinalizeDouble(result.begin());
    return result;
}

CSha256& CSha256::Reset() {
    SHA256_Init(Ctx(m_state));
    return *this;
}

void CSha256::Cleanse() {
    OPENSSL_cleanse(m_state, sizeof(m_state));
}

void Sha256(const void* data, size_t len, unsigned char out[CSha256::OUTPUT_SIZE]) {
    Sha256Raw(data, len, out);
}

uint256 DoubleSha256(const void* data, size_t len) {
    unsigned char first[CSha256::OUTPUT_SIZE];
    Sha256Raw(data, len, first);
    uint256 result;
    Sha256Raw(first, sizeof(first), result.begin());
    return result;
}

uint256 DoubleSha256(const void* data1, size_t len1, const void* data2, size_t len2) {
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, data1, len1);
    SHA256_Update(&ctx, data2, len2);
    unsigned char first[CSha256::OUTPUT_SIZE];
    SHA256_Final(first, &ctx);
    uint256 result;
    Sha256Raw(first, sizeof(first), result.begin());
    return result;
}

uint160 Sha256Ripemd160(const void* data, size_t len) {
    unsigned char first[CSha256::OUTPUT_SIZE];
    Sha256Raw(data, len, first);
    RIPEMD160_CTX ctx;
    RIPEMD160_Init(&ctx);
    RIPEMD160_Update(&ctx, first, sizeof(first));
    uint160 result;
    RIPEMD160_Final(result.begin(), &ctx);
    return result;
}

uint32_t MurmurHash3(uint32_t nHashSeed, const unsigned char* data, size_t len) {
    // Valid for r from 1 to 31; a shift by 32 would be undefined.
    auto rotl32 = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    constexpr uint32_t c1 = 0xcc9e2d51;
    constexpr uint32_t c2 = 0x1b873593;

    uint32_t h1 = nHashSeed;
    const size_t nblocks = len / 4;
    for (size_t i = 0; i < nblocks; i++) {
        const unsigned char* p = data + 4 * i;
        // Assembled byte by byte, so alignment and host byte order do not matter: 01 02 03 04
        // gives 0x04030201.
        uint32_t k1 = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                      (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl32(h1, 13);
        h1 = h1 * 5 + 0xe6546b64;
    }

    const unsigned char* tail = data + 4 * nblocks;
    uint32_t k1 = 0;
    // For len 7, one block is done and the remainder 3 falls through all cases, reading tail[2],
    // tail[1] and tail[0]. A multiple of four matches no case.
    switch (len & 3) {
    case 3:
        k1 ^= static_cast<uint32_t>(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k1 ^= static_cast<uint32_t>(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    // A zero tail byte leaves h1 unchanged, so only the length tells a single zero byte from empty
    // input.
    h1 ^= static_cast<uint32_t>(len);
    h1 ^= h1 >> 16;
    h1 *= 0x85ebca6b;
    h1 ^= h1 >> 13;
    h1 *= 0xc2b2ae35;
    h1 ^= h1 >> 16;
    return h1;
}

CHmacSha256Context::~CHmacSha256Context() {
    inner.Cleanse();
    outer.Cleanse();
}

void HmacSha256Begin(CHmacSha256Context& ctx, const unsigned char* key, size_t keylen) {
    constexpr size_t BLOCK = 64;
    unsigned char khash[CSha256::OUTPUT_SIZE];
    // A 64-byte key is used as it is; one of 65 bytes becomes its 32-byte digest. From here key
    // may point into khash, which must stay intact until both pads are built.
    if (keylen > BLOCK) {
        Sha256Raw(key, keylen, khash);
        key = khash;
        keylen = sizeof(khash);
    }
    unsigned char pad[BLOCK];

    // Bytes past keylen keep the constant, which equals XOR with a zero-padded key.
    std::memset(pad, 0x36, BLOCK);
    for (size_t i = 0; i < keylen; i++)
        pad[i] ^= key[i];
    ctx.inner.Reset().Write(pad, BLOCK);

    std::memset(pad, 0x5c, BLOCK);
    for (size_t i = 0; i < keylen; i++)
        pad[i] ^= key[i];
    ctx.outer.Reset().Write(pad, BLOCK);

    OPENSSL_cleanse(pad, sizeof(pad));
    OPENSSL_cleanse(khash, sizeof(khash));
}

void HmacSha256End(CHmacSha256Context& ctx, unsigned char out[CSha256::OUTPUT_SIZE]) {
    unsigned char ihash[CSha256::OUTPUT_SIZE];
    ctx.inner.Finalize(ihash);
    // The outer state already holds its key pad, so only the inner digest remains to be added.
    ctx.outer.Write(ihash, sizeof(ihash)).Finalize(out);
    OPENSSL_cleanse(ihash, sizeof(ihash));
    ctx.inner.Cleanse();
    ctx.outer.Cleanse();
}

void Pbkdf2HmacSha256(const unsigned char* pass, size_t passlen, const unsigned char* salt, size_t saltlen,
                      uint64_t nIterations, unsigned char* out, size_t dkLen) {
    constexpr size_t HLEN = CSha256::OUTPUT_SIZE;
    // Comparing quotients avoids the overflow of rounding dkLen up. Exactly 32 * (2^32 - 1) bytes
    // pass; one more lowers the limit by one and throws. This also keeps nBlock from wrapping.
    if (dkLen / HLEN > 0xffffffffull - (dkLen % HLEN != 0 ? 1 : 0))
        throw std::length_error("Pbkdf2HmacSha256 : derived key too long");

    // Keyed with the password only (for the iterations), and with password
    // and salt (for each block's first step); both are copied, never re-keyed.
    CHmacSha256Context keyed;
    HmacSha256Begin(keyed, pass, passlen);
    CHmacSha256Context salted = keyed;
    salted.Write(salt, saltlen);

    unsigned char U[HLEN];
    unsigned char T[HLEN];
    uint32_t nBlock = 0;
    for (size_t pos = 0; pos < dkLen; pos += HLEN) {
        // Block numbers start at 1 and are hashed big-endian, so the first ivec is 00 00 00 01.
        nBlock++;
        const unsigned char ivec[4] = {
            static_cast<unsigned char>(nBlock >> 24), static_cast<unsigned char>(nBlock >> 16),
            static_cast<unsigned char>(nBlock >> 8), static_cast<unsigned char>(nBlock)};
        CHmacSha256Context ctx = salted;
        ctx.Write(ivec, sizeof(ivec));
        HmacSha256End(ctx, U);
        std::memcpy(T, U, HLEN);

        // The first U is already in T, so counting starts at 2, and 0 or 1 iterations skip the
        // loop.
        for (uint64_t j = 2; j <= nIterations; j++) {
            // HmacSha256End wiped ctx, so the keyed state is restored before each step.
            ctx = keyed;
            ctx.Write(U, HLEN);
            HmacSha256End(ctx, U);
            for (size_t k = 0; k < HLEN; k++)
                T[k] ^= U[k];
        }

        // For dkLen 40, the first block copies 32 bytes and the second only 8.
        const size_t clen = dkLen - pos < HLEN ? dkLen - pos : HLEN;
        std::memcpy(out + pos, T, clen);
    }
    OPENSSL_cleanse(U, sizeof(U));
    OPENSSL_cleanse(T, sizeof(T));
}

namespace {

inline uint64_t RotateLeft(uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

inline void SipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = RotateLeft(v1, 13);
    v1 ^= v0;
    v0 = RotateLeft(v0, 32);
    v2 += v3;
    v3 = RotateLeft(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = RotateLeft(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = RotateLeft(v1, 17);
    v1 ^= v2;
    v2 = RotateLeft(v2, 32);
}

} // namespace

uint64_t SipHashUint256(uint64_t k0, uint64_t k1, const uint256& val) {
    uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
    uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
    uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
    uint64_t v3 = k1 ^ 0x7465646279746573ULL;
    const unsigned char* p = val.begin();
    for (int nWord = 0; nWord < 4; nWord++, p += 8) {
        // Reading from p[7] down to p[0] makes a little-endian word on any host.
        uint64_t m = 0;
        for (int i = 7; i >= 0; i--)
            m = (m << 8) | p[i];
        // Each word enters v3 before its two rounds and v0 after them; both sides must use the
        // same m.
        v3 ^= m;
        SipRound(v0, v1, v2, v3);
        SipRound(v0, v1, v2, v3);
        v0 ^= m;
    }
    // The last block holds only the message length, 32.
    const uint64_t nLast = static_cast<uint64_t>(32) << 56;
    v3 ^= nLast;
    SipRound(v0, v1, v2, v3);
    SipRound(v0, v1, v2, v3);
    v0 ^= nLast;
    // Marks the end of input before the four closing rounds.
    v2 ^= 0xff;
    for (int i = 0; i < 4; i++)
        SipRound(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}
