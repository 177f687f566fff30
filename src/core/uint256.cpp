/*
 * Converts the fixed-width integers to and from hex text and shifts them by any number of bits.
 * The hex routines walk the bytes from begin(), the shifts walk the 32-bit words, and both depend
 * on the least significant part coming first. FromHex and both shifts clear the value before
 * building the result, so bits they do not write stay zero. The instantiations at the end provide
 * the code for the two widths the header declares extern.
 */
#include "core/uint256.h"

#include <cctype>

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

template <unsigned int BITS> std::string base_uint<BITS>::ToHex() const {
    static const char digits[] = "0123456789abcdef";
    std::string str(BYTES * 2, '0');
    const unsigned char* p = begin();
    for (size_t i = 0; i < BYTES; i++) {
        const unsigned char c = p[BYTES - 1 - i];
        str[2 * i] = digits[c >> 4];
        str[2 * i + 1] = digits[c & 0x0f];
    }
    return str;
}

template <unsigned int BITS> void base_uint<BITS>::FromHex(const char* psz) {
    SetNull();
    if (psz == nullptr) return;
    while (std::isspace(static_cast<unsigned char>(*psz)))
        psz++;
    // On an empty text the test for '0' already fails, so psz[1] is not read past the terminator.
    if (psz[0] == '0' && std::tolower(static_cast<unsigned char>(psz[1])) == 'x') psz += 2;
    const char* pbegin = psz;
    while (HexDigitValue(*psz) >= 0)
        psz++;
    // Fill from the last digit backwards: byte 0 first, low nibble first.
    unsigned char* p = begin();
    unsigned char* const pend = end();
    // An odd digit count leaves the top digit alone in a low nibble: "abc" gives bytes 0xbc, 0x0a.
    while (psz != pbegin && p != pend) {
        psz--;
        *p = static_cast<unsigned char>(HexDigitValue(*psz));
        if (psz != pbegin) {
            psz--;
            *p |= static_cast<unsigned char>(HexDigitValue(*psz) << 4);
        }
        p++;
    }
}

template <unsigned int BITS> base_uint<BITS>& base_uint<BITS>::operator>>=(unsigned int shift) {
    // The copy keeps the source words, which SetNull() is about to clear.
    const base_uint a(*this);
    SetNull();
    if (shift >= BITS) return *this;
    const int k = static_cast<int>(shift / 32);
    const unsigned int s = shift % 32;
    for (int j = 0; j < WIDTH; j++) {
        // For shift 40, k = 1 and s = 8: word 0 receives word 1 >> 8 and word 2 << 24.
        if (j - k >= 0) pn[j - k] |= a.pn[j] >> s;
        if (s != 0 && j - k - 1 >= 0) pn[j - k - 1] |= a.pn[j] << (32 - s);
    }
    return *this;
}

template <unsigned int BITS> base_uint<BITS>& base_uint<BITS>::operator<<=(unsigned int shift) {
    const base_uint a(*this);
    SetNull();
    if (shift >= BITS) return *this;
    const int k = static_cast<int>(shift / 32);
    const unsigned int s = shift % 32;
    for (int j = 0; j < WIDTH; j++) {
        if (j + k < WIDTH) pn[j + k] |= a.pn[j] << s;
        // s == 0 must be excluded, because shifting a 32-bit word by 32 is undefined.
        if (s != 0 && j + k + 1 < WIDTH) pn[j + k + 1] |= a.pn[j] >> (32 - s);
    }
    return *this;
}

template class base_uint<160>;
template class base_uint<256>;
