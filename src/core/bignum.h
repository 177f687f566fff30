// Signed integers of any size on OpenSSL's BIGNUM: CBigNum, with the
// conversions consensus code depends on (the compact target form of block
// headers, the little-endian script-number byte form, uint256 and machine
// integers). Every OpenSSL failure throws bignum_error, so arithmetic code
// never checks return codes. CAutoBN_CTX owns the scratch context that
// multiplication and division need.
#pragma once

#include "core/uint256.h"

#include <openssl/bn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class bignum_error : public std::runtime_error {
public:
    explicit bignum_error(const std::string& str) : std::runtime_error(str) {}
};

// One BN_CTX for the duration of a scope.
class CAutoBN_CTX {
public:
    CAutoBN_CTX();
    ~CAutoBN_CTX();
    CAutoBN_CTX(const CAutoBN_CTX&) = delete;
    CAutoBN_CTX& operator=(const CAutoBN_CTX&) = delete;

    BN_CTX* get() const { return pctx; }
    operator BN_CTX*() const { return pctx; }

private:
    BN_CTX* pctx;
};

class CBigNum {
public:
    // Zero.
    CBigNum();
    CBigNum(const CBigNum& b);
    CBigNum& operator=(const CBigNum& b);
    // The digits are overwritten before they are freed.
    ~CBigNum();

    // Implicit from machine integers so that arithmetic and comparisons can
    // mix them in (bn * 3, bn > 0).
    CBigNum(int n);
    CBigNum(unsigned int n) : CBigNum() { FromUnsignedLong(n); }
    CBigNum(int64_t n) : CBigNum() { FromInt64(n); }
    CBigNum(uint64_t n) : CBigNum() { FromUint64(n); }
    // long long is a distinct type from int64_t (long) here; without these a
    // long long argument would be ambiguous.
    CBigNum(long long n) : CBigNum() { FromInt64(static_cast<int64_t>(n)); }
    CBigNum(unsigned long long n) : CBigNum() { FromUint64(static_cast<uint64_t>(n)); }
    explicit CBigNum(const uint256& n) : CBigNum() { FromUint256(n); }
    // From the script-number byte form.
    explicit CBigNum(const std::vector<unsigned char>& vch) : CBigNum() { FromByteVector(vch); }

    // The setters return *this, so that CBigNum().FromCompactBits(nBits) reads well.
    CBigNum& FromUnsignedLong(uint32_t n);
    CBigNum& FromInt64(int64_t n);
    CBigNum& FromUint64(uint64_t n);
    CBigNum& FromUint256(const uint256& n);
    CBigNum& FromCompactBits(uint32_t nCompact);
    CBigNum& FromByteVector(const std::vector<unsigned char>& vch);

    // Low 256 / 64 bits of the magnitude; the sign is dropped.
    uint256 ToUint256() const;
    uint64_t ToUint64() const;
    // Saturates at the int32 limits.
    int ToInt() const;
    uint32_t ToCompactBits() const;
    std::vector<unsigned char> ToByteVector() const;
    // Digits from "0123456789abcdef", a leading '-' when negative.
    std::string ToString(int nBase = 10) const;

    bool IsZero() const { return BN_is_zero(bn); }
    bool IsNegative() const { return BN_is_negative(bn); }

    // Stored as a compact-size length and the script-number byte form.
    template <typename Stream> void Serialize(Stream& s) const { s << ToByteVector(); }
    template <typename Stream> void Unserialize(Stream& s) {
        std::vector<unsigned char> vch;
        s >> vch;
        FromByteVector(vch);
    }

    CBigNum& operator+=(const CBigNum& b);
    CBigNum& operator-=(const CBigNum& b);
    CBigNum& operator*=(const CBigNum& b);
    // Quotient truncated toward zero.
    CBigNum& operator/=(const CBigNum& b);
    // Remainder with the sign of the dividend.
    CBigNum& operator%=(const CBigNum& b);
    CBigNum& operator<<=(unsigned int shift);
    // Shifts the magnitude: truncates toward zero for negative values.
    CBigNum& operator>>=(unsigned int shift);

    // For calls into OpenSSL that this class does not wrap.
    BIGNUM* get() { return bn; }
    const BIGNUM* get() const { return bn; }

private:
    void SetMagnitude(uint64_t nMagnitude, bool fNegative, const char* pszContext);
    void FromMpi(const unsigned char* mpi, size_t len, const char* pszContext);
    std::vector<unsigned char> ToMpi() const;

    BIGNUM* bn;
};

CBigNum operator+(const CBigNum& a, const CBigNum& b);
CBigNum operator-(const CBigNum& a, const CBigNum& b);
CBigNum operator*(const CBigNum& a, const CBigNum& b);
CBigNum operator/(const CBigNum& a, const CBigNum& b);
CBigNum operator%(const CBigNum& a, const CBigNum& b);
CBigNum operator<<(const CBigNum& a, unsigned int shift);
CBigNum operator>>(const CBigNum& a, unsigned int shift);
// Negation; the negation of zero is zero.
CBigNum operator-(const CBigNum& a);

inline bool operator==(const CBigNum& a, const CBigNum& b) {
    return BN_cmp(a.get(), b.get()) == 0;
}
inline bool operator!=(const CBigNum& a, const CBigNum& b) {
    return BN_cmp(a.get(), b.get()) != 0;
}
inline bool operator<=(const CBigNum& a, const CBigNum& b) {
    return BN_cmp(a.get(), b.get()) <= 0;
}
inline bool operator>=(const CBigNum& a, const CBigNum& b) {
    return BN_cmp(a.get(), b.get()) >= 0;
}
inline bool operator<(const CBigNum& a, const CBigNum& b) {
    return BN_cmp(a.get(), b.get()) < 0;
}
inline bool operator>(const CBigNum& a, const CBigNum& b) {
    return BN_cmp(a.get(), b.get()) > 0;
}
