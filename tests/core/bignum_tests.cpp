/*
 * Pins the number type against fixed values for its compact form, its byte form, its conversions,
 * its arithmetic and its stream form. The tables compare results with literals or with numbers
 * read by the big-number library itself, so a mistake shared by two conversions does not cancel
 * out. Zero and sign get special attention, because a zero with a minus sign must not come out of
 * any operation tested here. The small in-memory stream near the top stands in for the real
 * streams in the serialization test.
 */
#include "core/bignum.h"
#include "core/serialize.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Signed value from hex text ("-" allowed), independent of the conversions under test.
CBigNum FromHexText(const std::string& str) {
    // With a null pointer BN_hex2bn allocates the number itself, so it has to be copied into the
    // CBigNum and then freed here. It returns the count of characters read, and 0 means failure.
    BIGNUM* p = nullptr;
    EXPECT_GT(BN_hex2bn(&p, str.c_str()), 0) << str;
    CBigNum bn;
    BN_copy(bn.get(), p);
    BN_free(p);
    return bn;
}

std::string ToHexText(const CBigNum& bn) {
    return bn.ToString(16);
}

CBigNum PowerOfTwo(unsigned int n) {
    return CBigNum(1) << n;
}

// Byte vectors are compared as spaced hex text, so that a failed check prints readable bytes.
std::string Bytes(const std::vector<unsigned char>& v) {
    std::string str;
    // Two hex digits, a space and the terminator fill the four characters exactly.
    char sz[4];
    for (unsigned char c : v) {
        snprintf(sz, sizeof(sz), "%02x ", c);
        str += sz;
    }
    return str;
}

// Checks both the exception type and its exact text. An exception of another type is not caught
// here and reaches GoogleTest, which reports it as a failure.
void ExpectThrowsWithMessage(const std::function<void()>& f, const std::string& strMessage) {
    try {
        f();
        ADD_FAILURE() << "no bignum_error, expected \"" << strMessage << "\"";
    } catch (const bignum_error& e) {
        EXPECT_EQ(std::string(e.what()), strMessage);
    }
}

// A byte buffer with the stream interface the serializers expect.
struct VectorStream {
    std::vector<unsigned char> vch;
    // Reading moves this position and leaves the bytes in vch, so a test can compare it with the
    // size to see whether everything was consumed.
    size_t nReadPos = 0;
    void write(const char* p, size_t n) { vch.insert(vch.end(), p, p + n); }
    void read(char* p, size_t n) {
        // The length is checked before anything is copied, so a failed read leaves the position
        // and the target unchanged.
        if (nReadPos + n > vch.size()) throw std::ios_base::failure("end of data");
        std::copy(vch.begin() + nReadPos, vch.begin() + nReadPos + n, p);
        nReadPos += n;
    }
    // The serializers ask the stream for its type and version; fixed values are enough here.
    int GetType() const { return SERIALIZE_DISK; }
    int GetVersion() const { return STREAM_VERSION; }
    template <typename T> VectorStream& operator<<(const T& obj) {
        ::Serialize(*this, obj);
        return *this;
    }
    template <typename T> VectorStream& operator>>(T& obj) {
        ::Unserialize(*this, obj);
        return *this;
    }
};

} // namespace

// The top byte is a size in bytes, bit 0x00800000 is the sign and the low 23 bits are the
// mantissa. The value is the mantissa times 256^(size - 3). So 0x04123456 gives 0x12345600, and
// 0x02123456 drops its low byte to give 0x1234. With size 1 the mantissa 0x003456 loses both its
// nonzero bytes and becomes 0.
TEST(BigNumCompact, FromCompactBitsTable) {
    struct Case {
        uint32_t nBits;
        const char* pszHex;
    } const cases[] = {
        {0x1d00ffff, "ffff0000000000000000000000000000000000000000000000000000"},
        {0x1e0fffff, "fffff000000000000000000000000000000000000000000000000000000"},
        {0x04123456, "12345600"},
        {0x04923456, "-12345600"},
        {0x03123456, "123456"},
        {0x02123456, "1234"},
        {0x01123456, "12"},
        {0x01003456, "0"},
        {0x00000000, "0"},
        {0x00123456, "0"},
        {0x01800000, "0"},
        {0x05009234, "92340000"},
        {0x20123456, "1234560000000000000000000000000000000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        CBigNum bn;
        bn.FromCompactBits(c.nBits);
        EXPECT_EQ(bn, FromHexText(c.pszHex)) << std::hex << c.nBits;
        EXPECT_EQ(ToHexText(bn), c.pszHex) << std::hex << c.nBits; // also: never a negative zero
    }
}

// The mantissa may not reach its top bit, since that is the sign. When the leading byte is 0x80 or
// more, the mantissa moves down one byte and the size grows by one: 0x80 becomes 0x02008000 and
// not 0x01800000. The all-ones value shifted by 20 has 236 bits, so it takes 30 bytes (0x1e) with
// 0x0fffff on top.
TEST(BigNumCompact, ToCompactBitsTable) {
    struct Case {
        CBigNum bn;
        uint32_t nBits;
    } const cases[] = {
        {CBigNum(0), 0},
        {CBigNum(0x80), 0x02008000},
        {CBigNum(0x800000), 0x04008000},
        {CBigNum(0x7fffff), 0x037fffff},
        {CBigNum(0x12345600), 0x04123456},
        {CBigNum(-0x12345600), 0x04923456},
        {CBigNum(0x12), 0x01120000},
        {CBigNum(0x1234), 0x02123400},
        {CBigNum(-1), 0x01810000},
        {CBigNum().FromUint256(~uint256() >> 20), 0x1e0fffff},
        {FromHexText("ffff0000000000000000000000000000000000000000000000000000"), 0x1d00ffff},
        // Bytes below the top three are dropped.
        {CBigNum(0x12345678), 0x04123456},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bn.ToCompactBits(), c.nBits) << c.bn.ToString(16);
}

TEST(BigNumCompact, CanonicalFormsReadBack) {
    // Size 34 means 272 bits, so the round trip is also checked for numbers too large for a
    // uint256.
    for (uint32_t nSize = 1; nSize <= 34; nSize++) {
        for (uint32_t nMantissa : {0x010000u, 0x123456u, 0x7fffffu, 0x00ffffu, 0x000001u}) {
            // Canonical: no leading zero bytes in the mantissa as far as the size allows.
            uint32_t nCanonical = nMantissa;
            // Sizes 1 and 2 keep just the top one or two mantissa bytes. For size 1 the mask turns
            // 0x123456 into 0x120000; the lower bytes would be lost in reading and could not come
            // back.
            if (nSize < 3) nCanonical &= 0xffffffu << (8 * (3 - nSize));
            // A mantissa with a zero top byte is passed over, which leaves out 0x00ffff and
            // 0x000001 at every size. The form with 00ffff is covered by 0x1d00ffff in the tables
            // above.
            if (nCanonical == 0 || (nCanonical >> 16) == 0) continue;
            for (uint32_t nSign : {0u, 0x00800000u}) {
                const uint32_t nBits = (nSize << 24) | nSign | nCanonical;
                EXPECT_EQ(CBigNum().FromCompactBits(nBits).ToCompactBits(), nBits) << std::hex << nBits;
            }
        }
    }
}

// The magnitude is stored low byte first, with the sign in the top bit of the last byte. If the
// magnitude already uses that bit, one more byte is added for the sign: 127 is 7f, but 128 is 80
// 00 and -128 is 80 80. Zero has no bytes at all. INT64_MIN therefore needs nine bytes, one more
// than INT64_MAX.
TEST(BigNumBytes, ScriptNumberForm) {
    struct Case {
        int64_t n;
        std::vector<unsigned char> vch;
    } const cases[] = {
        {0, {}},
        {1, {0x01}},
        {-1, {0x81}},
        {127, {0x7f}},
        {-127, {0xff}},
        {128, {0x80, 0x00}},
        {-128, {0x80, 0x80}},
        {255, {0xff, 0x00}},
        {256, {0x00, 0x01}},
        {-256, {0x00, 0x81}},
        {32767, {0xff, 0x7f}},
        {32768, {0x00, 0x80, 0x00}},
        {0x7fffffff, {0xff, 0xff, 0xff, 0x7f}},
        {-0x80000000LL, {0x00, 0x00, 0x00, 0x80, 0x80}},
        {INT64_MAX, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}},
        {INT64_MIN, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x80}},
    };
    for (const Case& c : cases) {
        const CBigNum bn(c.n);
        EXPECT_EQ(Bytes(bn.ToByteVector()), Bytes(c.vch)) << c.n;
        EXPECT_EQ(CBigNum(c.vch), bn) << c.n;
        EXPECT_EQ(bn.ToString(), std::to_string(c.n));
    }
}

// Decoding accepts padded forms, but encoding gives the shortest one. Bytes that are read and
// written again may therefore change, as 80 turns into an empty vector.
TEST(BigNumBytes, NonMinimalFormsDecode) {
    EXPECT_EQ(CBigNum(std::vector<unsigned char>{0x01, 0x00}), CBigNum(1));
    EXPECT_EQ(CBigNum(std::vector<unsigned char>{0x01, 0x80}), CBigNum(-1));
    // Negative zeros read as plain zero.
    for (const std::vector<unsigned char>& v :
         {std::vector<unsigned char>{0x80}, std::vector<unsigned char>{0x00, 0x80},
          std::vector<unsigned char>{0x00}}) {
        const CBigNum bn(v);
        EXPECT_EQ(bn, CBigNum(0)) << Bytes(v);
        // The sign is asked for separately, so that a zero holding a minus sign cannot hide behind
        // the equality check.
        EXPECT_FALSE(bn.IsNegative()) << Bytes(v);
        EXPECT_TRUE(bn.ToByteVector().empty()) << Bytes(v);
        EXPECT_EQ(bn.ToString(), "0");
    }
}

TEST(BigNumConvert, MachineIntegers) {
    // The magnitude of INT64_MIN does not fit in int64_t, so a conversion that simply negates the
    // argument would overflow.
    EXPECT_EQ(CBigNum(INT64_MIN).ToString(), "-9223372036854775808");
    EXPECT_EQ(CBigNum(UINT64_MAX).ToString(), "18446744073709551615");
    EXPECT_EQ(CBigNum(0xffffffffu).ToString(), "4294967295");
    EXPECT_EQ(CBigNum(INT_MIN).ToString(), "-2147483648");
    EXPECT_EQ(CBigNum(123LL).ToString(), "123");

    // ToInt clamps to the range of int and does not cut off bits. 2147483648 is one above INT_MAX
    // and gives INT_MAX, where truncation would give INT_MIN.
    struct IntCase {
        CBigNum bn;
        int n;
    } const ints[] = {
        {PowerOfTwo(40), INT_MAX},
        {-PowerOfTwo(40), INT_MIN},
        {CBigNum(-5), -5},
        {CBigNum(INT_MAX), INT_MAX},
        {CBigNum(INT_MIN), INT_MIN},
        {CBigNum(int64_t{2147483648LL}), INT_MAX},
        {CBigNum(int64_t{-2147483649LL}), INT_MIN},
        {CBigNum(0), 0},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(c.bn.ToInt(), c.n) << c.bn.ToString();

    // ToUint64 works differently from ToInt: it drops the sign and keeps the low 64 bits. -5 gives
    // 5, and 2^64 + 7 gives 7.
    EXPECT_EQ(CBigNum(-5).ToUint64(), 5u);
    EXPECT_EQ(CBigNum(0).ToUint64(), 0u);
    EXPECT_EQ(CBigNum(UINT64_MAX).ToUint64(), UINT64_MAX);
    EXPECT_EQ((PowerOfTwo(64) + 7).ToUint64(), 7u);
    EXPECT_EQ(CBigNum(INT64_MIN).ToUint64(), 0x8000000000000000ULL);
}

TEST(BigNumConvert, Uint256) {
    // The top bit is set and the last two bytes differ, so a wrong sign or a reversed byte order
    // would both show. As the value starts with 8, its text has the full 64 digits in either form.
    const uint256 n("0x8000000000000000000000000000000000000000000000000000000000000102");
    const CBigNum bn(n);
    EXPECT_FALSE(bn.IsNegative()); // the top bit is magnitude, not sign
    EXPECT_EQ(ToHexText(bn), n.ToHex());
    EXPECT_EQ(bn.ToUint256(), n);

    EXPECT_EQ(CBigNum(uint256()), CBigNum(0));
    EXPECT_EQ(CBigNum(0).ToUint256(), uint256());
    EXPECT_EQ(CBigNum(uint256(0x1234)), CBigNum(0x1234));
    // Going back to uint256 drops the sign and anything from bit 256 up, so the caller must check
    // both when they matter.
    EXPECT_EQ((-CBigNum(n)).ToUint256(), n);
    EXPECT_EQ((PowerOfTwo(256) + 5).ToUint256(), uint256(5));
    EXPECT_EQ((PowerOfTwo(256) - 1).ToUint256(), ~uint256());
}

TEST(BigNumText, ToString) {
    EXPECT_EQ(CBigNum(0).ToString(), "0");
    EXPECT_EQ(CBigNum(-255).ToString(16), "-ff");
    EXPECT_EQ(CBigNum(1000).ToString(10), "1000");
    EXPECT_EQ(CBigNum(5).ToString(2), "101");
    EXPECT_EQ(PowerOfTwo(100).ToString(), "1267650600228229401496703205376");
}

TEST(BigNumArithmetic, Operators) {
    const CBigNum zero = 0;
    EXPECT_EQ(-zero, zero);
    EXPECT_FALSE((-zero).IsNegative());
    EXPECT_EQ((-zero).ToString(), "0");
    EXPECT_EQ(-CBigNum(5), CBigNum(-5));
    EXPECT_EQ(-CBigNum(-5), CBigNum(5));

    // Division rounds toward zero and the remainder takes the sign of the dividend: -7 = -3 x 2 +
    // -1.
    EXPECT_EQ(CBigNum(-7) / 2, CBigNum(-3));
    EXPECT_EQ(CBigNum(7) / -2, CBigNum(-3));
    EXPECT_EQ(CBigNum(-7) % 2, CBigNum(-1));
    EXPECT_EQ(CBigNum(7) - 10, CBigNum(-3));
    EXPECT_EQ(CBigNum(-3) * 4, CBigNum(-12));
    EXPECT_EQ(CBigNum(3) + -4, CBigNum(-1));
    EXPECT_EQ(CBigNum(-8) >> 1, CBigNum(-4));
    EXPECT_EQ(CBigNum(-7) >> 1, CBigNum(-3)); // magnitude shift, toward zero
    EXPECT_EQ(CBigNum(3) << 2, CBigNum(12));

    // The running value is 10, 15, 45, 44, 11, then 3 after the remainder.
    CBigNum bn = 10;
    bn += 5;
    bn *= 3;
    bn -= 1;
    bn /= 4;
    EXPECT_EQ(bn, CBigNum(11));
    bn %= 4;
    EXPECT_EQ(bn, CBigNum(3));
    // 3 x 2^70 needs more than 64 bits, so these shifts show that nothing is lost beyond a machine
    // word; the net effect is a doubling to 6.
    bn <<= 70;
    bn >>= 69;
    EXPECT_EQ(bn, CBigNum(6));

    // Work of a block: 2^256 / (target + 1).
    const CBigNum target = CBigNum().FromCompactBits(0x1d00ffff);
    // The target is 0xffff x 2^208, so the quotient is close to 2^48 / 65535, which rounds down to
    // 0x100010001. 2^256 itself does not fit in a uint256, which is why the sum is done with
    // CBigNum.
    EXPECT_EQ(PowerOfTwo(256) / (target + 1), CBigNum(uint64_t{0x100010001ULL}));

    EXPECT_TRUE(CBigNum(-2) < CBigNum(1));
    EXPECT_TRUE(CBigNum(-2) <= CBigNum(-2));
    EXPECT_TRUE(CBigNum(3) > 2);
    EXPECT_TRUE(CBigNum(3) >= 3);
    EXPECT_TRUE(CBigNum(3) != -3);

    // Copies are independent.
    CBigNum a = 1;
    CBigNum b = a;
    b += 1;
    a = b;
    b += 1;
    EXPECT_EQ(a, CBigNum(2));
    EXPECT_EQ(b, CBigNum(3));
}

// The exact messages are pinned. Each names the operator that was called, and the remainder also
// reports BN_div, the library call behind it.
TEST(BigNumArithmetic, DivisionByZeroThrows) {
    ExpectThrowsWithMessage([] { (void)(CBigNum(5) / CBigNum(0)); }, "CBigNum::operator/ : BN_div failed");
    ExpectThrowsWithMessage([] { (void)(CBigNum(5) % CBigNum(0)); }, "CBigNum::operator% : BN_div failed");
    ExpectThrowsWithMessage(
        [] {
            CBigNum bn = 5;
            bn /= 0;
        },
        "CBigNum::operator/= : BN_div failed");
}

TEST(BigNumSerialize, LengthAndScriptNumberBytes) {
    // 2^256: a length of 33, 32 zero bytes, then 0x01.
    std::vector<unsigned char> vLarge(34, 0x00);
    // 0x21 is 33, the count of bytes that follow.
    vLarge.front() = 0x21;
    vLarge.back() = 0x01;
    struct Case {
        CBigNum bn;
        std::vector<unsigned char> vch;
    } const cases[] = {
        {CBigNum(0), {0x00}},
        {CBigNum(300), {0x02, 0x2c, 0x01}},
        {CBigNum(-128), {0x02, 0x80, 0x80}},
        {PowerOfTwo(256), vLarge},
    };
    for (const Case& c : cases) {
        VectorStream s;
        s << c.bn;
        EXPECT_EQ(Bytes(s.vch), Bytes(c.vch)) << c.bn.ToString();
        // Start from a nonzero value, so that reading the zero row has to overwrite it.
        CBigNum bnRead = 12345;
        s >> bnRead;
        EXPECT_EQ(bnRead, c.bn);
        EXPECT_EQ(s.nReadPos, s.vch.size());
    }

    // uint256 members through the same free templates: raw bytes, no length.
    VectorStream s;
    const uint256 n(0x0102);
    // The low byte goes first, so 0x0102 is stored as 02 01. The length must be 32 before the
    // bytes are indexed.
    s << n;
    ASSERT_EQ(s.vch.size(), 32u);
    EXPECT_EQ(s.vch[0], 0x02);
    EXPECT_EQ(s.vch[1], 0x01);
    uint256 m;
    s >> m;
    EXPECT_EQ(m, n);
}
