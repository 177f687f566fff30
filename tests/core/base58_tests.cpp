/*
 * Checks the Base58 text coding and the address and secret texts built on it. The lowest tests pin
 * fixed byte and text pairs, white space rules, the length limit and random round trips. The
 * fixture tests then wrap payloads with a version byte and a four-byte check, parse them back and
 * ask whether they suit the current network. That network is the global fTestNet, so a test sets
 * it before it builds or judges an object. Parsing and validity are separate questions throughout:
 * a text can be accepted by SetString and still not be a valid address or secret.
 */
#include "core/base58.h"
#include "core/hash.h"
#include "core/settings.h"
#include "core/util/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Each pair is checked in both directions. A leading zero byte becomes one '1', and the rest is
// written as a number in base 58. For "0080" that gives '1', then 128 = 2 x 58 + 12, which are the
// digits '3' and 'D'. Likewise 0xff = 4 x 58 + 23 gives "5Q".
TEST(Base58Test, EncodeDecodeVectors) {
    const struct {
        const char* pszHex;
        const char* pszBase58;
    } cases[] = {
        {"", ""},
        {"00", "1"},
        {"000001", "112"},
        {"616263", "ZiCa"},
        {"61", "2g"},
        {"626262", "a3gV"},
        {"636363", "aPEr"},
        {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
        {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
        {"516b6fcd0f", "ABnLTmg"},
        {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
        {"572e4794", "3EFU7m"},
        {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
        {"10c8511e", "Rt5zm"},
        {"00000000000000000000", "1111111111"},
        {"ff", "5Q"},
        {"0080", "13D"},
    };
    for (const auto& c : cases) {
        const Bytes bytes = DecodeHex(c.pszHex);
        EXPECT_EQ(EncodeBase58(bytes), c.pszBase58) << c.pszHex;
        // The buffer starts with five filler bytes, so the comparison fails if decoding appends to
        // old content or leaves part of it in place.
        Bytes decoded(5, 0xaa);
        ASSERT_TRUE(DecodeBase58(c.pszBase58, decoded)) << c.pszBase58;
        EXPECT_EQ(decoded, bytes) << c.pszBase58;
    }
}

// White space is skipped before and after the digits but ends the text when digits or other
// characters follow it. The std::string rows carry an explicit length so that a zero byte is part
// of the text: it counts as a bad character and not as an end.
TEST(Base58Test, DecodeWhiteSpaceAndBadCharacters) {
    const struct {
        std::string str;
        bool fOk;
        const char* pszHex;
    } cases[] = {
        {"", true, ""},
        {" \t\n ", true, ""},
        {"1", true, "00"},
        {"  ZiCa", true, "616263"},
        {"ZiCa ", true, "616263"},
        {"ZiCa\n", true, "616263"},
        {"ZiCa \t\r\n", true, "616263"},
        {"Zi Ca", false, ""},
        {"ZiCa x", false, ""},
        {"0", false, ""},
        {"O", false, ""},
        {"I", false, ""},
        {"l", false, ""},
        {"Zi0Ca", false, ""},
        {"ZiCa+", false, ""},
        {std::string("ZiCa\0", 5), false, ""},
        {std::string("ZiCa\0Ca", 7), false, ""},
    };
    for (const auto& c : cases) {
        Bytes decoded(3, 0xaa);
        EXPECT_EQ(DecodeBase58(c.str, decoded), c.fOk) << '"' << c.str << '"';
        // The bytes are compared just for accepted texts; this table makes no promise about the
        // output after a refusal.
        if (c.fOk) {
            EXPECT_EQ(HexEncode(decoded), c.pszHex) << '"' << c.str << '"';
        }
    }
    // The C-string form ends at the terminator.
    Bytes decoded;
    EXPECT_TRUE(DecodeBase58("ZiCa", decoded));
    EXPECT_EQ(HexEncode(decoded), "616263");
}

// Decoding costs the square of the length, so a text longer than any the
// node uses is refused before it starts: a few MiB would otherwise take hours.
TEST(Base58Test, OverLongTextsAreRefusedBeforeDecoding) {
    // 'z' is the highest digit, so this is the largest number that the permitted length can
    // express.
    const std::string strLongest(MAX_BASE58_DIGITS, 'z');
    Bytes decoded;
    // The blank and the newline bring the text to two characters over the limit, yet it must
    // decode: surrounding white space does not count as digits.
    ASSERT_TRUE(DecodeBase58(" " + strLongest + "\n", decoded));
    EXPECT_EQ(EncodeBase58(decoded), strLongest);
    // The row of '1' digits shows that leading zeros count toward the limit too. The texts of 4 <<
    // 20 = 4194304 digits would make the test run extremely long if the length were checked after
    // the conversion.
    for (const std::string& str : {strLongest + "z", std::string(MAX_BASE58_DIGITS + 1, '1'),
                                   std::string(4 << 20, 'z'), std::string(4 << 20, 'z') + " "}) {
        // Refill before the call, so that the empty result below proves that a refusal clears the
        // output.
        decoded.assign(3, 0xaa);
        EXPECT_FALSE(DecodeBase58(str, decoded)) << str.size();
        EXPECT_TRUE(decoded.empty());
        EXPECT_FALSE(DecodeBase58(str.c_str(), decoded)) << str.size();
        CBase58Payload payload;
        EXPECT_FALSE(payload.SetString(str)) << str.size();
    }
}

// A fixed seed gives the same 200 inputs on each run, so a failure can be repeated. Lengths run
// from 0 to 39 bytes.
TEST(Base58Test, RoundTripWithLeadingZeros) {
    std::mt19937 rng(58);
    for (int i = 0; i < 200; i++) {
        Bytes bytes(rng() % 40);
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(rng());
        // The zero count is 0 to 3 but is capped at the length. Without the cap an empty or
        // one-byte vector would be filled past its end.
        const size_t nZeros = std::min<size_t>(rng() % 4, bytes.size());
        std::fill(bytes.begin(), bytes.begin() + nZeros, 0);
        const std::string str = EncodeBase58(bytes);
        Bytes back;
        ASSERT_TRUE(DecodeBase58(str, back));
        EXPECT_EQ(back, bytes) << str;
    }
}

// Texts are checked against the network flag; each case restores it.
class AddressTest : public ::testing::Test {
protected:
    // GoogleTest runs TearDown even when an ASSERT leaves the test body early, so a failed case
    // cannot pass its network on to the next one.
    void SetUp() override { fTestNetSaved = fTestNet; }
    void TearDown() override { fTestNet = fTestNetSaved; }
    bool fTestNetSaved = false;
};

// A payload text with a correct check, built by hand.
std::string PayloadText(unsigned char nVersion, const Bytes& payload) {
    // The layout is one version byte, the payload and four check bytes. A 20-byte id therefore
    // gives 25 bytes, and an empty payload gives 5.
    Bytes v(1 + payload.size() + 4);
    v[0] = nVersion;
    std::copy(payload.begin(), payload.end(), v.begin() + 1);
    // The check covers the version as well as the payload, so changing either one makes the text
    // fail.
    const uint256 hash = DoubleSha256(v.data(), 1 + payload.size());
    std::copy(hash.begin(), hash.begin() + 4, v.end() - 4);
    return EncodeBase58(v);
}

// Gives an id of consecutive byte values starting at ch, wrapping after 255. Since no two bytes
// are equal, a shifted or reversed copy would not compare equal.
CKeyID SomeKeyID(unsigned char ch) {
    CKeyID id;
    for (size_t i = 0; i < id.size(); i++)
        id.begin()[i] = static_cast<unsigned char>(ch + i);
    return id;
}

// Builds addresses from key and script ids on both networks, compares them with the hand-built
// text and parses them back. The version fixes the length and the leading character whatever the
// id is, which is what lets a reader tell the kinds apart.
TEST_F(AddressTest, AddressTextShapes) {
    const struct {
        bool fTestNetIn;
        bool fScript;
        unsigned char nVersion;
        const char* pszFirstChars;
        size_t nLen;
    } cases[] = {
        {false, false, 28, "C", 34},
        {false, true, 5, "3", 34},
        {true, false, 111, "mn", 34},
        // 196 x 256^24 is above 58^34: one character more.
        {true, true, 196, "2", 35},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        // The flag must be set before the address is built, because the version written into the
        // text depends on it.
        fTestNet = c.fTestNetIn;
        for (int i = 0; i < 20; i++) {
            uint160 id;
            for (size_t j = 0; j < id.size(); j++)
                id.begin()[j] = static_cast<unsigned char>(rng());
            // The first two rounds use the smallest and the largest id. They are the two ends of
            // the number range for a version, so length and first character hold for the ids
            // between them as well.
            if (i == 0) id.SetNull();
            if (i == 1) id = ~uint160();
            const CDestination dest = c.fScript ? CDestination(CScriptID(id)) : CDestination(CKeyID(id));
            const CDastrelAddress addr(dest);
            ASSERT_TRUE(addr.IsValid());
            EXPECT_EQ(addr.IsScript(), c.fScript);
            const std::string str = addr.ToString();
            EXPECT_EQ(str.size(), c.nLen) << str;
            EXPECT_NE(std::string(c.pszFirstChars).find(str[0]), std::string::npos) << str;
            // Byte 0 of the id comes first in the payload.
            EXPECT_EQ(str, PayloadText(c.nVersion, Bytes(id.begin(), id.end())));

            const CDastrelAddress parsed(str);
            EXPECT_TRUE(parsed.IsValid());
            EXPECT_EQ(parsed, addr);
            EXPECT_TRUE(parsed.Get() == dest);
            // Start from a known id, so that the script case can show that a refused GetKeyID
            // leaves its argument as it was.
            CKeyID keyID = SomeKeyID(9);
            EXPECT_EQ(parsed.GetKeyID(keyID), !c.fScript);
            EXPECT_EQ(keyID, c.fScript ? SomeKeyID(9) : CKeyID(id));
        }
    }
}

// Goes from texts that cannot be parsed, through texts that parse but are no address, to a good
// address seen from the wrong network.
TEST_F(AddressTest, BadTextsAreRefused) {
    fTestNet = false;
    const std::string str = CDastrelAddress(CDestination(SomeKeyID(1))).ToString();
    const std::string alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    int nStillValid = 0;
    for (size_t pos = 0; pos < str.size(); pos++) {
        // The first replacement is the next digit, with 'z' at 57 wrapping to '1' at 0, so it is
        // always a real digit and just the check can catch it. '0' and 'l' are not digits. A space
        // inside the text is refused as such, while at either end it is skipped and leaves a
        // shorter text with a wrong check.
        for (const char ch : {alphabet[(alphabet.find(str[pos]) + 1) % 58], '0', 'l', ' '}) {
            std::string changed = str;
            changed[pos] = ch;
            CDastrelAddress addr;
            const bool fSet = addr.SetString(changed);
            if (fSet) {
                nStillValid++;
                continue;
            }
            EXPECT_FALSE(addr.IsValid());
            // A refused text must leave the object in its default state, which differs from a
            // refused Set further down.
            EXPECT_EQ(addr, CDastrelAddress()) << "version 0, empty payload";
            EXPECT_TRUE(addr.Get() == CDestination(CNoDestination()));
        }
    }
    EXPECT_EQ(nStillValid, 0);

    // Four bytes that are their own check leave nothing after it.
    const uint256 hashEmpty = DoubleSha256(nullptr, 0);
    const std::string strOnlyCheck = EncodeBase58(hashEmpty.begin(), hashEmpty.begin() + 4);
    // SetString asks for a correct check and at least a version byte. Payload length and version
    // number are left to IsValid, so the rows with 0, 19 or 21 bytes, or with version 27 or 111,
    // are set but stay invalid.
    const struct {
        std::string text;
        bool fSet;
    } cases[] = {
        {"", false},
        {"1", false},
        {"1111", false},
        {strOnlyCheck, false},
        {PayloadText(28, Bytes()), true}, // a version and an empty payload
        {PayloadText(28, Bytes(19, 1)), true},
        {PayloadText(28, Bytes(21, 1)), true},
        {PayloadText(27, Bytes(20, 1)), true},
        {PayloadText(111, Bytes(20, 1)), true},
        {str + "1", false},
        {str.substr(1), false},
    };
    // Whether or not the text was taken, the object must yield no destination and no key id.
    for (const auto& c : cases) {
        CDastrelAddress addr;
        EXPECT_EQ(addr.SetString(c.text), c.fSet) << c.text;
        EXPECT_FALSE(addr.IsValid()) << c.text;
        EXPECT_TRUE(addr.Get() == CDestination(CNoDestination())) << c.text;
        CKeyID keyID;
        EXPECT_FALSE(addr.GetKeyID(keyID));
    }

    // An address of the main network is not valid on the test network.
    CDastrelAddress addrMain(str);
    ASSERT_TRUE(addrMain.IsValid());
    // The flag changes while the object stays the same, which shows that validity is worked out at
    // each call and not stored when the text is parsed.
    fTestNet = true;
    EXPECT_FALSE(addrMain.IsValid());
    EXPECT_TRUE(addrMain.Get() == CDestination(CNoDestination()));
    CKeyID keyID;
    EXPECT_FALSE(addrMain.GetKeyID(keyID));
    EXPECT_FALSE(CDastrelAddress(str).IsValid());

    // No destination, no address.
    CDastrelAddress addr(str);
    // Set returns false for an empty destination and keeps the earlier address, so a caller has to
    // look at the result and not at the object.
    EXPECT_FALSE(addr.Set(CDestination(CNoDestination())));
    EXPECT_EQ(addr.ToString(), str) << "unchanged";
    EXPECT_FALSE(CDastrelAddress(CDestination(CNoDestination())).IsValid());
}

TEST_F(AddressTest, PayloadOrder) {
    fTestNet = false;
    auto payload = [](unsigned char nVersion, const Bytes& bytes) {
        CDastrelAddress addr;
        // EXPECT is used because an ASSERT needs a function that returns void, and this lambda
        // returns the address.
        EXPECT_TRUE(addr.SetString(PayloadText(nVersion, bytes)));
        return addr;
    };
    // By version, then bytes as unsigned values, a prefix first.
    const CDastrelAddress ordered[] = {
        payload(5, {0xff, 0xff}), payload(28, {0x00}), payload(28, {0x00, 0x00}),
        payload(28, {0x01}),      payload(28, {0x80}), payload(28, {0xff}),
    };
    // Compares all 36 pairs in both orders. Version 5 with ff ff comes before version 28 with 00,
    // so the version outweighs the bytes. 0x80 comes after 0x01, which a comparison as signed
    // characters would turn round.
    for (size_t i = 0; i < std::size(ordered); i++) {
        for (size_t j = 0; j < std::size(ordered); j++) {
            EXPECT_EQ(ordered[i] < ordered[j], i < j) << i << " " << j;
            EXPECT_EQ(ordered[i] == ordered[j], i == j) << i << " " << j;
        }
    }
}

// An uncompressed secret takes 1 + 32 + 4 = 37 bytes and 51 characters; the compressed mark adds
// one byte and one character. Version and mark together settle the first character.
TEST_F(AddressTest, SecretTexts) {
    const struct {
        bool fTestNetIn;
        bool fCompressed;
        size_t nLen;
        char chFirst;
    } cases[] = {
        {false, false, 51, '6'},
        {false, true, 52, 'Q'},
        {true, false, 51, '9'},
        {true, true, 52, 'c'},
    };
    for (const auto& c : cases) {
        fTestNet = c.fTestNetIn;
        for (int i = 0; i < 10; i++) {
            CKey key;
            key.GenerateNew(c.fCompressed);
            const CDastrelSecret secret(key);
            EXPECT_TRUE(secret.IsValid());
            const std::string str = secret.ToString();
            EXPECT_EQ(str.size(), c.nLen) << str;
            EXPECT_EQ(str[0], c.chFirst) << str;

            CDastrelSecret parsed;
            ASSERT_TRUE(parsed.SetString(str));
            EXPECT_TRUE(parsed.IsValid());
            const CKey back = parsed.GetKey();
            EXPECT_EQ(back, key);
            EXPECT_EQ(back.GetPubKey(), key.GetPubKey());

            // The other network does not take it.
            fTestNet = !fTestNet;
            // The same parsed object is judged again under the other network. The flag has to be
            // turned back afterwards, or the next round would build its secret for the wrong one.
            EXPECT_FALSE(parsed.IsValid());
            fTestNet = !fTestNet;
        }
    }
}

TEST_F(AddressTest, SecretPayloadShapes) {
    fTestNet = false;
    Bytes secret(32, 0x11);
    // Returns a copy of the 32 secret bytes with the tail appended; the original stays usable for
    // the other rows.
    auto with = [&](std::initializer_list<unsigned char> tail) {
        Bytes v = secret;
        v.insert(v.end(), tail);
        return v;
    };
    // IsValid judges the version, the length and the closing 01, while the key's own IsValid
    // judges the number. The two can differ either way: 32 bytes of 0xff are a valid text holding
    // an unusable key, and a wrong version can hold a usable one. Code that reads a secret needs
    // both answers.
    const struct {
        const char* name;
        unsigned char nVersion;
        Bytes payload;
        bool fValid;
        bool fKeyValid;
        bool fCompressed;
    } cases[] = {
        {"32 bytes", 156, secret, true, true, false},
        {"33 bytes ending 01", 156, with({0x01}), true, true, true},
        {"33 bytes ending 02", 156, with({0x02}), false, true, false},
        {"34 bytes", 156, with({0x01, 0x01}), false, true, true},
        {"31 bytes", 156, Bytes(31, 0x11), false, false, false},
        {"test-network version", 239, secret, false, true, false},
        {"address version", 28, secret, false, true, false},
        {"secret out of range", 156, Bytes(32, 0xff), true, false, false},
        {"secret zero", 156, Bytes(32, 0x00), true, false, false},
    };
    for (const auto& c : cases) {
        CDastrelSecret s;
        // All the rows carry a correct check, so SetString has to accept even the wrong shapes;
        // otherwise the checks below would test an empty object.
        ASSERT_TRUE(s.SetString(PayloadText(c.nVersion, c.payload))) << c.name;
        EXPECT_EQ(s.IsValid(), c.fValid) << c.name;
        // GetKey is called for invalid texts too. In these rows it works from the first 32 bytes
        // and takes a 01 right after them as the compressed mark, even when a further byte
        // follows.
        const CKey key = s.GetKey();
        EXPECT_EQ(key.IsValid(), c.fKeyValid) << c.name;
        if (c.fKeyValid) {
            EXPECT_EQ(key.IsCompressed(), c.fCompressed) << c.name;
        }
    }
}

} // namespace
