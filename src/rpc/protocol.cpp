/*
 * Reads a request object into its id, method name and parameter list, and builds the error
 * objects, reply text and HTTP status that answer it. Parse throws the same kind of error object
 * that MakeRPCError returns, and RPCErrorHTTPStatus reads its code back.
 */
#include "rpc/protocol.h"

#include "core/util/logging.h"
#include "core/util/text.h"
#include "rpc/json/writer.h"

namespace {

constexpr size_t MAX_LOGGED_METHOD_BYTES = 64;

} // namespace

JSONObject MakeRPCError(int nCode, const std::string& strMessage) {
    return JSONObject{{"code", nCode}, {"message", strMessage}};
}

int RPCErrorHTTPStatus(const JSONObject& error) {
    switch (error["code"].GetInt()) {
    case RPC_ERR_INVALID_REQUEST:
        return 400;
    case RPC_ERR_METHOD_NOT_FOUND:
        return 404;
    // Every other code, such as RPC_ERR_TYPE, ends up here.
    default:
        return 500;
    }
}

void CRPCRequest::Parse(JSONValue valRequest) {
    if (valRequest.type() != JSON_OBJ) throw MakeRPCError(RPC_ERR_INVALID_REQUEST, "Invalid Request object");
    JSONObject& request = valRequest.GetObj();

    // Stored before the method and parameters are checked, so the caller's id is already known
    // when one of those checks throws.
    jsonId = request["id"];

    const JSONValue& valMethod = request["method"];
    if (valMethod.IsNull()) throw MakeRPCError(RPC_ERR_INVALID_REQUEST, "Missing method");
    if (valMethod.type() != JSON_STR) throw MakeRPCError(RPC_ERR_INVALID_REQUEST, "Method must be a string");
    strMethodName = valMethod.GetStr();
    // The name is the caller's: escaped and cut, it can neither add lines of
    // its own nor fill the log. No command's name is near the cut.
    if (strMethodName != "getwork" && strMethodName != "getworkex" && strMethodName != "getblocktemplate")
        DebugLogPrintf("ThreadRPCServer method=%s\n",
                       EscapeForLog(strMethodName, MAX_LOGGED_METHOD_BYTES).c_str());

    // The request is ours: take the parameters over rather than copy them.
    JSONValue* pvalParams = request.Find("params");
    // Missing and null parameters both mean an empty list; clearing also drops whatever an earlier
    // parse left behind.
    if (pvalParams == nullptr || pvalParams->IsNull())
        paramList.clear();
    else if (pvalParams->type() == JSON_ARRAY)
        paramList = std::move(pvalParams->GetArray());
    else
        throw MakeRPCError(RPC_ERR_INVALID_REQUEST, "Params must be an array");
}

JSONObject MakeRPCReplyObject(JSONValue result, JSONValue error, JSONValue id) {
    // An error wins over a result: the reply then carries a null result, whatever was passed in.
    if (!error.IsNull()) result = JSONValue();
    JSONObject reply;
    reply.reserve(3);
    reply.emplace_back("result", std::move(result));
    reply.emplace_back("error", std::move(error));
    reply.emplace_back("id", std::move(id));
    return reply;
}

std::string MakeRPCReplyText(JSONValue result, JSONValue error, JSONValue id) {
    std::string str = WriteJSON(MakeRPCReplyObject(std::move(result), std::move(error), std::move(id)));
    // The newline ends the text, after the whole object has been written.
    str += '\n';
    return str;
}
