// The OpenSSL reference verifier first: it declares the deprecated EC_KEY API.
#include "openssl_ecdsa.h"

#include "core/allocators.h"
#include "core/hash.h"
#include "core/key.h"
#include "core/random.h"
#include "core/streams.h"
#include "core/util/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Byte strings here hold numbers big-endian and encodings in wire order, so they can be sliced by
// fixed offsets and compared directly.
typedef std::vector<unsigned char> Bytes;

// The secp256k1 group order n, 32 bytes big-endian. Secrets and the R and S of a signature must
// lie in 1..n-1, so the tests build their boundary values from it.
const char* const HEX_ORDER = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
// The field prime p of secp256k1. A point coordinate must be below it, which makes p itself the
// smallest coordinate that has to be refused.
const char* const HEX_PRIME = "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f";
// The generator as a marker byte 04, then 32 bytes of x and 32 bytes of y. Its y ends in b8, which
// is even, so the compressed form starts with 02.
const char* const HEX_G_UNCOMPRESSED = "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
                                       "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";

Bytes Hex(const char* psz) {
    return DecodeHex(psz);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// 32-byte big-endian a - b (a >= b).
Bytes Sub256(const Bytes& a, const Bytes& b) {
    Bytes r(32);
    int borrow = 0;
    for (int i = 31; i >= 0; i--) {
        // Works from the last byte up, as in written subtraction. For 0x0100 - 0x01 the low byte
        // gives d = -1, so 255 is stored and 1 is borrowed, and the next byte gives 1 - 0 - 1 = 0.
        int d = a[i] - b[i] - borrow;
        borrow = d < 0;
        r[i] = static_cast<unsigned char>(d + (borrow ? 256 : 0));
    }
    return r;
}

// 32-byte big-endian a + b, dropping a carry out of the top.
Bytes Add256(const Bytes& a, const Bytes& b) {
    Bytes r(32);
    int carry = 0;
    for (int i = 31; i >= 0; i--) {
        // The sum of two bytes and a carry is at most 511, so one carry bit is enough. 0xff + 0x01
        // gives 256, which stores 0 and carries 1.
        int d = a[i] + b[i] + carry;
        carry = d > 255;
        r[i] = static_cast<unsigned char>(d & 0xff);
    }
    return r;
}

// DER demands the shortest length form. 70 gives 46, 200 gives 81 c8 and 300 gives 82 01 2c. Two
// length bytes are the longest form written, so n must stay below 65536.
Bytes DerLength(size_t n) {
    if (n < 0x80) return {static_cast<unsigned char>(n)};
    if (n < 0x100) return {0x81, static_cast<unsigned char>(n)};
    return {0x82, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
}

// Builds one DER element. The length is taken from the finished content, so nested structures are
// put together from the inside out. The content itself is not checked, which lets the tests wrap
// malformed values.
Bytes Tlv(unsigned char tag, const Bytes& content) {
    return Concat({{tag}, DerLength(content.size()), content});
}

// Minimal DER INTEGER of a non-negative big-endian magnitude.
Bytes DerInteger(const Bytes& magnitude) {
    Bytes v(magnitude);
    // The last byte is kept even when it is zero, so a 32-byte zero becomes 02 01 00, a
    // well-formed INTEGER with the value 0.
    while (v.size() > 1 && v[0] == 0)
        v.erase(v.begin());
    if (v.empty()) v.push_back(0);
    // DER integers are signed, so a leading byte of 0x80 or more needs a zero in front to stay
    // positive. 80 becomes 00 80, while 7f stays as it is.
    if (v[0] & 0x80) v.insert(v.begin(), 0);
    return Tlv(0x02, v);
}

// Takes R and S as big-endian magnitudes and makes no range check, so zero and n can be encoded
// too. With 32-byte inputs the result is at most 2 + 2 * (2 + 33) = 72 bytes.
Bytes DerSignature(const Bytes& r, const Bytes& s) {
    return Tlv(0x30, Concat({DerInteger(r), DerInteger(s)}));
}

// R and S (32 bytes each) of a canonical DER signature.
void SplitSignature(const Bytes& sig, Bytes& r, Bytes& s) {
    // The ASSERT macros return without a value, so this function and the lambda below must be void
    // and hand their results back by reference.
    ASSERT_EQ(sig[0], 0x30);
    // Skips the sequence tag and a single length byte. That fits a canonical signature, whose
    // content is at most 70 bytes and so uses the short length form.
    size_t pos = 2;
    auto read = [&](Bytes& out) {
        ASSERT_EQ(sig[pos], 0x02);
        const size_t len = sig[pos + 1];
        Bytes v(sig.begin() + pos + 2, sig.begin() + pos + 2 + len);
        // A 33-byte INTEGER loses its sign pad here, and a shorter one is filled with zeros on the
        // left below. Both end as exactly 32 bytes, as Sub256 needs.
        while (v.size() > 32)
            v.erase(v.begin());
        out.assign(32 - v.size(), 0);
        out.insert(out.end(), v.begin(), v.end());
        pos += 2 + len;
    };
    read(r);
    read(s);
}

// A secret outside 1..n-1 or of another length than 32 bytes gives a key that is not valid rather
// than an error, so callers pass good constants.
CKey KeyFromHex(const char* pszSecret, bool fCompressed) {
    const Bytes secret = Hex(pszSecret);
    CKey key;
    key.SetSecret(secret.begin(), secret.end(), fCompressed);
    return key;
}

uint256 HashOf(const std::string& str) {
    return DoubleSha256(str.begin(), str.end());
}

// Walks the edges of the range: 0, 1, n-1, n, n+1 and all ones. IsValidSecret and SetSecret must
// agree on each of them, and a refused secret leaves a key of size 0.
TEST(KeyTest, ValidSecretRange) {
    const Bytes n = Hex(HEX_ORDER);
    const Bytes one = Hex("0000000000000000000000000000000000000000000000000000000000000001");
    const struct {
        Bytes secret;
        bool fValid;
    } cases[] = {
        {Bytes(32, 0), false},    {one, true}, {Sub256(n, one), true}, {n, false}, {Add256(n, one), false},
        {Bytes(32, 0xff), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CKey::IsValidSecret(c.secret.data()), c.fValid) << HexEncode(c.secret);
        CKey key;
        key.SetSecret(c.secret.begin(), c.secret.end(), true);
        EXPECT_EQ(key.IsValid(), c.fValid);
        EXPECT_EQ(key.size(), c.fValid ? 32u : 0u);
    }
    // Only exactly 32 bytes are taken.
    CKey key;
    // 33 bytes with a leading zero denote the same number 1, yet they are refused: the length
    // counts, not the value.
    Bytes longer = one;
    longer.insert(longer.begin(), 0);
    key.SetSecret(longer.begin(), longer.end(), false);
    EXPECT_FALSE(key.IsValid());
    // Dropping the first byte leaves 31 bytes that still hold the number 1, which are refused as
    // well.
    key.SetSecret(one.begin() + 1, one.end(), false);
    EXPECT_FALSE(key.IsValid());
}

// Checks both encodings against the known generator first, then checks with random keys that
// compressing and decompressing keep the same point.
TEST(KeyTest, PublicKeyForms) {
    // secret 1: the public key is the generator.
    const CKey keyU = KeyFromHex("0000000000000000000000000000000000000000000000000000000000000001", false);
    const CKey keyC = KeyFromHex("0000000000000000000000000000000000000000000000000000000000000001", true);
    const CPubKey pubU = keyU.GetPubKey();
    const CPubKey pubC = keyC.GetPubKey();
    EXPECT_EQ(HexEncode(pubU.begin(), pubU.end()), HEX_G_UNCOMPRESSED);
    EXPECT_EQ(HexEncode(pubC.begin(), pubC.end()),
              "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    EXPECT_FALSE(pubU.IsCompressed());
    EXPECT_TRUE(pubC.IsCompressed());
    // The ID is a hash of the encoded bytes, so the two forms of one point have different IDs. A
    // key must therefore keep its compressed flag to be found again under its ID.
    EXPECT_NE(pubU.GetID(), pubC.GetID());
    EXPECT_EQ(pubC.GetID(), CKeyID(Sha256Ripemd160(pubC.begin(), pubC.end())));
    EXPECT_EQ(pubU.GetHash(), DoubleSha256(pubU.begin(), pubU.end()));

    // Decompress works in place, so a copy is taken to leave the original for comparison.
    CPubKey decompressed = pubC;
    ASSERT_TRUE(decompressed.Decompress());
    EXPECT_EQ(decompressed, pubU);

    for (int i = 0; i < 8; i++) {
        CKey key;
        key.GenerateNew(i % 2 == 0);
        const CPubKey pub = key.GetPubKey();
        EXPECT_TRUE(pub.IsValidPoint());
        if (key.IsCompressed()) {
            EXPECT_EQ(pub.size(), 33u);
            EXPECT_TRUE(pub[0] == 2 || pub[0] == 3);
            CPubKey full = pub;
            ASSERT_TRUE(full.Decompress());
            EXPECT_TRUE(std::equal(pub.begin() + 1, pub.end(), full.begin() + 1));
            // Byte 64 is the last byte of y, and its lowest bit is the parity that the marker 2
            // (even) or 3 (odd) stands for. Decompress must pick the one of the two possible y
            // values that has this parity.
            EXPECT_EQ(full[64] & 1, pub[0] & 1);
        } else {
            EXPECT_EQ(pub.size(), 65u);
            EXPECT_EQ(pub[0], 4);
        }
    }

    // A key that is not valid has no public key.
    EXPECT_FALSE(CKey().GetPubKey().IsValid());
    EXPECT_TRUE(CKey().ExportPrivKey().empty());
}

// The first byte decides which length is right, and a byte string of another length makes an
// invalid key. The same table then checks that valid and invalid keys survive a trip through a
// stream.
TEST(KeyTest, PubKeySetAndStream) {
    const Bytes g = Hex(HEX_G_UNCOMPRESSED);
    // The marker is 02 because the generator's y is even. Bytes 1..32 are x.
    const Bytes gc = Concat({{0x02}, Bytes(g.begin() + 1, g.begin() + 33)});
    const struct {
        Bytes bytes;
        unsigned int nSize;
    } cases[] = {
        {g, 65},
        {gc, 33},
        {Concat({{0x04}, Bytes(gc.begin() + 1, gc.end())}), 0}, // 33 bytes starting with 4
        {Concat({{0x02}, Bytes(g.begin() + 1, g.end())}), 0},   // 65 bytes starting with 2
        {Concat({{0x05}, Bytes(g.begin() + 1, g.end())}), 0},
        {Concat({{0x00}, Bytes(g.begin() + 1, g.end())}), 0},
        {Bytes(), 0},
    };
    for (const auto& c : cases) {
        const CPubKey pub(c.bytes);
        EXPECT_EQ(pub.size(), c.nSize) << HexEncode(c.bytes);
        EXPECT_EQ(pub.IsValid(), c.nSize != 0);
        if (c.nSize == 0) {
            // All refused inputs end in one state: first byte 0xFF, size 0 and equal to a default
            // key. Nothing of the refused bytes may remain visible.
            EXPECT_EQ(pub[0], 0xFF);
            EXPECT_EQ(pub, CPubKey());
            EXPECT_FALSE(pub.IsValidPoint());
        }

        CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
        ss << pub;
        // The stream form is one length byte and then the key bytes, so 66 or 34 bytes for a valid
        // key and a single byte for an invalid one.
        EXPECT_EQ(ss.size(), 1 + c.nSize);
        // Starts from a valid key, so reading an invalid one must really reset the target and not
        // just leave it alone.
        CPubKey back(g);
        ss >> back;
        EXPECT_EQ(back, pub);
        EXPECT_TRUE(ss.empty());
    }

    // A stored length above 65 is skipped whole and reads as an invalid key.
    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    // A serialized byte vector has the same layout as a key, a length and then the bytes, so it
    // can stand for a key record of 100 bytes. The integer behind it reads back as 7 if exactly
    // those bytes were consumed.
    ss << Bytes(100, 0x04) << int32_t(7);
    CPubKey pub(g);
    int32_t nAfter = 0;
    ss >> pub >> nAfter;
    EXPECT_FALSE(pub.IsValid());
    EXPECT_EQ(nAfter, 7);
}

// Signs with fresh keys of both forms and checks that a signature holds for either encoding of the
// point, but not for another hash or another key.
TEST(KeyTest, SignAndVerify) {
    for (const bool fCompressed : {false, true}) {
        CKey key;
        key.GenerateNew(fCompressed);
        const CPubKey pub = key.GetPubKey();
        CPubKey pubOther = pub;
        if (fCompressed) {
            ASSERT_TRUE(pubOther.Decompress());
        } else {
            // The secret is read from key while keyC is written, so the source range does not lie
            // inside the object being changed.
            CKey keyC = key;
            keyC.SetSecret(key.begin(), key.end(), true);
            pubOther = keyC.GetPubKey();
        }

        const uint256 hash = HashOf("a message");
        Bytes sig1, sig2;
        ASSERT_TRUE(key.Sign(hash, sig1));
        ASSERT_TRUE(key.Sign(hash, sig2));
        // 72 is the most that two 32-byte numbers can take in DER: 2 bytes of sequence header and
        // twice 2 + 33 for the integers with their pads.
        EXPECT_LE(sig1.size(), 72u);
        EXPECT_NE(sig1, sig2) << "the nonce is random";
        EXPECT_TRUE(pub.Verify(hash, sig1));
        EXPECT_TRUE(pub.Verify(hash, sig2));
        EXPECT_TRUE(pubOther.Verify(hash, sig1)) << "both forms denote one point";

        // These bits fall in bytes 0, 0, 12 and 31 of the hash, so both ends and the middle count.
        // For bit 100 the byte is 100 / 8 = 12 and the mask is 1 << 4.
        for (int bit : {0, 7, 100, 255}) {
            uint256 hashChanged = hash;
            hashChanged.begin()[bit / 8] ^= static_cast<unsigned char>(1 << (bit % 8));
            EXPECT_FALSE(pub.Verify(hashChanged, sig1));
        }
        CKey keyOther;
        keyOther.GenerateNew(fCompressed);
        EXPECT_FALSE(keyOther.GetPubKey().Verify(hash, sig1));
    }
    Bytes sig;
    EXPECT_FALSE(CKey().Sign(uint256(), sig));
    EXPECT_FALSE(CKey().SignRecoverable(uint256(), sig));
}

// A recoverable signature is 65 bytes: a header, R and S. The public key is rebuilt from it and
// the hash, so the tests compare the rebuilt key with the signer's instead of asking for a yes or
// no.
TEST(KeyTest, RecoverableSignatures) {
    for (const bool fCompressed : {false, true}) {
        for (int i = 0; i < 16; i++) {
            CKey key;
            key.GenerateNew(fCompressed);
            const uint256 hash = HashOf("message " + std::to_string(i));
            Bytes sig;
            ASSERT_TRUE(key.SignRecoverable(hash, sig));
            ASSERT_EQ(sig.size(), 65u);
            const int nHeader = sig[0];
            // The header is 27 plus a recovery id of 0..3, plus 4 for a compressed key. That gives
            // 27..30 for uncompressed and 31..34 for compressed keys.
            ASSERT_GE(nHeader, fCompressed ? 31 : 27);
            ASSERT_LE(nHeader, fCompressed ? 34 : 30);

            CPubKey pub;
            ASSERT_TRUE(pub.RecoverFromSignature(hash, sig));
            EXPECT_EQ(pub, key.GetPubKey());

            // The same R and S as a DER signature verify too.
            const Bytes der =
                DerSignature(Bytes(sig.begin() + 1, sig.begin() + 33), Bytes(sig.begin() + 33, sig.end()));
            EXPECT_TRUE(pub.Verify(hash, der));

            // The compression bit only chooses the form of the rebuilt key.
            Bytes sigFlipped = sig;
            // Adding or subtracting 4 changes the form and keeps the recovery id, for example 28
            // to 32, so the same point must come back.
            sigFlipped[0] = static_cast<unsigned char>(fCompressed ? nHeader - 4 : nHeader + 4);
            CPubKey pubFlipped;
            ASSERT_TRUE(pubFlipped.RecoverFromSignature(hash, sigFlipped));
            EXPECT_EQ(pubFlipped.IsCompressed(), !fCompressed);
            EXPECT_NE(pubFlipped.GetID(), pub.GetID());
            // One of the two is already uncompressed, so Decompress must also succeed on such a
            // key and leave its point alone.
            CPubKey pointA = pub, pointB = pubFlipped;
            ASSERT_TRUE(pointA.Decompress() && pointB.Decompress());
            EXPECT_EQ(pointA, pointB) << "the same point";

            // Another hash recovers another key.
            CPubKey pubWrong;
            // Recovery with a wrong hash may succeed, since most signatures fit some key for any
            // hash. The result tells nothing by itself; a caller has to compare the recovered key
            // with the expected one.
            if (pubWrong.RecoverFromSignature(HashOf("other"), sig)) {
                EXPECT_NE(pubWrong, pub);
            }
        }
    }

    CKey key;
    key.GenerateNew(true);
    const uint256 hash = HashOf("header");
    Bytes sig;
    ASSERT_TRUE(key.SignRecoverable(hash, sig));
    const CPubKey pubBefore = key.GetPubKey();
    // 26 and 35 lie just outside the valid range 27..34, and 0 and 255 are the ends of the byte.
    for (int nHeader : {0, 26, 35, 255}) {
        Bytes bad = sig;
        bad[0] = static_cast<unsigned char>(nHeader);
        CPubKey pub = pubBefore;
        EXPECT_FALSE(pub.RecoverFromSignature(hash, bad)) << nHeader;
        EXPECT_EQ(pub, pubBefore) << "a refused signature changes nothing";
    }
    // 64 and 66 bytes, one to each side of the required 65.
    Bytes sigShort(sig.begin(), sig.end() - 1);
    Bytes sigLong = sig;
    sigLong.push_back(0);
    CPubKey pub;
    EXPECT_FALSE(pub.RecoverFromSignature(hash, sigShort));
    EXPECT_FALSE(pub.RecoverFromSignature(hash, sigLong));
    EXPECT_FALSE(pub.RecoverFromSignature(hash, Bytes()));
    // R = 0 has no point.
    Bytes sigZeroR = sig;
    std::fill(sigZeroR.begin() + 1, sigZeroR.begin() + 33, 0);
    EXPECT_FALSE(pub.RecoverFromSignature(hash, sigZeroR));
}

// Every key object, copies and container elements included, holds a lock on
// the page of its own secret, and the tracker's counts come back to where
// they were once the keys are gone, however often containers moved them.
TEST(KeyTest, SecretsStayLocked) {
    const size_t nPagesBefore = lockedPageTracker.GetLockedPageCount();
    {
        CKey key;
        key.GenerateNew(true);
        // The count belongs to the page that contains the secret. Several keys can share a page,
        // so the checks ask for at least one lock and not for an exact number.
        EXPECT_GE(lockedPageTracker.GetPageLockCount(key.begin()), 1);
        std::vector<CKey> vKeys;
        std::map<CKeyID, CKey> mapKeys;
        for (int i = 0; i < 100; i++) {
            // No space is reserved, so the vector moves its elements several times while it grows.
            // Each move must lock the new place of the secret and release the old one.
            vKeys.push_back(key);
            vKeys.back().GenerateNew(i % 2 == 0);
            mapKeys[vKeys.back().GetPubKey().GetID()] = vKeys.back();
        }
        // Erasing at the front assigns the later keys down over the earlier ones, and shrinking
        // may move them once more. These are further ways in which a lock could be lost or left
        // behind.
        vKeys.erase(vKeys.begin(), vKeys.begin() + 10);
        vKeys.shrink_to_fit();
        for (const CKey& k : vKeys)
            EXPECT_GE(lockedPageTracker.GetPageLockCount(k.begin()), 1);
        for (const auto& entry : mapKeys) {
            EXPECT_GE(lockedPageTracker.GetPageLockCount(entry.second.begin()), 1);
            EXPECT_EQ(entry.second.GetPubKey().GetID(), entry.first);
        }
    }
    // The keys, the vector and the map died at the end of the inner block. Taking this count
    // inside the block would still include their locks.
    EXPECT_EQ(lockedPageTracker.GetLockedPageCount(), nPagesBefore);
}

// ---- DER private keys ----

// The SEC 1 record with explicit parameters in the shape old OpenSSL versions
// wrote: curve coefficients a and b as one-byte strings.
Bytes LegacyExplicitPrivKey(const CKey& key, const CPubKey& pub) {
    const Bytes g = Hex(HEX_G_UNCOMPRESSED);
    // The base point is written in the same form as the public key. For the compressed form the
    // marker is 02 + (b8 & 1) = 02.
    const Bytes base =
        pub.IsCompressed()
            ? Concat({{static_cast<unsigned char>(0x02 + (g[64] & 1))}, Bytes(g.begin() + 1, g.begin() + 33)})
            : g;
    // The field description is the object identifier for prime fields, followed by p. Since p
    // starts with ff, its INTEGER takes 33 content bytes.
    const Bytes fieldId = Tlv(0x30, Concat({Hex("06072a8648ce3d0101"), DerInteger(Hex(HEX_PRIME))}));
    // Two octet strings of one byte each, a = 0 and b = 7, for the curve y^2 = x^3 + 7.
    const Bytes curve = Tlv(0x30, Hex("040100040107"));
    // In order: version 1, field, curve, base point, group order and cofactor 1. The order is
    // fixed by the format, since the elements carry no names.
    const Bytes params = Tlv(0x30, Concat({Hex("020101"), fieldId, curve, Tlv(0x04, base),
                                           DerInteger(Hex(HEX_ORDER)), Hex("020101")}));
    // The first content byte of a BIT STRING counts the unused bits at its end. A key is whole
    // bytes, so it is zero.
    const Bytes pubBits = Tlv(0x03, Concat({{0x00}, Bytes(pub.begin(), pub.end())}));
    return Tlv(0x30, Concat({Hex("020101"), Tlv(0x04, Bytes(key.begin(), key.end())), Tlv(0xa0, params),
                             Tlv(0xa1, pubBits)}));
}

// The named-curve record; without public key when pub is null.
Bytes NamedCurvePrivKey(const Bytes& secret, const CPubKey* pub, const char* pszCurveOid = "06052b8104000a") {
    // The secret is written as given, without padding or a range check, so the corrupt cases can
    // pass 33 bytes or a value of n. The default identifier names secp256k1.
    Bytes body = Concat({Hex("020101"), Tlv(0x04, secret), Tlv(0xa0, Hex(pszCurveOid))});
    if (pub != nullptr)
        body = Concat({body, Tlv(0xa1, Tlv(0x03, Concat({{0x00}, Bytes(pub->begin(), pub->end())})))});
    return Tlv(0x30, body);
}

CPrivKey ToPrivKey(const Bytes& v) {
    return CPrivKey(v.begin(), v.end());
}

// Exports a key, checks the layout at fixed offsets and loads it back, then does the same loading
// with records in the other accepted shapes.
TEST(KeyTest, PrivKeyRoundTrip) {
    for (const bool fCompressed : {false, true}) {
        CKey key;
        key.GenerateNew(fCompressed);
        const CPrivKey der = key.ExportPrivKey();
        // SEC 1 ECPrivateKey, version 1, the secret, explicit prime-field
        // parameters (the field prime appears), then the public key.
        ASSERT_GT(der.size(), 200u);
        EXPECT_EQ(der[0], 0x30);
        // The record is longer than 255 bytes, so its header takes 4 bytes: tag, 82 and two length
        // bytes. Next come 02 01 01 for version 1 and 04 20 for a string of 32 bytes, which puts
        // the secret at offset 9.
        const Bytes head(der.begin() + 4, der.begin() + 9);
        EXPECT_EQ(HexEncode(head), "0201010420");
        EXPECT_TRUE(std::equal(key.begin(), key.end(), der.begin() + 9));
        const Bytes prime = Hex(HEX_PRIME);
        EXPECT_NE(std::search(der.begin(), der.end(), prime.begin(), prime.end()), der.end());
        const CPubKey pub = key.GetPubKey();
        EXPECT_TRUE(std::equal(pub.begin(), pub.end(), der.end() - pub.size())) << "embedded public key";

        // The compressed flag comes from the caller.
        for (const bool fCompressedLoad : {false, true}) {
            CKey loaded;
            // The flag need not match the form of the public key inside the record: a record with
            // a 65-byte key must load as compressed too.
            ASSERT_TRUE(loaded.SetFromPrivKey(der, fCompressedLoad));
            EXPECT_TRUE(loaded.IsValid());
            EXPECT_EQ(loaded.IsCompressed(), fCompressedLoad);
            EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), key.begin()));
        }

        // The older explicit shape and the named-curve forms load too.
        const Bytes secret(key.begin(), key.end());
        for (const Bytes& record : {LegacyExplicitPrivKey(key, pub), NamedCurvePrivKey(secret, &pub),
                                    NamedCurvePrivKey(secret, nullptr)}) {
            CKey loaded;
            ASSERT_TRUE(loaded.SetFromPrivKey(ToPrivKey(record), fCompressed)) << HexEncode(record);
            EXPECT_EQ(loaded, key);
        }
    }
    // The old shape has the well-known lengths.
    const CKey key = KeyFromHex("0000000000000000000000000000000000000000000000000000000000000007", false);
    CKey keyC = key;
    keyC.SetSecret(key.begin(), key.end(), true);
    // The outer content is 275 bytes here and 211 for the compressed key: 32 fewer in the base
    // point and 32 fewer in the public key. 275 needs a 4-byte header and 211 a 3-byte one, hence
    // 279 and 214.
    EXPECT_EQ(LegacyExplicitPrivKey(key, key.GetPubKey()).size(), 279u);
    EXPECT_EQ(LegacyExplicitPrivKey(keyC, keyC.GetPubKey()).size(), 214u);
}

// Refusal is tested in three passes: hand-made bad records, truncated records and single-bit
// changes. A record that still loads must give the original key.
TEST(KeyTest, CorruptPrivKeyRecordsAreRefused) {
    CKey key;
    key.GenerateNew(false);
    const CPubKey pub = key.GetPubKey();
    CKey other;
    other.GenerateNew(false);
    const Bytes secret(key.begin(), key.end());

    const Bytes n = Hex(HEX_ORDER);
    const struct {
        const char* name;
        Bytes record;
    } cases[] = {
        {"empty", Bytes()},
        {"garbage", Bytes(100, 0x42)},
        {"public key of another key", LegacyExplicitPrivKey(key, other.GetPubKey())},
        {"named curve, another key's public key", NamedCurvePrivKey(secret, &pub) /* patched below */},
        {"secret zero", NamedCurvePrivKey(Bytes(32, 0), nullptr)},
        {"secret n", NamedCurvePrivKey(n, nullptr)},
        {"secret all ones", NamedCurvePrivKey(Bytes(32, 0xff), nullptr)},
        {"secret 33 bytes", NamedCurvePrivKey(Concat({{0x01}, secret}), nullptr)},
        {"curve prime256v1", NamedCurvePrivKey(secret, nullptr, "06d0954b80b99994a53b")},
    };
    for (const auto& c : cases) {
        Bytes record = c.record;
        // The match is by the case's name, so the text here and in the table must change together.
        // The record ends with the 65-byte public key, and overwriting it with another of the same
        // length keeps the DER structure intact.
        if (std::string(c.name) == "named curve, another key's public key") {
            const CPubKey pubOther = other.GetPubKey();
            std::copy(pubOther.begin(), pubOther.end(), record.end() - 65);
        }
        // Starts from a valid key with another secret, so a load that fails halfway and has
        // already written something would show.
        CKey loaded = other;
        EXPECT_FALSE(loaded.SetFromPrivKey(ToPrivKey(record), false)) << c.name;
        EXPECT_EQ(loaded, other) << "a refused record leaves the key unchanged: " << c.name;
    }

    // Every truncation and every single-bit change of an exported record is
    // either refused or still the same key; none aborts.
    const CPrivKey der = key.ExportPrivKey();
    // The length stops one short of the full record, so a complete one, which does load, is not
    // among these.
    for (size_t len = 0; len < der.size(); len++) {
        CKey loaded;
        EXPECT_FALSE(loaded.SetFromPrivKey(CPrivKey(der.begin(), der.begin() + len), false)) << len;
    }
    // OpenSSL tolerates changes to fields it does not use (version numbers,
    // the cofactor...); a change to the secret or the public key is always
    // refused.
    for (size_t pos = 0; pos < der.size(); pos++) {
        // Bytes 9..40 are the secret, and the last 64 bytes are x and y. The marker byte before x
        // is left out, so a change there may load as long as the key is the same.
        const bool fKeyBytes = (pos >= 9 && pos < 41) || pos >= der.size() - 64;
        for (int bit = 0; bit < 8; bit++) {
            CPrivKey corrupt = der;
            corrupt[pos] ^= static_cast<unsigned char>(1 << bit);
            CKey loaded;
            if (loaded.SetFromPrivKey(corrupt, false)) {
                EXPECT_FALSE(fKeyBytes) << "pos " << pos << " bit " << bit;
                EXPECT_EQ(loaded, key) << "pos " << pos << " bit " << bit;
            }
        }
    }
}

// ---- Verification against OpenSSL ----

struct CVerifyCase {
    std::string name;
    // Kept as raw bytes, because malformed keys are part of the table and both verifiers must
    // parse the same input themselves.
    Bytes pub;
    uint256 hash;
    Bytes sig;
    // Set by hand, so a mistake that both verifiers share would still be noticed.
    bool fExpected;
};

// Signs until R's DER form is nLenR bytes long: 33 when R has its top bit
// set and carries a pad byte, 32 when it is below 2^255 (and above 2^247).
Bytes SignWithRLength(const CKey& key, const uint256& hash, unsigned char nLenR) {
    Bytes sig;
    // Byte 3 is the length of R, after the sequence tag, the sequence length and the INTEGER tag.
    // The nonce is random, so a new try gives a new R and about half of them fit. With a fixed
    // nonce per hash the loop might not end.
    do {
        EXPECT_TRUE(key.Sign(hash, sig));
    } while (sig[3] != nLenR);
    return sig;
}
// A 33-byte R puts the later fields at known offsets and has its top bit set. The negative case
// and the mutation offsets rely on this.
Bytes SignWithHighR(const CKey& key, const uint256& hash) {
    return SignWithRLength(key, hash, 33);
}

// Builds the cases from one fresh key and one signature, changing one thing at a time. The names
// appear in failure messages and are the quickest way back to a case.
std::vector<CVerifyCase> MakeVerifyCases() {
    CKey key;
    key.GenerateNew(false);
    const CPubKey pubU = key.GetPubKey();
    const Bytes vU(pubU.begin(), pubU.end());
    CKey keyC = key;
    keyC.SetSecret(key.begin(), key.end(), true);
    const CPubKey pubC = keyC.GetPubKey();
    const Bytes vC(pubC.begin(), pubC.end());

    const uint256 hash = HashOf("differential");
    uint256 hashOther = hash;
    // Flips a single bit in the last byte of the hash.
    hashOther.begin()[31] ^= 0x80;

    const Bytes sig = SignWithHighR(key, hash);
    Bytes r, s;
    SplitSignature(sig, r, s);
    const Bytes n = Hex(HEX_ORDER);
    const Bytes one = Hex("0000000000000000000000000000000000000000000000000000000000000001");
    const Bytes zero(32, 0);
    // If (r, s) is a valid signature, then so is (r, n - s). The verifiers accept both, so the
    // high S cases are expected to pass.
    const Bytes sHigh = Sub256(n, s);
    Bytes rNoPad(r); // R's bytes without the pad: a negative INTEGER
    // The complete content of R's INTEGER, pad included, for the cases that replace the tag or the
    // length around it.
    const Bytes rContent = Concat({{0x00}, r});

    std::vector<CVerifyCase> v;
    auto add = [&](const std::string& name, const Bytes& pub, const uint256& h, const Bytes& sg, bool f) {
        v.push_back(CVerifyCase{name, pub, h, sg, f});
    };

    add("valid, uncompressed key", vU, hash, sig, true);
    add("valid, compressed key", vC, hash, sig, true);
    add("valid, rebuilt DER", vU, hash, DerSignature(r, s), true);
    add("high S", vU, hash, DerSignature(r, sHigh), true);
    add("high S, compressed key", vC, hash, DerSignature(r, sHigh), true);
    add("wrong hash", vU, hashOther, sig, false);
    add("wrong hash, high S", vU, hashOther, DerSignature(r, sHigh), false);
    add("R and S swapped", vU, hash, DerSignature(s, r), false);

    // Keys.
    Bytes hybrid = vU;
    // The hybrid form has both coordinates like form 4, but its marker is 6 for an even and 7 for
    // an odd y. The wrong parity case swaps the two.
    hybrid[0] = static_cast<unsigned char>(6 + (vU[64] & 1));
    add("hybrid key", hybrid, hash, sig, true);
    Bytes hybridWrong = hybrid;
    hybridWrong[0] ^= 1;
    add("hybrid key, wrong parity", hybridWrong, hash, sig, false);
    Bytes prefix5 = vU;
    prefix5[0] = 5;
    add("prefix 5", prefix5, hash, sig, false);
    Bytes offCurve = vU;
    // For one x only y and p - y are on the curve, so the neighbouring y is not.
    offCurve[64] ^= 1;
    add("point not on the curve", offCurve, hash, sig, false);
    Bytes offCurveC = vC;
    // About half of all x values have a point. The changed x may therefore give a valid key, but a
    // different one, so the signature fails either way.
    offCurveC[32] ^= 1;
    add("compressed, other x", offCurveC, hash, sig, false);
    // p would be 0 after reduction. It must be refused as it stands, or one point would have two
    // encodings.
    add("compressed x = p", Concat({{0x02}, Hex(HEX_PRIME)}), hash, sig, false);
    add("uncompressed x = p", Concat({{0x04}, Hex(HEX_PRIME), Bytes(vU.begin() + 33, vU.end())}), hash, sig,
        false);
    add("empty key", Bytes(), hash, sig, false);

    // Range of R and S.
    add("R zero", vU, hash, DerSignature(zero, s), false);
    add("S zero", vU, hash, DerSignature(r, zero), false);
    add("R = n", vU, hash, DerSignature(n, s), false);
    add("S = n", vU, hash, DerSignature(r, n), false);
    // The value is 2^256 + s. A parser that kept just the low 32 bytes would see the good s and
    // accept the signature.
    add("S 33 bytes", vU, hash, Tlv(0x30, Concat({DerInteger(r), Tlv(0x02, Concat({{0x01}, s}))})), false);
    add("R 33 bytes", vU, hash, Tlv(0x30, Concat({Tlv(0x02, Concat({{0x01}, r})), DerInteger(s)})), false);
    add("R one", vU, hash, DerSignature(one, s), false);

    // Encoding.
    const Bytes body = Concat({DerInteger(r), DerInteger(s)});
    add("empty signature", vU, hash, Bytes(), false);
    add("trailing byte", vU, hash, Concat({sig, {0x00}}), false);
    add("trailing hash type", vU, hash, Concat({sig, {0x01}}), false);
    add("byte after S inside", vU, hash, Tlv(0x30, Concat({body, {0x00}})), false);
    add("truncated", vU, hash, Bytes(sig.begin(), sig.end() - 1), false);
    add("sequence length +1", vU, hash, Concat({{0x30, static_cast<unsigned char>(body.size() + 1)}, body}),
        false);
    add("sequence length -1", vU, hash, Concat({{0x30, static_cast<unsigned char>(body.size() - 1)}, body}),
        false);
    // The content is shorter than 128 bytes, so the one-byte length form is required. The 0x81 and
    // 0x82 forms carry the right number, but are not the shortest encoding.
    add("sequence length 0x81 form", vU, hash,
        Concat({{0x30, 0x81, static_cast<unsigned char>(body.size())}, body}), false);
    add("sequence length 0x82 form", vU, hash,
        Concat({{0x30, 0x82, 0x00, static_cast<unsigned char>(body.size())}, body}), false);
    // Length byte 80 with two closing zero bytes is allowed in BER but not in DER.
    add("indefinite length", vU, hash, Concat({{0x30, 0x80}, body, {0x00, 0x00}}), false);
    add("set tag", vU, hash, Tlv(0x31, body), false);
    add("bit string tag for R", vU, hash, Tlv(0x30, Concat({Tlv(0x03, rContent), DerInteger(s)})), false);
    add("R length 0x81 form", vU, hash,
        Tlv(0x30,
            Concat({{0x02, 0x81, static_cast<unsigned char>(rContent.size())}, rContent, DerInteger(s)})),
        false);
    add("R redundant zero", vU, hash,
        Tlv(0x30, Concat({Tlv(0x02, Concat({{0x00}, rContent})), DerInteger(s)})), false);
    {
        // With R below 2^255 the zero in front is not needed, and the padded content is 33 bytes,
        // just as long as that of a proper high R. Length alone cannot tell them apart; the parser
        // has to look at the byte after the pad.
        const Bytes sigLowR = SignWithRLength(key, hash, 32);
        Bytes rLow, sLow;
        SplitSignature(sigLowR, rLow, sLow);
        add("low R", vU, hash, sigLowR, true);
        add("low R with a needless pad", vU, hash,
            Tlv(0x30, Concat({Tlv(0x02, Concat({{0x00}, rLow})), DerInteger(sLow)})), false);
        add("low R with a needless pad, high S", vU, hash,
            Tlv(0x30, Concat({Tlv(0x02, Concat({{0x00}, rLow})), DerInteger(Sub256(n, sLow))})), false);
    }
    // Without its pad R starts with a byte of 0x80 or more and reads as a negative number.
    add("R negative", vU, hash, Tlv(0x30, Concat({Tlv(0x02, rNoPad), DerInteger(s)})), false);
    add("R empty", vU, hash, Tlv(0x30, Concat({Tlv(0x02, Bytes()), DerInteger(s)})), false);
    add("S missing", vU, hash, Tlv(0x30, DerInteger(r)), false);
    add("three integers", vU, hash, Tlv(0x30, Concat({body, DerInteger(one)})), false);
    add("sequence inside sequence", vU, hash, Tlv(0x30, Tlv(0x30, body)), false);
    return v;
}

// Compares three answers for each case: this code, OpenSSL and the expected result. The validity
// of the key is compared separately, since a bad signature would otherwise hide a difference in
// key parsing.
TEST(KeyVerifyDifferentialTest, CaseTable) {
    for (const CVerifyCase& c : MakeVerifyCases()) {
        const CPubKey pub(c.pub);
        const COpenSslPubKey ref(c.pub);
        const bool fOurs = pub.Verify(c.hash, c.sig);
        const bool fOpenSsl = ref.Verify(c.hash.begin(), c.sig);
        EXPECT_EQ(fOurs, fOpenSsl) << c.name;
        EXPECT_EQ(fOurs, c.fExpected) << c.name;
        EXPECT_EQ(pub.IsValidPoint(), ref.IsValid()) << c.name;
    }
}

// Random changes to a valid signature and key (replaced, inserted and
// removed bytes): both verifiers must always agree.
TEST(KeyVerifyDifferentialTest, RandomMutations) {
    // The fixed seed repeats the choice of mutations, but the key and the signature are new on
    // each run. To repeat a failure, use the key and signature bytes from its message.
    std::mt19937 rng(20240611);
    CKey key;
    key.GenerateNew(false);
    const CPubKey pub = key.GetPubKey();
    const Bytes vPub(pub.begin(), pub.end());
    const uint256 hash = HashOf("mutations");
    const Bytes sig = SignWithHighR(key, hash);
    Bytes r, s;
    SplitSignature(sig, r, s);
    const Bytes sigHigh = DerSignature(r, Sub256(Hex(HEX_ORDER), s));

    int nAgreeTrue = 0;
    for (int i = 0; i < 600; i++) {
        // Alternates between the signature as made and its counterpart with n - S.
        Bytes mutated = (i % 2) ? sig : sigHigh;
        Bytes vKey = vPub;
        const int nKind = rng() % 5;
        if (nKind == 0) {
            mutated[rng() % mutated.size()] = static_cast<unsigned char>(rng());
        } else if (nKind == 1) {
            // The position may also be the end, hence size + 1, so trailing bytes are covered.
            mutated.insert(mutated.begin() + rng() % (mutated.size() + 1), static_cast<unsigned char>(rng()));
        } else if (nKind == 2) {
            mutated.erase(mutated.begin() + rng() % mutated.size());
        } else if (nKind == 3) {
            // Small changes to a length byte or a header.
            // 30 L 02 33 (R with pad: bytes 4..36) 02 LS ...
            const size_t pos = std::vector<size_t>{0, 1, 2, 3, 4, 37, 38}[rng() % 7];
            if (pos < mutated.size())
                mutated[pos] = static_cast<unsigned char>(mutated[pos] + static_cast<int>(rng() % 5) - 2);
        } else {
            // Flips one bit of the key. In the marker, 04 can become 06, which still verifies when
            // y is even.
            vKey[rng() % vKey.size()] ^= static_cast<unsigned char>(1 << (rng() % 8));
        }
        const bool fOurs = CPubKey(vKey).Verify(hash, mutated);
        const bool fOpenSsl = COpenSslPubKey(vKey).Verify(hash.begin(), mutated);
        ASSERT_EQ(fOurs, fOpenSsl) << "key " << HexEncode(vKey) << " sig " << HexEncode(mutated);
        nAgreeTrue += fOurs;
    }
    // Some mutations keep the signature valid (an unchanged byte, a flipped
    // hybrid marker...), most break it.
    EXPECT_LT(nAgreeTrue, 300);
}

// Signing and verifying from several threads at once share the signing
// context safely.
TEST(KeyTest, ConcurrentUse) {
    std::vector<std::thread> threads;
    // Each thread writes just its own element, so the counters need no lock.
    std::array<int, 4> nFailures{};
    for (int t = 0; t < 4; t++) {
        // The thread number is captured by value, because the loop changes t while the threads
        // run.
        threads.emplace_back([t, &nFailures]() {
            for (int i = 0; i < 50; i++) {
                CKey key;
                key.GenerateNew(i % 2 == 0);
                const uint256 hash = GetRandomHash();
                Bytes sig, sigRec;
                CPubKey rec;
                if (!key.Sign(hash, sig) || !key.GetPubKey().Verify(hash, sig) ||
                    !key.SignRecoverable(hash, sigRec) || !rec.RecoverFromSignature(hash, sigRec) ||
                    rec != key.GetPubKey())
                    nFailures[t]++;
            }
        });
    }
    // Joining comes before the counters are read. It makes the threads' writes visible here and
    // keeps nFailures alive while they use it.
    for (std::thread& th : threads)
        th.join();
    for (int n : nFailures)
        EXPECT_EQ(n, 0);
}

} // namespace
