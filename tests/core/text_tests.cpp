/*
 * Checks the text helpers for filtering, log escaping, UTF-8 validation, wildcard matching and UTC
 * formatting, mainly through tables of input and expected result. The wildcard matcher is also
 * compared with a plain recursive matcher on random short strings, which covers combinations the
 * table does not list.
 */
#include "core/util/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

TEST(FilterSafeChars, KeepsOnlySafeCharacters) {
    EXPECT_EQ(FilterSafeChars("/Gorvetta:2.0.0.1/"), "/Gorvetta:2.0.0.1/");
    EXPECT_EQ(FilterSafeChars("<script>alert('x');</script>"), "scriptalertx;/script");
    EXPECT_EQ(FilterSafeChars("a\"b'c`d$(e)|f&g\\h"), "abcdefgh");
    // The length 12 takes in the embedded NUL and the literal's own terminator. The literal is
    // split because the hex escape \x7f would otherwise absorb the following 'e'.
    EXPECT_EQ(FilterSafeChars(std::string("a\0b\nc\td\x7f"
                                          "e\xc3\xa9",
                                          12)),
              "abcde");
    EXPECT_EQ(FilterSafeChars("Az09 .,;_/:?@"), "Az09 .,;_/:?@");
    EXPECT_EQ(FilterSafeChars("#%*+=-~!"), "");
}

// What a caller names goes into one log line as it was, readably, and no
// longer than the cut.
TEST(EscapeForLog, EscapesAndCuts) {
    // The cut counts input bytes, not output characters: three newlines at a cut of 3 come out as
    // six characters. The number in parentheses is the length of the whole input.
    const struct {
        std::string str;
        size_t nMax;
        std::string strLogged;
    } vCases[] = {
        {"getinfo", 64, "getinfo"},
        {"a\nb\r\tc", 64, "a\\nb\\r\\tc"},
        {"x\nThreadRPCServer method=stop", 64, "x\\nThreadRPCServer method=stop"},
        {std::string("a\0b\x1b\x7f", 5), 64, "a\\x00b\\x1b\\x7f"},
        {"\xc3\xa9\xff", 64, "\\xc3\\xa9\\xff"},
        // A backslash is escaped, so an escape in the text cannot pass for one.
        {"a\\nb", 64, "a\\\\nb"},
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef...(7 bytes)"},
        {std::string(1 << 20, '\n'), 3, "\\n\\n\\n...(1048576 bytes)"},
    };
    // The failure message shows at most 20 bytes, since one case is a mebibyte long.
    for (const auto& c : vCases)
        EXPECT_EQ(EscapeForLog(c.str, c.nMax), c.strLogged) << c.str.substr(0, 20);
}

TEST(IsValidUtf8, WellFormedSequencesOnly) {
    // The case with an embedded NUL states its length, since a string built from a bare literal
    // would stop at the NUL and miss the point.
    const struct {
        std::string str;
        bool fValid;
    } vCases[] = {
        {"", true},
        {"plain ASCII \x01\x7f", true},
        {"\xc3\xa9", true},         // U+00E9
        {"\xe2\x82\xac", true},     // U+20AC
        {"\xf0\x9f\x98\x80", true}, // U+1F600
        {"\xf4\x8f\xbf\xbf", true}, // U+10FFFF
        {"\xff", false},
        {"\x80", false}, // a continuation byte alone
        {"\xc3", false}, // cut short
        {"\xe2\x82", false},
        {"\xc0\x80", false}, // overlong
        {"\xe0\x80\x80", false},
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // above U+10FFFF
        {std::string("ok\0ok", 5), true},
        {"ok \xe9t\xe9", false}, // Latin-1
    };
    for (const auto& c : vCases)
        EXPECT_EQ(IsValidUtf8(c.str), c.fValid) << c.str;
}

TEST(MatchesWildcard, Patterns) {
    struct Case {
        const char* pszText;
        const char* pszPattern;
        bool fMatch;
    };
    // Several cases need the star to be widened after a first try. For "abcbc" against "a*bc", the
    // first "bc" leaves text over, so the star must grow to cover it and let the second "bc"
    // match.
    const Case cases[] = {
        {"192.168.1.5", "192.168.1.*", true},
        {"192.168.1.5", "192.168.?.5", true},
        {"192.168.10.5", "192.168.?.5", false},
        {"", "*", true},
        {"", "", true},
        {"", "?", false},
        {"a", "", false},
        {"abc", "abc", true},
        {"abc", "ABC", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"abc", "a*c", true},
        {"ac", "a*c", true},
        {"abcbc", "a*bc", true},
        {"abcbd", "a*bc", false},
        {"abc", "***", true},
        {"abc", "*?*?*?*", true},
        {"ab", "*?*?*?*", false},
        {"10.0.0.1", "10.*.*.1", true},
        {"10.0.0.12", "10.*.*.1", false},
        {"mississippi", "m*iss*pi", true},
        {"mississippi", "m*iss*ppx", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesWildcard(c.pszText, c.pszPattern), c.fMatch)
            << '"' << c.pszText << "\" vs \"" << c.pszPattern << '"';
}

namespace {
// Direct recursive form: at "*" try the rest of the pattern at every position.
bool ReferenceMatch(const char* psz, const char* mask) {
    for (;; ++mask, ++psz) {
        switch (*mask) {
        case '\0':
            return *psz == '\0';
        case '*':
            for (const char* p = psz;; ++p) {
                if (ReferenceMatch(p, mask + 1)) return true;
                // Tested after the attempt, so the rest of the pattern is also tried against the
                // empty tail; that is how "*" matches "". The loop leaves only by returning, so
                // control does not fall into the next case.
                if (*p == '\0') return false;
            }
        case '?':
            if (*psz == '\0') return false;
            break;
        default:
            if (*psz != *mask) return false;
            break;
        }
    }
}
} // namespace

TEST(MatchesWildcard, AgreesWithExhaustiveSearch) {
    // A fixed seed gives the same strings on each run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    // Two letters make matches and near misses frequent. With short lengths, 0 to 7 for text and 0
    // to 6 for patterns, the recursive search stays cheap.
    const char textChars[] = "ab";
    const char patternChars[] = "ab*?";
    for (int i = 0; i < 20000; ++i) {
        std::string strText(rng() % 8, 'a'), strPattern(rng() % 7, 'a');
        for (char& c : strText)
            c = textChars[rng() % 2];
        for (char& c : strPattern)
            c = patternChars[rng() % 4];
        ASSERT_EQ(MatchesWildcard(strText, strPattern), ReferenceMatch(strText.c_str(), strPattern.c_str()))
            << '"' << strText << "\" vs \"" << strPattern << '"';
    }
}

TEST(FormatDateTime, Utc) {
    EXPECT_EQ(FormatDateTime("%Y-%m-%d %H:%M:%S", 0), "1970-01-01 00:00:00");
    EXPECT_EQ(FormatDateTime("%Y-%m-%d %H:%M:%S", 1416807093), "2014-11-24 05:31:33");
    // This time is above 2147483647, so it would not survive a signed 32-bit value.
    EXPECT_EQ(FormatDateTime("%Y-%m-%dT%H:%M:%SZ", 4102444800), "2100-01-01T00:00:00Z");
    // One second before the epoch falls in 1969, so negative times are accepted.
    EXPECT_EQ(FormatDateTime("%Y", -1), "1969");
    // A result that does not fit the 200-byte buffer is empty, not truncated garbage.
    EXPECT_EQ(FormatDateTime(std::string(250, 'x').c_str(), 0), "");
    EXPECT_EQ(FormatDateTime("", 0), "");
}
