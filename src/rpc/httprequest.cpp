/*
 * Turns the head of an HTTP request, parsed by Beast, into a CHttpRequestHead with lower-case
 * header names and trimmed values. PrepareRequestParser has to set the limits before a parser gets
 * its first bytes, and ReadRequestHead may run only once the parser has finished the head.
 * ParseRequestHeadText goes through the same steps for text that is already in memory. Body size
 * is judged here from the announced length and reported in the result, so that the caller can
 * choose the reply.
 */
#include "rpc/httprequest.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace http = boost::beast::http;

namespace {

std::string LowerCase(std::string str) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may have.
    std::transform(str.begin(), str.end(), str.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return str;
}

} // namespace

bool CHttpRequestHead::KeepAlive() const {
    const auto it = mapHeaders.find("connection");
    // ReadRequestHead leaves either "close" or "keep-alive" in this header, so comparing with one
    // of them is enough.
    return it == mapHeaders.end() || it->second != "close";
}

void PrepareRequestParser(RPCRequestParser& parser) {
    parser.header_limit(MAX_HTTP_HEAD_SIZE);
    // Beast compares an announced length with an unset limit as above it, so
    // "no limit" is the largest one.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
}

bool ReadRequestHead(const RPCRequestParser& parser, CHttpRequestHead& head) {
    const auto& request = parser.get();
    // Clears what an earlier request left in the object. When false is returned, it may be partly
    // filled.
    head = CHttpRequestHead();
    head.strMethod = std::string(request.method_string());
    if (head.strMethod != "GET" && head.strMethod != "POST") return false;
    head.strPath = std::string(request.target());
    if (head.strPath.empty() || head.strPath[0] != '/') return false;
    // Beast takes only HTTP/1.0 and HTTP/1.1, as 10 and 11.
    head.nMinorVersion = request.version() == 11 ? 1 : 0;

    for (const auto& field : request) {
        const auto name = field.name_string();
        const auto value = field.value();
        // Lower-case keys let later lookups such as "authorization" use one spelling. If a name
        // repeats, the last value visited stays.
        head.mapHeaders[LowerCase(TrimmedText(std::string_view(name.data(), name.size())))] =
            TrimmedText(std::string_view(value.data(), value.size()));
    }

    // The subscript creates the entry when it is absent, and an empty or other value is then
    // replaced by the version's default: HTTP/1.1 stays open, HTTP/1.0 closes.
    std::string& strConnection = head.mapHeaders["connection"];
    if (strConnection != "close" && strConnection != "keep-alive")
        strConnection = head.nMinorVersion >= 1 ? "keep-alive" : "close";

    head.fChunked = parser.chunked();
    if (const auto nLength = parser.content_length()) {
        // Compared in 64 bits before the cast, so a length that does not fit size_t cannot pass as
        // a small one. Above the limit the length is stored as 0 and only the flag tells of it.
        head.fLengthTooLarge = *nLength > MAX_HTTP_BODY_SIZE;
        head.nContentLength = head.fLengthTooLarge ? 0 : static_cast<size_t>(*nLength);
    }
    const auto itExpect = head.mapHeaders.find("expect");
    head.fExpectContinue = itExpect != head.mapHeaders.end() && LowerCase(itExpect->second) == "100-continue";
    return true;
}

bool ParseRequestHeadText(std::string_view strBytes, CHttpRequestHead& head) {
    RPCRequestParser parser;
    PrepareRequestParser(parser);
    // Without eager parsing, put stops at the end of the head, so body bytes in the text are left
    // unread.
    parser.eager(false);
    boost::beast::error_code ec;
    size_t nUsed = 0;
    while (!parser.is_header_done() && nUsed < strBytes.size()) {
        // The parser may take only part of the input, so the next round continues after the bytes
        // used. Empty text skips the loop and gives false below.
        const size_t n =
            parser.put(boost::asio::buffer(strBytes.data() + nUsed, strBytes.size() - nUsed), ec);
        if (ec == http::error::need_more) {
            // Beast waits for a whole line; all bytes are given, so the head
            // is incomplete.
            if (n == 0) return false;
            ec = {};
        }
        if (ec) return false;
        nUsed += n;
    }
    return parser.is_header_done() && ReadRequestHead(parser, head);
}

std::string TrimmedText(std::string_view str) {
    // Spelled out, so that no locale the program runs in adds to them.
    constexpr std::string_view WHITE_SPACE = " \t\r\n\f\v";
    const size_t nBegin = str.find_first_not_of(WHITE_SPACE);
    if (nBegin == std::string_view::npos) return std::string();
    const size_t nEnd = str.find_last_not_of(WHITE_SPACE);
    // nEnd is the index of the last character kept, hence the plus one: for " ab " the bounds are
    // 1 and 2 and the length is 2.
    return std::string(str.substr(nBegin, nEnd - nBegin + 1));
}

void WipeText(std::string& str) {
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on a string that is not
    // read again. The string keeps its length; only its contents are overwritten.
    OPENSSL_cleanse(str.data(), str.size());
}
