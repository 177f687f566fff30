/*
 * Turns a command line into one JSON-RPC call over HTTP, and the reply into printed text and an
 * exit code. CommandLineRPC drops leading options, converts the remaining words to JSON parameters
 * and hands them to SendRPCCall, which connects, performs a TLS handshake if asked to, posts the
 * request and reads one reply. Failures on the way are thrown and become an error line in
 * CommandLineRPC. The order within a call matters: certificate checks are set up before the TLS
 * stream is made, and credentials are sent after the handshake.
 */
#include "rpc/client.h"

#include "core/uisignals.h"
#include "core/util/encoding.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/text.h"
#include "rpc/convert.h"
#include "rpc/httpreply.h"
#include "rpc/httprequest.h"
#include "rpc/json/reader.h"
#include "rpc/json/writer.h"
#include "rpc/rpcstream.h"

#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/thread/exceptions.hpp>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

// The server's certificate must check out before the credentials go out:
// against the certificate chain file when it exists, else against the
// system's trusted certificates, when the host name must match too (true).
bool SetUpVerification(asio::ssl::context& context) {
    context.set_verify_mode(asio::ssl::verify_peer);
    const boost::filesystem::path pathCert = RPCTlsFilePath("-rpcsslcertificatechainfile", "server.cert");
    if (boost::filesystem::exists(pathCert)) {
        // Throws if the file cannot be loaded, so a broken file stops the call instead of falling
        // back to the system's certificates.
        context.load_verify_file(pathCert.string());
        // Every certificate of the file is trusted as it stands, so a file
        // with the server's own certificate (and no root) is enough.
        X509_STORE_set_flags(SSL_CTX_get_cert_store(context.native_handle()), X509_V_FLAG_PARTIAL_CHAIN);
        return false;
    }
    context.set_default_verify_paths();
    return true;
}

} // namespace

std::string BuildJSONRPCRequest(const std::string& strMethod, const JSONArray& params, const JSONValue& id) {
    JSONObject request;
    request.emplace_back("method", strMethod);
    request.emplace_back("params", params);
    request.emplace_back("id", id);
    return WriteJSON(request) + "\n";
}

// The body length is counted in bytes and the empty line ends the headers. Extra headers are
// written as they stand, so their names and values must not contain line breaks.
std::string BuildHttpPost(const std::string& strBody,
                          const std::map<std::string, std::string>& mapExtraHeaders) {
    std::string strPost = "POST / HTTP/1.1\r\n"
                          "User-Agent: " +
                          HttpProductText() +
                          "\r\n"
                          "Host: 127.0.0.1\r\n"
                          "Content-Type: application/json\r\n"
                          "Content-Length: " +
                          std::to_string(strBody.size()) +
                          "\r\n"
                          "Connection: close\r\n"
                          "Accept: application/json\r\n";
    for (const auto& [strName, strValue] : mapExtraHeaders)
        strPost += strName + ": " + strValue + "\r\n";
    return strPost + "\r\n" + strBody;
}

JSONObject SendRPCCall(const std::string& strMethod, const JSONArray& params) {
    std::string strUser = GetOptionString("-rpcuser", "");
    std::string strPassword = GetOptionString("-rpcpassword", "");
    // Only a missing pair is refused here; with just one of the two set, the call goes ahead and
    // the server decides.
    if (strUser.empty() && strPassword.empty())
        throw std::runtime_error(FormatString(
            TranslateText(
                "You must set rpcpassword=<password> in the configuration file:\n%s\nIf the file does not "
                "exist, create it with owner-readable-only file permissions."),
            GetConfigFilePath().string().c_str()));

    const bool fUseTls = GetBoolOption("-rpcssl", false);
    asio::io_context io;
    asio::ssl::context context(asio::ssl::context::sslv23);
    context.set_options(asio::ssl::context::no_sslv2);
    const std::string strHost = GetOptionString("-rpcconnect", "127.0.0.1");
    // The TLS stream takes the context's settings when it is made.
    const bool fCheckHostName = fUseTls && SetUpVerification(context);
    SSLIOStreamDevice device(io, context, fUseTls);
    // Has to be in place before the handshake, which is when the callback runs.
    if (fCheckHostName) device.tls().set_verify_callback(asio::ssl::host_name_verification(strHost));
    if (!device.ConnectTo(strHost,
                          GetOptionString("-rpcport", GetBoolOption("-testnet", false) ? "17142" : "7142")))
        throw std::runtime_error("couldn't connect to server");
    // The handshake comes before anything is written, so a server whose certificate fails the
    // check never receives the password.
    if (fUseTls) {
        boost::system::error_code ec;
        device.Handshake(asio::ssl::stream_base::client, ec);
        if (ec) throw boost::system::system_error(ec, "handshake");
    }

    // HTTP Basic authentication takes the base64 form of user, colon and password: "a:b" is sent
    // as "YTpi".
    std::string strUserPass = strUser + ":" + strPassword;
    std::map<std::string, std::string> mapHeaders{{"Authorization", "Basic " + Base64Encode(strUserPass)}};
    std::string strPost = BuildHttpPost(BuildJSONRPCRequest(strMethod, params, 1), mapHeaders);
    // Each text that held the credentials is wiped once the next form has been built from it. The
    // finished request holds them too and is wiped after the write.
    WipeText(strUserPass);
    WipeText(strPassword);
    WipeText(mapHeaders["Authorization"]);
    boost::system::error_code ecWrite;
    // The form with an error code does not throw, so the request is wiped even when the write
    // fails; the error is raised afterwards.
    asio::write(device, asio::buffer(strPost), ecWrite);
    WipeText(strPost);
    if (ecWrite) throw boost::system::system_error(ecWrite, "write");

    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(MAX_HTTP_BODY_SIZE);
    boost::system::error_code ec;
    // The error is kept, not thrown, because the status line may explain more than a broken read:
    // a 401 is reported as such even if the body was cut short.
    http::read(device, buffer, parser, ec);
    if (!parser.is_header_done()) throw std::runtime_error("no response from server");
    const int nStatus = static_cast<int>(parser.get().result_int());
    if (nStatus == 401) throw std::runtime_error("incorrect rpcuser or rpcpassword (authorization failed)");
    // 400, 404 and 500 pass, since their bodies may hold a JSON-RPC error worth showing. Others
    // above 400, such as 403 or 503, end here with the bare number.
    if (nStatus > 400 && nStatus != 404 && nStatus != 500)
        throw std::runtime_error(FormatString("server returned HTTP error %d", nStatus));
    // A body over the limit is not read at all.
    const std::string strBody = ec == http::error::body_limit ? std::string() : parser.get().body();
    if (strBody.empty()) throw std::runtime_error("no response from server");
    JSONValue valReply;
    // A read error counts even if the text received so far would parse.
    if (ec || !ReadJSON(strBody, valReply)) throw std::runtime_error("couldn't parse reply from server");
    const JSONObject& reply = valReply.GetObj();
    if (reply.empty()) throw std::runtime_error("expected reply to have result, error and id properties");
    return reply;
}

// Returns 0 on success, the size of the server's error code if it reports an error, and 87 for a
// failure on this side.
int CommandLineRPC(int argc, char* argv[]) {
    std::string strPrint;
    int nRet = 0;
    // Stops at the first word that is not an option, so later words starting with a minus stay
    // parameters. From "-testnet getblockhash 5" the method is getblockhash and its one parameter
    // is 5.
    while (argc > 1 && (argv[1][0] == '-' || argv[1][0] == '/')) {
        --argc;
        ++argv;
    }
    try {
        if (argc < 2) throw std::runtime_error("too few parameters");
        const std::string strMethod = argv[1];
        const std::vector<std::string> vWords(argv + 2, argv + argc);
        // JSON carries text, so other bytes would reach the node changed
        // (a message to sign among them).
        if (!IsValidUtf8(strMethod)) throw std::runtime_error("the method name is not valid UTF-8 text");
        for (size_t i = 0; i < vWords.size(); ++i)
            if (!IsValidUtf8(vWords[i]))
                throw std::runtime_error(
                    FormatString("parameter %u is not valid UTF-8 text", static_cast<unsigned int>(i + 1)));
        const JSONObject reply = SendRPCCall(strMethod, ConvertRPCParams(strMethod, vWords));
        const JSONValue& result = reply["result"];
        const JSONValue& error = reply["error"];
        if (!error.IsNull()) {
            strPrint = "error: " + WriteJSON(error);
            const int64_t nCode = error.GetObj()["code"].GetInt();
            // Drops the sign, so code -5 exits with 5. The cap keeps a larger 64-bit code within
            // the range of int.
            nRet = static_cast<int>(std::min<int64_t>(std::llabs(nCode), INT_MAX));
        } else if (result.type() == JSON_STR) {
            // Text is printed bare, without JSON quotes, so that a hash can be passed straight to
            // another command.
            strPrint = result.GetStr();
        } else if (!result.IsNull()) {
            strPrint = WriteJSONIndented(result);
        }
    } catch (const boost::thread_interrupted&) {
        throw;
    } catch (const std::exception& e) {
        strPrint = std::string("error: ") + e.what();
        nRet = 87;
    } catch (...) {
        LogExceptionAndRethrow(nullptr, "CommandLineRPC()");
    }
    // A null result prints nothing, not even an empty line.
    if (!strPrint.empty()) {
        // Errors go to stderr, so a script reading stdout gets results alone.
        std::FILE* const out = nRet == 0 ? stdout : stderr;
        // Written by length, so percent signs and zero bytes in the text come out unchanged.
        std::fwrite(strPrint.data(), 1, strPrint.size(), out);
        std::fputc('\n', out);
        std::fflush(out);
    }
    return nRet;
}
