/*
 * Turns the words of a command line into the JSON types that RPC handlers expect. ConvertRPCParams
 * first makes every word a string, then looks up in a table which positions of the method need
 * another type and has ConvertParamValue replace those in place. That function parses the string
 * as JSON and passes what it holds through ReadAs, which enforces the target type. Positions
 * without a row stay strings, so a handler that gains a typed parameter also needs a row here.
 */
#include "rpc/convert.h"

#include "rpc/json/reader.h"

#include <cstring>
#include <stdexcept>

namespace {

// One typed position of one method. With fAllowNull, the word null can stand for an omitted
// parameter that has others after it.
struct CParamConversion {
    const char* pszMethod;
    size_t nPosition;
    JSONType typeTarget;
    bool fAllowNull;
};

// The positions (from 0) that are not plain strings.
const CParamConversion conversionRows[] = {
    {"stop", 0, JSON_BOOL, false},
    {"getaddednodeinfo", 0, JSON_BOOL, false},
    {"setgenerate", 0, JSON_BOOL, false},
    {"setgenerate", 1, JSON_INT, false},
    {"getnetworkhashps", 0, JSON_INT, false},
    {"getnetworkhashps", 1, JSON_INT, false},
    {"sendtoaddress", 1, JSON_REAL, false},
    {"settxfee", 0, JSON_REAL, false},
    {"setmininput", 0, JSON_REAL, false},
    {"getreceivedbyaddress", 1, JSON_INT, false},
    {"getreceivedbyaccount", 1, JSON_INT, false},
    {"listreceivedbyaddress", 0, JSON_INT, false},
    {"listreceivedbyaddress", 1, JSON_BOOL, false},
    {"listreceivedbyaccount", 0, JSON_INT, false},
    {"listreceivedbyaccount", 1, JSON_BOOL, false},
    {"getbalance", 1, JSON_INT, false},
    {"getblockhash", 0, JSON_INT, false},
    {"move", 2, JSON_REAL, false},
    {"move", 3, JSON_INT, false},
    {"sendfrom", 2, JSON_REAL, false},
    {"sendfrom", 3, JSON_INT, false},
    {"listtransactions", 1, JSON_INT, false},
    {"listtransactions", 2, JSON_INT, false},
    {"listaccounts", 0, JSON_INT, false},
    {"walletpassphrase", 1, JSON_INT, false},
    {"walletpassphrase", 2, JSON_BOOL, false},
    {"getblocktemplate", 0, JSON_OBJ, false},
    {"listsinceblock", 1, JSON_INT, false},
    {"sendmany", 1, JSON_OBJ, false},
    {"sendmany", 2, JSON_INT, false},
    {"addmultisigaddress", 0, JSON_INT, false},
    {"addmultisigaddress", 1, JSON_ARRAY, false},
    {"createmultisig", 0, JSON_INT, false},
    {"createmultisig", 1, JSON_ARRAY, false},
    {"listunspent", 0, JSON_INT, false},
    {"listunspent", 1, JSON_INT, false},
    {"listunspent", 2, JSON_ARRAY, false},
    {"getblock", 1, JSON_BOOL, false},
    {"getrawtransaction", 1, JSON_INT, false},
    {"createrawtransaction", 0, JSON_ARRAY, false},
    {"createrawtransaction", 1, JSON_OBJ, false},
    {"signrawtransaction", 1, JSON_ARRAY, true},
    {"signrawtransaction", 2, JSON_ARRAY, true},
    {"sendrawtransaction", 1, JSON_BOOL, true},
    {"gettxout", 1, JSON_INT, false},
    {"gettxout", 2, JSON_BOOL, false},
    {"lockunspent", 0, JSON_BOOL, false},
    {"lockunspent", 1, JSON_ARRAY, false},
    {"importprivkey", 2, JSON_BOOL, false},
    {"verifychain", 0, JSON_INT, false},
    {"verifychain", 1, JSON_INT, false},
    {"reservebalance", 0, JSON_BOOL, false},
    {"reservebalance", 1, JSON_REAL, false},
    {"getinterest", 0, JSON_INT, false},
    {"getinterest", 1, JSON_INT, false},
};

// Each accessor throws on a type it cannot read, so the result has the target type. For JSON_REAL
// the value 5 comes back as the real 5.0.
JSONValue ReadAs(const JSONValue& value, JSONType typeTarget) {
    switch (typeTarget) {
    case JSON_ARRAY:
        return value.GetArray();
    case JSON_OBJ:
        return value.GetObj();
    case JSON_BOOL:
        return value.GetBool();
    case JSON_REAL:
        return value.GetReal();
    case JSON_INT:
        return value.GetInt64();
    default:
        // A target such as JSON_STR ends here. It is a logic_error because targets come from code
        // and not from the user's input.
        throw std::logic_error("ConvertParamValue: no conversion to this type");
    }
}

} // namespace

void ConvertParamValue(JSONValue& value, JSONType typeTarget, bool fAllowNull) {
    // A string is JSON text: read it, and convert what it holds the same way
    // (which may be a string again).
    while (!(fAllowNull && value.IsNull()) && value.type() == JSON_STR) {
        // Parsed into a separate value, because the text being read belongs to the value that is
        // replaced afterwards. The word "5" typed with its quotes takes two rounds: first the
        // string 5, then the integer 5. The loop ends because each round strips at least one pair
        // of quotes.
        JSONValue valueRead;
        if (!ReadJSON(value.GetStr(), valueRead))
            throw std::runtime_error("Error parsing JSON:" + value.GetStr());
        value = std::move(valueRead);
    }
    // Null may be given directly or appear only after parsing, so it is tested again here. Where
    // it is not allowed, it goes on to the accessor.
    if (fAllowNull && value.IsNull()) return;
    value = ReadAs(value, typeTarget);
}

JSONArray ConvertRPCParams(const std::string& strMethod, const std::vector<std::string>& vWords) {
    JSONArray params(vWords.begin(), vWords.end());
    // The whole table is scanned, as a method can have several rows. Positions past the last word
    // are skipped, which leaves optional parameters out. For "sendtoaddress" with an address and
    // 1.5, position 0 stays a string and position 1 becomes the real 1.5. Conversion follows the
    // order of the rows, which decides whose error is thrown when several words are bad.
    for (const CParamConversion& row : conversionRows)
        if (row.nPosition < params.size() && strMethod == row.pszMethod)
            ConvertParamValue(params[row.nPosition], row.typeTarget, row.fAllowNull);
    return params;
}
