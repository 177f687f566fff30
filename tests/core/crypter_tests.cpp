/*
 * Tests the wallet's key derivation and encryption against an independent computation with
 * OpenSSL. CWalletCrypter needs a key first, from SetKey or SetKeyFromPassphrase, and until one
 * succeeds Encrypt and Decrypt return false. EncryptSecret and DecryptSecret take key and IV in a
 * single call. The remaining tests cover the wiping of key bytes on destruction and the serialized
 * layout of CMasterKey, which holds an encrypted key with its salt and derivation settings.
 */
#include "core/crypter.h"
#include "core/hash.h"
#include "core/streams.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

CSecretBytes Secret(const std::string& str) {
    return CSecretBytes(str.begin(), str.end());
}
CSecretBytes Secret(size_t n, unsigned char ch) {
    return CSecretBytes(n, ch);
}
SecretString Passphrase(const char* psz) {
    return SecretString(psz);
}

const Bytes SALT = {1, 2, 3, 4, 5, 6, 7, 8};

// AES-256-CBC of the plaintext under key and IV, straight through EVP.
Bytes ReferenceEncrypt(const unsigned char* key, const unsigned char* iv, const CSecretBytes& plain) {
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so one extra block is enough room for the output.
    Bytes out(plain.size() + 16);
    int n1 = 0, n2 = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv), 1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), out.data(), &n1, plain.data(), static_cast<int>(plain.size())), 1);
    // The final call writes the padded last block behind the n1 bytes already produced; the sum of
    // both counts is the true length.
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx.get(), out.data() + n1, &n2), 1);
    out.resize(n1 + n2);
    return out;
}

TEST(CrypterTest, PassphraseDerivation) {
    // Key and IV are the first 48 bytes of SHA-512 applied `rounds` times,
    // first to passphrase || salt, then to the previous digest.
    const std::string strPass = "correct horse";
    const CSecretBytes plain = Secret("thirty-two bytes of secret text!");
    for (const uint32_t nRounds : {1u, 2u, 1000u}) {
        Bytes digest(strPass.begin(), strPass.end());
        digest.insert(digest.end(), SALT.begin(), SALT.end());
        // The first pass hashes passphrase and salt together, and later passes hash the 64-byte
        // digest alone. With one round the second kind of input does not occur, which is why both
        // 1 and 2 are tested.
        for (uint32_t i = 0; i < nRounds; i++) {
            unsigned char md[SHA512_DIGEST_LENGTH];
            SHA512(digest.data(), digest.size(), md);
            digest.assign(md, md + sizeof(md));
        }
        CWalletCrypter crypter;
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(Passphrase(strPass.c_str()), SALT, nRounds, 0));
        Bytes cipher;
        ASSERT_TRUE(crypter.Encrypt(plain, cipher));
        // The first 32 digest bytes are the key and the IV starts at byte 32. The crypter's key
        // cannot be read from here, so equal ciphertexts stand as proof of an equal key and IV.
        EXPECT_EQ(cipher, ReferenceEncrypt(digest.data(), digest.data() + 32, plain)) << nRounds;

        // The same inputs derive the same key again; another passphrase not.
        CWalletCrypter again, other;
        ASSERT_TRUE(again.SetKeyFromPassphrase(Passphrase(strPass.c_str()), SALT, nRounds, 0));
        // This passphrase differs from the first in its last letter alone.
        ASSERT_TRUE(other.SetKeyFromPassphrase(Passphrase("correct horsf"), SALT, nRounds, 0));
        Bytes cipherAgain, cipherOther;
        ASSERT_TRUE(again.Encrypt(plain, cipherAgain));
        ASSERT_TRUE(other.Encrypt(plain, cipherOther));
        EXPECT_EQ(cipherAgain, cipher);
        EXPECT_NE(cipherOther, cipher);
    }
}

TEST(CrypterTest, DerivationRefusals) {
    // The salt must be exactly 8 bytes, the round count at least 1, and of methods 0 and 1 the
    // first is accepted.
    const struct {
        const char* name;
        Bytes salt;
        uint32_t nRounds;
        uint32_t nMethod;
    } cases[] = {
        {"zero rounds", SALT, 0, 0},         {"7-byte salt", Bytes(7, 1), 10, 0},
        {"9-byte salt", Bytes(9, 1), 10, 0}, {"empty salt", Bytes(), 10, 0},
        {"method 1", SALT, 10, 1},
    };
    for (const auto& c : cases) {
        CWalletCrypter crypter;
        EXPECT_FALSE(crypter.SetKeyFromPassphrase(Passphrase("pass"), c.salt, c.nRounds, c.nMethod))
            << c.name;
        Bytes cipher;
        // The false return is not enough: the crypter must also be left without a usable key.
        EXPECT_FALSE(crypter.Encrypt(Secret(32, 7), cipher)) << "no key after " << c.name;
    }
    // A failed derivation also drops a key set before.
    CWalletCrypter crypter;
    ASSERT_TRUE(crypter.SetKeyFromPassphrase(Passphrase("pass"), SALT, 10, 0));
    EXPECT_FALSE(crypter.SetKeyFromPassphrase(Passphrase("pass"), SALT, 10, 1));
    Bytes cipher;
    EXPECT_FALSE(crypter.Encrypt(Secret(32, 7), cipher));
}

TEST(CrypterTest, EncryptDecryptRoundTrip) {
    const CSecretBytes key = Secret(32, 0x5a);
    // SetKey wants a 32-byte IV and refuses one of 16 bytes, although AES uses 16. This is the
    // size of the uint256 that EncryptSecret takes.
    const Bytes iv(32, 0x17);
    CWalletCrypter crypter;
    EXPECT_FALSE(crypter.SetKey(Secret(31, 1), iv));
    EXPECT_FALSE(crypter.SetKey(key, Bytes(16, 1)));
    ASSERT_TRUE(crypter.SetKey(key, iv));

    // The ciphertext length is (n / 16 + 1) * 16 with integer division. Padding adds at least one
    // byte, so 15 bytes fit in one block while 16 need a second one filled with padding.
    const struct {
        size_t nPlain;
        size_t nCipher;
    } sizes[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 48}, {33, 48}};
    for (const auto& c : sizes) {
        CSecretBytes plain(c.nPlain);
        // The bytes vary with their position, so swapped or repeated blocks would show in the
        // comparison.
        for (size_t i = 0; i < c.nPlain; i++)
            plain[i] = static_cast<unsigned char>(i * 7 + 1);
        Bytes cipher;
        ASSERT_TRUE(crypter.Encrypt(plain, cipher));
        EXPECT_EQ(cipher.size(), c.nCipher) << c.nPlain;
        CSecretBytes back;
        ASSERT_TRUE(crypter.Decrypt(cipher, back));
        EXPECT_EQ(back, plain);
    }
}

TEST(CrypterTest, WrongKeyFailsAndChangesNothing) {
    CWalletCrypter right, wrong;
    ASSERT_TRUE(right.SetKeyFromPassphrase(Passphrase("right"), SALT, 100, 0));
    ASSERT_TRUE(wrong.SetKeyFromPassphrase(Passphrase("wrong"), SALT, 100, 0));
    const CSecretBytes masterKey = Secret(32, 0x42);
    Bytes cipher;
    ASSERT_TRUE(right.Encrypt(masterKey, cipher));
    // 32 bytes of key plus a whole block of padding.
    ASSERT_EQ(cipher.size(), 48u);

    const CSecretBytes before = Secret("untouched");
    // The output starts with known content, so a failed Decrypt that clears or partly fills it is
    // noticed.
    CSecretBytes out = before;
    // A wrong key almost always breaks the padding; when it does not, the
    // plaintext is not the master key.
    if (!wrong.Decrypt(cipher, out))
        EXPECT_EQ(out, before);
    else
        EXPECT_NE(out, masterKey);

    // Broken ciphertexts are refused without touching the output.
    CSecretBytes out2 = before;
    // 47 bytes are not a whole number of blocks, and an empty ciphertext lacks even the padding
    // block.
    EXPECT_FALSE(right.Decrypt(Bytes(cipher.begin(), cipher.end() - 1), out2));
    EXPECT_FALSE(right.Decrypt(Bytes(), out2));
    EXPECT_EQ(out2, before);

    CWalletCrypter none;
    // Without a key both directions refuse, even though this ciphertext is well formed.
    EXPECT_FALSE(none.Decrypt(cipher, out2));
    EXPECT_FALSE(none.Encrypt(masterKey, cipher));
}

TEST(CrypterTest, EncryptSecretHelpers) {
    const CSecretBytes master = Secret(32, 0x33);
    const CSecretBytes secret = Secret(32, 0x99);
    // Hashing two different strings gives two unrelated IVs, so equal secrets encrypt differently.
    const uint256 iv1 = DoubleSha256(std::string("public key one"));
    const uint256 iv2 = DoubleSha256(std::string("public key two"));

    Bytes c1, c2;
    ASSERT_TRUE(EncryptSecret(master, secret, iv1, c1));
    ASSERT_TRUE(EncryptSecret(master, secret, iv2, c2));
    EXPECT_EQ(c1.size(), 48u);
    EXPECT_NE(c1, c2) << "equal secrets under different IVs";
    // Only the IV's first 16 bytes reach AES.
    uint256 iv1High = iv1;
    // Byte 31 lies in the second half of the IV, so the ciphertext must stay the same. IVs that
    // differ in that half alone would therefore not keep equal secrets apart.
    iv1High.begin()[31] ^= 1;
    Bytes c1High;
    ASSERT_TRUE(EncryptSecret(master, secret, iv1High, c1High));
    EXPECT_EQ(c1High, c1);

    CSecretBytes back;
    ASSERT_TRUE(DecryptSecret(master, c1, iv1, back));
    EXPECT_EQ(back, secret);

    // The master key must be 32 bytes: an empty one and sizes one off either way are refused in
    // both directions.
    for (const size_t nBad : {0u, 31u, 33u}) {
        Bytes c;
        CSecretBytes p;
        EXPECT_FALSE(EncryptSecret(Secret(nBad, 1), secret, iv1, c)) << nBad;
        EXPECT_FALSE(DecryptSecret(Secret(nBad, 1), c1, iv1, p)) << nBad;
    }
}

TEST(CrypterTest, DestructionWipesKeyMaterial) {
    alignas(CWalletCrypter) unsigned char storage[sizeof(CWalletCrypter)];
    // Zeroes the padding between members too. The constructor need not write those bytes, and
    // leftover stack data there would fail the check at the end.
    std::memset(storage, 0, sizeof(storage));
    // Placement new puts the object in memory that outlives it, so its bytes can still be examined
    // after the destructor has run.
    CWalletCrypter* pcrypter = new (storage) CWalletCrypter;
    ASSERT_TRUE(pcrypter->SetKeyFromPassphrase(Passphrase("secret"), SALT, 10, 0));
    Bytes cipher;
    // Shows that a key was really set; otherwise the zeros found below would prove nothing.
    ASSERT_TRUE(pcrypter->Encrypt(Secret(32, 1), cipher));
    pcrypter->~CWalletCrypter();
    for (size_t i = 0; i < sizeof(storage); i++)
        EXPECT_EQ(storage[i], 0) << "byte " << i;
}

TEST(CrypterTest, MasterKeyRecord) {
    CMasterKey mk;
    EXPECT_EQ(mk.nDeriveMethod, 0u);
    EXPECT_EQ(mk.nDeriveIterations, 25000u);
    EXPECT_TRUE(mk.vchEncryptedKey.empty() && mk.vchKeySalt.empty() && mk.vchDeriveParams.empty());

    mk.vchEncryptedKey = Bytes(48, 0xee);
    mk.vchKeySalt = SALT;
    // Four different bytes make the byte order visible in the output.
    mk.nDeriveIterations = 0x01020304;
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss << mk;
    // Field order: vector, vector, method, rounds, vector.
    ASSERT_EQ(ss.size(), 1 + 48 + 1 + 8 + 4 + 4 + 1u);
    const std::string str = ss.GetUnreadString();
    // The method follows 1 + 48 bytes of key and 1 + 8 bytes of salt, each with a one-byte length,
    // so it starts at 58. The rounds follow at 62, low byte first.
    EXPECT_EQ(str.substr(58, 4), std::string("\0\0\0\0", 4));
    EXPECT_EQ(str.substr(62, 4), std::string("\x04\x03\x02\x01", 4));
    CMasterKey back;
    ss >> back;
    EXPECT_EQ(back.vchEncryptedKey, mk.vchEncryptedKey);
    EXPECT_EQ(back.vchKeySalt, mk.vchKeySalt);
    EXPECT_EQ(back.nDeriveMethod, 0u);
    EXPECT_EQ(back.nDeriveIterations, 0x01020304u);
    EXPECT_TRUE(back.vchDeriveParams.empty());
}

} // namespace
