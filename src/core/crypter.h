// Passphrase-based encryption of the wallet's secrets.
//
// A random 32-byte master key encrypts every private key; the master key is
// stored encrypted under a key derived from the passphrase (CMasterKey).
// CWalletCrypter derives that key (EVP_BytesToKey with SHA-512) and runs
// AES-256-CBC with PKCS#7 padding; EncryptSecret and DecryptSecret encrypt one
// private key under the master key. Every failure, a wrong key included, is a
// false result that leaves the output untouched.
#pragma once

#include "core/allocators.h"
#include "core/uint256.h"

#include <cstdint>
#include <vector>

constexpr unsigned int WALLET_CRYPTO_KEY_SIZE = 32;
constexpr unsigned int WALLET_CRYPTO_SALT_SIZE = 8;
// Only the first 16 bytes of the IV reach AES-CBC.
constexpr unsigned int WALLET_CRYPTO_IV_SIZE = 32;

// The wallet's master key, encrypted under the passphrase key, with what it
// takes to derive that key again. Serialized in field order.
class CMasterKey {
public:
    // The 32-byte master key encrypted (48 bytes).
    std::vector<unsigned char> vchEncryptedKey;
    // 8 bytes of derivation salt.
    std::vector<unsigned char> vchKeySalt;
    // 0 = EVP_BytesToKey with SHA-512; no other method exists.
    uint32_t nDeriveMethod = 0;
    uint32_t nDeriveIterations = 25000;
    // Other derivation parameters; always empty.
    std::vector<unsigned char> vchDeriveParams;

    template <typename Stream> void Serialize(Stream& s) const {
        s << vchEncryptedKey << vchKeySalt << nDeriveMethod << nDeriveIterations << vchDeriveParams;
    }
    template <typename Stream> void Unserialize(Stream& s) {
        s >> vchEncryptedKey >> vchKeySalt >> nDeriveMethod >> nDeriveIterations >> vchDeriveParams;
    }
};

// AES-256-CBC under one key and IV. The key and IV buffers stay in locked
// memory for the object's whole life and are wiped when it is destroyed.
// A short-lived local object of one thread.
class CWalletCrypter {
public:
    CWalletCrypter();
    ~CWalletCrypter();
    CWalletCrypter(const CWalletCrypter&) = delete;
    CWalletCrypter& operator=(const CWalletCrypter&) = delete;

    // Derives key and IV from the passphrase: nRounds rounds of
    // EVP_BytesToKey with SHA-512 over the 8-byte salt (method 0). False for
    // 0 rounds, another salt size (buffers untouched) or another method
    // (buffers wiped).
    bool SetKeyFromPassphrase(const SecretString& strKeyData, const std::vector<unsigned char>& vchSalt,
                              uint32_t nRounds, uint32_t nDerivationMethod);
    // Takes a 32-byte key and a 32-byte IV.
    bool SetKey(const CSecretBytes& vchNewKey, const std::vector<unsigned char>& vchNewIV);
    // The ciphertext is 16 bytes longer than the plaintext rounded down to 16.
    bool Encrypt(const CSecretBytes& vchPlaintext, std::vector<unsigned char>& vchCiphertext) const;
    // False on a padding error (the usual sign of a wrong key).
    bool Decrypt(const std::vector<unsigned char>& vchCiphertext, CSecretBytes& vchPlaintext) const;
    // Wipes key and IV; no key afterwards.
    void CleanKey();

private:
    LockedSecret<WALLET_CRYPTO_KEY_SIZE> chKey;
    LockedSecret<WALLET_CRYPTO_IV_SIZE> chIV;
    bool fHaveKey;
};

// Encrypts a secret under the 32-byte master key with the IV's 32 bytes in
// memory order (a key store passes the public key's DoubleSha256). An empty
// master key (a locked store) or one of another size gives false.
bool EncryptSecret(const CSecretBytes& vMasterKey, const CSecretBytes& vchPlaintext, const uint256& nIV,
                   std::vector<unsigned char>& vchCiphertext);
bool DecryptSecret(const CSecretBytes& vMasterKey, const std::vector<unsigned char>& vchCiphertext,
                   const uint256& nIV, CSecretBytes& vchPlaintext);
