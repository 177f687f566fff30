#include "net/bloom.h"

#include "core/hash.h"
#include "core/primitives/transaction.h"
#include "core/script/script.h"
#include "core/script/standard.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// -1 / (ln 2)^2 and ln 2, the constants of the optimal filter size and
// hash-function count.
constexpr double BLOOM_SIZE_FACTOR = -2.0813689810056077;
constexpr double LN2 = 0.6931471805599453;

constexpr size_t OUTPOINT_BYTES = 36;

// The 36-byte network form of an outpoint, on the stack.
std::array<unsigned char, OUTPOINT_BYTES> OutPointBytes(const COutPoint& outpoint) {
    std::array<unsigned char, OUTPOINT_BYTES> buf;
    std::copy(outpoint.hash.begin(), outpoint.hash.end(), buf.begin());
    for (int i = 0; i < 4; i++)
        buf[32 + i] = static_cast<unsigned char>(outpoint.n >> (8 * i));
    return buf;
}

// Calls fn(data, length) for every data push of the script, in order, until
// fn returns true (then true) or the script ends or a push runs past its end
// (then false). An opcode below OP_PUSHDATA1 pushes that many bytes,
// OP_PUSHDATA1/2/4 read a 1-, 2- or 4-byte little-endian length; every other
// opcode pushes nothing.
template <typename Fn> bool FindPush(const CScript& script, Fn fn) {
    const unsigned char* p = script.data();
    const unsigned char* const pend = p + script.size();
    while (p < pend) {
        const unsigned int nOpcode = *p++;
        size_t nLen = 0;
        if (nOpcode < OP_PUSHDATA1) {
            nLen = nOpcode;
        } else if (nOpcode <= OP_PUSHDATA4) {
            const size_t nLenBytes = nOpcode == OP_PUSHDATA1 ? 1 : nOpcode == OP_PUSHDATA2 ? 2 : 4;
            if (static_cast<size_t>(pend - p) < nLenBytes) return false;
            for (size_t i = 0; i < nLenBytes; i++)
                nLen |= static_cast<size_t>(p[i]) << (8 * i);
            p += nLenBytes;
        } else {
            continue;
        }
        if (static_cast<size_t>(pend - p) < nLen) return false;
        if (fn(p, nLen)) return true;
        p += nLen;
    }
    return false;
}

} // namespace

CPeerBloomFilter::CPeerBloomFilter()
    : nHashFunctionCount(0), nFilterTweak(0), nFilterFlags(0), fFilterFull(true), fFilterEmpty(false) {}

CPeerBloomFilter::CPeerBloomFilter(unsigned int nElements, double dFPRate, uint32_t nTweak, uint8_t nFlags)
    : nHashFunctionCount(0), nFilterTweak(nTweak), nFilterFlags(nFlags), fFilterFull(false),
      fFilterEmpty(false) {
    const double dBits = BLOOM_SIZE_FACTOR * nElements * std::log(dFPRate);
    size_t nBytes = 0;
    // Compared as a double first: a rate of 0 gives infinity, a rate of 1 or
    // more a size of zero or below, neither of which converts to an integer.
    if (dBits > 8.0 * MAX_BLOOM_FILTER_BYTES)
        nBytes = MAX_BLOOM_FILTER_BYTES;
    else if (dBits > 0)
        nBytes = static_cast<size_t>(dBits) / 8;
    vchFilterBits.assign(nBytes, 0);
    if (nElements > 0) {
        const double dHashes = static_cast<double>(nBytes * 8 / nElements) * LN2;
        nHashFunctionCount = std::min(static_cast<uint32_t>(dHashes), MAX_BLOOM_HASH_FUNCTIONS);
    }
    // No bits to hash into: match everything, as a received filter without
    // bytes does.
    if (vchFilterBits.empty()) fFilterFull = true;
}

size_t CPeerBloomFilter::BitIndex(uint32_t nHashNum, const unsigned char* pch, size_t nLen) const {
    return MurmurHash3(HashSeed(nHashNum, nFilterTweak), pch, nLen) % (vchFilterBits.size() * 8);
}

void CPeerBloomFilter::Insert(const unsigned char* pch, size_t nLen) {
    // A filter without bytes matches everything, whatever its flags say.
    if (fFilterFull || vchFilterBits.empty()) return;
    for (uint32_t i = 0; i < nHashFunctionCount; i++) {
        const size_t nIndex = BitIndex(i, pch, nLen);
        vchFilterBits[nIndex >> 3] |= static_cast<unsigned char>(1 << (nIndex & 7));
    }
    fFilterEmpty = false;
}

void CPeerBloomFilter::InsertHash(const uint256& hash) {
    Insert(hash.begin(), hash.size());
}

void CPeerBloomFilter::InsertOutPoint(const COutPoint& outpoint) {
    const std::array<unsigned char, OUTPOINT_BYTES> buf = OutPointBytes(outpoint);
    Insert(buf.data(), buf.size());
}

bool CPeerBloomFilter::Contains(const unsigned char* pch, size_t nLen) const {
    if (fFilterFull || vchFilterBits.empty()) return true;
    if (fFilterEmpty) return false;
    for (uint32_t i = 0; i < nHashFunctionCount; i++) {
        const size_t nIndex = BitIndex(i, pch, nLen);
        if (!(vchFilterBits[nIndex >> 3] & (1 << (nIndex & 7)))) return false;
    }
    return true;
}

bool CPeerBloomFilter::ContainsHash(const uint256& hash) const {
    return Contains(hash.begin(), hash.size());
}

bool CPeerBloomFilter::ContainsOutPoint(const COutPoint& outpoint) const {
    const std::array<unsigned char, OUTPOINT_BYTES> buf = OutPointBytes(outpoint);
    return Contains(buf.data(), buf.size());
}

bool CPeerBloomFilter::IsWithinLimits() const {
    return vchFilterBits.size() <= MAX_BLOOM_FILTER_BYTES && nHashFunctionCount <= MAX_BLOOM_HASH_FUNCTIONS;
}

void CPeerBloomFilter::UpdateFullEmpty() {
    bool fFull = true;
    bool fEmpty = true;
    for (const unsigned char ch : vchFilterBits) {
        fFull &= ch == 0xff;
        fEmpty &= ch == 0;
    }
    fFilterFull = fFull;
    fFilterEmpty = fEmpty;
}

bool CPeerBloomFilter::MatchAndUpdate(const CTransaction& tx, const uint256& hash) {
    if (fFilterFull || vchFilterBits.empty()) return true;
    if (fFilterEmpty) return false;

    bool fFound = ContainsHash(hash);
    const unsigned int nMode = nFilterFlags & FILTER_UPDATE_MASK;
    // Every output is examined even after a match, so that the update mode
    // can insert all matched outputs of the transaction.
    for (size_t i = 0; i < tx.vout.size(); i++) {
        const CScript& scriptPubKey = tx.vout[i].scriptPubKey;
        const bool fOutputMatched = FindPush(scriptPubKey, [&](const unsigned char* pch, size_t nLen) {
            return nLen > 0 && Contains(pch, nLen);
        });
        if (!fOutputMatched) continue;
        fFound = true;
        const COutPoint outpoint(hash, static_cast<uint32_t>(i));
        if (nMode == FILTER_UPDATE_ALL) {
            InsertOutPoint(outpoint);
        } else if (nMode == FILTER_UPDATE_PUBKEY_ONLY) {
            TxOutputType type;
            std::vector<valtype> vSolutions;
            MatchScriptTemplate(scriptPubKey, type, vSolutions);
            if (type == TX_PUBKEY || type == TX_MULTISIG) InsertOutPoint(outpoint);
        }
    }
    if (fFound) return true;

    for (const CTxIn& txin : tx.vin) {
        if (ContainsOutPoint(txin.prevout)) return true;
        if (FindPush(txin.scriptSig,
                     [&](const unsigned char* pch, size_t nLen) { return nLen > 0 && Contains(pch, nLen); }))
            return true;
    }
    return false;
}
