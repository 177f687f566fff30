/*
 * Runs the command-line RPC client in-process against a one-shot server on loopback and checks its
 * exit code, stdout and stderr. A test starts a CannedServer, or binds a port that nobody listens
 * on, puts that port into the global options through SetClientOptions and then calls RunClient.
 * The option maps are shared by the whole process, so the tests that fill them clear them again at
 * the end. The other tests compare the request texts directly or stop before a connection is made.
 */
#include "rpc/client.h"

#include "core/util/options.h"
#include "core/util/version.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;

// Answers one connection with a canned reply after reading the request head.
class CannedServer {
public:
    // Port 0 lets the system pick a free port, which Port() then reports. The acceptor listens
    // from its construction, so a client may connect before the thread has reached accept.
    explicit CannedServer(std::string strReplyIn)
        : strReply(std::move(strReplyIn)), acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}) {
        // The thread starts in the constructor body because it uses strReply, io and acceptor,
        // which are all initialised by then.
        thread = std::thread([this] {
            asio::ip::tcp::socket sock(io);
            boost::system::error_code ec;
            acceptor.accept(sock, ec);
            if (ec) return;
            asio::streambuf buffer;
            // The read may take in bytes past the blank line, so strRequestHead can also hold part
            // of the body.
            asio::read_until(sock, buffer, "\r\n\r\n", ec);
            strRequestHead.assign(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
            // An empty reply sends nothing. The socket closes when the lambda returns, and that
            // close ends a reply that is shorter than its stated length or has none.
            asio::write(sock, asio::buffer(strReply), ec);
        });
    }
    // The thread uses the members, so it must end before they go. It ends after one connection; if
    // no client ever connects, the join waits forever.
    ~CannedServer() { thread.join(); }

    unsigned short Port() const { return acceptor.local_endpoint().port(); }
    // Filled by the server thread before it sends the reply, so a test must not read it until the
    // client has returned with that reply.
    std::string strRequestHead;

private:
    const std::string strReply;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor;
    std::thread thread;
};

std::string HttpReply(const std::string& strStatusLine, const std::string& strBody) {
    return strStatusLine + "\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
}

struct ClientRun {
    int nCode;
    std::string strOut;
    std::string strErr;
};

// Takes the words by value because argv needs writable strings that outlive the call. The program
// name goes in before the pointers are collected, since inserting it later could move the strings.
ClientRun RunClient(std::vector<std::string> vArgs) {
    vArgs.insert(vArgs.begin(), "quorvelled");
    std::vector<char*> vArgv;
    for (std::string& str : vArgs)
        vArgv.push_back(str.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int nCode = CommandLineRPC(static_cast<int>(vArgv.size()), vArgv.data());
    const std::string strOut = testing::internal::GetCapturedStdout();
    return {nCode, strOut, testing::internal::GetCapturedStderr()};
}

// Options as the front end would have read them for a server on nPort.
void SetClientOptions(unsigned short nPort) {
    const char* const vArgs[] = {"quorvelled", "-rpcuser=u", "-rpcpassword=p", "-datadir=/nonexistent"};
    ParseCommandLine(4, vArgs);
    // Set after the parse, so the run-time port stands whatever the parse left in the map.
    mapOptionValues["-rpcport"] = std::to_string(nPort);
}

} // namespace

TEST(RPCClientTest, RequestAndPostTexts) {
    EXPECT_EQ(BuildJSONRPCRequest("getblockhash", JSONArray{5, "x"}, 1),
              "{\"method\":\"getblockhash\",\"params\":[5,\"x\"],\"id\":1}\n");
    EXPECT_EQ(BuildJSONRPCRequest("help", JSONArray(), JSONValue()),
              "{\"method\":\"help\",\"params\":[],\"id\":null}\n");

    // Seventeen characters and the newline give the Content-Length of 18 expected below.
    const std::string strBody = "{\"method\":\"help\"}\n";
    // The extra headers are passed with Z-Last first but come out in name order, after the fixed
    // ones.
    EXPECT_EQ(BuildHttpPost(strBody, {{"Z-Last", "z"}, {"Authorization", "Basic dTpw"}}),
              "POST / HTTP/1.1\r\n"
              "User-Agent: quorvelle-json-rpc/" +
                  GetFullVersionString() +
                  "\r\n"
                  "Host: 127.0.0.1\r\n"
                  "Content-Type: application/json\r\n"
                  "Content-Length: 18\r\n"
                  "Connection: close\r\n"
                  "Accept: application/json\r\n"
                  "Authorization: Basic dTpw\r\n"
                  "Z-Last: z\r\n"
                  "\r\n" +
                  strBody);
}

TEST(RPCClientTest, WithoutACommand) {
    // Both words count as switches, the one with a slash too, so no method name is left.
    const ClientRun run = RunClient({"-testnet", "/x"});
    EXPECT_EQ(run.nCode, 87);
    EXPECT_EQ(run.strOut, "");
    EXPECT_EQ(run.strErr, "error: too few parameters\n");
}

// Bytes that are not UTF-8 would reach the node as other text (U+FFFD), so
// the client refuses them before it connects: the port here takes nothing.
TEST(RPCClientTest, ArgumentsThatAreNotUtf8AreRefused) {
    asio::io_context io;
    // Bound, not listening: a connection is refused.
    asio::ip::tcp::socket closed(io, asio::ip::tcp::v4());
    // Holding the bound socket open through the loop keeps the port from being given to another
    // listener.
    closed.bind({asio::ip::make_address("127.0.0.1"), 0});
    SetClientOptions(closed.local_endpoint().port());
    // Parameters are counted from 1 after the method name, so the third word is parameter 2. The
    // last case shows by its different error that the first three stopped before connecting.
    const struct {
        std::vector<std::string> vArgs;
        std::string strErr;
    } vCases[] = {
        {{"signmessage", "addr", "caf\xe9"}, "error: parameter 2 is not valid UTF-8 text\n"},
        {{"signmessage", "\xc3", "message"}, "error: parameter 1 is not valid UTF-8 text\n"},
        {{"get\xffinfo"}, "error: the method name is not valid UTF-8 text\n"},
        // Well-formed text passes and meets the closed port.
        {{"signmessage", "addr", "caf\xc3\xa9"}, "error: couldn't connect to server\n"},
    };
    for (const auto& c : vCases) {
        const ClientRun run = RunClient(c.vArgs);
        EXPECT_EQ(run.nCode, 87);
        EXPECT_EQ(run.strOut, "");
        EXPECT_EQ(run.strErr, c.strErr);
    }
    mapOptionValues.clear();
    mapOptionMultiValues.clear();
}

TEST(RPCClientTest, WhatTheServerAnswers) {
    const std::string strObject = R"({"result":{"a":[1,{"b":null}],"c":"x"},"error":null,"id":1})";
    // The exit code is 0 for a result, 87 for a failed call, and the absolute value for an error
    // object. -2147483648 has no positive int, so it becomes 2147483647. The truncated reply
    // promises 50 bytes but sends 10, and the client reports what arrived as unparsable.
    const struct {
        std::string strReply;
        int nCode;
        std::string strOut;
        std::string strErr;
    } vCases[] = {
        // Results: strings as they are, null as nothing, the rest indented.
        {HttpReply("HTTP/1.1 200 OK", R"({"result":"two\nlines","error":null,"id":1})"), 0, "two\nlines\n",
         ""},
        {HttpReply("HTTP/1.1 200 OK", R"({"result":null,"error":null,"id":1})"), 0, "", ""},
        {HttpReply("HTTP/1.1 200 OK", R"({"result":12,"error":null,"id":1})"), 0, "12\n", ""},
        {HttpReply("HTTP/1.1 200 OK", strObject), 0,
         "{\n    \"a\" : [\n        1,\n        {\n            \"b\" : null\n        }\n    ],\n"
         "    \"c\" : \"x\"\n}\n",
         ""},
        // Error objects: the code's absolute value; 404 and 500 carry them.
        {HttpReply("HTTP/1.1 404 Not Found",
                   R"({"result":null,"error":{"code":-32601,"message":"Method not found"},"id":1})"),
         32601, "", "error: {\"code\":-32601,\"message\":\"Method not found\"}\n"},
        {HttpReply("HTTP/1.1 500 Internal Server Error",
                   R"({"result":null,"error":{"code":-2147483648,"message":"m"},"id":1})"),
         2147483647, "", "error: {\"code\":-2147483648,\"message\":\"m\"}\n"},
        // Failures of the call.
        {HttpReply("HTTP/1.0 401 Authorization Required", "<HTML></HTML>"), 87, "",
         "error: incorrect rpcuser or rpcpassword (authorization failed)\n"},
        {HttpReply("HTTP/1.1 403 Forbidden", ""), 87, "", "error: server returned HTTP error 403\n"},
        {HttpReply("HTTP/1.1 200 OK", ""), 87, "", "error: no response from server\n"},
        {HttpReply("HTTP/1.1 200 OK", "not json"), 87, "", "error: couldn't parse reply from server\n"},
        {HttpReply("HTTP/1.1 200 OK", "{}"), 87, "",
         "error: expected reply to have result, error and id properties\n"},
        {HttpReply("HTTP/1.1 200 OK", "[1]"), 87, "", "error: value is type array, expected obj\n"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"result\":", 87, "",
         "error: couldn't parse reply from server\n"},
        {"garbage", 87, "", "error: no response from server\n"},
        {"", 87, "", "error: no response from server\n"},
    };
    for (const auto& c : vCases) {
        // Each case gets its own server and so a new port, which is why the options are set again
        // every time round.
        CannedServer server(c.strReply);
        SetClientOptions(server.Port());
        // The leading switch is passed over, and getinfo is taken as the method.
        const ClientRun run = RunClient({"-rpcuser=u", "getinfo"});
        EXPECT_EQ(run.nCode, c.nCode) << c.strReply;
        EXPECT_EQ(run.strOut, c.strOut) << c.strReply;
        EXPECT_EQ(run.strErr, c.strErr) << c.strReply;
    }
    mapOptionValues.clear();
    mapOptionMultiValues.clear();
}

TEST(RPCClientTest, SendsTheCallWithItsCredentials) {
    CannedServer server(HttpReply("HTTP/1.1 200 OK", R"({"result":null,"error":null,"id":1})"));
    SetClientOptions(server.Port());
    EXPECT_EQ(RunClient({"getblockhash", "5"}).nCode, 0);
    EXPECT_NE(server.strRequestHead.find("POST / HTTP/1.1\r\n"), std::string::npos);
    EXPECT_NE(server.strRequestHead.find("\r\nAuthorization: Basic dTpw\r\n"), std::string::npos);
    // The number word went as a number.
    const std::string strBody = BuildJSONRPCRequest("getblockhash", JSONArray{5}, 1);
    // The head shows the body's length, which is enough to tell the types apart: with 5 as a
    // number the body is 46 bytes, with "5" as a string it would be 48.
    EXPECT_NE(server.strRequestHead.find("\r\nContent-Length: " + std::to_string(strBody.size()) + "\r\n"),
              std::string::npos)
        << server.strRequestHead;
    mapOptionValues.clear();
    mapOptionMultiValues.clear();
}
