// The hash constructions the node uses, on OpenSSL's SHA-256 and RIPEMD-160:
//  - DoubleSha256: SHA-256 of the SHA-256 digest (block, transaction and
//    message identifiers, Base58 checks, public-key hashes for encryption);
//  - Sha256Ripemd160: RIPEMD-160 of the SHA-256 digest (key and script ids);
//  - CSha256: incremental SHA-256 whose state can be copied and reused;
//  - MurmurHash3 (x86, 32-bit) for bloom filters;
//  - HMAC-SHA256 and PBKDF2-HMAC-SHA256 (used by scrypt).
// Digests are stored in output order: digest byte 0 is the least significant
// byte of the uint256 / uint160. None of these allocate memory.
#pragma once

#include "core/uint256.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// Incremental SHA-256. A plain value: copying it copies the running state, so
// a prefix can be hashed once and the copy extended in several ways.
class CSha256 {
public:
    static constexpr size_t OUTPUT_SIZE = 32;

    CSha256();

    CSha256& Write(const void* data, size_t len);
    // Writes the digest of everything written so far and leaves the object
    // ready for a new message.
    void Finalize(unsigned char out[OUTPUT_SIZE]);
    // Writes SHA-256 of that digest instead (the double SHA-256).
    void FinalizeDouble(unsigned char out[OUTPUT_SIZE]);
    uint256 GetDoubleHash();
    // Starts a new message.
    CSha256& Reset();
    // Overwrites the state with zeros (for states that saw secrets); the
    // object must be Reset before reuse.
    void Cleanse();

private:
    // Holds OpenSSL's SHA256_CTX; kept opaque so that this header needs no
    // OpenSSL include. The size is checked where the state is used.
    alignas(8) unsigned char m_state[112];
};

// One-shot SHA-256 of len bytes.
void Sha256(const void* data, size_t len, unsigned char out[CSha256::OUTPUT_SIZE]);

// DoubleSha256 of len bytes: the core of every overload below.
uint256 DoubleSha256(const void* data, size_t len);
// Over the concatenation of two ranges (merkle nodes, checksummed records).
uint256 DoubleSha256(const void* data1, size_t len1, const void* data2, size_t len2);
uint160 Sha256Ripemd160(const void* data, size_t len);

namespace hash_detail {
// Start address of a contiguous range of one-byte elements given as iterators
// or pointers; an empty range may be given by any iterator pair.
template <typename It> const void* RangeData(It pbegin, It pend) {
    static_assert(sizeof(typename std::iterator_traits<It>::value_type) == 1,
                  "hash ranges are ranges of bytes");
    return pbegin == pend ? nullptr : static_cast<const void*>(std::addressof(*pbegin));
}
template <typename It> size_t RangeSize(It pbegin, It pend) {
    return static_cast<size_t>(std::distance(pbegin, pend));
}
} // namespace hash_detail

template <typename It> uint256 DoubleSha256(It pbegin, It pend) {
    return DoubleSha256(hash_detail::RangeData(pbegin, pend), hash_detail::RangeSize(pbegin, pend));
}

template <typename It1, typename It2> uint256 DoubleSha256(It1 p1begin, It1 p1end, It2 p2begin, It2 p2end) {
    return DoubleSha256(hash_detail::RangeData(p1begin, p1end), hash_detail::RangeSize(p1begin, p1end),
                        hash_detail::RangeData(p2begin, p2end), hash_detail::RangeSize(p2begin, p2end));
}

// Any contiguous container of bytes (std::vector, std::string, uint256, ...).
template <typename Container, typename = decltype(std::declval<const Container&>().data(),
                                                  std::declval<const Container&>().size())>
uint256 DoubleSha256(const Container& c) {
    static_assert(sizeof(*c.data()) == 1, "hash ranges are ranges of bytes");
    return DoubleSha256(static_cast<const void*>(c.data()), c.size());
}

template <typename It> uint160 Sha256Ripemd160(It pbegin, It pend) {
    return Sha256Ripemd160(hash_detail::RangeData(pbegin, pend), hash_detail::RangeSize(pbegin, pend));
}

template <typename Container, typename = decltype(std::declval<const Container&>().data(),
                                                  std::declval<const Container&>().size())>
uint160 Sha256Ripemd160(const Container& c) {
    static_assert(sizeof(*c.data()) == 1, "hash ranges are ranges of bytes");
    return Sha256Ripemd160(static_cast<const void*>(c.data()), c.size());
}

// MurmurHash3_x86_32 of the bytes with the given seed.
uint32_t MurmurHash3(uint32_t nHashSeed, const unsigned char* data, size_t len);
inline uint32_t MurmurHash3(uint32_t nHashSeed, const std::vector<unsigned char>& vDataToHash) {
    return MurmurHash3(nHashSeed, vDataToHash.data(), vDataToHash.size());
}

// HMAC-SHA256 in progress: the keyed inner and outer SHA-256 states. Feed the
// message with Write between HmacSha256Begin and HmacSha256End. Copying a
// context after Begin (and any common prefix) reuses the keyed state.
// The states are wiped when the context is destroyed.
class CHmacSha256Context {
public:
    CHmacSha256Context() = default;
    CHmacSha256Context(const CHmacSha256Context&) = default;
    CHmacSha256Context& operator=(const CHmacSha256Context&) = default;
    ~CHmacSha256Context();

    CHmacSha256Context& Write(const void* data, size_t len) {
        inner.Write(data, len);
        return *this;
    }

    CSha256 inner;
    CSha256 outer;
};

// Keys the context (a key longer than the 64-byte block is hashed first).
void HmacSha256Begin(CHmacSha256Context& ctx, const unsigned char* key, size_t keylen);
// Writes the HMAC of what was written since Begin; the context is wiped.
void HmacSha256End(CHmacSha256Context& ctx, unsigned char out[CSha256::OUTPUT_SIZE]);

// PBKDF2 (RFC 2898) with HMAC-SHA256: fills out[0..dkLen). An iteration count
// of 0 counts as 1. Throws std::length_error when dkLen exceeds the
// (2^32 - 1) blocks the standard allows.
void Pbkdf2HmacSha256(const unsigned char* pass, size_t passlen, const unsigned char* salt, size_t saltlen,
                      uint64_t nIterations, unsigned char* out, size_t dkLen);

// SipHash-2-4 with the 128-bit key (k0, k1) of the 32 bytes of val: a keyed
// hash for hash tables whose keys an outsider may choose, so that without the
// key nobody can make them fall into one bucket.
uint64_t SipHashUint256(uint64_t k0, uint64_t k1, const uint256& val);
