/*
 * Feeds raw request bodies to ProcessRPCRequestBody and checks the HTTP status, the exact reply
 * text, the keep-alive flag and what gets logged. A body goes in as text and comes back as one
 * RPCBodyReply, so parsing, command lookup, execution and reply writing are tested together. The
 * shutdown request is state that outlives a test: the test that lets stop run clears it before and
 * after, and the reply table needs it unset. The last test calls the builders of errors, replies
 * and statuses directly.
 */
#include "rpc/commandtable.h"
#include "rpc/json/writer.h"
#include "rpc/protocol.h"
#include "rpc/requestbody.h"

#include "core/settings.h"
#include "support/capturelog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What "help" answers without a wallet, as the reply writes it (the list
// itself is the command table's, checked with the table).
std::string HelpResult() {
    // WriteJSON adds the quotes and escapes the line breaks, so the text can be spliced into an
    // expected reply straight after "result":.
    return WriteJSON(rpcCommandTable.Help(""));
}

std::string Nested(size_t nDepth) {
    return std::string(nDepth, '[') + std::string(nDepth, ']');
}

} // namespace

TEST(RPCRequestBodyTest, RepliesByteForByte) {
    const std::string strHelpResult = HelpResult();
    const std::string strParseError =
        R"({"result":null,"error":{"code":-32700,"message":"Parse error"},"id":null})";
    // A single call's status follows its error code: -32600 gives 400, -32601 gives 404 and the
    // other errors here give 500. Once the body is an object its id is echoed even if the method
    // is missing, so {"id":7} gets 400 with id 7; an unparsable body has a null id. In a batch the
    // same errors stay inside the elements. The cases that call stop pass two params, which brings
    // the usage text as error -1 instead of a shutdown.
    const struct {
        std::string strBody;
        int nStatus;
        std::string strReply; // without the final "\n"
    } vCases[] = {
        // Single calls.
        {R"({"method":"help","params":[],"id":1})", 200,
         R"({"result":)" + strHelpResult + R"(,"error":null,"id":1})"},
        {R"({"method":"help","id":"a"})", 200,
         R"({"result":)" + strHelpResult + R"(,"error":null,"id":"a"})"},
        {R"({"method":"help","params":null,"id":[1,{"x":null}]})", 200,
         R"({"result":)" + strHelpResult + R"(,"error":null,"id":[1,{"x":null}]})"},
        {R"({"jsonrpc":"2.0","method":"help"})", 200,
         R"({"result":)" + strHelpResult + R"(,"error":null,"id":null})"},
        {R"({"id":1,"method":"help","params":["stop"]})", 200,
         R"({"result":"stop\nStop Quorvelle server.","error":null,"id":1})"},
        {R"({"method":"help","params":["nosuchcommand"],"id":2})", 200,
         R"({"result":"help: unknown command: nosuchcommand","error":null,"id":2})"},
        // The first of repeated names counts: help runs, stop does not.
        {R"({"method":"help","method":"stop","id":3,"id":4})", 200,
         R"({"result":)" + strHelpResult + R"(,"error":null,"id":3})"},
        // Text after the first value is ignored.
        {R"({"method":"help","id":5} trailing {"method":"stop"})", 200,
         R"({"result":)" + strHelpResult + R"(,"error":null,"id":5})"},
        // Errors of a single call.
        {"not json", 500, strParseError},
        {"", 500, strParseError},
        {R"({"method":"help")", 500, strParseError},
        {"\"\xff\"", 500, strParseError},
        {"7", 500,
         R"({"result":null,"error":{"code":-32700,"message":"Top-level object parse error"},"id":null})"},
        {R"("help")", 500,
         R"({"result":null,"error":{"code":-32700,"message":"Top-level object parse error"},"id":null})"},
        {"null", 500,
         R"({"result":null,"error":{"code":-32700,"message":"Top-level object parse error"},"id":null})"},
        {R"({"id":7})", 400, R"({"result":null,"error":{"code":-32600,"message":"Missing method"},"id":7})"},
        {R"({"method":null,"id":8})", 400,
         R"({"result":null,"error":{"code":-32600,"message":"Missing method"},"id":8})"},
        {R"({"method":5,"id":9})", 400,
         R"({"result":null,"error":{"code":-32600,"message":"Method must be a string"},"id":9})"},
        {R"({"method":"help","params":{"a":1},"id":10})", 400,
         R"({"result":null,"error":{"code":-32600,"message":"Params must be an array"},"id":10})"},
        {R"({"method":"help","params":"x","id":10})", 400,
         R"({"result":null,"error":{"code":-32600,"message":"Params must be an array"},"id":10})"},
        {R"({"method":"nosuchcommand","id":11})", 404,
         R"({"result":null,"error":{"code":-32601,"message":"Method not found"},"id":11})"},
        {R"({"method":"HELP","id":11})", 404,
         R"({"result":null,"error":{"code":-32601,"message":"Method not found"},"id":11})"},
        {R"({"method":"stop","params":[1,2],"id":12})", 500,
         R"({"result":null,"error":{"code":-1,"message":"stop\nStop Quorvelle server."},"id":12})"},
        {R"({"method":"help","params":[5],"id":13})", 500,
         R"({"result":null,"error":{"code":-1,"message":"value is type int, expected str"},"id":13})"},
        // Batches: always 200, one reply per element in order.
        {"[]", 200, "[]"},
        {R"([5,{"method":"help","id":2}])", 200,
         R"([{"result":null,"error":{"code":-32600,"message":"Invalid Request object"},"id":null},)"
         R"({"result":)" +
             strHelpResult + R"(,"error":null,"id":2}])"},
        {R"([{"id":1},{"method":"nosuchcommand","id":2},{"method":"stop","params":[1,2]},[]])", 200,
         R"([{"result":null,"error":{"code":-32600,"message":"Missing method"},"id":1},)"
         R"({"result":null,"error":{"code":-32601,"message":"Method not found"},"id":2},)"
         R"({"result":null,"error":{"code":-1,"message":"stop\nStop Quorvelle server."},"id":null},)"
         R"({"result":null,"error":{"code":-32600,"message":"Invalid Request object"},"id":null}])"},
        // Nesting: the deepest accepted body is a batch of one non-object;
        // deeper is a parse error, however deep (no stack is spent on it).
        {Nested(512), 200,
         R"([{"result":null,"error":{"code":-32600,"message":"Invalid Request object"},"id":null}])"},
        {Nested(513), 500, strParseError},
        {std::string(32 << 20, '['), 500, strParseError},
        {R"({"method":"help","params":)" + Nested(600) + "}", 500, strParseError},
    };
    for (const auto& c : vCases) {
        const RPCBodyReply reply = ProcessRPCRequestBody(c.strBody);
        // Bodies run up to 32 MiB, so a failure message shows at most the first 80 bytes; the
        // empty body is fine here too.
        const std::string strShown = c.strBody.substr(0, 80);
        EXPECT_EQ(reply.nStatus, c.nStatus) << strShown;
        EXPECT_EQ(reply.strReply, c.strReply + "\n") << strShown;
        // Only a successful reply may keep the connection.
        EXPECT_EQ(reply.fKeepAlive, c.nStatus == 200) << strShown;
    }
    // Had the repeated method name, the text after the first value or a stop call with two params
    // reached the command, the flag would be set by now.
    EXPECT_FALSE(IsShutdownRequested());
}

TEST(RPCRequestBodyTest, StopRepliesBeforeTheNodeGoesDown) {
    // Cleared first, so that a set flag below can only come from this call.
    ClearShutdownRequest();
    // One param is accepted where two bring the usage text, and the caller still gets a full reply
    // with its id.
    const RPCBodyReply reply = ProcessRPCRequestBody(R"({"method":"stop","params":[true],"id":1})");
    EXPECT_EQ(reply.nStatus, 200);
    EXPECT_EQ(reply.strReply, R"({"result":"Quorvelle server stopping","error":null,"id":1})"
                              "\n");
    EXPECT_TRUE(IsShutdownRequested());
    // Left set, the flag would fail the check that ends RepliesByteForByte if that test ran later.
    ClearShutdownRequest();
}

TEST(RPCRequestBodyTest, MiningWorkCallsAreNotLogged) {
    // CaptureLog returns what is logged while the lambda runs. The bare tag is searched for, so
    // these calls must not log a ThreadRPCServer line of another form either.
    for (const std::string strMethod : {"getwork", "getworkex", "getblocktemplate"}) {
        const std::string strLog =
            CaptureLog([&] { ProcessRPCRequestBody(R"({"method":")" + strMethod + R"("})"); });
        EXPECT_EQ(strLog.find("ThreadRPCServer"), std::string::npos) << strMethod;
    }
    // nosuchcommand is logged although it is refused, so the line does not depend on the lookup
    // finding a command. The "\n" in the search text shows that nothing follows the name.
    for (const std::string strMethod : {"getinfo", "help", "nosuchcommand"}) {
        const std::string strLog =
            CaptureLog([&] { ProcessRPCRequestBody(R"({"method":")" + strMethod + R"("})"); });
        EXPECT_NE(strLog.find("ThreadRPCServer method=" + strMethod + "\n"), std::string::npos) << strLog;
    }
}

// A method name is the caller's text: it cannot start a log line of its own
// or make the node write megabytes.
TEST(RPCRequestBodyTest, MethodNamesAreLoggedEscapedAndCut) {
    const struct {
        std::string strJsonName;
        std::string strLogged;
    } vCases[] = {
        {R"(x\nThreadRPCServer incorrect password attempt from 10.0.0.1)",
         R"(x\nThreadRPCServer incorrect password attempt from 10.0.0.1)"},
        {R"(a\u0000b\u001bc\\d)", R"(a\x00b\x1bc\\d)"},
        {std::string(1 << 20, 'g'), std::string(64, 'g') + "...(1048576 bytes)"},
    };
    for (const auto& c : vCases) {
        const std::string strLog =
            CaptureLog([&] { ProcessRPCRequestBody(R"({"method":")" + c.strJsonName + R"(","id":1})"); });
        EXPECT_NE(strLog.find("ThreadRPCServer method=" + c.strLogged + "\n"), std::string::npos)
            << strLog.substr(0, 200);
        EXPECT_LT(strLog.size(), 200u);
        // A line break kept as such would put this text at the start of a line; the escaped form
        // leaves a backslash and an n before it.
        EXPECT_EQ(strLog.find("\nThreadRPCServer incorrect"), std::string::npos) << strLog;
    }
}

TEST(RPCProtocolTest, ErrorObjectsRepliesAndStatuses) {
    const JSONObject error = MakeRPCError(RPC_ERR_WALLET, "failed");
    ASSERT_EQ(error.size(), 2u);
    EXPECT_EQ(error.begin()->first, "code");
    EXPECT_EQ(error.back().first, "message");
    EXPECT_EQ(MakeRPCReplyText(JSONValue(), error, 1),
              R"({"result":null,"error":{"code":-4,"message":"failed"},"id":1})"
              "\n");
    // An error puts the result out of the reply.
    EXPECT_EQ(MakeRPCReplyText("ignored", error, JSONValue()),
              R"({"result":null,"error":{"code":-4,"message":"failed"},"id":null})"
              "\n");
    // A null error lets the result through. A double is written with eight decimals, while the
    // integer id above stays a plain 1.
    EXPECT_EQ(MakeRPCReplyText(2.0, JSONValue(), "x"), R"({"result":2.00000000,"error":null,"id":"x"})"
                                                       "\n");

    // Among these codes only an invalid request and an unknown method get a status of their own;
    // the other four share 500.
    const struct {
        int nCode;
        int nStatus;
    } vStatuses[] = {
        {RPC_ERR_INVALID_REQUEST, 400}, {RPC_ERR_METHOD_NOT_FOUND, 404},
        {RPC_ERR_PARSE, 500},           {RPC_ERR_MISC, 500},
        {RPC_ERR_SAFE_MODE, 500},       {RPC_ERR_NODE_NOT_ADDED, 500},
    };
    for (const auto& c : vStatuses)
        EXPECT_EQ(RPCErrorHTTPStatus(MakeRPCError(c.nCode, "m")), c.nStatus) << c.nCode;
}
