// Base58 texts: payment addresses and exported private keys.
//
// The alphabet is the digits and letters without 0, O, I and l. A payload text
// (CBase58Payload) is Base58 of a version byte, the payload and the first 4
// bytes of their DoubleSha256. CDastrelAddress carries a 20-byte key or script
// identifier, CDastrelSecret a 32-byte secret (plus 0x01 for a compressed
// key); their version bytes depend on fTestNet.
//
// Bad text is never an exception: decoding returns false and a payload built
// from it is version 0 with an empty payload, which no address or secret
// accepts as valid. Only big-number failures (exhausted memory) throw
// bignum_error.
#pragma once

#include "core/allocators.h"
#include "core/destination.h"
#include "core/key.h"

#include <string>
#include <vector>

// One '1' per leading zero byte, then the rest as a big-endian number in base 58.
std::string EncodeBase58(const unsigned char* pbegin, const unsigned char* pend);
std::string EncodeBase58(const std::vector<unsigned char>& vch);

// The most Base58 digits a text may hold. The node's own texts are far
// shorter (an address 34, a private key 52); decoding takes time in the
// square of the length, so longer texts are refused before any of it.
static constexpr size_t MAX_BASE58_DIGITS = 128;

// Clears vchRet, then decodes. Leading and trailing white space is skipped;
// any other character outside the alphabet (an embedded NUL included), or
// more than MAX_BASE58_DIGITS digits, gives false.
bool DecodeBase58(const char* psz, std::vector<unsigned char>& vchRet);
bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vchRet);

// A version byte and a payload, as text with a 4-byte check.
class CBase58Payload {
public:
    CBase58Payload() : nVersion(0) {}

    // Decodes and checks a text; on any failure the version is 0, the payload
    // empty, and the result false.
    bool SetString(const char* psz);
    bool SetString(const std::string& str);
    std::string ToString() const;

    // Version byte first, then the payload bytes as unsigned values, a prefix
    // sorting first.
    int CompareTo(const CBase58Payload& b) const;
    bool operator==(const CBase58Payload& b) const { return CompareTo(b) == 0; }
    bool operator!=(const CBase58Payload& b) const { return CompareTo(b) != 0; }
    bool operator<(const CBase58Payload& b) const { return CompareTo(b) < 0; }
    bool operator<=(const CBase58Payload& b) const { return CompareTo(b) <= 0; }
    bool operator>(const CBase58Payload& b) const { return CompareTo(b) > 0; }
    bool operator>=(const CBase58Payload& b) const { return CompareTo(b) >= 0; }

protected:
    // Private keys pass through the payload, so it is wiped when freed.
    typedef std::vector<unsigned char, zero_after_free_allocator<unsigned char>> payload_vector;

    void SetPayload(unsigned char nVersionIn, const unsigned char* pdata, size_t nSize);
    // Checks and splits decoded bytes (wiping them); the failure state when
    // they do not pass.
    bool SetDecoded(bool fDecoded, std::vector<unsigned char>& vchTemp);

    unsigned char nVersion;
    payload_vector vchPayload;
};

// A payment address: a CKeyID (version 28, test network 111) or a CScriptID
// (version 5, test network 196), 20 bytes, byte 0 of the uint160 first.
class CDastrelAddress : public CBase58Payload {
public:
    enum : unsigned char {
        PUBKEY_ADDRESS = 28,
        SCRIPT_ADDRESS = 5,
        PUBKEY_ADDRESS_TEST = 111,
        SCRIPT_ADDRESS_TEST = 196,
    };

    CDastrelAddress() = default;
    // CNoDestination leaves an invalid address (version 0, empty payload).
    CDastrelAddress(const CDestination& dest) { Set(dest); }
    CDastrelAddress(const std::string& strAddress) { SetString(strAddress); }
    CDastrelAddress(const char* pszAddress) { SetString(pszAddress); }

    bool Set(const CKeyID& id);
    bool Set(const CScriptID& id);
    // False, nothing changed, for CNoDestination.
    bool Set(const CDestination& dest);

    // A version of the active network and a 20-byte payload.
    bool IsValid() const;
    // The destination of a valid address, else CNoDestination.
    CDestination Get() const;
    // The key id when this is a valid key address of the active network;
    // otherwise false with keyID unchanged.
    bool GetKeyID(CKeyID& keyID) const;
    bool IsScript() const;
};

// A private key as text: version 156 (test network 239), the 32 secret bytes,
// then 0x01 for a compressed key.
class CDastrelSecret : public CBase58Payload {
public:
    enum : unsigned char {
        PRIVKEY_ADDRESS = 156,
        PRIVKEY_ADDRESS_TEST = 239,
    };

    CDastrelSecret() = default;
    explicit CDastrelSecret(const CKey& key) { SetKey(key); }

    // The key must be valid; callers never pass another.
    void SetKey(const CKey& key);
    // A key from the first 32 payload bytes, compressed when byte 32 is 0x01;
    // valid only when the secret is in range.
    CKey GetKey() const;
    // The version of the active network and 32 bytes, or 33 ending in 0x01.
    bool IsValid() const;
};
