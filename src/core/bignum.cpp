/*
 * Wraps one OpenSSL BIGNUM per object and converts outside forms of a number into it and back.
 * 64-bit integers, uint256 values and script-number bytes are laid out as an MPI buffer and loaded
 * by FromMpi; ToMpi gives the same layout for the way back, where the readers strip the length and
 * deal with the sign bit. Compact bits, int and text go through word, shift and division calls
 * instead. Each object owns its bn from construction to destruction and shares it with no other,
 * so copying duplicates the digits.
 */
#include "core/bignum.h"

#include <algorithm>
#include <climits>

// The MPI form used by the conversions: a 4-byte big-endian length, then the
// big-endian magnitude whose first byte's bit 7 is the sign.

namespace {

// Stores the low 32 bits of n, most significant byte first: 33 becomes 00 00 00 21. BN_mpi2bn
// refuses a buffer whose length field disagrees with the bytes that follow, so callers pass the
// exact payload size without these 4 bytes.
void WriteMpiLength(unsigned char* p, size_t n) {
    p[0] = static_cast<unsigned char>(n >> 24);
    p[1] = static_cast<unsigned char>(n >> 16);
    p[2] = static_cast<unsigned char>(n >> 8);
    p[3] = static_cast<unsigned char>(n);
}

} // namespace

// Either the context exists or the constructor throws, so pctx can be handed to BN_mul and BN_div
// without a null check.
CAutoBN_CTX::CAutoBN_CTX() : pctx(BN_CTX_new()) {
    if (pctx == nullptr) throw bignum_error("CAutoBN_CTX : BN_CTX_new() returned NULL");
}

CAutoBN_CTX::~CAutoBN_CTX() {
    BN_CTX_free(pctx);
}

// BN_new gives a BIGNUM of value zero. The other constructors delegate here, so bn exists before
// they convert anything into it.
CBigNum::CBigNum() : bn(BN_new()) {
    if (bn == nullptr) throw bignum_error("CBigNum::CBigNum() : BN_new failed");
}

CBigNum::CBigNum(const CBigNum& b) : CBigNum() {
    // The delegated constructor has finished, so the destructor frees bn if
    // this throws.
    if (BN_copy(bn, b.bn) == nullptr) throw bignum_error("CBigNum::CBigNum(const CBigNum&) : BN_copy failed");
}

// Copies the digits into the existing bn, so a pointer taken from get() stays valid; assigning an
// object to itself changes nothing.
CBigNum& CBigNum::operator=(const CBigNum& b) {
    if (BN_copy(bn, b.bn) == nullptr) throw bignum_error("CBigNum::operator= : BN_copy failed");
    return *this;
}

CBigNum::~CBigNum() {
    BN_clear_free(bn);
}

CBigNum::CBigNum(int n) : CBigNum() {
    // The cast to uint32_t would turn -1 into 4294967295, so negative values go through FromInt64,
    // which carries the sign separately.
    if (n >= 0)
        FromUnsignedLong(static_cast<uint32_t>(n));
    else
        FromInt64(n);
}

CBigNum& CBigNum::FromUnsignedLong(uint32_t n) {
    if (!BN_set_word(bn, n)) throw bignum_error("CBigNum conversion from unsigned long : BN_set_word failed");
    return *this;
}

// Replaces bn with the number in mpi; len counts the 4 length bytes too. The INT_MAX test comes
// first because BN_mpi2bn takes an int. pszContext names the calling conversion in the error text.
void CBigNum::FromMpi(const unsigned char* mpi, size_t len, const char* pszContext) {
    if (len > static_cast<size_t>(INT_MAX) || BN_mpi2bn(mpi, static_cast<int>(len), bn) == nullptr)
        throw bignum_error(std::string(pszContext) + " : BN_mpi2bn failed");
    // A sign bit over a zero magnitude must not leave a negative zero behind.
    if (BN_is_zero(bn)) BN_set_negative(bn, 0);
}

std::vector<unsigned char> CBigNum::ToMpi() const {
    // The call without a buffer only asks for the size. Zero gives just the 4 length bytes, which
    // is why the readers test size() <= 4 before touching vch[4].
    const int nSize = BN_bn2mpi(bn, nullptr);
    std::vector<unsigned char> vch(nSize > 0 ? static_cast<size_t>(nSize) : 0);
    if (!vch.empty()) BN_bn2mpi(bn, vch.data());
    return vch;
}

// Builds the shortest MPI form of a magnitude and its sign: 127 gives the payload 7f, -1 gives 81,
// 128 gives 00 80 and -128 gives 80 80. Zero gives an empty payload, whatever fNegative says.
void CBigNum::SetMagnitude(uint64_t nMagnitude, bool fNegative, const char* pszContext) {
    unsigned char be[8];
    for (int i = 0; i < 8; i++)
        be[i] = static_cast<unsigned char>(nMagnitude >> (56 - 8 * i));
    int nFirst = 0;
    while (nFirst < 8 && be[nFirst] == 0)
        nFirst++;

    // Room for the largest case: 4 length bytes, a sign byte and 8 magnitude bytes.
    unsigned char mpi[4 + 9];
    unsigned char* p = mpi + 4;
    if (nFirst < 8) {
        // Bit 7 of the first byte is the sign; when the magnitude uses it, an
        // extra byte in front carries the sign alone.
        if (be[nFirst] & 0x80)
            *p++ = fNegative ? 0x80 : 0x00;
        else if (fNegative)
            be[nFirst] |= 0x80;
        for (int i = nFirst; i < 8; i++)
            *p++ = be[i];
    }
    const size_t nLen = static_cast<size_t>(p - (mpi + 4));
    WriteMpiLength(mpi, nLen);
    FromMpi(mpi, 4 + nLen, pszContext);
}

// For INT64_MIN, n + 1 negates to 2^63 - 1 and the unsigned + 1 then gives 2^63.
CBigNum& CBigNum::FromInt64(int64_t n) {
    // Negating the most negative value would overflow; go through n + 1.
    const uint64_t nMagnitude = n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
    SetMagnitude(nMagnitude, n < 0, "CBigNum::FromInt64");
    return *this;
}

CBigNum& CBigNum::FromUint64(uint64_t n) {
    SetMagnitude(n, false, "CBigNum::FromUint64");
    return *this;
}

// uint256 keeps its least significant byte at index 0 while MPI wants the most significant first,
// so the scan skips zero bytes from the top and the copy runs downwards. Zero ends the scan at i =
// -1 and loads an empty payload.
CBigNum& CBigNum::FromUint256(const uint256& n) {
    unsigned char mpi[4 + 33];
    unsigned char* p = mpi + 4;
    const unsigned char* src = n.begin();
    int i = static_cast<int>(n.size()) - 1;
    while (i >= 0 && src[i] == 0)
        i--;
    // Without the leading 00, a top byte of 80 or more would load as a negative number; this is
    // the 33rd byte of room in mpi.
    if (i >= 0 && (src[i] & 0x80)) *p++ = 0x00;
    for (; i >= 0; i--)
        *p++ = src[i];
    const size_t nLen = static_cast<size_t>(p - (mpi + 4));
    WriteMpiLength(mpi, nLen);
    FromMpi(mpi, 4 + nLen, "CBigNum::FromUint256");
    return *this;
}

// Reads the MPI bytes from the end, least significant first. Bytes past the 32nd are ignored, so
// 2^256 + 5 and -5 both give 5.
uint256 CBigNum::ToUint256() const {
    std::vector<unsigned char> vch = ToMpi();
    uint256 n;
    if (vch.size() <= 4) return n;
    // Clears only the sign: a magnitude that needs this bit has an extra byte in front of it.
    vch[4] &= 0x7f;
    unsigned char* dst = n.begin();
    const size_t nMagnitude = vch.size() - 4;
    for (size_t j = 0; j < nMagnitude && j < n.size(); j++)
        dst[j] = vch[vch.size() - 1 - j];
    return n;
}

// Same walk as ToUint256, with byte j landing at bit 8 * j: the payload 01 02 gives 2 + (1 << 8) =
// 258.
uint64_t CBigNum::ToUint64() const {
    std::vector<unsigned char> vch = ToMpi();
    if (vch.size() <= 4) return 0;
    vch[4] &= 0x7f;
    uint64_t n = 0;
    const size_t nMagnitude = vch.size() - 4;
    for (size_t j = 0; j < nMagnitude && j < 8; j++)
        n |= static_cast<uint64_t>(vch[vch.size() - 1 - j]) << (8 * j);
    return n;
}

int CBigNum::ToInt() const {
    const bool fNegative = BN_is_negative(bn);
    // Anything of 32 bits or more is beyond the int32 range of either sign
    // (2^31 itself saturates to the same -2147483648 it would give exactly).
    if (BN_num_bits(bn) > 31) return fNegative ? INT_MIN : INT_MAX;
    // At most 31 bits are left here, so the cast keeps the value and -n cannot overflow.
    const int n = static_cast<int>(BN_get_word(bn));
    return fNegative ? -n : n;
}

// The top byte is a size in bytes, bit 23 the sign and the low 23 bits the mantissa; the value is
// mantissa * 256^(nSize - 3). 0x04123456 gives 0x12345600, while 0x01123456 shifts right by 16 and
// keeps only 0x12. No size is refused: 255 shifts left by 2016 bits.
CBigNum& CBigNum::FromCompactBits(uint32_t nCompact) {
    const unsigned int nSize = nCompact >> 24;
    uint32_t nWord = nCompact & 0x007fffff;
    if (nSize <= 3) {
        nWord >>= 8 * (3 - nSize);
        FromUnsignedLong(nWord);
    } else {
        FromUnsignedLong(nWord);
        if (!BN_lshift(bn, bn, static_cast<int>(8 * (nSize - 3))))
            throw bignum_error("CBigNum::FromCompactBits : BN_lshift failed");
    }
    // The sign goes on last because BN_set_word makes the number non-negative. BN_set_negative
    // does not mark zero, so 0x01800000 gives plain zero.
    BN_set_negative(bn, (nCompact & 0x00800000) != 0);
    return *this;
}

// Keeps the top three bytes of the magnitude and drops the rest: 0x12345678 gives 0x04123456, so
// converting back yields 0x12345600.
uint32_t CBigNum::ToCompactBits() const {
    uint32_t nSize = static_cast<uint32_t>((BN_num_bits(bn) + 7) / 8);
    uint32_t nCompact = 0;
    if (nSize <= 3) {
        nCompact = static_cast<uint32_t>(BN_get_word(bn) << 8 * (3 - nSize));
    } else {
        CBigNum bnShifted;
        if (!BN_rshift(bnShifted.bn, bn, static_cast<int>(8 * (nSize - 3))))
            throw bignum_error("CBigNum::ToCompactBits : BN_rshift failed");
        nCompact = static_cast<uint32_t>(BN_get_word(bnShifted.bn));
    }
    // The mantissa must not reach into the sign bit.
    if (nCompact & 0x00800000) {
        // The larger size makes up for the dropped mantissa byte: 0x80 starts as size 1 with
        // mantissa 0x800000 and becomes size 2 with 0x008000, written 0x02008000.
        nCompact >>= 8;
        nSize++;
    }
    nCompact |= nSize << 24;
    if (BN_is_negative(bn)) nCompact |= 0x00800000;
    return nCompact;
}

// The script-number form is the MPI payload reversed, so the sign sits in bit 7 of the last byte:
// 128 gives 80 00, -255 gives ff 80, and zero gives no bytes.
std::vector<unsigned char> CBigNum::ToByteVector() const {
    std::vector<unsigned char> vch = ToMpi();
    if (vch.size() <= 4) return {};
    vch.erase(vch.begin(), vch.begin() + 4);
    std::reverse(vch.begin(), vch.end());
    return vch;
}

// Inverse of ToByteVector that also takes longer spellings: 01 00 loads as 1 and a lone 80 as
// zero, so bytes loaded and written again may come out shorter.
CBigNum& CBigNum::FromByteVector(const std::vector<unsigned char>& vch) {
    std::vector<unsigned char> mpi(vch.size() + 4);
    WriteMpiLength(mpi.data(), vch.size());
    std::reverse_copy(vch.begin(), vch.end(), mpi.begin() + 4);
    FromMpi(mpi.data(), mpi.size(), "CBigNum::FromByteVector");
    return *this;
}

// Divides the magnitude by the base repeatedly. Remainders arrive lowest digit first, so the sign
// is appended last and the whole text reversed: -26 in base 16 collects "a1-" and returns "-1a".
std::string CBigNum::ToString(int nBase) const {
    static const char digits[] = "0123456789abcdef";
    // Base 1 would never shrink the value, and a base above 16 would index past digits.
    if (nBase < 2 || nBase > 16) throw bignum_error("CBigNum::ToString() : base out of range");
    CBigNum bnBase = nBase;
    CBigNum bn0 = 0;
    std::string str;
    CBigNum value = *this;
    BN_set_negative(value.bn, 0);
    // The loop would leave an empty text for zero.
    if (BN_cmp(value.bn, bn0.bn) == 0) return "0";
    CAutoBN_CTX pctx;
    CBigNum dv;
    CBigNum rem;
    while (BN_cmp(value.bn, bn0.bn) > 0) {
        if (!BN_div(dv.bn, rem.bn, value.bn, bnBase.bn, pctx))
            throw bignum_error("CBigNum::ToString() : BN_div failed");
        value = dv;
        str += digits[BN_get_word(rem.bn)];
    }
    if (BN_is_negative(bn)) str += '-';
    std::reverse(str.begin(), str.end());
    return str;
}

CBigNum& CBigNum::operator+=(const CBigNum& b) {
    if (!BN_add(bn, bn, b.bn)) throw bignum_error("CBigNum::operator+= : BN_add failed");
    return *this;
}

CBigNum& CBigNum::operator-=(const CBigNum& b) {
    if (!BN_sub(bn, bn, b.bn)) throw bignum_error("CBigNum::operator-= : BN_sub failed");
    return *this;
}

CBigNum& CBigNum::operator*=(const CBigNum& b) {
    CAutoBN_CTX pctx;
    if (!BN_mul(bn, bn, b.bn, pctx)) throw bignum_error("CBigNum::operator*= : BN_mul failed");
    return *this;
}

// BN_div reports a zero divisor as a failure, so dividing by zero throws, here and in the other
// division and remainder operators. -7 / 2 gives -3.
CBigNum& CBigNum::operator/=(const CBigNum& b) {
    CAutoBN_CTX pctx;
    if (!BN_div(bn, nullptr, bn, b.bn, pctx)) throw bignum_error("CBigNum::operator/= : BN_div failed");
    return *this;
}

// -7 % 2 gives -1, so that (a / b) * b + a % b equals a.
CBigNum& CBigNum::operator%=(const CBigNum& b) {
    CAutoBN_CTX pctx;
    if (!BN_div(nullptr, bn, bn, b.bn, pctx)) throw bignum_error("CBigNum::operator%= : BN_div failed");
    return *this;
}

// OpenSSL takes the count as an int, so one above INT_MAX is refused before the cast could make it
// negative. The other three shift operators do the same.
CBigNum& CBigNum::operator<<=(unsigned int shift) {
    if (shift > static_cast<unsigned int>(INT_MAX) || !BN_lshift(bn, bn, static_cast<int>(shift)))
        throw bignum_error("CBigNum::operator<<= : BN_lshift failed");
    return *this;
}

// -5 >> 1 gives -2, where an arithmetic shift of a machine integer would give -3.
CBigNum& CBigNum::operator>>=(unsigned int shift) {
    if (shift > static_cast<unsigned int>(INT_MAX) || !BN_rshift(bn, bn, static_cast<int>(shift)))
        throw bignum_error("CBigNum::operator>>= : BN_rshift failed");
    return *this;
}

// The binary operators are not members, so they reach the BIGNUMs through get() and write into a
// fresh r, leaving both operands unchanged.
CBigNum operator+(const CBigNum& a, const CBigNum& b) {
    CBigNum r;
    if (!BN_add(r.get(), a.get(), b.get())) throw bignum_error("CBigNum::operator+ : BN_add failed");
    return r;
}

CBigNum operator-(const CBigNum& a, const CBigNum& b) {
    CBigNum r;
    if (!BN_sub(r.get(), a.get(), b.get())) throw bignum_error("CBigNum::operator- : BN_sub failed");
    return r;
}

CBigNum operator*(const CBigNum& a, const CBigNum& b) {
    CAutoBN_CTX pctx;
    CBigNum r;
    if (!BN_mul(r.get(), a.get(), b.get(), pctx)) throw bignum_error("CBigNum::operator* : BN_mul failed");
    return r;
}

CBigNum operator/(const CBigNum& a, const CBigNum& b) {
    CAutoBN_CTX pctx;
    CBigNum r;
    if (!BN_div(r.get(), nullptr, a.get(), b.get(), pctx))
        throw bignum_error("CBigNum::operator/ : BN_div failed");
    return r;
}

CBigNum operator%(const CBigNum& a, const CBigNum& b) {
    CAutoBN_CTX pctx;
    CBigNum r;
    if (!BN_div(nullptr, r.get(), a.get(), b.get(), pctx))
        throw bignum_error("CBigNum::operator% : BN_div failed");
    return r;
}

CBigNum operator<<(const CBigNum& a, unsigned int shift) {
    CBigNum r;
    if (shift > static_cast<unsigned int>(INT_MAX) || !BN_lshift(r.get(), a.get(), static_cast<int>(shift)))
        throw bignum_error("CBigNum::operator<< : BN_lshift failed");
    return r;
}

CBigNum operator>>(const CBigNum& a, unsigned int shift) {
    CBigNum r;
    if (shift > static_cast<unsigned int>(INT_MAX) || !BN_rshift(r.get(), a.get(), static_cast<int>(shift)))
        throw bignum_error("CBigNum::operator>> : BN_rshift failed");
    return r;
}

// Flips the sign of a copy; BN_set_negative keeps zero unsigned.
CBigNum operator-(const CBigNum& a) {
    CBigNum r(a);
    BN_set_negative(r.get(), !BN_is_negative(r.get()));
    return r;
}
