#include "core/scrypt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Header = std::array<unsigned char, SCRYPT_HEADER_SIZE>;
using Hash = std::array<unsigned char, SCRYPT_HASH_SIZE>;

constexpr size_t USED_SCRATCH = 131072;

Hash OpenSslScrypt(const Header& header) {
    Hash out{};
    const int rc = EVP_PBE_scrypt(reinterpret_cast<const char*>(header.data()), header.size(), header.data(),
                                  header.size(), 1024, 1, 1, 0, out.data(), out.size());
    EXPECT_EQ(rc, 1);
    return out;
}

std::vector<Header> RandomHeaders(size_t nCount) {
    std::mt19937 rng(20131114);
    std::vector<Header> v(nCount);
    for (Header& h : v)
        for (unsigned char& b : h)
            b = static_cast<unsigned char>(rng());
    return v;
}

std::string HexOf(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The Salsa20/8 core vector of RFC 7914, section 8 (bytes, read as
// little-endian words).
const unsigned char SALSA_IN[64] = {
    0x7e, 0x87, 0x9a, 0x21, 0x4f, 0x3e, 0xc9, 0x86, 0x7c, 0xa9, 0x40, 0xe6, 0x41, 0x71, 0x8f, 0x26,
    0xba, 0xee, 0x55, 0x5b, 0x8c, 0x61, 0xc1, 0xb5, 0x0d, 0xf8, 0x46, 0x11, 0x6d, 0xcd, 0x3b, 0x1d,
    0xee, 0x24, 0xf3, 0x19, 0xdf, 0x9b, 0x3d, 0x85, 0x14, 0x12, 0x1e, 0x4b, 0x5a, 0xc5, 0xaa, 0x32,
    0x76, 0x02, 0x1d, 0x29, 0x09, 0xc7, 0x48, 0x29, 0xed, 0xeb, 0xc6, 0x8d, 0xb8, 0xb8, 0xc2, 0x5e};
const unsigned char SALSA_OUT[64] = {
    0xa4, 0x1f, 0x85, 0x9c, 0x66, 0x08, 0xcc, 0x99, 0x3b, 0x81, 0xca, 0xcb, 0x02, 0x0c, 0xef, 0x05,
    0x04, 0x4b, 0x21, 0x81, 0xa2, 0xfd, 0x33, 0x7d, 0xfd, 0x7b, 0x1c, 0x63, 0x96, 0x68, 0x2f, 0x29,
    0xb4, 0x39, 0x31, 0x68, 0xe3, 0xc9, 0xe6, 0xbc, 0xfe, 0x6b, 0xc5, 0xb7, 0xa0, 0x6d, 0x96, 0xba,
    0xe4, 0x24, 0xcc, 0x10, 0x2c, 0x91, 0x74, 0x5c, 0x24, 0xad, 0x67, 0x3d, 0xc7, 0x61, 0x8f, 0x81};

void ReadWords(const unsigned char* p, uint32_t* w) {
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<uint32_t>(p[4 * i]) | (static_cast<uint32_t>(p[4 * i + 1]) << 8) |
               (static_cast<uint32_t>(p[4 * i + 2]) << 16) | (static_cast<uint32_t>(p[4 * i + 3]) << 24);
}

TEST(Scrypt, XorSalsa20_8MatchesTheCoreVectorAfterTheXor) {
    uint32_t in[16], expected[16];
    ReadWords(SALSA_IN, in);
    ReadWords(SALSA_OUT, expected);

    // With a zero second block the call is the bare core.
    uint32_t B[16];
    const uint32_t zero[16] = {};
    std::memcpy(B, in, sizeof(B));
    XorSalsa20_8(B, zero);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(B[i], expected[i]) << "word " << i;

    // Otherwise the core runs on B ^ Bx: split the input into two halves
    // that XOR to it.
    uint32_t Bx[16];
    for (int i = 0; i < 16; ++i) {
        Bx[i] = 0x9e3779b9u * static_cast<uint32_t>(i + 1);
        B[i] = in[i] ^ Bx[i];
    }
    XorSalsa20_8(B, Bx);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(B[i], expected[i]) << "word " << i;
}

// The known answer: RFC 7914 scrypt as OpenSSL computes it, for every entry
// point, over a table of random headers.
TEST(Scrypt, EqualsOpenSslScryptOnRandomHeaders) {
    std::vector<unsigned char> vScratch(SCRYPT_SCRATCHPAD_SIZE);
    std::set<Hash> seen;
    for (const Header& header : RandomHeaders(24)) {
        const Hash expected = OpenSslScrypt(header);
        SCOPED_TRACE(HexOf(header.data(), header.size()));

        Hash viaStack{};
        ComputeScryptHash(header.data(), viaStack.data());
        EXPECT_EQ(HexOf(viaStack.data(), viaStack.size()), HexOf(expected.data(), expected.size()));

        // The miner's way: one buffer reused for every header.
        Hash viaScratch{};
        ComputeScryptHashScratch(header.data(), viaScratch.data(), vScratch.data());
        EXPECT_EQ(viaScratch, expected);

        // As a number: output byte 0 is the least significant, so the hex
        // text starts with output byte 31.
        const uint256 value = ComputeScryptHash(header.data());
        EXPECT_EQ(0, std::memcmp(value.begin(), expected.data(), expected.size()));
        EXPECT_EQ(value.ToHex().substr(0, 2), HexOf(&expected[31], 1));
        EXPECT_EQ(value.GetWord(0), static_cast<uint32_t>(expected[0]) |
                                        (static_cast<uint32_t>(expected[1]) << 8) |
                                        (static_cast<uint32_t>(expected[2]) << 16) |
                                        (static_cast<uint32_t>(expected[3]) << 24));
        seen.insert(expected);
    }
    EXPECT_EQ(seen.size(), 24u);
}

TEST(Scrypt, NonceChangesGiveUnrelatedHashes) {
    Header header = RandomHeaders(1)[0];
    Hash previous{};
    ComputeScryptHash(header.data(), previous.data());
    for (int nNonce = 1; nNonce <= 4; ++nNonce) {
        header[SCRYPT_HEADER_SIZE - 4] = static_cast<unsigned char>(nNonce);
        Hash current{};
        ComputeScryptHash(header.data(), current.data());
        int nEqualBytes = 0;
        for (size_t i = 0; i < current.size(); ++i)
            nEqualBytes += current[i] == previous[i];
        EXPECT_LT(nEqualBytes, 8) << "nonce " << nNonce;
        EXPECT_EQ(current, OpenSslScrypt(header));
        previous = current;
    }
}

// The scratch contract: the routine works in exactly the 131072 bytes from
// the first 64-byte boundary at or after the buffer's start, and leaves every
// other byte alone, wherever the buffer lies.
TEST(Scrypt, ScratchStartsAtTheFirst64ByteBoundaryAndStaysInside) {
    const Header header = RandomHeaders(2)[1];
    const Hash expected = OpenSslScrypt(header);

    constexpr size_t GUARD = 256;
    constexpr unsigned char SENTINEL = 0xa5;
    std::vector<unsigned char> vArena(GUARD + 64 + SCRYPT_SCRATCHPAD_SIZE + GUARD);
    unsigned char* const pArena = vArena.data();
    const size_t nToBoundary = (64 - reinterpret_cast<uintptr_t>(pArena + GUARD) % 64) % 64;
    unsigned char* const pAligned = pArena + GUARD + nToBoundary;

    for (size_t nOffset = 0; nOffset < 64; ++nOffset) {
        SCOPED_TRACE("buffer starts " + std::to_string(nOffset) + " bytes past a 64-byte boundary");
        std::fill(vArena.begin(), vArena.end(), SENTINEL);
        unsigned char* const pBuffer = pAligned + nOffset;
        // Already aligned: used from its first byte; one byte past: from 63
        // bytes in; and so on.
        const size_t nSkip = nOffset == 0 ? 0 : 64 - nOffset;
        unsigned char* const pUsedBegin = pBuffer + nSkip;
        unsigned char* const pUsedEnd = pUsedBegin + USED_SCRATCH;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(pUsedBegin) % 64, 0u);
        ASSERT_LE(pUsedEnd, pBuffer + SCRYPT_SCRATCHPAD_SIZE);

        Hash out{};
        ComputeScryptHashScratch(header.data(), out.data(), pBuffer);
        EXPECT_EQ(out, expected);

        size_t nTouchedOutside = 0;
        for (unsigned char* p = pArena; p < pUsedBegin; ++p)
            nTouchedOutside += *p != SENTINEL;
        for (unsigned char* p = pUsedEnd; p < pArena + vArena.size(); ++p)
            nTouchedOutside += *p != SENTINEL;
        EXPECT_EQ(nTouchedOutside, 0u);

        // Both ends of the working area were written (the first and the last
        // block of the table).
        auto nChanged = [](const unsigned char* p, size_t n) {
            size_t c = 0;
            for (size_t i = 0; i < n; ++i)
                c += p[i] != SENTINEL;
            return c;
        };
        EXPECT_GT(nChanged(pUsedBegin, 64), 32u);
        EXPECT_GT(nChanged(pUsedEnd - 64, 64), 32u);
    }
}

} // namespace
