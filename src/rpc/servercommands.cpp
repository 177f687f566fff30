/*
 * Answers the two commands that act on the server itself. The help text is looked up in the shared
 * command table, and stopping only requests a shutdown, so the handler can still return its reply
 * string.
 */
#include "rpc/servercommands.h"

#include "core/settings.h"
#include "rpc/commandtable.h"

#include <stdexcept>

JSONValue HelpCommand(const JSONArray& params, bool fWantHelp) {
    if (fWantHelp || params.size() > 1)
        throw std::runtime_error("help [command]\nList commands, or get help for a command.");
    return rpcCommandTable.Help(params.empty() ? std::string() : params[0].GetStr());
}

JSONValue StopCommand(const JSONArray& params, bool fWantHelp) {
    // The one parameter the command-line form converts to a boolean is ignored.
    if (fWantHelp || params.size() > 1) throw std::runtime_error("stop\nStop Quorvelle server.");
    RequestShutdown();
    return "Quorvelle server stopping";
}
