// One HTTP request body in, one JSON-RPC reply out: a single call or a batch
// run through the command table. No sockets here; the HTTP layer only frames
// the result.
#pragma once

#include <string>
#include <string_view>

struct RPCBodyReply {
    int nStatus = 200;      // the HTTP status
    std::string strReply;   // the reply text, ending in "\n"
    bool fKeepAlive = true; // false after an error reply: the connection is closed
};

// A single call answers 200 with its reply, or an error reply with the
// error's status and the request's id as far as it was read. A batch always
// answers 200 with one reply object per element, in order, each element run
// on its own; an empty batch is "[]". A body that is not JSON, or whose top
// level is neither an object nor an array, is an RPC_ERR_PARSE error reply.
RPCBodyReply ProcessRPCRequestBody(std::string_view strBody);
