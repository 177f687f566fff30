// secp256k1 key pairs and their signatures.
//
//  - CPubKey: a public key as bytes (33 compressed, 65 uncompressed or
//    hybrid); DER signature verification, public-key recovery from 65-byte
//    recoverable signatures, decompression, its CKeyID.
//  - CKey: a private key (32 secret bytes in locked memory, wiped when the key
//    is destroyed); generation, public key, DER and recoverable signatures.
//  - CPrivKey: the SEC 1 DER private-key form the wallet stores.
//
// Hashes to sign are uint256 values taken as their 32 bytes in memory order.
// Bad input (bytes, signatures, DER records) gives a false result or an
// invalid key, never an exception. Every operation may run on any thread.
#pragma once

#include "core/allocators.h"
#include "core/destination.h"
#include "core/serialize.h"
#include "core/uint256.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

// A DER-encoded EC private key (SEC 1 ECPrivateKey) in locked, wiped memory.
typedef std::vector<unsigned char, secure_allocator<unsigned char>> CPrivKey;

// A public key: a 65-byte buffer whose first byte fixes how many bytes are in
// use (2 or 3: 33, compressed; 4: 65, uncompressed; 6 or 7: 65, hybrid;
// anything else: none). An invalid key has first byte 0xFF.
class CPubKey {
public:
    static constexpr unsigned int SIZE = 65;
    static constexpr unsigned int COMPRESSED_SIZE = 33;

    CPubKey() { Invalidate(); }
    template <typename T> CPubKey(T pbegin, T pend) { Set(pbegin, pend); }
    explicit CPubKey(const std::vector<unsigned char>& vchIn) { Set(vchIn.begin(), vchIn.end()); }

    // Copies the range when its length is the one its first byte demands;
    // otherwise the key becomes invalid.
    template <typename T> void Set(T pbegin, T pend) {
        const size_t nLen = pbegin == pend ? 0 : GetLen(*pbegin);
        if (nLen != 0 && static_cast<size_t>(std::distance(pbegin, pend)) == nLen) {
            std::copy(pbegin, pend, vch);
        } else {
            Invalidate();
        }
    }

    // The number of bytes in use: 33, 65 or 0.
    unsigned int size() const { return GetLen(vch[0]); }
    const unsigned char* begin() const { return vch; }
    const unsigned char* end() const { return vch + size(); }
    const unsigned char* data() const { return vch; }
    const unsigned char& operator[](unsigned int pos) const { return vch[pos]; }
    std::vector<unsigned char> Raw() const { return std::vector<unsigned char>(begin(), end()); }

    // The first byte is one of the known forms (says nothing about the point).
    bool IsValid() const { return size() > 0; }
    bool IsCompressed() const { return size() == COMPRESSED_SIZE; }
    // The first byte is valid and the bytes encode a point on the curve (a
    // hybrid key's marker must match the parity of y).
    bool IsValidPoint() const;

    CKeyID GetID() const;
    // DoubleSha256 of the used bytes: the IV under which a key store encrypts
    // the matching secret.
    uint256 GetHash() const;

    // True exactly when sig is a strict-DER ECDSA signature of hash by this
    // key; either of the two S values is accepted.
    bool Verify(const uint256& hash, const unsigned char* pchSig, size_t nSigLen) const;
    bool Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const {
        return Verify(hash, vchSig.data(), vchSig.size());
    }

    // Rebuilds this key from a 65-byte recoverable signature of hash (header
    // 27 + recovery id 0..3, + 4 for a compressed key). False, key unchanged,
    // for a wrong length or header or when no key can be recovered.
    bool RecoverFromSignature(const uint256& hash, const std::vector<unsigned char>& vchSig);

    // Replaces the key by its 65-byte uncompressed form (0x04 prefix).
    bool Decompress();

    friend bool operator==(const CPubKey& a, const CPubKey& b) {
        return a.vch[0] == b.vch[0] && std::memcmp(a.vch, b.vch, a.size()) == 0;
    }
    friend bool operator!=(const CPubKey& a, const CPubKey& b) { return !(a == b); }
    friend bool operator<(const CPubKey& a, const CPubKey& b) {
        return a.vch[0] < b.vch[0] || (a.vch[0] == b.vch[0] && std::memcmp(a.vch, b.vch, a.size()) < 0);
    }

    // A compact-size length, then the used bytes. A reader that finds a
    // length above 65 skips those bytes and yields an invalid key.
    template <typename Stream> void Serialize(Stream& s) const {
        const unsigned int nLen = size();
        WriteCompactSize(s, nLen);
        s.write(reinterpret_cast<const char*>(vch), nLen);
    }
    template <typename Stream> void Unserialize(Stream& s) {
        const uint64_t nLen = ReadCompactSize(s);
        if (nLen <= SIZE) {
            unsigned char buf[SIZE];
            s.read(reinterpret_cast<char*>(buf), nLen);
            Set(buf, buf + nLen);
        } else {
            char dummy[64];
            for (uint64_t nLeft = nLen; nLeft > 0;) {
                const size_t nChunk = nLeft < sizeof(dummy) ? static_cast<size_t>(nLeft) : sizeof(dummy);
                s.read(dummy, nChunk);
                nLeft -= nChunk;
            }
            Invalidate();
        }
    }

private:
    static unsigned int GetLen(unsigned char chHeader) {
        if (chHeader == 2 || chHeader == 3) return COMPRESSED_SIZE;
        if (chHeader == 4 || chHeader == 6 || chHeader == 7) return SIZE;
        return 0;
    }
    void Invalidate() { vch[0] = 0xFF; }

    unsigned char vch[SIZE];
};

// A private key. The 32 secret bytes are embedded in the object and their
// page is locked for as long as the object lives (every copy locks its own,
// so containers may copy and move keys freely); destruction overwrites them
// with zeros before the page is released. A new key is not valid.
class CKey {
public:
    static constexpr size_t SECRET_SIZE = 32;

    CKey() : fValid(false), fCompressed(false) {}

    // Same validity, compression and secret.
    friend bool operator==(const CKey& a, const CKey& b);
    friend bool operator!=(const CKey& a, const CKey& b) { return !(a == b); }

    bool IsValid() const { return fValid; }
    bool IsCompressed() const { return fCompressed; }
    // 32 when valid, else 0; begin()..end() are the big-endian secret.
    unsigned int size() const { return fValid ? SECRET_SIZE : 0; }
    const unsigned char* begin() const { return vch.begin(); }
    const unsigned char* end() const { return vch.begin() + size(); }

    // 1 <= secret <= n - 1 for the group order n; vch holds 32 bytes.
    static bool IsValidSecret(const unsigned char* vch);

    // Draws random secrets until one is valid.
    void GenerateNew(bool fCompressedIn);

    // Takes the range when it is exactly 32 bytes of a valid secret;
    // otherwise the key is left not valid.
    template <typename T> void SetSecret(T pbegin, T pend, bool fCompressedIn) {
        if (static_cast<size_t>(std::distance(pbegin, pend)) == SECRET_SIZE) {
            unsigned char* p = vch.begin();
            for (T it = pbegin; it != pend; ++it)
                *p++ = static_cast<unsigned char>(*it);
            fValid = IsValidSecret(vch.data());
        } else {
            fValid = false;
        }
        if (!fValid) std::memset(vch.data(), 0, vch.size());
        fCompressed = fCompressedIn;
    }

    // Loads a SEC 1 DER private key on secp256k1 (explicit or named curve
    // parameters) whose embedded public key, if any, belongs to the secret.
    // False, key unchanged, when the record does not parse or fails the check.
    bool SetFromPrivKey(const CPrivKey& privkey, bool fCompressedIn);

    // secret x G, 33 bytes when compressed, else 65; an invalid CPubKey for a
    // key that is not valid.
    CPubKey GetPubKey() const;

    // The SEC 1 DER form with explicit curve parameters and the public key in
    // this key's form; empty for a key that is not valid.
    CPrivKey ExportPrivKey() const;

    // A DER ECDSA signature (at most 72 bytes) with a fresh random nonce;
    // false for a key that is not valid.
    bool Sign(const uint256& hash, std::vector<unsigned char>& vchSig) const;

    // A 65-byte recoverable signature: header 27 + recovery id (+ 4 when
    // compressed), R and S as 32 big-endian bytes each.
    bool SignRecoverable(const uint256& hash, std::vector<unsigned char>& vchSig) const;

private:
    bool fValid;
    bool fCompressed;
    // Locked while the key lives; every copy locks its own.
    LockedSecret<SECRET_SIZE> vch;
};
