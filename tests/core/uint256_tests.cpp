/*
 * Checks the fixed-width integers' text, bytes, comparison and arithmetic. Values live in memory
 * with the least significant byte first, while the text shows the most significant digit first,
 * and several cases set single bytes through begin() to tie the two views together. Pattern gives
 * each byte its own value so that a misplaced byte or word shows, and ByteStream serves as the
 * stream in the serialization tests.
 */
#include "core/uint256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Minimal byte sink/source with the stream calls the raw-byte serializer uses.
struct ByteStream {
    std::vector<unsigned char> vch;
    size_t nReadPos = 0;
    void write(const char* p, size_t n) { vch.insert(vch.end(), p, p + n); }
    void read(char* p, size_t n) {
        // A failed assertion returns from read before the copy, so memcpy does not run past the
        // stored bytes. The macro needs a function that returns void.
        ASSERT_LE(nReadPos + n, vch.size());
        std::memcpy(p, vch.data() + nReadPos, n);
        nReadPos += n;
    }
};

// A value with a distinct byte in every position (byte i = i * 7 + 3).
uint256 Pattern() {
    // The largest byte is 31 * 7 + 3 = 220, so nothing wraps at 256 and the bytes stay distinct.
    uint256 n;
    for (size_t i = 0; i < n.size(); i++)
        n.begin()[i] = static_cast<unsigned char>(i * 7 + 3);
    return n;
}

bool Bit(const uint256& n, unsigned int i) {
    // Bit 0 is the lowest bit of byte 0, so bit i has the weight 2^i. i must be below 256, which
    // the shift test ensures before each call.
    return (n.begin()[i / 8] >> (i % 8)) & 1;
}

const uint256 ALL_ONES = ~uint256();

} // namespace

TEST(Uint256Text, ToHexShowsMostSignificantByteFirst) {
    EXPECT_EQ(uint256().ToHex(), std::string(64, '0'));
    EXPECT_EQ(uint256(1).ToHex(), std::string(63, '0') + "1");
    EXPECT_EQ(ALL_ONES.ToHex(), std::string(64, 'f'));

    uint256 n;
    n.begin()[0] = 0xab;
    n.begin()[31] = 0x0c;
    EXPECT_EQ(n.ToHex(), "0c" + std::string(60, '0') + "ab");
    EXPECT_EQ(uint256(0x0123456789abcdefULL).ToHex(), std::string(48, '0') + "0123456789abcdef");
}

TEST(Uint256Text, FromHexTable) {
    // Parsing skips leading white space and one 0x prefix, then takes digits up to the first
    // character that is not hex: "12 34" gives 0x12, and in "0x0x12" the second x ends it after a
    // single 0.
    struct Case {
        const char* psz;
        uint64_t nExpected;
    } const cases[] = {
        {"  0x1f", 31},
        {"1F", 31},
        {"0X1f", 31},
        {"\t\n 1f", 31},
        {"0x", 0},
        {"", 0},
        {"   ", 0},
        {"xyz", 0},
        {"12 34", 0x12},
        {"abc", 0xabc},
        {"0xdeadbeefZZZ", 0xdeadbeef},
        {"0x0x12", 0}, // only one prefix is skipped
        {" 0123456789ABCDEF", 0x0123456789abcdefULL},
    };
    for (const Case& c : cases) {
        uint256 n;
        n.FromHex(c.psz);
        EXPECT_EQ(n, uint256(c.nExpected)) << "text \"" << c.psz << "\"";
    }

    uint256 n;
    n.FromHex("abc");
    // Digits fill the value from the right, so the odd third digit lands in the low half of byte
    // 1.
    EXPECT_EQ(n.begin()[0], 0xbc);
    EXPECT_EQ(n.begin()[1], 0x0a);
}

TEST(Uint256Text, FromHexOverwritesAndKeepsRightmostDigits) {
    // Starting from all ones, any byte that FromHex left untouched would still show.
    uint256 n = ALL_ONES;
    n.FromHex("5");
    EXPECT_EQ(n, uint256(5));

    // 66 digits: the two leading ones fall off the top.
    const std::string strLow = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
    n.FromHex("ff" + strLow);
    EXPECT_EQ(n.ToHex(), strLow);
    EXPECT_EQ(n, uint256(strLow));
}

TEST(Uint256Text, HexRoundTrip) {
    std::vector<uint256> values = {uint256(), uint256(1),     ALL_ONES,
                                   Pattern(), ALL_ONES >> 20, Pattern() << 100};
    for (const uint256& v : values) {
        uint256 w;
        w.FromHex(v.ToHex());
        EXPECT_EQ(w, v) << v.ToHex();
        w.FromHex("0x" + v.ToHex());
        EXPECT_EQ(w, v) << v.ToHex();
    }
}

TEST(Uint256Bytes, SerializationWritesMemoryOrder) {
    const uint256 n = Pattern();
    ByteStream s;
    n.Serialize(s);
    ASSERT_EQ(s.vch.size(), 32u);
    for (size_t i = 0; i < 32; i++)
        EXPECT_EQ(s.vch[i], static_cast<unsigned char>(i * 7 + 3));
    // The text reads the same bytes from 31 down to 0.
    char szByte[3];
    snprintf(szByte, sizeof(szByte), "%02x", s.vch[31]);
    EXPECT_EQ(n.ToHex().substr(0, 2), szByte);
    snprintf(szByte, sizeof(szByte), "%02x", s.vch[0]);
    EXPECT_EQ(n.ToHex().substr(62, 2), szByte);

    uint256 m;
    m.Unserialize(s);
    EXPECT_EQ(m, n);

    // Words are little-endian in memory: word 0 is the low bytes.
    EXPECT_EQ(n.GetWord(0), 0x18110a03u);
    EXPECT_EQ(n.GetLow64(), 0x342d261f18110a03ULL);
}

TEST(Uint256Compare, OrderIsNumericFromTheTopWord) {
    uint256 a(5), b(7);
    uint256 high; // only word 7 set
    high.begin()[31] = 1;
    uint256 highPlus = high + uint256(1);

    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
    EXPECT_FALSE(a > a);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b < high); // high word decides though the low word is larger
    EXPECT_TRUE(high < highPlus);
    // This compares 2^248 + 1 with 2^248 - 1, so the top byte decides.
    EXPECT_TRUE(highPlus > ALL_ONES >> 8);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == uint256(5));
    EXPECT_TRUE(a <= a && a >= a);
}

TEST(Uint256Compare, EqualityWith64BitValues) {
    EXPECT_TRUE(uint256() == 0);
    EXPECT_TRUE(uint256(0xffffffffffffffffULL) == 0xffffffffffffffffULL);
    // The set bit lies in word 1, so a comparison of the low word alone would take this for 0.
    EXPECT_TRUE(uint256(0x100000000ULL) != 0);
    EXPECT_TRUE(uint256(0x100000000ULL) == 0x100000000ULL);

    uint256 n(42);
    n.begin()[8] = 1; // word 2
    EXPECT_FALSE(n == 42);
    EXPECT_TRUE(n != 42);
    n.begin()[8] = 0;
    n.begin()[31] = 0x80; // word 7
    EXPECT_FALSE(n == 42);
}

TEST(Uint256Arithmetic, AdditionCarriesAndWraps) {
    EXPECT_EQ(ALL_ONES + uint256(1), uint256());
    EXPECT_EQ(uint256(0xffffffffULL) + uint256(1), uint256(0x100000000ULL));

    // A carry that ripples from word 0 into word 7.
    uint256 n = ALL_ONES >> 1;
    uint256 expected;
    expected.begin()[31] = 0x80;
    EXPECT_EQ(n + uint256(1), expected);

    uint256 sum = Pattern();
    sum += Pattern();
    // Doubling equals a shift by one, and both sides lose the same top bit, since the top byte 220
    // has its highest bit set.
    EXPECT_EQ(sum, Pattern() << 1);
    EXPECT_EQ(sum - Pattern(), Pattern());
    EXPECT_EQ(uint256() - uint256(1), ALL_ONES);
}

TEST(Uint256Arithmetic, XorIsWordWise) {
    const uint256 p = Pattern();
    EXPECT_EQ(p ^ p, uint256());
    EXPECT_EQ(p ^ uint256(), p);
    EXPECT_EQ(p ^ ALL_ONES, ~p);
    uint256 q = p;
    q ^= ALL_ONES;
    EXPECT_EQ(q, ~p);
}

TEST(Uint256Arithmetic, ShiftsMoveEveryBit) {
    const uint256 p = Pattern();
    // Multiples of 32 move whole words and leave no bit shift, the case in which shifting a 32-bit
    // word by 32 minus 0 would be undefined in C++. Counts such as 20 and 33 also mix bits of
    // neighbouring words.
    for (unsigned int n : {0u, 1u, 7u, 8u, 20u, 31u, 32u, 33u, 64u, 100u, 224u, 255u}) {
        const uint256 r = p >> n;
        const uint256 l = p << n;
        for (unsigned int i = 0; i < 256; i++) {
            // The range test comes first, so Bit is not called with an index outside the value.
            ASSERT_EQ(Bit(r, i), i + n < 256 && Bit(p, i + n)) << "right shift " << n << " bit " << i;
            ASSERT_EQ(Bit(l, i), i >= n && Bit(p, i - n)) << "left shift " << n << " bit " << i;
        }
        uint256 inPlace = p;
        inPlace >>= n;
        EXPECT_EQ(inPlace, r);
    }
    EXPECT_EQ(p >> 256, uint256());
    EXPECT_EQ(p >> 1000, uint256());
    EXPECT_EQ(p << 256, uint256());

    // All ones shifted right by 20: top 20 bits clear, the rest set.
    EXPECT_EQ((ALL_ONES >> 20).ToHex(), "00000" + std::string(59, 'f'));
}

TEST(Uint160, TextOrderAndBytes) {
    uint160 a;
    EXPECT_EQ(a.ToHex(), std::string(40, '0'));
    EXPECT_EQ(a.size(), 20u);
    a.FromHex("0x751e76e8199196d454941c45d1b3a323f1433bd6");
    EXPECT_EQ(a.ToHex(), "751e76e8199196d454941c45d1b3a323f1433bd6");
    EXPECT_EQ(a.begin()[0], 0xd6);
    EXPECT_EQ(a.begin()[19], 0x75);

    // 42 digits: only the rightmost 40 count.
    uint160 b("ab751e76e8199196d454941c45d1b3a323f1433bd6");
    EXPECT_TRUE(a == b);

    uint160 c = a;
    c.begin()[19] = 0x76; // most significant byte
    uint160 d = a;
    d.begin()[0] = 0xff; // least significant byte
    EXPECT_TRUE(a < c);
    // c exceeds d although d has the larger low byte, because the most significant byte, 19,
    // decides first.
    EXPECT_TRUE(d < c);
    EXPECT_TRUE(a < d);
    EXPECT_FALSE(c < a);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a != c);

    ByteStream s;
    a.Serialize(s);
    ASSERT_EQ(s.vch.size(), 20u);
    EXPECT_EQ(s.vch.front(), 0xd6);
    EXPECT_EQ(s.vch.back(), 0x75);
}
