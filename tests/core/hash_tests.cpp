/*
 * Checks the hash functions of core/hash.h in two ways: against fixed digests for known inputs,
 * and against values that OpenSSL computes at run time for shapes without a literal. Small helpers
 * convert between bytes and hex and wrap the raw-buffer functions, so the tests compare readable
 * text. Comparisons between overloads, split points and copied hashers then check that the way
 * input is fed does not change the result. The tests share no state, so they can run in any order.
 */
#include "core/hash.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <string>
#include <vector>

namespace {

// Writes the high half of a byte first, so the text reads in memory order: 0x1f gives '1' from
// 0x1f >> 4, then 'f' from 0x1f & 15. The result has 2 * n characters, and with n = 0 the pointer
// is not read.
std::string Hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string str;
    for (size_t i = 0; i < n; i++) {
        str += digits[p[i] >> 4];
        str += digits[p[i] & 15];
    }
    return str;
}

// Takes two digits per byte. The test i + 1 < size() stops before a lone last digit ("abc" gives
// only 0xab), and it holds up for an empty string, where size() - 1 would wrap to a huge value.
std::vector<unsigned char> Unhex(const std::string& str) {
    std::vector<unsigned char> v;
    for (size_t i = 0; i + 1 < str.size(); i += 2)
        v.push_back(static_cast<unsigned char>(std::stoi(str.substr(i, 2), nullptr, 16)));
    return v;
}

// Copies by the string's length, so zero bytes inside are kept and no terminator is added.
std::vector<unsigned char> Bytes(const std::string& str) {
    return {str.begin(), str.end()};
}

// Digest bytes in output order, as hex.
template <typename T> std::string DigestHex(const T& n) {
    // Goes through begin() and size(), which uint256 and uint160 both have. ToHex() would not do
    // here, as it prints the bytes in reverse and would not match a digest written in output
    // order.
    return Hex(n.begin(), n.size());
}

// For an empty vector data() may be null, so the empty-input case can also hand Sha256 a null
// pointer with length 0.
std::string Sha256Hex(const std::vector<unsigned char>& v) {
    unsigned char out[32];
    Sha256(v.data(), v.size(), out);
    return Hex(out, 32);
}

// The key goes in at HmacSha256Begin, before any message byte, and the MAC exists only after
// HmacSha256End. A context serves one message here, so each call starts from a new one.
std::string HmacHex(const std::vector<unsigned char>& key, const std::vector<unsigned char>& msg) {
    CHmacSha256Context ctx;
    HmacSha256Begin(ctx, key.data(), key.size());
    ctx.Write(msg.data(), msg.size());
    unsigned char out[32];
    HmacSha256End(ctx, out);
    return Hex(out, 32);
}

// The output buffer has exactly dkLen bytes. When dkLen is not a multiple of 32, the last block
// therefore has to be cut before it is stored, or it would run past the end.
std::string Pbkdf2Hex(const std::string& strPass, const std::string& strSalt, uint64_t c, size_t dkLen) {
    std::vector<unsigned char> out(dkLen);
    Pbkdf2HmacSha256(reinterpret_cast<const unsigned char*>(strPass.data()), strPass.size(),
                     reinterpret_cast<const unsigned char*>(strSalt.data()), strSalt.size(), c, out.data(),
                     dkLen);
    return Hex(out.data(), out.size());
}

} // namespace

// Hashes each input twice, in one call and through a CSha256 fed in pieces; both must give the
// listed digest.
TEST(HashSha256, PublishedVectorsOneShotAndIncremental) {
    struct Case {
        std::string strInput;
        const char* pszDigest;
    } const cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256Hex(Bytes(c.strInput)), c.pszDigest);

        // Written in uneven pieces.
        CSha256 hasher;
        // The pieces grow as 1, 4, 13, 40, and so on, so they do not line up with the 64-byte
        // block. For the 56-byte input they are 1, 4, 13 and 38, the last one cut by std::min. The
        // comma order matters: pos must advance by the step just written before step grows. Empty
        // input skips the loop and tests Finalize without a Write.
        for (size_t pos = 0, step = 1; pos < c.strInput.size(); pos += step, step = step * 3 + 1)
            hasher.Write(c.strInput.data() + pos, std::min(step, c.strInput.size() - pos));
        unsigned char out[32];
        hasher.Finalize(out);
        EXPECT_EQ(Hex(out, 32), c.pszDigest);
        // Finalize leaves the object ready for a new message.
        hasher.Finalize(out);
        // Nothing was written since the first Finalize, so the digest of the empty message is
        // expected here, whatever the case's input was.
        EXPECT_EQ(Hex(out, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    }
}

// The 32-byte prefix is half a SHA-256 block, so at the copy it is still waiting for a full block.
// A copy must carry these pending bytes along with the hash state, or the 24 bytes added later
// would give a wrong digest.
TEST(HashSha256, CopiedStateContinuesIndependently) {
    CSha256 prefix;
    prefix.Write("abcdbcdecdefdefgefghfghighijhijk", 32);
    CSha256 copy = prefix;
    copy.Write("ijkljklmklmnlmnomnopnopq", 24);
    unsigned char out[32];
    copy.Finalize(out);
    EXPECT_EQ(Hex(out, 32), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    // The original is untouched by the copy's writes.
    CSha256 other = prefix;
    // The state was copied into other before this write, and both now take the same suffix. Equal
    // digests show that finishing one hasher leaves the other alone; the one-shot digest of all 33
    // bytes shows that both are also right.
    prefix.Write("X", 1).Finalize(out);
    std::string strOne = Hex(out, 32);
    other.Write("X", 1).Finalize(out);
    EXPECT_EQ(Hex(out, 32), strOne);
    EXPECT_EQ(strOne, Sha256Hex(Bytes("abcdbcdecdefdefgefghfghighijhijkX")));

    // Reset must drop the four bytes already taken in, so that only "abc" counts.
    CSha256 reset;
    reset.Write("junk", 4).Reset().Write("abc", 3).Finalize(out);
    EXPECT_EQ(Hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// No input still means two rounds of SHA-256: the second round hashes the 32 bytes that the first
// one produced.
TEST(HashDouble, EmptyRangeAndByteOrder) {
    const std::vector<unsigned char> vEmpty;
    const uint256 h = DoubleSha256(vEmpty.begin(), vEmpty.end());
    // SHA-256 of the 32-byte digest of the empty input (not of a zero byte).
    EXPECT_EQ(DigestHex(h),
              Sha256Hex(Unhex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")));
    EXPECT_EQ(DigestHex(h), "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456");
    // The text shows the digest reversed.
    EXPECT_EQ(h.ToHex(), "56944c5d3f98413ef45cf54545538103cc9f298e0575820ad3591376e2e0f65d");
    EXPECT_EQ(DoubleSha256(vEmpty), h);
    EXPECT_EQ(DoubleSha256(std::string()), h);
    // The cast gives the null pointer a type for the pointer-and-length form. With length 0 it
    // must act like the empty containers above.
    EXPECT_EQ(DoubleSha256(static_cast<const void*>(nullptr), 0), h);
}

TEST(HashDouble, OverloadsAgree) {
    const std::string str = "abc";
    const std::vector<unsigned char> v = Bytes(str);
    const uint256 h = DoubleSha256(v);
    EXPECT_EQ(DigestHex(h), "4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358");
    EXPECT_EQ(DoubleSha256(str), h);
    EXPECT_EQ(DoubleSha256(str.begin(), str.end()), h);
    // Two pointers are taken as a begin and end pair, while the next line passes a pointer and a
    // count; both must cover the same three bytes.
    EXPECT_EQ(DoubleSha256(v.data(), v.data() + v.size()), h);
    EXPECT_EQ(DoubleSha256(v.data(), v.size()), h);

    CSha256 hasher;
    hasher.Write("ab", 2).Write("c", 1);
    EXPECT_EQ(hasher.GetDoubleHash(), h);

    // Two ranges hash as their concatenation, at every split point.
    const std::string strLong = "The quick brown fox jumps over the lazy dog";
    const uint256 hLong = DoubleSha256(strLong);
    // The bound is inclusive, so split 0 makes the first range empty and split 43 the second one.
    // An empty half must add nothing to the hash.
    for (size_t split = 0; split <= strLong.size(); split++)
        EXPECT_EQ(
            DoubleSha256(strLong.begin(), strLong.begin() + split, strLong.begin() + split, strLong.end()),
            hLong)
            << split;

    // A uint256 is itself a byte container (merkle nodes hash pairs of them).
    EXPECT_EQ(DoubleSha256(h), DoubleSha256(h.begin(), h.end()));
}

// The identifier is RIPEMD-160 over SHA-256 of the serialized key. One curve point has two
// serializations, so it also has two identifiers.
TEST(HashRipemd, KeyIdentifiers) {
    // The secp256k1 generator point as compressed and uncompressed public keys.
    const std::vector<unsigned char> vCompressed =
        Unhex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    const std::vector<unsigned char> vUncompressed =
        Unhex("0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
              "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8");
    // Guards the literals: 33 bytes are a prefix and x, 65 are a prefix, x and y. A lost digit
    // would otherwise show up only as a puzzling hash mismatch.
    ASSERT_EQ(vCompressed.size(), 33u);
    ASSERT_EQ(vUncompressed.size(), 65u);
    const uint160 idCompressed = Sha256Ripemd160(vCompressed);
    const uint160 idUncompressed = Sha256Ripemd160(vUncompressed.begin(), vUncompressed.end());
    EXPECT_EQ(DigestHex(idCompressed), "751e76e8199196d454941c45d1b3a323f1433bd6");
    EXPECT_EQ(DigestHex(idUncompressed), "91b24bf9f5288532960ac687abb035127b1d28a5");
    EXPECT_TRUE(idCompressed != idUncompressed);
}

TEST(HashMurmur, KnownValues) {
    // MurmurHash3 reads 4-byte blocks and then a tail of up to 3 bytes, so inputs of 0 to 4 bytes
    // reach each tail length and one full block. The rows of one to four zero bytes differ only in
    // length, yet must hash differently.
    struct Case {
        uint32_t nSeed;
        std::vector<unsigned char> vData;
        uint32_t nExpected;
    } const cases[] = {
        {0, {}, 0},
        {1, {}, 0x514E28B7},
        {0xffffffff, {}, 0x81F16F39},
        {0, {0xff, 0xff, 0xff, 0xff}, 0x76293B50},
        {0, {0x21, 0x43, 0x65, 0x87}, 0xF55B516B},
        {0x5082EDEE, {0x21, 0x43, 0x65, 0x87}, 0x2362F9DE},
        {0, {0x21, 0x43, 0x65}, 0x7E4A8634},
        {0, {0x21, 0x43}, 0xA0F7B07A},
        {0, {0x21}, 0x72661CF4},
        {0, {0x00, 0x00, 0x00, 0x00}, 0x2362F9DE},
        {0, {0x00, 0x00, 0x00}, 0x85F0B427},
        {0, {0x00, 0x00}, 0x30F4C306},
        {0, {0x00}, 0x514E28B7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MurmurHash3(c.nSeed, c.vData), c.nExpected)
            << std::hex << c.nSeed << " len " << c.vData.size();

    const std::vector<unsigned char> v = Bytes("bloom filter data");
    // The seed has to take part in the result, so the same data under two seeds must differ.
    EXPECT_NE(MurmurHash3(0, v), MurmurHash3(0xFBA4C795, v));
}

TEST(HashHmac, Rfc4231Vectors) {
    // The keys are shorter than the 64-byte block in the first four rows and 131 bytes in the last
    // two, which takes the path that hashes the key first.
    struct Case {
        std::vector<unsigned char> vKey;
        std::vector<unsigned char> vData;
        const char* pszMac;
    } const cases[] = {
        {std::vector<unsigned char>(20, 0x0b), Bytes("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {Bytes("Jefe"), Bytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::vector<unsigned char>(20, 0xaa), std::vector<unsigned char>(50, 0xdd),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {Unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<unsigned char>(50, 0xcd),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::vector<unsigned char>(131, 0xaa),
         Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::vector<unsigned char>(131, 0xaa),
         Bytes("This is a test using a larger than block-size key and a larger than block-size data. The key "
               "needs "
               "to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HmacHex(c.vKey, c.vData), c.pszMac);
}

TEST(HashHmac, KeyLengthsAroundTheBlockSize) {
    // OpenSSL's HMAC as the reference; 64 bytes is used as is, 65 is hashed first.
    const std::vector<unsigned char> vMsg = Bytes("message");
    for (size_t nKeyLen : {0, 1, 31, 32, 33, 63, 64, 65, 100, 128, 200}) {
        std::vector<unsigned char> vKey(nKeyLen);
        // Steps of 13 modulo 256 do not repeat within 200 bytes, so a misplaced key byte changes
        // the MAC. Byte 20, for example, is 261, which wraps to 5.
        for (size_t i = 0; i < nKeyLen; i++)
            vKey[i] = static_cast<unsigned char>(i * 13 + 1);
        unsigned char ref[32];
        unsigned int nRefLen = 0;
        HMAC(EVP_sha256(), vKey.data(), static_cast<int>(vKey.size()), vMsg.data(), vMsg.size(), ref,
             &nRefLen);
        ASSERT_EQ(nRefLen, 32u);
        EXPECT_EQ(HmacHex(vKey, vMsg), Hex(ref, 32)) << "key length " << nKeyLen;
    }

    // A key over 64 bytes acts exactly as its SHA-256 digest.
    const std::vector<unsigned char> vLongKey(65, 0x42);
    unsigned char digest[32];
    Sha256(vLongKey.data(), vLongKey.size(), digest);
    EXPECT_EQ(HmacHex(vLongKey, vMsg), HmacHex(std::vector<unsigned char>(digest, digest + 32), vMsg));
    // The same byte repeated 64 times is used directly, 65 times is replaced by its digest, so the
    // MACs must differ.
    EXPECT_NE(HmacHex(std::vector<unsigned char>(64, 0x42), vMsg), HmacHex(vLongKey, vMsg));
}

// The counts of 1, 2 and more cover the first round and the XOR of later ones; the 64-byte outputs
// need two blocks, each with its own block number.
TEST(HashPbkdf2, KnownVectors) {
    EXPECT_EQ(Pbkdf2Hex("password", "salt", 1, 32),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(Pbkdf2Hex("password", "salt", 2, 32),
              "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
    EXPECT_EQ(Pbkdf2Hex("password", "salt", 4096, 32),
              "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
    EXPECT_EQ(Pbkdf2Hex("passwd", "salt", 1, 64),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_EQ(Pbkdf2Hex("Password", "NaCl", 80000, 64),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(HashPbkdf2, BlockCountsAndCutLastBlock) {
    // The scrypt shapes (80-byte password, 128- and 32-byte outputs) and cut
    // blocks, against OpenSSL's PBKDF2.
    std::string strHeader(80, '\0');
    // As with the HMAC keys, no byte value repeats within the 80. This password is longer than the
    // 64-byte HMAC block, so it is hashed before use.
    for (size_t i = 0; i < strHeader.size(); i++)
        strHeader[i] = static_cast<char>(i * 31 + 7);
    // A length of 33 leaves one byte for the second block, and 100 leaves 4 bytes for the fourth.
    // Lengths 32, 64 and 128 end exactly on a block.
    for (size_t dkLen : {1, 31, 32, 33, 40, 64, 100, 128}) {
        for (uint64_t c : {1, 3}) {
            std::vector<unsigned char> ref(dkLen);
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(strHeader.data(), static_cast<int>(strHeader.size()),
                                        reinterpret_cast<const unsigned char*>(strHeader.data()),
                                        static_cast<int>(strHeader.size()), static_cast<int>(c), EVP_sha256(),
                                        static_cast<int>(dkLen), ref.data()),
                      1);
            EXPECT_EQ(Pbkdf2Hex(strHeader, strHeader, c, dkLen), Hex(ref.data(), ref.size()))
                << "dkLen " << dkLen << " c " << c;
        }
    }

    // 128 bytes are four blocks: the first 32 equal the one-block output.
    EXPECT_EQ(Pbkdf2Hex("p", "s", 1, 128).substr(0, 64), Pbkdf2Hex("p", "s", 1, 32));
    // An iteration count of 0 acts as 1.
    EXPECT_EQ(Pbkdf2Hex("p", "s", 0, 32), Pbkdf2Hex("p", "s", 1, 32));
    // A length of 0 needs no block at all, so nothing is written and the hex text is empty.
    EXPECT_EQ(Pbkdf2Hex("p", "s", 1, 0), "");
}

namespace {

// OpenSSL's SipHash-2-4 with an 8-byte tag, read as a little-endian number.
uint64_t OpenSslSipHash(const unsigned char key[16], const unsigned char* data, size_t len) {
    // The checks in this function are EXPECT, because ASSERT returns without a value and cannot be
    // used where a result is due.
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EXPECT_NE(mac, nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    // OpenSSL's SipHash gives a 16-byte tag unless told otherwise, so the size is set to 8. The
    // parameter keeps a pointer to nSize, which must stay alive until EVP_MAC_init has read it.
    size_t nSize = 8;
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t("size", &nSize), OSSL_PARAM_construct_end()};
    unsigned char tag[8] = {};
    size_t nOut = 0;
    EXPECT_EQ(EVP_MAC_init(ctx, key, 16, params), 1);
    EXPECT_EQ(EVP_MAC_update(ctx, data, len), 1);
    EXPECT_EQ(EVP_MAC_final(ctx, tag, &nOut, sizeof(tag)), 1);
    EXPECT_EQ(nOut, 8u);
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    uint64_t n = 0;
    // Starts at the last byte so that tag[0] ends up lowest: a tag of 01 02 followed by zeros
    // becomes 0x0201.
    for (int i = 7; i >= 0; i--)
        n = (n << 8) | tag[i];
    return n;
}

} // namespace

TEST(HashSipHash, AgreesWithOpenSsl) {
    // The key and message of the published vectors (bytes 0, 1, 2, ...),
    // then other keys and values.
    for (int nCase = 0; nCase < 50; nCase++) {
        unsigned char key[16];
        // Case 0 gives key bytes 0 to 15 and case 1 gives 37 to 52; later cases wrap modulo 256.
        for (int i = 0; i < 16; i++)
            key[i] = static_cast<unsigned char>(i + 37 * nCase);
        uint256 val;
        for (int i = 0; i < 32; i++)
            val.begin()[i] = static_cast<unsigned char>(i * (nCase + 1) + nCase);
        // SipHashUint256 takes the key as two numbers while OpenSSL takes 16 bytes, so each half
        // is read as little-endian. For case 0, k0 is 0x0706050403020100 and k1 is
        // 0x0f0e0d0c0b0a0908.
        uint64_t k0 = 0, k1 = 0;
        for (int i = 7; i >= 0; i--) {
            k0 = (k0 << 8) | key[i];
            k1 = (k1 << 8) | key[8 + i];
        }
        ASSERT_EQ(SipHashUint256(k0, k1, val), OpenSslSipHash(key, val.begin(), 32)) << "case " << nCase;
    }
}
