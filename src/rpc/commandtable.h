// The fixed table of the node's RPC commands and the one dispatcher that runs
// them, used by the JSON-RPC server and by the GUI's console alike.
//
// Every handler follows one contract: called with fWantHelp, or with a
// parameter count it does not accept, it throws std::runtime_error whose text
// is its help (first line the usage line); every other failure is thrown as an
// error object (MakeRPCError). Its JSON result is the command's "result".
#pragma once

#include "rpc/json/value.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>

using RPCHandlerFn = JSONValue (*)(const JSONArray& params, bool fWantHelp);

struct CRPCCommandEntry {
    std::string name;
    RPCHandlerFn handler;
    bool okSafeMode; // may run while the node is in safe mode
    bool threadSafe; // runs without cs_main and cs_wallet and locks what it needs itself
    bool reqWallet;  // exists only while a wallet is open
};

static constexpr size_t RPC_COMMAND_COUNT = 73;
extern const CRPCCommandEntry rpcCommandRows[RPC_COMMAND_COUNT];

class CRPCCommandTable {
public:
    // The node's table, from rpcCommandRows.
    CRPCCommandTable();
    // A table over other rows, which must outlive it.
    CRPCCommandTable(const CRPCCommandEntry* pRows, size_t nRows);

    // The row of that exact name, or null.
    const CRPCCommandEntry* Find(const std::string& strName) const;

    // Runs the command with its row's policies: unknown names and wallet rows
    // without a wallet are "Method not found"; outside safe-mode rows a safe-mode
    // warning refuses the call unless "-disablesafemode" is set; rows that are
    // not thread-safe run under cs_main and the wallet's cs_wallet. Error objects
    // thrown by the handler pass through; any other standard exception becomes
    // an RPC_ERR_MISC error object with its text. Anything else (a thread
    // interruption) is not caught.
    JSONValue Execute(const std::string& strMethod, const JSONArray& params) const;

    // The help of one command, or with an empty name the usage lines of all
    // available commands in name order; never a trailing newline. An unknown
    // or unavailable name gives "help: unknown command: <name>".
    std::string Help(const std::string& strCommand) const;

private:
    std::map<std::string, const CRPCCommandEntry*> mapCommandsByName;
};

extern const CRPCCommandTable rpcCommandTable;

// Runs fn on the calling thread once the dispatch of the running handler has
// released cs_main and cs_wallet, after the handler returned (a handler that
// fails drops it); at once when no dispatch holds locks on this thread. For
// work that waits on threads which may need those locks. An error object fn
// throws is the command's error.
void RunAfterCommandLocks(std::function<void()> fn);
