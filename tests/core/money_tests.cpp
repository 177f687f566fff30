/*
 * Checks the conversion between 64-bit coin amounts and decimal text in both directions. Tables of
 * literal cases pin the text FormatCoinAmount gives and the amounts ParseCoinAmount takes or
 * refuses, and the last test feeds the output of the one to the other.
 */
#include "core/util/money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

TEST(FormatCoinAmount, DecimalsAndSigns) {
    struct Case {
        int64_t n;
        bool fPlus;
        const char* psz;
    };
    // A coin is 100000000 units, so 12345600 reads "0.123456": trailing zeros go, but two decimals
    // stay, as in "0.00". fPlus adds a sign to amounts above zero alone. The int64_t minimum has
    // no positive counterpart, so negating it as a signed value would overflow.
    const Case cases[] = {
        {0, true, "0.00"},
        {0, false, "0.00"},
        {1, false, "0.00000001"},
        {-150000000, false, "-1.50"},
        {-150000000, true, "-1.50"},
        {250000000, true, "+2.50"},
        {250000000, false, "2.50"},
        {COIN, false, "1.00"},
        {12345600, false, "0.123456"},
        {10, false, "0.0000001"},
        {1000000, false, "0.01"},
        {123456789012345678, false, "1234567890.12345678"},
        {1314000000000000, false, "13140000.00"},
        {std::numeric_limits<int64_t>::max(), false, "92233720368.54775807"},
        {std::numeric_limits<int64_t>::min(), false, "-92233720368.54775808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatCoinAmount(c.n, c.fPlus), c.psz) << c.n;
}

TEST(ParseCoinAmount, AcceptedTexts) {
    struct Case {
        const char* psz;
        int64_t n;
    };
    const Case cases[] = {
        {" \t12.5\n ", 1250000000},
        {"", 0},
        {"   ", 0},
        {"0", 0},
        {"1", COIN},
        {"1.", COIN},
        {".5", 50000000},
        {"0.00000001", 1},
        {"0.12345678", 12345678},
        {"9999999999.99999999", 999999999999999999},
        {"0000000001", COIN},
        {"13140000", 1314000000000000},
        {"2.50 ", 250000000},
    };
    for (const Case& c : cases) {
        // No row expects -7, so a parser that returns true without storing a result is caught,
        // even where the result is 0.
        int64_t n = -7;
        EXPECT_TRUE(ParseCoinAmount(c.psz, n)) << '"' << c.psz << '"';
        EXPECT_EQ(n, c.n) << '"' << c.psz << '"';
        int64_t n2 = -7;
        EXPECT_TRUE(ParseCoinAmount(std::string(c.psz), n2));
        EXPECT_EQ(n2, c.n);
    }
}

TEST(ParseCoinAmount, RefusedTextsLeaveOutputUntouched) {
    const char* const refused[] = {
        "0.000000001", // ninth decimal
        "12345678901", // eleven whole digits
        "00000000001", // leading zeros count as digits
        "1,5",         // comma
        "-1",          // sign
        "+1",
        "1 2", // second number
        "1.5 x",       "1.2.3", "1e8", "0x10", "abc", "1.5abc", "1.\t5",
    };
    for (const char* psz : refused) {
        int64_t n = 4242;
        EXPECT_FALSE(ParseCoinAmount(psz, n)) << '"' << psz << '"';
        EXPECT_EQ(n, 4242) << '"' << psz << '"';
        EXPECT_FALSE(ParseCoinAmount(std::string(psz), n)) << '"' << psz << '"';
        EXPECT_EQ(n, 4242);
    }
    // The length 3 is given because a plain C string would end at the NUL. The literal is split
    // because "\05" would be one octal escape.
    int64_t n = 4242;
    // A NUL inside a string is an unusable character, not the end of the text.
    EXPECT_FALSE(ParseCoinAmount(std::string("1\0"
                                             "5",
                                             3),
                                 n));
    EXPECT_FALSE(ParseCoinAmount(static_cast<const char*>(nullptr), n));
    EXPECT_EQ(n, 4242);
}

TEST(ParseCoinAmount, ReadsWhatFormatWrites) {
    // The list stops at ten whole digits, the most the parser takes; the int64_t maximum formats
    // with eleven.
    for (const int64_t nAmount : {int64_t{0}, int64_t{1}, int64_t{99999999}, COIN, int64_t{150000000},
                                  int64_t{1314000000000000}, int64_t{999999999999999999}}) {
        int64_t n = -1;
        ASSERT_TRUE(ParseCoinAmount(FormatCoinAmount(nAmount), n)) << nAmount;
        EXPECT_EQ(n, nAmount);
    }
}
