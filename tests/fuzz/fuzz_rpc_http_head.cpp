// Request heads as the RPC server reads them from a client: any bytes through
// Beast's parser with the server's limits and the server's judgement of the
// head. Nothing may crash or throw; a head that is taken is a GET or POST to
// a path starting with "/", its header names are lower-case, its connection
// is "close" or "keep-alive", and an announced length is within the limit
// unless it is marked as too large.
#include "rpc/httprequest.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool f) {
    if (!f) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view strBytes(reinterpret_cast<const char*>(data), size);
    CHttpRequestHead head;
    if (!ParseRequestHeadText(strBytes, head)) return 0;

    Check(head.strMethod == "GET" || head.strMethod == "POST");
    Check(!head.strPath.empty() && head.strPath[0] == '/');
    Check(head.nMinorVersion == 0 || head.nMinorVersion == 1);
    for (const auto& [strName, strValue] : head.mapHeaders)
        for (const char c : strName)
            Check(std::tolower(static_cast<unsigned char>(c)) == static_cast<unsigned char>(c));
    const std::string& strConnection = head.mapHeaders.at("connection");
    Check(strConnection == "close" || strConnection == "keep-alive");
    Check(head.KeepAlive() == (strConnection == "keep-alive"));
    Check(head.nContentLength <= MAX_HTTP_BODY_SIZE);
    Check(!head.fLengthTooLarge || head.nContentLength == 0);
    Check(!(head.fChunked && head.nContentLength != 0));
    return 0;
}
