// Reading JSON text into a JSONValue.
#pragma once

#include "rpc/json/value.h"

#include <string_view>

// Deeper nesting is refused, so that destroying or writing what was read can
// never run out of stack.
static constexpr size_t MAX_JSON_DEPTH = 512;

// Reads one JSON value of any type after leading white space; text after the
// first complete value is ignored. Integers read as integers (above the signed
// 64-bit range with the unsigned mark; beyond 64 bits as reals), names of an
// object keep their order and duplicates. False, with valueOut unchanged, for
// text that is not JSON, strings that are not valid UTF-8, numbers beyond the
// range of a double, or nesting deeper than MAX_JSON_DEPTH.
bool ReadJSON(std::string_view strText, JSONValue& valueOut);
