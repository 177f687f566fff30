// The commands that pay out of the wallet ("sendtoaddress", "sendfrom",
// "sendmany") and the one that moves balance between accounts ("move").
#pragma once

#include "rpc/json/value.h"

JSONValue SendToAddressCommand(const JSONArray& params, bool fWantHelp);
JSONValue SendFromCommand(const JSONArray& params, bool fWantHelp);
JSONValue SendManyCommand(const JSONArray& params, bool fWantHelp);
JSONValue MoveCommand(const JSONArray& params, bool fWantHelp);
