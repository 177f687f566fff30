// What a command answers through the dispatcher, for tests that drive
// commands the way the server and the console do.
#pragma once

#include "rpc/commandtable.h"
#include "rpc/json/writer.h"

#include <gtest/gtest.h>

#include <string>

// "<code> <message>" of the error object Execute throws, or the result written.
inline std::string Outcome(const CRPCCommandTable& table, const std::string& strMethod,
                           const JSONArray& params = {}) {
    try {
        return WriteJSON(table.Execute(strMethod, params));
    } catch (const JSONObject& error) {
        return std::to_string(error["code"].GetInt()) + " " + error["message"].GetStr();
    }
}
inline std::string Outcome(const std::string& strMethod, const JSONArray& params = {}) {
    return Outcome(rpcCommandTable, strMethod, params);
}

// The result of a call the test expects to succeed; an error object fails
// the test and gives null.
inline JSONValue Call(const std::string& strMethod, const JSONArray& params = {}) {
    try {
        return rpcCommandTable.Execute(strMethod, params);
    } catch (const JSONObject& error) {
        ADD_FAILURE() << strMethod << ": " << WriteJSON(error);
        return JSONValue();
    }
}
