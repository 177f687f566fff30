// Typed parameters from the words of a command line, for the command-line
// client and the GUI console.
#pragma once

#include "rpc/json/value.h"

#include <string>
#include <vector>

// Converts value in place to the target type (JSON_ARRAY, JSON_OBJ, JSON_BOOL,
// JSON_REAL or JSON_INT for a 64-bit integer): a string is read as JSON text
// first (std::runtime_error "Error parsing JSON:<text>" when it is not), then
// the value is read through the target's accessor, whose type error is thrown
// on a mismatch (an integer read as a real becomes a real). With fAllowNull a
// null stays null.
void ConvertParamValue(JSONValue& value, JSONType typeTarget, bool fAllowNull = false);

// Every word becomes a string parameter; the positions that the method's
// commands take as numbers, booleans, arrays or objects are converted with
// ConvertParamValue. Throws at the first word that does not convert.
JSONArray ConvertRPCParams(const std::string& strMethod, const std::vector<std::string>& vWords);
