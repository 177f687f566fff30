#include "gui/rpcexecutor.h"

#include "gui/consolecommand.h"
#include "gui/rpcconsole.h"
#include "rpc/commandtable.h"
#include "rpc/convert.h"
#include "rpc/json/value.h"
#include "rpc/json/writer.h"

#include <exception>
#include <vector>

RPCExecutor::RPCExecutor(const CRPCCommandTable& tableIn) : table(tableIn) {}

namespace {

// Nothing for null, a string bare, anything else as indented JSON text.
std::string FormatConsoleResult(const JSONValue& result) {
    if (result.IsNull()) return std::string();
    if (result.type() == JSON_STR) return result.GetStr();
    return WriteJSONIndented(result);
}

// "message (code N)" for a well-formed error object, else the object itself.
std::string FormatConsoleError(const JSONObject& objError) {
    const JSONValue& code = objError["code"];
    const JSONValue& message = objError["message"];
    if (code.type() == JSON_INT && message.type() == JSON_STR)
        return message.GetStr() + " (code " + std::to_string(code.GetInt64()) + ")";
    return WriteJSON(objError);
}

constexpr const char* parseErrorPrefix = "Error parsing JSON";

} // namespace

void RPCExecutor::request(const QString& command) {
    const std::string strCommand = command.toStdString();
    std::vector<std::string> args;
    if (!splitConsoleCommand(args, strCommand)) {
        Q_EMIT reply(RPCConsole::CategoryError, QStringLiteral("Parse error: unbalanced ' or \""));
        return;
    }
    if (args.empty()) return;
    const std::string strMethod = args[0];
    const std::vector<std::string> vParams(args.begin() + 1, args.end());

    JSONArray params;
    try {
        params = ConvertRPCParams(strMethod, vParams);
    } catch (const std::exception& e) {
        // A parse error quotes the word it could not read, which for a secret
        // command may be a passphrase or a key in the wrong place.
        std::string strError = e.what();
        if (isSecretConsoleCommand(strCommand) && strError.rfind(parseErrorPrefix, 0) == 0)
            strError = parseErrorPrefix;
        Q_EMIT reply(RPCConsole::CategoryError, QString::fromStdString("Error: " + strError));
        return;
    }

    try {
        const JSONValue result = table.Execute(strMethod, params);
        Q_EMIT reply(RPCConsole::CategoryReply, QString::fromStdString(FormatConsoleResult(result)));
    } catch (const JSONObject& objError) {
        Q_EMIT reply(RPCConsole::CategoryError, QString::fromStdString(FormatConsoleError(objError)));
    } catch (const std::exception& e) {
        Q_EMIT reply(RPCConsole::CategoryError, QString::fromStdString(std::string("Error: ") + e.what()));
    }
}
