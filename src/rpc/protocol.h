// The JSON-RPC layer's shapes: error codes and error objects, one parsed call,
// and the reply object and text.
//
// RPC code reports a failure by throwing the error object itself (a
// JSONObject {"code", "message"}), which is deliberately not a standard
// exception: the dispatcher turns standard exceptions into RPC_ERR_MISC and
// lets error objects pass unchanged.
#pragma once

#include "rpc/json/value.h"

#include <string>

enum RPCErrorCode {
    RPC_ERR_PARSE = -32700,
    RPC_ERR_INVALID_REQUEST = -32600,
    RPC_ERR_METHOD_NOT_FOUND = -32601,

    RPC_ERR_MISC = -1,
    RPC_ERR_SAFE_MODE = -2,
    RPC_ERR_TYPE = -3,
    RPC_ERR_WALLET = -4,
    RPC_ERR_INVALID_ADDRESS_OR_KEY = -5,
    RPC_ERR_INSUFFICIENT_FUNDS = -6,
    RPC_ERR_OUT_OF_MEMORY = -7,
    RPC_ERR_INVALID_PARAMETER = -8,
    RPC_ERR_NOT_CONNECTED = -9,
    RPC_ERR_INITIAL_DOWNLOAD = -10,
    RPC_ERR_INVALID_ACCOUNT_NAME = -11,
    RPC_ERR_KEYPOOL_EMPTY = -12,
    RPC_ERR_UNLOCK_NEEDED = -13,
    RPC_ERR_PASSPHRASE_INCORRECT = -14,
    RPC_ERR_WRONG_ENCRYPTION_STATE = -15,
    RPC_ERR_ENCRYPTION_FAILED = -16,
    RPC_ERR_ALREADY_UNLOCKED = -17,
    RPC_ERR_STAKING_ONLY = -18,
    RPC_ERR_DATABASE = -20,
    RPC_ERR_DESERIALIZATION = -22,
    RPC_ERR_NODE_ALREADY_ADDED = -23,
    RPC_ERR_NODE_NOT_ADDED = -24,
};

// {"code": nCode, "message": strMessage}, in that order.
JSONObject MakeRPCError(int nCode, const std::string& strMessage);

// The HTTP status of an error reply: 400 for an invalid request, 404 for an
// unknown method, 500 for everything else. Reads "code" as an integer.
int RPCErrorHTTPStatus(const JSONObject& error);

// One call of a request or of a batch; a fresh one for each.
class CRPCRequest {
public:
    JSONValue jsonId;
    std::string strMethodName;
    JSONArray paramList;

    // Fills the request from a request object (the first of repeated members
    // counts) or throws an RPC_ERR_INVALID_REQUEST error object. The id is
    // taken before anything can fail on a request object, so an error reply
    // can echo it. Logs the method name, except for the mining-work calls
    // that miners repeat all the time.
    void Parse(JSONValue valRequest);
};

// {"result", "error", "id"} in that order.
JSONObject MakeRPCReplyObject(JSONValue result, JSONValue error, JSONValue id);
// The reply object in compact form followed by "\n".
std::string MakeRPCReplyText(JSONValue result, JSONValue error, JSONValue id);
