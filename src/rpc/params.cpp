/*
 * Checks parameter types and converts amounts and compact targets for command handlers. A failed
 * check throws an RPC_ERR_TYPE error object, so a handler that calls these first can read its
 * parameters without testing types again.
 */
#include "rpc/params.h"

#include "core/primitives/transaction.h"
#include "core/util/format.h"
#include "core/util/money.h"
#include "rpc/protocol.h"

#include <cmath>

void CheckArrayParamTypes(const JSONArray& params, const std::vector<JSONType>& typesExpected,
                          bool fAllowNull) {
    for (size_t i = 0; i < typesExpected.size() && i < params.size(); ++i) {
        const JSONType type = params[i].type();
        if (type != typesExpected[i] && !(fAllowNull && type == JSON_NULL))
            throw MakeRPCError(
                RPC_ERR_TYPE,
                FormatString("Expected type %s, got %s", JSONTypeName(typesExpected[i]), JSONTypeName(type)));
    }
}

void CheckObjectParamTypes(const JSONObject& obj, const std::map<std::string, JSONType>& typesExpected,
                           bool fAllowNull) {
    for (const auto& [strKey, typeExpected] : typesExpected) {
        const JSONValue& value = obj[strKey];
        // Comes before the type test so that an absent or null member is reported as missing, not
        // as a type mismatch.
        if (!fAllowNull && value.IsNull()) throw MakeRPCError(RPC_ERR_TYPE, "Missing " + strKey);
        if (value.type() != typeExpected && !(fAllowNull && value.IsNull()))
            throw MakeRPCError(RPC_ERR_TYPE,
                               FormatString("Expected type %s for %s, got %s", JSONTypeName(typeExpected),
                                            strKey.c_str(), JSONTypeName(value.type())));
    }
}

int64_t AmountFromJSONValue(const JSONValue& value) {
    const double dAmount = value.GetReal();
    // Written so that a NaN is refused too.
    if (!(dAmount > 0.0 && dAmount <= MAX_REQUEST_AMOUNT_COINS))
        throw MakeRPCError(RPC_ERR_TYPE, "Invalid amount");
    // Rounding comes before the cast, which would only cut off the fraction: a product of 28.9999
    // becomes 29, not 28. The long double keeps more precision in the product where the platform's
    // type is wider than double.
    const int64_t nAmount = static_cast<int64_t>(std::roundl(static_cast<long double>(dAmount) * COIN));
    if (!IsValidAmount(nAmount)) throw MakeRPCError(RPC_ERR_TYPE, "Invalid amount");
    return nAmount;
}

JSONValue AmountToJSONValue(int64_t nAmount) {
    return static_cast<double>(static_cast<long double>(nAmount) / COIN);
}

std::string CompactBitsToHex(uint32_t nBits) {
    // Padding keeps the width fixed: 0x3ff gives "000003ff".
    return FormatString("%08x", nBits);
}
