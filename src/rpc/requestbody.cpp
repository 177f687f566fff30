/*
 * Turns a request body into a reply: the text is parsed as JSON, each call goes through
 * CRPCRequest and the command table, and the outcome is wrapped with the call's id. A single call
 * that fails becomes an error reply with its own HTTP status, whereas failures within a batch
 * element stay inside that element's reply object.
 */
#include "rpc/requestbody.h"

#include "rpc/commandtable.h"
#include "rpc/json/reader.h"
#include "rpc/json/writer.h"
#include "rpc/protocol.h"

#include <exception>

namespace {

JSONObject ExecuteBatchElement(JSONValue valRequest) {
    // Declared outside the try block so that the handlers can still echo the id if parsing got
    // that far.
    CRPCRequest request;
    try {
        request.Parse(std::move(valRequest));
        JSONValue result = rpcCommandTable.Execute(request.strMethodName, request.paramList);
        return MakeRPCReplyObject(std::move(result), JSONValue(), std::move(request.jsonId));
    } catch (const JSONObject& error) {
        return MakeRPCReplyObject(JSONValue(), error, std::move(request.jsonId));
    } catch (const std::exception& e) {
        return MakeRPCReplyObject(JSONValue(), MakeRPCError(RPC_ERR_PARSE, e.what()),
                                  std::move(request.jsonId));
    }
}

RPCBodyReply ErrorReply(const JSONObject& error, JSONValue id) {
    RPCBodyReply reply;
    reply.nStatus = RPCErrorHTTPStatus(error);
    reply.strReply = MakeRPCReplyText(JSONValue(), error, std::move(id));
    // The caller is told to close the connection after any error reply built here.
    reply.fKeepAlive = false;
    return reply;
}

} // namespace

RPCBodyReply ProcessRPCRequestBody(std::string_view strBody) {
    // Stays outside the try for its id, which remains null if the body fails before a request is
    // parsed.
    CRPCRequest request;
    try {
        JSONValue valRequest;
        if (!ReadJSON(strBody, valRequest)) throw MakeRPCError(RPC_ERR_PARSE, "Parse error");

        RPCBodyReply reply;
        if (valRequest.type() == JSON_OBJ) {
            request.Parse(std::move(valRequest));
            JSONValue result = rpcCommandTable.Execute(request.strMethodName, request.paramList);
            // The id is copied, not moved, so it is still there for the error reply if building
            // this text throws.
            reply.strReply = MakeRPCReplyText(std::move(result), JSONValue(), request.jsonId);
        } else if (valRequest.type() == JSON_ARRAY) {
            JSONArray replies;
            JSONArray& elements = valRequest.GetArray();
            replies.reserve(elements.size());
            for (JSONValue& element : elements)
                replies.emplace_back(ExecuteBatchElement(std::move(element)));
            reply.strReply = WriteJSON(replies);
            reply.strReply += '\n';
        } else {
            throw MakeRPCError(RPC_ERR_PARSE, "Top-level object parse error");
        }
        return reply;
    } catch (const JSONObject& error) {
        return ErrorReply(error, std::move(request.jsonId));
    } catch (const std::exception& e) {
        return ErrorReply(MakeRPCError(RPC_ERR_PARSE, e.what()), std::move(request.jsonId));
    }
}
