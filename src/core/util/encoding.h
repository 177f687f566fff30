// Hexadecimal, Base64 and Base32 codecs.
//
// The decoders never fail or throw: they stop at the first character they
// cannot use and keep what they decoded so far. Base64/Base32 report malformed
// padding only through the optional pfInvalid flag (set to true or false).
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

// Non-empty, even length, hexadecimal digits only (either case).
bool IsHexString(const std::string& str);

// Pairs of hex digits, white space allowed between pairs; stops at the first
// pair that is not two hex digits.
std::vector<unsigned char> DecodeHex(const char* psz);
std::vector<unsigned char> DecodeHex(const std::string& str);
// The same reading straight into nSize bytes at pOut (for secrets that must
// not pass through a growing buffer); true only when exactly nSize bytes were
// read. Nothing is written past pOut + nSize.
bool DecodeHexExact(const std::string& str, unsigned char* pOut, size_t nSize);

// Lower-case hex; with fSpaces one space between bytes.
std::string HexEncode(const unsigned char* pbegin, const unsigned char* pend, bool fSpaces = false);

template <typename It> std::string HexEncode(It itBegin, It itEnd, bool fSpaces = false) {
    static const char digits[] = "0123456789abcdef";
    // Large byte strings (serialized blocks) are written into a string sized
    // once, without a check per character.
    if constexpr (std::is_base_of_v<std::random_access_iterator_tag,
                                    typename std::iterator_traits<It>::iterator_category>) {
        if (!fSpaces) {
            std::string str(static_cast<size_t>(itEnd - itBegin) * 2, '\0');
            char* pch = str.data();
            for (It it = itBegin; it != itEnd; ++it) {
                const unsigned char c = static_cast<unsigned char>(*it);
                *pch++ = digits[c >> 4];
                *pch++ = digits[c & 0x0f];
            }
            return str;
        }
    }
    std::string str;
    for (It it = itBegin; it != itEnd; ++it) {
        if (fSpaces && !str.empty()) str += ' ';
        const unsigned char c = static_cast<unsigned char>(*it);
        str += digits[c >> 4];
        str += digits[c & 0x0f];
    }
    return str;
}

template <typename Container> std::string HexEncode(const Container& vch, bool fSpaces = false) {
    return HexEncode(vch.begin(), vch.end(), fSpaces);
}

// RFC 4648 Base64, standard alphabet, "=" padded.
std::string Base64Encode(const unsigned char* pch, size_t nLen);
std::string Base64Encode(const std::vector<unsigned char>& vch);
std::string Base64Encode(const std::string& str);

std::vector<unsigned char> Base64Decode(const char* psz, bool* pfInvalid = nullptr);
std::vector<unsigned char> Base64Decode(const std::string& str, bool* pfInvalid = nullptr);
// The decoded bytes as a string.
std::string Base64DecodeString(const std::string& str, bool* pfInvalid = nullptr);

// RFC 4648 Base32 with the lower-case alphabet (onion names), "=" padded.
std::string Base32Encode(const unsigned char* pch, size_t nLen);
std::string Base32Encode(const std::vector<unsigned char>& vch);
std::string Base32Encode(const std::string& str);

std::vector<unsigned char> Base32Decode(const char* psz, bool* pfInvalid = nullptr);
std::vector<unsigned char> Base32Decode(const std::string& str, bool* pfInvalid = nullptr);
std::string Base32DecodeString(const std::string& str, bool* pfInvalid = nullptr);
