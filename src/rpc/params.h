// Checks and conversions that command handlers share: parameter types,
// amounts between JSON coins and base units, and compact targets as text.
#pragma once

#include "rpc/json/value.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Checks params[i] against typesExpected[i] as far as both go (missing
// trailing parameters are fine); with fAllowNull a null passes anywhere.
// Throws RPC_ERR_TYPE "Expected type <expected>, got <actual>".
void CheckArrayParamTypes(const JSONArray& params, const std::vector<JSONType>& typesExpected,
                          bool fAllowNull = false);
// Checks each named member (the first of its name; absent counts as null).
// Throws RPC_ERR_TYPE "Missing <key>" for a null that is not allowed, or
// "Expected type <expected> for <key>, got <actual>".
void CheckObjectParamTypes(const JSONObject& obj, const std::map<std::string, JSONType>& typesExpected,
                           bool fAllowNull = false);

// The largest amount a request may name, in coins.
static constexpr double MAX_REQUEST_AMOUNT_COINS = 13140000.0;

// A real (or integer) number of coins, above 0 and at most 13140000, in base
// units rounded half away from zero; RPC_ERR_TYPE "Invalid amount" otherwise.
// A positive amount below half a base unit reads as 0. A value of another type
// throws the accessor's type error.
int64_t AmountFromJSONValue(const JSONValue& value);
// Base units as a real number of coins.
JSONValue AmountToJSONValue(int64_t nAmount);

// Eight lower-case hex digits, most significant first ("1d00ffff").
std::string CompactBitsToHex(uint32_t nBits);
