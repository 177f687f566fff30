/*
 * Tests the hex, Base64 and Base32 codecs, with most cases in tables of input, expected bytes and
 * expected flag. The decoders return the bytes gathered before the place where they stop, so a bad
 * ending does not empty the result. For Base64 and Base32 an optional flag reports a bad ending,
 * while DecodeHexExact returns whether the byte count was right. Seeded random round trips
 * complete the tables.
 */
#include "core/util/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<unsigned char>;

TEST(Hex, IsHexString) {
    EXPECT_FALSE(IsHexString(""));
    EXPECT_FALSE(IsHexString("abc"));
    EXPECT_TRUE(IsHexString("aB01"));
    EXPECT_TRUE(IsHexString("00ffFF"));
    EXPECT_FALSE(IsHexString("0g"));
    EXPECT_FALSE(IsHexString("0a 1b"));
    // The string holds two characters, the second a NUL. It has to count as a bad digit and not as
    // the end of the text.
    EXPECT_FALSE(IsHexString(std::string("0\0", 2)));
}

TEST(Hex, DecodeStopsAtFirstNonHexPair) {
    struct Case {
        std::string str;
        Bytes vch;
    };
    // Blanks are skipped between pairs, and a lone last digit is dropped: "0a 1b2" gives two
    // bytes. The last string is split in two literals because "\002" would be read as a single
    // octal escape; its five characters are 0, 1, NUL, 0 and 2.
    const Case cases[] = {
        {"0a 1b2", {0x0a, 0x1b}},
        {"zz", {}},
        {"", {}},
        {"   ", {}},
        {"DEADbeef", {0xde, 0xad, 0xbe, 0xef}},
        {" \t0a\n1b ", {0x0a, 0x1b}},
        {"0 a", {}},        // no blanks inside a pair
        {"01zz02", {0x01}}, // nothing after the first bad pair
        {"010g02", {0x01}},
        {"0x10", {}},
        {std::string("01\0"
                     "02",
                     5),
         {0x01}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeHex(c.str), c.vch) << '"' << c.str << '"';
        // A C string ends at its first NUL, so the pointer overload is compared for strings
        // without one.
        if (c.str.find('\0') == std::string::npos) {
            EXPECT_EQ(DecodeHex(c.str.c_str()), c.vch);
        }
    }
    // The cast selects the pointer overload; a null pointer decodes to nothing.
    EXPECT_TRUE(DecodeHex(static_cast<const char*>(nullptr)).empty());
}

TEST(Hex, DecodeExactFillsOnlyTheGivenBytes) {
    struct Case {
        const char* pszHex;
        // True when decoding yields exactly three bytes. "0a1b2cxx" passes because decoding stops
        // at "xx" with three bytes done, "0a1b2c3d" has a fourth byte, and "0a1b2" ends in half a
        // pair.
        bool fExact;
    } const cases[] = {
        {"0a1B2c", true},   {" 0a 1b\t2c\n", true}, {"0a1b", false}, {"0a1b2c3d", false},
        {"0a1b2cxx", true}, {"0a1b2", false},       {"", false},
    };
    for (const Case& c : cases) {
        // The fourth byte is a guard behind the three that may be written; "0a1b2c3d" would
        // overwrite it if the size were ignored.
        unsigned char buf[4] = {0xee, 0xee, 0xee, 0xee};
        EXPECT_EQ(DecodeHexExact(c.pszHex, buf, 3), c.fExact) << c.pszHex;
        EXPECT_EQ(buf[3], 0xee) << "nothing past the given size: " << c.pszHex;
        if (c.fExact) {
            // The contents are compared after success alone; what a failed call leaves in the
            // first three bytes is not fixed here.
            EXPECT_EQ(HexEncode(buf, buf + 3), "0a1b2c") << c.pszHex;
        }
    }
}

TEST(Hex, Encode) {
    const Bytes vch = {0x01, 0xab};
    // The separator goes between bytes, so one byte gets none and empty input stays empty.
    EXPECT_EQ(HexEncode(vch, true), "01 ab");
    EXPECT_EQ(HexEncode(vch), "01ab");
    EXPECT_EQ(HexEncode(Bytes{}, true), "");
    EXPECT_EQ(HexEncode(Bytes{0xff}, true), "ff");
    const unsigned char raw[] = {0x00, 0x7f, 0x80, 0xfe};
    // Values from 0x80 up must still give two digits each. The string overload below meets the
    // same with char, which may be signed.
    EXPECT_EQ(HexEncode(raw, raw + sizeof(raw)), "007f80fe");
    EXPECT_EQ(HexEncode(std::string("\xc3\x01", 2)), "c301");
    // The decoder skips the blanks that the spaced form puts between bytes.
    EXPECT_EQ(DecodeHex(HexEncode(raw, raw + sizeof(raw), true)), Bytes(raw, raw + sizeof(raw)));
}

// RFC 4648 test vectors.
TEST(Base64, StandardVectors) {
    // In the last vector the bits of ff fe fd split into 63, 63, 59 and 61, which are "/", "/",
    // "7" and "9", so the symbols past the letters are covered too.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"a", "YQ=="},
        {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [strPlain, strEncoded] : vectors) {
        EXPECT_EQ(Base64Encode(strPlain), strEncoded);
        EXPECT_EQ(Base64Encode(Bytes(strPlain.begin(), strPlain.end())), strEncoded);
        // The flag starts as true so that the decoder has to clear it; one that left it alone
        // would fail.
        bool fInvalid = true;
        EXPECT_EQ(Base64DecodeString(strEncoded, &fInvalid), strPlain);
        EXPECT_FALSE(fInvalid) << strEncoded;
        fInvalid = true;
        EXPECT_EQ(Base64Decode(strEncoded.c_str(), &fInvalid), Bytes(strPlain.begin(), strPlain.end()));
        EXPECT_FALSE(fInvalid) << strEncoded;
    }
}

TEST(Base64, InvalidFlag) {
    struct Case {
        const char* psz;
        std::string strDecoded;
        bool fInvalid;
    };
    // Two characters carry 12 bits, 8 for the byte and 4 unused, which must be zero. "Q" is 010000
    // and passes; "R" is 010001, so "YR==" still gives "a" but sets the flag. With three
    // characters two bits are unused, which is why "YWJ=" is flagged and "YWI=" is not.
    const Case cases[] = {
        {"YQ==", "a", false},     {"YQ=", "a", true}, // one "=" where two are needed
        {"YQ", "a", true},                            // no padding
        {"YR==", "a", true},                          // unused low bits set
        {"YWI=", "ab", false},    {"YWI", "ab", true},    {"YWJ=", "ab", true}, // unused low bits set
        {"Y", "", true},                                                        // 4n+1 characters
        {"YWJjZ", "abc", true},   {"YQ==YQ", "a", true}, // alphabet character right after the padding
        {"YQ== YQ", "a", false},                         // anything non-alphabet ends it
        {"YQ===", "a", false},    {"YWI=!", "ab", false}, {"YWJj", "abc", false},
        {"YWJj=", "abc", false},                        // after a complete group nothing is checked
        {"YWJj!?", "abc", false}, {"YW!Jj", "a", true}, // stops at the first non-alphabet character
        {"", "", false},          {"====", "", false},
    };
    for (const Case& c : cases) {
        // The flag starts opposite to the expected value, so both results have to be written by
        // the decoder.
        bool fInvalid = !c.fInvalid;
        EXPECT_EQ(Base64DecodeString(c.psz, &fInvalid), c.strDecoded) << c.psz;
        EXPECT_EQ(fInvalid, c.fInvalid) << c.psz;
        fInvalid = !c.fInvalid;
        const Bytes vch = Base64Decode(c.psz, &fInvalid);
        EXPECT_EQ(std::string(vch.begin(), vch.end()), c.strDecoded) << c.psz;
        EXPECT_EQ(fInvalid, c.fInvalid) << c.psz;
    }
    // The flag is optional.
    EXPECT_EQ(Base64DecodeString("YQ="), "a");
    // A null pointer is accepted and gives an empty result.
    EXPECT_TRUE(Base64Decode(static_cast<const char*>(nullptr)).empty());
}

TEST(Base32, StandardVectors) {
    // Each character holds 5 bits and groups are padded to 8 characters. "f" is 01100110, split
    // into 01100 and 11000 with two zero bits added: 12 and 24, "m" and "y", then six "=".
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "my======"},
        {"fo", "mzxq===="},
        {"foo", "mzxw6==="},
        {"foob", "mzxw6yq="},
        {"fooba", "mzxw6ytb"},
        {"foobar", "mzxw6ytboi======"},
        {std::string(1, '\0'), "aa======"},
    };
    for (const auto& [strPlain, strEncoded] : vectors) {
        EXPECT_EQ(Base32Encode(strPlain), strEncoded);
        EXPECT_EQ(Base32Encode(Bytes(strPlain.begin(), strPlain.end())), strEncoded);
        bool fInvalid = true;
        EXPECT_EQ(Base32DecodeString(strEncoded, &fInvalid), strPlain);
        EXPECT_FALSE(fInvalid) << strEncoded;
    }
}

TEST(Base32, InvalidFlag) {
    struct Case {
        const char* psz;
        std::string strDecoded;
        bool fInvalid;
    };
    // A last group of 2, 4, 5 or 7 characters holds 1, 2, 3 or 4 bytes. With 1, 3 or 6 characters
    // at least five bits are left over, a whole character too many. "MY======" stops at once with
    // nothing decoded, which counts as empty and not as invalid.
    const Case cases[] = {
        {"my======", "f", false},
        {"my=====", "f", true},  // six "=" needed after two characters
        {"mz======", "f", true}, // unused low bits set
        {"mzxq====", "fo", false},
        {"mzxq===", "fo", true},
        {"mzxw6===", "foo", false},
        {"mzxw6yq=", "foob", false},
        {"mzxw6yq", "foob", true},
        {"mzxw6yr=", "foob", true}, // unused low bits set
        {"m", "", true},            // 1, 3 or 6 characters cannot end a group
        {"mzx", "f", true},
        {"mzxw6y", "foo", true},
        {"my======a", "f", true}, // alphabet character after the padding
        {"my======.a", "f", false},
        {"mzxw6ytb", "fooba", false},
        {"mzxw6ytb=a", "fooba", false},
        {"MY======", "", false}, // upper case is not in the alphabet
        {"my1", "f", true},      // '1' is not in the alphabet
    };
    for (const Case& c : cases) {
        bool fInvalid = !c.fInvalid;
        const Bytes vch = Base32Decode(c.psz, &fInvalid);
        EXPECT_EQ(std::string(vch.begin(), vch.end()), c.strDecoded) << c.psz;
        EXPECT_EQ(fInvalid, c.fInvalid) << c.psz;
    }
}

// Arbitrary bytes survive a round trip, and arbitrary text never upsets the decoders.
TEST(Codecs, RoundTripAndArbitraryInput) {
    // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    const std::string strChars = "abcdefxyzABCXYZ0123456789+/=!- \n\t\0";
    for (int i = 0; i < 2000; ++i) {
        // Lengths from 0 to 39 cover empty input and every possible size of the last group in both
        // codecs.
        Bytes vch(rng() % 40);
        for (unsigned char& c : vch)
            c = static_cast<unsigned char>(rng());
        bool fInvalid = true;
        ASSERT_EQ(Base64Decode(Base64Encode(vch), &fInvalid), vch);
        ASSERT_FALSE(fInvalid);
        fInvalid = true;
        ASSERT_EQ(Base32Decode(Base32Encode(vch), &fInvalid), vch);
        ASSERT_FALSE(fInvalid);
        // Alternates between the spaced and the plain form.
        ASSERT_EQ(DecodeHex(HexEncode(vch, i % 2 == 0)), vch);

        std::string strNoise(rng() % 24, ' ');
        for (char& c : strNoise)
            c = strChars[rng() % strChars.size()];
        // Neither result nor flag is checked for noise; the point is that the calls return.
        Base64Decode(strNoise, &fInvalid);
        Base32Decode(strNoise, &fInvalid);
        const Bytes vchHex = DecodeHex(strNoise);
        // A decoded byte uses up two characters, so the output cannot be longer than half the
        // input.
        ASSERT_LE(vchHex.size(), strNoise.size() / 2);
    }
}
