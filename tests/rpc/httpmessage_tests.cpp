/*
 * Tests the text of HTTP replies and the reading of request heads. Replies are compared whole,
 * byte for byte, after the changing date has been masked, and the date format is also checked by
 * itself under another locale. Request heads go through ParseRequestHeadText: the Head helper
 * serves the tests that expect success, while heads that must be refused are passed to the parser
 * directly. The parsed fields, the decided connection word and the length limit are checked on the
 * resulting CHttpRequestHead.
 */
#include "rpc/httpreply.h"
#include "rpc/httprequest.h"

#include "core/util/version.h"

#include <gtest/gtest.h>

#include <clocale>
#include <regex>
#include <string>

namespace {

// Used both to mask the date in a reply and to check a date alone. It demands English names,
// two-digit days and the zone +0000.
const std::string DATE_PATTERN =
    R"((Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d \+0000)";

// The reply with its date line replaced, so that it can be compared whole.
std::string WithoutDate(std::string strReply) {
    // The masking is itself a check: a date that does not fit the pattern stays in place and makes
    // the whole comparison fail. Only the first match is replaced, so a similar line in a body
    // would be kept.
    return std::regex_replace(strReply, std::regex("Date: " + DATE_PATTERN + "\r\n"), "Date: *\r\n",
                              std::regex_constants::format_first_only);
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failure the
// caller therefore goes on with whatever the parser left in head.
CHttpRequestHead Head(const std::string& strText) {
    CHttpRequestHead head;
    EXPECT_TRUE(ParseRequestHeadText(strText, head)) << strText;
    return head;
}

} // namespace

TEST(HttpReplyTest, RepliesByteForByte) {
    // Built from the running version, so a new version number does not break the expected replies.
    const std::string strServer = "Server: quorvelle-json-rpc/" + GetFullVersionString() + "\r\n";
    const std::string strPage = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r\n"
                                "\"http://www.w3.org/TR/1999/REC-html401-19991224/loose.dtd\">\r\n"
                                "<HTML>\r\n<HEAD>\r\n<TITLE>Error</TITLE>\r\n"
                                "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-1'>\r\n"
                                "</HEAD>\r\n<BODY><H1>401 Unauthorized.</H1></BODY>\r\n</HTML>\r\n";
    // The expected header below carries 296 as a literal. This ties that number to the page text,
    // so an edit to the page points here first.
    ASSERT_EQ(strPage.size(), 296u);
    // Unlike the JSON replies, this one answers as HTTP/1.0 and places the Server line directly
    // after the date.
    const std::string strUnauthorized = "HTTP/1.0 401 Authorization Required\r\nDate: *\r\n" + strServer +
                                        "WWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
                                        "Content-Type: text/html\r\nContent-Length: 296\r\n\r\n" +
                                        strPage;
    // Builds the expected reply with its headers in their fixed order. The status line is passed
    // in whole because an unknown status such as 418 has no reason phrase but keeps the space
    // after the number.
    const auto Json = [&](const std::string& strStatusLine, const char* pszConnection,
                          const std::string& strBody) {
        return strStatusLine + "\r\nDate: *\r\nConnection: " + pszConnection +
               "\r\nContent-Length: " + std::to_string(strBody.size()) +
               "\r\nContent-Type: application/json\r\n" + strServer + "\r\n" + strBody;
    };
    // Takes 19 bytes for 17 characters: 11 up to the opening quote of the value, 5 for the value,
    // 2 for the closing quote and brace, 1 for the newline. A hex escape runs on through every hex
    // digit, so "t" may follow \xa9 directly, but a letter from a to f could not.
    const std::string strUtf8 = "{\"result\":\"\xc3\xa9t\xc3\xa9\"}\n";
    const struct {
        int nStatus;
        std::string strBody;
        bool fKeepAlive;
        std::string strExpected;
    } vCases[] = {
        // The 401 page ignores body and keep-alive and names no connection.
        {401, "", false, strUnauthorized},
        {401, "{\"ignored\":1}", true, strUnauthorized},
        {200, "{\"result\":0}\n", true, Json("HTTP/1.1 200 OK", "keep-alive", "{\"result\":0}\n")},
        {200, strUtf8, false, Json("HTTP/1.1 200 OK", "close", strUtf8)},
        {400, "x", false, Json("HTTP/1.1 400 Bad Request", "close", "x")},
        {403, "", false, Json("HTTP/1.1 403 Forbidden", "close", "")},
        {404, "", false, Json("HTTP/1.1 404 Not Found", "close", "")},
        {500, "e", false, Json("HTTP/1.1 500 Internal Server Error", "close", "e")},
        {418, "", false, Json("HTTP/1.1 418 ", "close", "")},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(WithoutDate(BuildHttpReply(c.nStatus, c.strBody, c.fKeepAlive)), c.strExpected)
            << c.nStatus;
    // Bytes, not characters: the two-byte letters count twice.
    EXPECT_NE(BuildHttpReply(200, strUtf8, true).find("Content-Length: 19\r\n"), std::string::npos);
}

TEST(HttpReplyTest, DateIsEnglishInAnyLocale) {
    // A null argument only queries the locale. The result is copied into a string because later
    // setlocale calls may overwrite the buffer it points to.
    const std::string strSaved = std::setlocale(LC_TIME, nullptr);
    // Any installed locale with other names will do; "C" alone still checks the form.
    for (const char* pszLocale : {"de_DE.UTF-8", "fr_FR.UTF-8", "C"})
        if (std::setlocale(LC_TIME, pszLocale) != nullptr) break;
    const std::string strDate = FormatHttpDate();
    // The locale belongs to the whole process, so it is put back before the result is checked.
    std::setlocale(LC_TIME, strSaved.c_str());
    EXPECT_TRUE(std::regex_match(strDate, std::regex(DATE_PATTERN))) << strDate;
}

// Header names are stored in lower case, values lose the white space around them, and the later of
// two equal names wins, as "X-Twice" and "x-twice" show.
TEST(HttpRequestHeadTest, ReadsMethodPathVersionAndHeaders) {
    CHttpRequestHead head = Head("POST / HTTP/1.1\r\nHost: x\r\nAUTHORIZATION:   Basic abc  \r\n"
                                 "X-Twice: first\r\nx-twice: second\r\nContent-Length: 12\r\n\r\n");
    EXPECT_EQ(head.strMethod, "POST");
    EXPECT_EQ(head.strPath, "/");
    EXPECT_EQ(head.nMinorVersion, 1);
    EXPECT_EQ(head.mapHeaders["authorization"], "Basic abc");
    EXPECT_EQ(head.mapHeaders["x-twice"], "second");
    EXPECT_EQ(head.mapHeaders["host"], "x");
    EXPECT_EQ(head.nContentLength, 12u);
    EXPECT_FALSE(head.fChunked);
    EXPECT_FALSE(head.fLengthTooLarge);

    // Head returns a fresh object, so nothing from the previous request carries over and the
    // length of 0 comes from this head, which has no Content-Length.
    head = Head("GET /wallet HTTP/1.0\r\n\r\n");
    EXPECT_EQ(head.strMethod, "GET");
    EXPECT_EQ(head.strPath, "/wallet");
    EXPECT_EQ(head.nMinorVersion, 0);
    EXPECT_EQ(head.nContentLength, 0u);

    // The capital C in "100-Continue" does not matter, whereas another Expect value leaves the
    // flag unset.
    head = Head("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-Continue\r\n\r\n");
    EXPECT_TRUE(head.fChunked);
    EXPECT_TRUE(head.fExpectContinue);
    EXPECT_FALSE(Head("POST / HTTP/1.1\r\nExpect: other\r\n\r\n").fExpectContinue);
}

// Covers the six ASCII white space characters, text made of nothing else, and white space between
// words, which has to stay.
TEST(HttpTextTest, TrimmedTextDropsWhiteSpaceAtBothEndsOnly) {
    const struct {
        std::string strIn;
        std::string strOut;
    } vCases[] = {
        {"", ""},
        {" \t\r\n\f\v", ""},
        {"abc", "abc"},
        {"  Basic abc  ", "Basic abc"},
        {"\t\r\nx\f\v", "x"},
        {"a \t b", "a \t b"},
        // Bytes beyond ASCII are no white space.
        {"\xa0x\xa0", "\xa0x\xa0"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(TrimmedText(c.strIn), c.strOut) << c.strIn;
}

TEST(HttpRequestHeadTest, ConnectionFollowsTheHeaderOrTheVersion) {
    const struct {
        const char* pszHead;
        const char* pszConnection;
    } vCases[] = {
        {"POST / HTTP/1.1\r\n\r\n", "keep-alive"},
        {"POST / HTTP/1.0\r\n\r\n", "close"},
        {"POST / HTTP/1.1\r\nConnection: close\r\n\r\n", "close"},
        {"POST / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "keep-alive"},
        // Only the exact words count; anything else goes by the version.
        {"POST / HTTP/1.1\r\nConnection: Close\r\n\r\n", "keep-alive"},
        {"POST / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "close"},
        {"POST / HTTP/1.1\r\nConnection: close, upgrade\r\n\r\n", "keep-alive"},
    };
    for (const auto& c : vCases) {
        const CHttpRequestHead head = Head(c.pszHead);
        // at() throws for a missing key, so this also proves that the parser fills in "connection"
        // when the request has no such header. An unrecognised word is replaced by the decision:
        // "Close" on HTTP/1.1 is stored as "keep-alive".
        EXPECT_EQ(head.mapHeaders.at("connection"), c.pszConnection) << c.pszHead;
        EXPECT_EQ(head.KeepAlive(), std::string(c.pszConnection) == "keep-alive") << c.pszHead;
    }
}

// The limit is 33554432 bytes, 32 * 1024 * 1024, and is itself allowed. A larger length does not
// make the head unreadable: parsing succeeds, fLengthTooLarge is set and nContentLength stays 0.
// This holds up to 2^64-1, the last value in the table; a number too long for 64 bits is refused
// outright in the next test.
TEST(HttpRequestHeadTest, LengthLimit) {
    const struct {
        const char* pszLength;
        bool fTooLarge;
        size_t nLength;
    } vCases[] = {
        {"0", false, 0},       {"33554432", false, 33554432},     {"33554433", true, 0},
        {"40000000", true, 0}, {"18446744073709551615", true, 0},
    };
    for (const auto& c : vCases) {
        const CHttpRequestHead head =
            Head(std::string("POST / HTTP/1.1\r\nContent-Length: ") + c.pszLength + "\r\n\r\n");
        EXPECT_EQ(head.fLengthTooLarge, c.fTooLarge) << c.pszLength;
        EXPECT_EQ(head.nContentLength, c.nLength) << c.pszLength;
    }
}

// For these heads the parser returns false, and the contents of head are not looked at afterwards.
TEST(HttpRequestHeadTest, HeadsThatEndWithoutAReply) {
    const std::string vHeads[] = {
        // Methods other than GET and POST, in any case.
        "PUT / HTTP/1.1\r\n\r\n",
        "post / HTTP/1.1\r\n\r\n",
        "HEAD / HTTP/1.1\r\n\r\n",
        // A path that does not start with "/".
        "POST * HTTP/1.1\r\n\r\n",
        "POST http://127.0.0.1/ HTTP/1.1\r\n\r\n",
        // What Beast refuses: no protocol word or a version other than 1.0 and 1.1,
        // lengths that are not plain decimals, two different lengths, a head
        // over 8 KiB, an unfinished head.
        "POST /\r\n\r\n",
        "POST / HTTP/2.0\r\n\r\n",
        "POST / HTTP/1.2\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
        "POST / HTTP/1.1\r\nX-Long: " + std::string(MAX_HTTP_HEAD_SIZE, 'a') + "\r\n\r\n",
        "POST / HTTP/1.1\r\nHost: x\r\n",
        "",
    };
    for (const std::string& strHead : vHeads) {
        CHttpRequestHead head;
        // Cuts the label to 60 characters, since one of the heads is longer than the size limit.
        EXPECT_FALSE(ParseRequestHeadText(strHead, head)) << strHead.substr(0, 60);
    }
    // Just under the head limit is still read.
    const std::string strLong =
        "POST / HTTP/1.1\r\nX-Long: " + std::string(MAX_HTTP_HEAD_SIZE - 40, 'a') + "\r\n\r\n";
    // The rest of the head takes 29 bytes: 17 for the request line, 8 for "X-Long: " and 4 for the
    // two line ends. With 40 bytes taken off the value, the whole is 11 bytes under the limit,
    // while the refused head above is 29 bytes over it.
    EXPECT_EQ(Head(strLong).mapHeaders.at("x-long").size(), MAX_HTTP_HEAD_SIZE - 40);
}
