/*
 * Turns bytes into hex, Base64 and Base32 text and back. The public decoders reduce their input to
 * a pointer range and pass it to one of two cores: ForEachHexByte, which feeds a callback, or
 * DecodeBase, which is parameterised by bits per character, group size, value function and padding
 * table. The encoders pack a group of bytes into one integer and cut it into alphabet indexes from
 * the top. The value functions must agree with the alphabet strings, since encoding reads one and
 * decoding the other.
 */
#include "core/util/encoding.h"

#include <cstdint>
#include <cstring>

namespace {

// A fixed list, so the result does not depend on the locale as std::isspace would.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Value of a hex digit, or -1.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hands each decoded byte to take, which returns false to stop early; false
// when take stopped it.
template <typename Take> bool ForEachHexByte(const char* p, const char* pEnd, Take take) {
    while (true) {
        // Blanks are skipped only before a pair: "ab cd" gives two bytes, while "a bcd" stops at
        // once because the blank sits inside the first pair.
        while (p != pEnd && IsBlank(*p))
            ++p;
        // Guards the read of p[1]; a lone last digit is dropped, so "abc" gives just 0xab.
        if (pEnd - p < 2) return true;
        const int nHigh = HexDigitValue(p[0]);
        const int nLow = HexDigitValue(p[1]);
        // Bad digits end the reading with true as well, so false tells the caller only that take
        // refused a byte.
        if (nHigh < 0 || nLow < 0) return true;
        if (!take(static_cast<unsigned char>((nHigh << 4) | nLow))) return false;
        p += 2;
    }
}

std::vector<unsigned char> DecodeHexRange(const char* p, const char* pEnd) {
    std::vector<unsigned char> vch;
    // A byte takes at least two characters, so this is an upper bound and push_back does not
    // reallocate.
    vch.reserve((pEnd - p) / 2);
    ForEachHexByte(p, pEnd, [&](unsigned char c) {
        vch.push_back(c);
        return true;
    });
    return vch;
}

const char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char BASE32_ALPHABET[] = "abcdefghijklmnopqrstuvwxyz234567";

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Upper case has no value here, so decoding stops at an upper-case letter.
int Base32Value(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return -1;
}

// Shared decoder for the two RFC 4648 bases: nBits bits per character, a group
// of nGroupChars characters. Consumes alphabet characters up to the first
// other one, then checks the padding that must follow a partial group.
//
// anPadding[k] is the number of "=" required after k leftover characters, or -1
// when k leftover characters cannot end a group.
template <int nBits, int nGroupChars, typename ValueFn>
std::vector<unsigned char> DecodeBase(const char* p, const char* pEnd, bool* pfInvalid, ValueFn value,
                                      const int (&anPadding)[nGroupChars]) {
    std::vector<unsigned char> vch;
    vch.reserve((pEnd - p) * nBits / 8);

    unsigned int nAcc = 0; // pending bits, low nAccBits of them
    int nAccBits = 0;
    size_t nChars = 0;
    for (; p != pEnd; ++p) {
        const int v = value(*p);
        if (v < 0) break;
        // At most 7 bits are pending before a character and 13 after it, so 16 bits are enough and
        // older bits may fall off. For "Zg==", Z = 25 and g = 32 give 25 * 64 + 32 = 1632 in 12
        // bits; 1632 >> 4 = 102 is the byte "f", and the 4 bits left are zero. "Zh==" would leave
        // a 1 there and be flagged.
        nAcc = ((nAcc << nBits) | static_cast<unsigned int>(v)) & 0xffff;
        nAccBits += nBits;
        if (nAccBits >= 8) {
            nAccBits -= 8;
            vch.push_back(static_cast<unsigned char>(nAcc >> nAccBits));
        }
        ++nChars;
    }

    const int nLeft = static_cast<int>(nChars % nGroupChars);
    bool fInvalid = false;
    if (nLeft != 0) {
        // A negative entry means the leftover characters cannot be the end of whole bytes; the
        // bytes already decoded are still returned.
        const int nPad = anPadding[nLeft];
        if (nPad < 0) {
            fInvalid = true;
        } else {
            // The bits of the last character that did not fill a byte must be zero.
            if ((nAcc & ((1u << nAccBits) - 1)) != 0) fInvalid = true;
            // p moves past the padding here, so the check after the loop sees the first character
            // behind it.
            for (int i = 0; i < nPad; ++i, ++p) {
                if (p == pEnd || *p != '=') {
                    fInvalid = true;
                    break;
                }
            }
            // More data after the padding is flagged but not decoded: "Zg==Zg==" gives the single
            // byte "f".
            if (!fInvalid && p != pEnd && value(*p) >= 0) fInvalid = true;
        }
    }
    if (pfInvalid) *pfInvalid = fInvalid;
    return vch;
}

// One leftover character holds 6 bits, less than a byte, hence -1. Two hold 12 bits (one byte) and
// three hold 18 (two bytes), and "=" fills the group to four.
const int BASE64_PADDING[4] = {0, -1, 2, 1};
// One leftover character holds only 5 bits. Three or six are refused because two or five already
// carry the same one or three bytes.
const int BASE32_PADDING[8] = {0, -1, 6, -1, 4, 3, -1, 1};

std::vector<unsigned char> Base64DecodeRange(const char* p, const char* pEnd, bool* pfInvalid) {
    return DecodeBase<6, 4>(p, pEnd, pfInvalid, Base64Value, BASE64_PADDING);
}

std::vector<unsigned char> Base32DecodeRange(const char* p, const char* pEnd, bool* pfInvalid) {
    return DecodeBase<5, 8>(p, pEnd, pfInvalid, Base32Value, BASE32_PADDING);
}

// Null maps to null, which makes an empty range, so the Base64 and Base32 decoders return no bytes
// for it.
const char* EndOf(const char* psz) {
    return psz ? psz + std::strlen(psz) : psz;
}

} // namespace

bool IsHexString(const std::string& str) {
    if (str.empty() || str.size() % 2 != 0) return false;
    for (const char c : str)
        if (HexDigitValue(c) < 0) return false;
    return true;
}

// Bytes go to pOut as they are decoded, so after a false result it may be partly overwritten. The
// callback refuses the byte after the last slot, which tells input that is too long from input
// that fits.
bool DecodeHexExact(const std::string& str, unsigned char* pOut, size_t nSize) {
    size_t nBytes = 0;
    const bool fFits = ForEachHexByte(str.data(), str.data() + str.size(), [&](unsigned char c) {
        if (nBytes == nSize) return false;
        pOut[nBytes++] = c;
        return true;
    });
    return fFits && nBytes == nSize;
}

std::vector<unsigned char> DecodeHex(const char* psz) {
    if (!psz) return {};
    return DecodeHexRange(psz, EndOf(psz));
}

std::vector<unsigned char> DecodeHex(const std::string& str) {
    return DecodeHexRange(str.data(), str.data() + str.size());
}

std::string HexEncode(const unsigned char* pbegin, const unsigned char* pend, bool fSpaces) {
    // The explicit template argument selects the iterator template; a plain call would choose this
    // overload again and recurse without end.
    return HexEncode<const unsigned char*>(pbegin, pend, fSpaces);
}

std::string Base64Encode(const unsigned char* pch, size_t nLen) {
    std::string str;
    // Exact length with padding: 4 bytes give 6 / 3 * 4 = 8 characters.
    str.reserve((nLen + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= nLen; i += 3) {
        const unsigned int n = (pch[i] << 16) | (pch[i + 1] << 8) | pch[i + 2];
        str += BASE64_ALPHABET[(n >> 18) & 63];
        str += BASE64_ALPHABET[(n >> 12) & 63];
        str += BASE64_ALPHABET[(n >> 6) & 63];
        str += BASE64_ALPHABET[n & 63];
    }
    // The loop leaves 0, 1 or 2 bytes. A single 0x66 becomes 0x660000, whose top two 6-bit fields
    // are 25 and 32, giving "Zg==".
    if (nLen - i == 1) {
        const unsigned int n = pch[i] << 16;
        str += BASE64_ALPHABET[(n >> 18) & 63];
        str += BASE64_ALPHABET[(n >> 12) & 63];
        str += "==";
    } else if (nLen - i == 2) {
        const unsigned int n = (pch[i] << 16) | (pch[i + 1] << 8);
        str += BASE64_ALPHABET[(n >> 18) & 63];
        str += BASE64_ALPHABET[(n >> 12) & 63];
        str += BASE64_ALPHABET[(n >> 6) & 63];
        str += '=';
    }
    return str;
}

std::string Base64Encode(const std::vector<unsigned char>& vch) {
    return Base64Encode(vch.data(), vch.size());
}

std::string Base64Encode(const std::string& str) {
    return Base64Encode(reinterpret_cast<const unsigned char*>(str.data()), str.size());
}

std::vector<unsigned char> Base64Decode(const char* psz, bool* pfInvalid) {
    return Base64DecodeRange(psz, EndOf(psz), pfInvalid);
}

std::vector<unsigned char> Base64Decode(const std::string& str, bool* pfInvalid) {
    return Base64DecodeRange(str.data(), str.data() + str.size(), pfInvalid);
}

std::string Base64DecodeString(const std::string& str, bool* pfInvalid) {
    const std::vector<unsigned char> vch = Base64Decode(str, pfInvalid);
    // Built from the range, so zero bytes in the decoded data are kept.
    return std::string(vch.begin(), vch.end());
}

std::string Base32Encode(const unsigned char* pch, size_t nLen) {
    // Characters written after a final group of 0..4 bytes; the rest is "=".
    static const int nCharsForTail[5] = {0, 2, 4, 5, 7};
    std::string str;
    str.reserve((nLen + 4) / 5 * 8);
    for (size_t i = 0; i < nLen; i += 5) {
        const size_t nGroup = nLen - i < 5 ? nLen - i : 5;
        // Five bytes make 40 bits, more than a 32-bit integer holds. A short group is filled with
        // zero bytes so that its first character still sits at bit 35: a single 0x66 yields
        // indexes 12 and 24, then padding, "my======".
        uint64_t n = 0;
        for (size_t j = 0; j < 5; ++j)
            n = (n << 8) | (j < nGroup ? pch[i + j] : 0);
        // A full group is handled apart because the tail table ends at index 4.
        const int nChars = nGroup == 5 ? 8 : nCharsForTail[nGroup];
        for (int k = 0; k < 8; ++k)
            str += k < nChars ? BASE32_ALPHABET[(n >> (35 - 5 * k)) & 31] : '=';
    }
    return str;
}

std::string Base32Encode(const std::vector<unsigned char>& vch) {
    return Base32Encode(vch.data(), vch.size());
}

std::string Base32Encode(const std::string& str) {
    return Base32Encode(reinterpret_cast<const unsigned char*>(str.data()), str.size());
}

std::vector<unsigned char> Base32Decode(const char* psz, bool* pfInvalid) {
    return Base32DecodeRange(psz, EndOf(psz), pfInvalid);
}

std::vector<unsigned char> Base32Decode(const std::string& str, bool* pfInvalid) {
    return Base32DecodeRange(str.data(), str.data() + str.size(), pfInvalid);
}

std::string Base32DecodeString(const std::string& str, bool* pfInvalid) {
    const std::vector<unsigned char> vch = Base32Decode(str, pfInvalid);
    return std::string(vch.begin(), vch.end());
}
