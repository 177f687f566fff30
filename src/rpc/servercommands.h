// The commands of the server itself: "help" and "stop".
#pragma once

#include "rpc/json/value.h"

// "help [command]": the table's help text for the command, or of all commands.
JSONValue HelpCommand(const JSONArray& params, bool fWantHelp);
// "stop": requests the node's shutdown; the reply goes out before it stops.
JSONValue StopCommand(const JSONArray& params, bool fWantHelp);
