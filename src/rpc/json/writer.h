// Writing a JSONValue as text.
//
// Reals are written in fixed-point notation with exactly eight decimals, in
// every locale (1.5 is "1.50000000"); a real that is not finite is written as
// null. Integers are plain decimals, unsigned-marked ones unsigned. Strings get
// JSON escapes; bytes that are not valid UTF-8 are written as U+FFFD, so the
// text is always valid JSON.
#pragma once

#include "rpc/json/value.h"

#include <string>

// No white space added and no final newline.
std::string WriteJSON(const JSONValue& value);
// Appends the compact text to strOut.
void WriteJSONTo(std::string& strOut, const JSONValue& value);

// One member or element per line, four spaces per level, " : " between a name
// and its value, the closing bracket on its own line; no final newline. For
// the command-line client's output.
std::string WriteJSONIndented(const JSONValue& value);
