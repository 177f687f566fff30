// The bloom filter a lightweight peer loads into its connection
// ("filterload", "filteradd", "filterclear"): its wire form and limits, the
// hashing of elements to bits, insertion and membership tests, and the
// transaction match that may add matched outputs to the filter so that
// later spends of them match too.
//
// A filter belongs to one peer and is used only under that peer's cs_filter;
// MatchAndUpdate changes it in the update modes, so even a pure test needs
// the lock.
#pragma once

#include "core/serialize.h"
#include "core/uint256.h"
#include "net/peer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class COutPoint;
class CTransaction;

// What a matched output does to the filter (the low 2 bits of nFilterFlags;
// the value 3 acts as FILTER_UPDATE_NONE).
enum BloomUpdateMode : uint8_t {
    FILTER_UPDATE_NONE = 0,
    FILTER_UPDATE_ALL = 1,         // the output's outpoint is inserted
    FILTER_UPDATE_PUBKEY_ONLY = 2, // only for pay-to-public-key and multisig outputs
    FILTER_UPDATE_MASK = 3,
};

// Largest filter a peer may load, and most hash functions.
constexpr size_t MAX_BLOOM_FILTER_BYTES = 36000;
constexpr uint32_t MAX_BLOOM_HASH_FUNCTIONS = 50;
// Seed of hash function i: i * BLOOM_SEED_MULTIPLIER + nFilterTweak (mod 2^32).
constexpr uint32_t BLOOM_SEED_MULTIPLIER = 0xFBA4C795;

class CPeerBloomFilter : public CPeerTxFilter {
public:
    std::vector<unsigned char> vchFilterBits; // bit i is bit (i mod 8) of byte i / 8
    uint32_t nHashFunctionCount;
    uint32_t nFilterTweak;
    uint8_t nFilterFlags;
    bool fFilterFull;  // every bit set: matches everything (not serialized)
    bool fFilterEmpty; // no bit set: matches nothing (not serialized)

    // The default filter of a peer: no bits, full, so it matches everything.
    CPeerBloomFilter();
    // Sized for nElements at a false-positive rate of dFPRate: at most
    // MAX_BLOOM_FILTER_BYTES of zero bits and at most
    // MAX_BLOOM_HASH_FUNCTIONS hash functions. Sizes that come out as no
    // bits at all (very few elements, a rate of 1 or more) give a full filter.
    CPeerBloomFilter(unsigned int nElements, double dFPRate, uint32_t nTweak, uint8_t nFlags);

    // The seed of hash function nHashNum for a filter with this tweak.
    static uint32_t HashSeed(uint32_t nHashNum, uint32_t nTweak) {
        return nHashNum * BLOOM_SEED_MULTIPLIER + nTweak;
    }

    // Sets the element's bits (nothing for a full filter).
    void Insert(const unsigned char* pch, size_t nLen);
    void Insert(const std::vector<unsigned char>& vch) { Insert(vch.data(), vch.size()); }
    // Its 32 bytes.
    void InsertHash(const uint256& hash);
    // Its 36-byte network form: hash, then the index little-endian.
    void InsertOutPoint(const COutPoint& outpoint);

    // Full: true; empty: false; else every hash function's bit is set (so a
    // filter without hash functions contains everything).
    bool Contains(const unsigned char* pch, size_t nLen) const;
    bool Contains(const std::vector<unsigned char>& vch) const { return Contains(vch.data(), vch.size()); }
    bool ContainsHash(const uint256& hash) const;
    bool ContainsOutPoint(const COutPoint& outpoint) const;

    // At most MAX_BLOOM_FILTER_BYTES of bits and MAX_BLOOM_HASH_FUNCTIONS.
    // A received filter that fails this must not be used: tests cost one
    // hash per function.
    bool IsWithinLimits() const;
    // Recomputes fFilterFull and fFilterEmpty from the bits (no bytes: both,
    // and full wins).
    void UpdateFullEmpty();

    // Whether the transaction concerns the filter: its id, a data push of an
    // output script, a spent outpoint or a data push of a signature script.
    // Every output is examined, and by the update mode the outpoints of the
    // matched outputs are inserted.
    bool MatchAndUpdate(const CTransaction& tx, const uint256& hash) override;

    // The "filterload" payload. Reading recomputes the full and empty flags,
    // so a read filter never hashes into an empty bit array.
    template <typename Stream> void Serialize(Stream& s) const {
        s << vchFilterBits << nHashFunctionCount << nFilterTweak << nFilterFlags;
    }
    template <typename Stream> void Unserialize(Stream& s) {
        s >> vchFilterBits >> nHashFunctionCount >> nFilterTweak >> nFilterFlags;
        UpdateFullEmpty();
    }

private:
    // The bit hash function nHashNum selects; the bit array is not empty.
    size_t BitIndex(uint32_t nHashNum, const unsigned char* pch, size_t nLen) const;
};
