#include "core/util/format.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cwchar>
#include <string>

TEST(FormatString, ConvertsLikePrintf) {
    EXPECT_EQ(FormatString("%d-%s-%c", 42, "abc", 'x'), "42-abc-x");
    EXPECT_EQ(FormatString("%" PRId64 " %" PRIu64, INT64_MIN, UINT64_MAX),
              "-9223372036854775808 18446744073709551615");
    EXPECT_EQ(FormatString("%016" PRIx64, uint64_t{0xabc}), "0000000000000abc");
    EXPECT_EQ(FormatString("%zu %%", size_t{7}), "7 %");
    EXPECT_EQ(FormatString("%s", ""), "");
    // Embedded NUL from %c is kept: the length comes from vsnprintf, not strlen.
    EXPECT_EQ(FormatString("a%cb", 0), std::string("a\0b", 3));
}

TEST(FormatString, StringFormatOverload) {
    const std::string strFormat = "%s=%05.1f";
    EXPECT_EQ(FormatString(strFormat, "pi", 3.14159), "pi=003.1");
    EXPECT_EQ(FormatString(std::string("100%%")), "100%");
}

// Lengths around the stack buffer: the last one that fits, the first that does
// not, and one needing a large heap buffer.
TEST(FormatString, LongResultsAreComplete) {
    for (const size_t nLen : {size_t{49999}, size_t{50000}, size_t{50001}, size_t{1} << 20}) {
        const std::string strArg(nLen - 2, 'q');
        const std::string str = FormatString("<%s>", strArg.c_str());
        ASSERT_EQ(str.size(), nLen);
        EXPECT_EQ(str.front(), '<');
        EXPECT_EQ(str.back(), '>');
        EXPECT_EQ(str.find_first_not_of('q', 1), nLen - 1);
    }
}

TEST(FormatString, VaListCanBeReused) {
    // Each attempt formats from its own copy, so a heap retry sees the same arguments.
    const std::string strLong(60000, 'z');
    const std::string str = FormatString("%d%s%d", 1, strLong.c_str(), 2);
    EXPECT_EQ(str, "1" + strLong + "2");
}

TEST(FormatString, LibraryRejectionGivesErrorText) {
    // A character the C locale cannot convert makes vsnprintf fail.
    EXPECT_EQ(FormatString("x%lsy", L"\u0100"), "[format error: x%lsy]");
    EXPECT_EQ(FormatString(std::string("%lc"), static_cast<wint_t>(0x100)), "[format error: %lc]");
}
