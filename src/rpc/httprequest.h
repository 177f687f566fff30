// The head of one HTTP request as the RPC server judges it, read from what
// Boost.Beast parsed: method word, path, minor protocol version and the
// header map.
//
// Beast reads the request line and the header lines; it turns away some heads
// a line-by-line reader would take (a request line without a protocol word or
// with a version other than HTTP/1.0 and HTTP/1.1, a Content-Length that is
// not a plain decimal), and the server closes those connections without a
// reply.
#pragma once

#include "core/allocators.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

// Lower-cased, trimmed header name to trimmed value; a later line of the same
// name replaces the earlier one.
using HttpHeaderMap = std::map<std::string, std::string>;

// The largest body the server or the client reads (32 MiB).
static constexpr size_t MAX_HTTP_BODY_SIZE = 0x2000000;
// The largest head Beast takes, request line and headers together.
static constexpr size_t MAX_HTTP_HEAD_SIZE = 8192;

// A request's body and header fields are wiped when they are freed: they carry
// credentials, passphrases and keys.
using RPCRequestBody =
    boost::beast::http::basic_string_body<char, std::char_traits<char>, zero_after_free_allocator<char>>;
using RPCRequestParser = boost::beast::http::request_parser<RPCRequestBody, zero_after_free_allocator<char>>;

struct CHttpRequestHead {
    std::string strMethod;
    std::string strPath;
    int nMinorVersion = 0; // 1 for HTTP/1.1, 0 for HTTP/1.0
    HttpHeaderMap mapHeaders;
    bool fChunked = false;        // a chunked body follows
    size_t nContentLength = 0;    // the announced length (0 when chunked or none)
    bool fLengthTooLarge = false; // announced above MAX_HTTP_BODY_SIZE
    bool fExpectContinue = false; // "Expect: 100-continue"

    // "keep-alive" unless the "connection" header says "close" (exactly);
    // without "close" or "keep-alive" HTTP/1.1 and later keep alive.
    bool KeepAlive() const;
};

// Sets the limits the server reads a head with: the 8 KiB head limit, and no
// body limit yet, since Beast would otherwise refuse an announced length above
// its own default while still reading the head.
void PrepareRequestParser(RPCRequestParser& parser);

// False when the request must be closed without a reply: a method other
// than "GET" or "POST", or a path that does not start with "/". Otherwise
// fills head, adding the "connection" value the protocol version implies
// when the request named neither "close" nor "keep-alive".
bool ReadRequestHead(const RPCRequestParser& parser, CHttpRequestHead& head);

// The same reading over bytes already received: the head is parsed with the
// server's limits and judged by ReadRequestHead. False for a head that is
// incomplete, malformed or over the limit, or that ReadRequestHead refuses.
bool ParseRequestHeadText(std::string_view strBytes, CHttpRequestHead& head);

// str without the white space (space, tab, CR, LF, FF, VT) at either end:
// header names and values, the credentials after "Basic ".
std::string TrimmedText(std::string_view str);

// Overwrites the bytes of str that carried credentials, a passphrase or a key
// (OPENSSL_cleanse); the length stays.
void WipeText(std::string& str);
