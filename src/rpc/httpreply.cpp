/*
 * Assembles complete HTTP replies as strings, leaving the sending to the caller. BuildHttpReply
 * takes one of two paths: status 401 gives a fixed HTML page, and other statuses give a JSON reply
 * around the caller's body. Both draw on FormatHttpDate and HttpProductText for their headers. The
 * functions keep no state between calls apart from the product text, which is built once.
 */
#include "rpc/httpreply.h"

#include "core/util/version.h"

#include <cstdio>
#include <ctime>

// The empty line at the end completes this interim reply; the final reply follows separately.
const char HTTP_CONTINUE_REPLY[] = "HTTP/1.1 100 Continue\r\n\r\n";

namespace {

// The page of the 401 reply; its length is announced as 296 bytes.
const char UNAUTHORIZED_PAGE[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r\n"
    "\"http://www.w3.org/TR/1999/REC-html401-19991224/loose.dtd\">\r\n"
    "<HTML>\r\n"
    "<HEAD>\r\n"
    "<TITLE>Error</TITLE>\r\n"
    "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-1'>\r\n"
    "</HEAD>\r\n"
    "<BODY><H1>401 Unauthorized.</H1></BODY>\r\n"
    "</HTML>\r\n";
// The size of the array counts the terminating null, hence the minus one. The length is also
// written out in the 401 headers, so a changed page needs both numbers changed.
static_assert(sizeof(UNAUTHORIZED_PAGE) - 1 == 296, "the 401 page is announced as 296 bytes");

// An unlisted status gets an empty reason: 503 gives "HTTP/1.1 503 " with its trailing space, and
// the status line keeps its form.
const char* StatusReason(int nStatus) {
    switch (nStatus) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "";
    }
}

} // namespace

std::string FormatHttpDate() {
    // strftime would follow the process locale; the date of HTTP is English.
    static const char* const vDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const vMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t nNow = std::time(nullptr);
    std::tm tmNow{};
    // gmtime_r fills the local struct, so threads that build replies at once do not share a
    // buffer. If the time cannot be converted, the date is empty and the reply still goes out.
    if (gmtime_r(&nNow, &tmNow) == nullptr) return std::string();
    char buf[64];
    // The remainders keep the indexes inside the name arrays. tm_year counts from 1900, so 114
    // prints as 2014.
    std::snprintf(buf, sizeof(buf), "%s, %02d %s %04d %02d:%02d:%02d +0000", vDays[tmNow.tm_wday % 7],
                  tmNow.tm_mday, vMonths[tmNow.tm_mon % 12], tmNow.tm_year + 1900, tmNow.tm_hour,
                  tmNow.tm_min, tmNow.tm_sec);
    return buf;
}

const std::string& HttpProductText() {
    // Built on the first call, which C++ makes thread-safe for a local static; the returned
    // reference stays valid for later calls.
    static const std::string strProduct = "quorvelle-json-rpc/" + GetFullVersionString();
    return strProduct;
}

std::string BuildHttpReply(int nStatus, const std::string& strBody, bool fKeepAlive) {
    std::string strReply;
    // Handled before the general path because it differs in protocol version, headers and body. An
    // HTTP/1.0 reply without a Connection header tells the client that the connection will close.
    if (nStatus == 401) {
        strReply.reserve(512);
        strReply += "HTTP/1.0 401 Authorization Required\r\nDate: ";
        strReply += FormatHttpDate();
        strReply += "\r\nServer: ";
        strReply += HttpProductText();
        strReply += "\r\nWWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
                    "Content-Type: text/html\r\n"
                    "Content-Length: 296\r\n"
                    "\r\n";
        strReply += UNAUTHORIZED_PAGE;
        return strReply;
    }
    // An estimate of the headers' size that spares reallocations; longer headers still fit, as the
    // string grows.
    strReply.reserve(200 + strBody.size());
    strReply += "HTTP/1.1 ";
    strReply += std::to_string(nStatus);
    strReply += ' ';
    strReply += StatusReason(nStatus);
    strReply += "\r\nDate: ";
    strReply += FormatHttpDate();
    strReply += fKeepAlive ? "\r\nConnection: keep-alive\r\n" : "\r\nConnection: close\r\n";
    strReply += "Content-Length: ";
    // The size is in bytes, as Content-Length requires, so a two-byte UTF-8 character counts as
    // two.
    strReply += std::to_string(strBody.size());
    strReply += "\r\nContent-Type: application/json\r\nServer: ";
    strReply += HttpProductText();
    strReply += "\r\n\r\n";
    strReply += strBody;
    return strReply;
}
