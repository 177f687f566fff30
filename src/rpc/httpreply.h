// The texts the RPC server writes: its HTTP date and every reply, byte for
// byte. One builder for all of them, so that the fixed 401 reply and the
// JSON replies cannot drift apart.
#pragma once

#include <string>

// The current time in UTC, e.g. "Tue, 03 Jun 2014 10:15:30 +0000"; English
// day and month names whatever the process locale.
std::string FormatHttpDate();

// The full reply: status line, headers, empty line and body. Status 401 is
// the fixed "Authorization Required" page, which ignores strBody and
// fKeepAlive and carries no Connection header; every other status is an
// HTTP/1.1 reply with the JSON content type, "Connection: keep-alive" or
// "close" and the body's exact length.
std::string BuildHttpReply(int nStatus, const std::string& strBody, bool fKeepAlive);

// "quorvelle-json-rpc/" and the full version, for the Server and
// User-Agent headers.
const std::string& HttpProductText();

// The reply that lets a client which sent "Expect: 100-continue" go on.
extern const char HTTP_CONTINUE_REPLY[];
