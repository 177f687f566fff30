/*
 * Turns secrets into AES-256-CBC ciphertext and back. A CWalletCrypter first needs a key and IV
 * from SetKeyFromPassphrase or SetKey, which set fHaveKey; Encrypt and Decrypt return false
 * without it. Both work in a local buffer and swap it into the caller's only after the last step
 * succeeds. EncryptSecret and DecryptSecret run key setup and cipher for one secret on a local
 * object.
 */
#include "core/crypter.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {

// Lets a unique_ptr free the context on the early false returns too.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};

} // namespace

CWalletCrypter::CWalletCrypter() : fHaveKey(false) {}

// The buffers wipe and unlock themselves when they go.
CWalletCrypter::~CWalletCrypter() {
    fHaveKey = false;
}

void CWalletCrypter::CleanKey() {
    // Unlike a plain memset, OPENSSL_cleanse is not optimized away when the buffer is not read
    // again.
    OPENSSL_cleanse(chKey.data(), chKey.size());
    OPENSSL_cleanse(chIV.data(), chIV.size());
    fHaveKey = false;
}

bool CWalletCrypter::SetKeyFromPassphrase(const SecretString& strKeyData,
                                          const std::vector<unsigned char>& vchSalt, uint32_t nRounds,
                                          uint32_t nDerivationMethod) {
    // EVP_BytesToKey reads 8 salt bytes without being told their number, so another size must stop
    // here. A key set earlier stays usable.
    if (nRounds < 1 || vchSalt.size() != WALLET_CRYPTO_SALT_SIZE) return false;

    // Stays 0 for an unknown method, which then fails the length test. EVP_BytesToKey returns 32
    // for this cipher, or 0 on failure, and fills only the first 16 bytes of chIV.
    int nKeyLen = 0;
    if (nDerivationMethod == 0)
        nKeyLen = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha512(), vchSalt.data(),
                                 reinterpret_cast<const unsigned char*>(strKeyData.data()),
                                 static_cast<int>(strKeyData.size()), static_cast<int>(nRounds), chKey.data(),
                                 chIV.data());
    if (nKeyLen != static_cast<int>(WALLET_CRYPTO_KEY_SIZE)) {
        // The buffers may already be overwritten, so an earlier key is given up as well.
        CleanKey();
        return false;
    }
    fHaveKey = true;
    return true;
}

bool CWalletCrypter::SetKey(const CSecretBytes& vchNewKey, const std::vector<unsigned char>& vchNewIV) {
    // Both sizes are checked before either copy, so a refused call leaves an earlier key and IV
    // whole.
    if (vchNewKey.size() != WALLET_CRYPTO_KEY_SIZE || vchNewIV.size() != WALLET_CRYPTO_IV_SIZE) return false;
    std::memcpy(chKey.data(), vchNewKey.data(), chKey.size());
    std::memcpy(chIV.data(), vchNewIV.data(), chIV.size());
    fHaveKey = true;
    return true;
}

bool CWalletCrypter::Encrypt(const CSecretBytes& vchPlaintext,
                             std::vector<unsigned char>& vchCiphertext) const {
    if (!fHaveKey) return false;
    const int nLen = static_cast<int>(vchPlaintext.size());
    // Room for a full block of padding more than the plaintext.
    std::vector<unsigned char> vchOut(vchPlaintext.size() + 16);
    const unsigned char chEmpty = 0;
    const unsigned char* pIn = vchPlaintext.empty() ? &chEmpty : vchPlaintext.data();

    const std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    // For 32 bytes of input the update writes 32 and the final call a 16-byte padding block, 48 in
    // all.
    int nOut = 0, nFinal = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, chKey.data(), chIV.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), vchOut.data(), &nOut, pIn, nLen) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), vchOut.data() + nOut, &nFinal) != 1)
        return false;
    vchOut.resize(nOut + nFinal);
    vchCiphertext.swap(vchOut);
    return true;
}

bool CWalletCrypter::Decrypt(const std::vector<unsigned char>& vchCiphertext,
                             CSecretBytes& vchPlaintext) const {
    if (!fHaveKey) return false;
    const int nLen = static_cast<int>(vchCiphertext.size());
    // EVP asks for a block of room beyond the input; the result is shorter.
    CSecretBytes vchOut(vchCiphertext.size() + 16);
    const unsigned char chEmpty = 0;
    const unsigned char* pIn = vchCiphertext.empty() ? &chEmpty : vchCiphertext.data();

    const std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int nOut = 0, nFinal = 0;
    // The update holds back the last block because the final call must check and strip its
    // padding. An empty input, or a length that is not a multiple of 16, fails there.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, chKey.data(), chIV.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), vchOut.data(), &nOut, pIn, nLen) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), vchOut.data() + nOut, &nFinal) != 1) {
        // A bad padding leaves its error in OpenSSL's queue; drop it.
        ERR_clear_error();
        return false;
    }
    // Reaching this point shows that the padding was well formed, not that the key was the right
    // one.
    vchOut.resize(nOut + nFinal);
    vchPlaintext.swap(vchOut);
    return true;
}

bool EncryptSecret(const CSecretBytes& vMasterKey, const CSecretBytes& vchPlaintext, const uint256& nIV,
                   std::vector<unsigned char>& vchCiphertext) {
    // Local, so its copy of the master key is wiped on return.
    CWalletCrypter crypter;
    if (!crypter.SetKey(vMasterKey, std::vector<unsigned char>(nIV.begin(), nIV.end()))) return false;
    return crypter.Encrypt(vchPlaintext, vchCiphertext);
}

// nIV must be the one used to encrypt. A different start of it alters only the first 16 bytes of
// the result, which the padding check does not notice in a 32-byte secret.
bool DecryptSecret(const CSecretBytes& vMasterKey, const std::vector<unsigned char>& vchCiphertext,
                   const uint256& nIV, CSecretBytes& vchPlaintext) {
    CWalletCrypter crypter;
    if (!crypter.SetKey(vMasterKey, std::vector<unsigned char>(nIV.begin(), nIV.end()))) return false;
    return crypter.Decrypt(vchCiphertext, vchPlaintext);
}
