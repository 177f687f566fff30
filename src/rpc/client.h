// The command-line client of a running node's JSON-RPC server: one call from
// the process arguments, its result or error printed, an exit code returned.
//
// The exit code of a server-side error is the absolute value of its code,
// which the system cuts to its low 8 bits ("Method not found", -32601, exits
// with 89); every failure of the call itself exits with 87.
#pragma once

#include "rpc/json/value.h"

#include <map>
#include <string>

// The options are read already (command line and configuration file). Skips
// the leading options of argv; the first word after them is the method and
// the rest its parameters. Prints the result to standard output (a string
// as it is, other values as indented JSON, nothing for null) or "error: ..."
// to standard error.
int CommandLineRPC(int argc, char* argv[]);

// Sends one call to "-rpcconnect" (127.0.0.1) at "-rpcport" with the
// configured credentials, over TLS with "-rpcssl", and returns the reply
// object. Throws std::runtime_error (with the text the user sees) when no
// reply object comes back. With TLS the server's certificate is verified
// before anything is sent: against "-rpcsslcertificatechainfile" when that
// file exists, else against the system's trusted certificates and the host
// name.
JSONObject SendRPCCall(const std::string& strMethod, const JSONArray& params);

// {"method", "params", "id"} as compact JSON and "\n".
std::string BuildJSONRPCRequest(const std::string& strMethod, const JSONArray& params, const JSONValue& id);

// "POST / HTTP/1.1" with the client's fixed headers, the extra ones in name
// order, and the body.
std::string BuildHttpPost(const std::string& strBody,
                          const std::map<std::string, std::string>& mapExtraHeaders);
