// Request bodies as the RPC server reads them: any bytes through the JSON
// reader and the request parsing; no command is run. Nothing may crash or
// throw but the parse's error objects. What was read must write as JSON that
// reads back as the same value (reals as written, with eight decimals) and
// writes again to the same text, compact or indented (strings read are valid
// UTF-8, so they come back unchanged); and any bytes written as a string must
// read back and write again to the same text.
#include "rpc/convert.h"
#include "rpc/json/reader.h"
#include "rpc/json/writer.h"
#include "rpc/protocol.h"

#include "droplog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

void Check(bool f) {
    if (!f) std::abort();
}

// The same value, except that a real of the first may have lost digits beyond
// the eighth decimal in the second.
bool SameAsWritten(const JSONValue& a, const JSONValue& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case JSON_OBJ: {
        const JSONObject &objA = a.GetObj(), &objB = b.GetObj();
        if (objA.size() != objB.size()) return false;
        for (auto itA = objA.begin(), itB = objB.begin(); itA != objA.end(); ++itA, ++itB)
            if (itA->first != itB->first || !SameAsWritten(itA->second, itB->second)) return false;
        return true;
    }
    case JSON_ARRAY: {
        const JSONArray &arrA = a.GetArray(), &arrB = b.GetArray();
        if (arrA.size() != arrB.size()) return false;
        for (size_t i = 0; i < arrA.size(); ++i)
            if (!SameAsWritten(arrA[i], arrB[i])) return false;
        return true;
    }
    case JSON_REAL:
        return WriteJSON(a) == WriteJSON(b);
    default:
        return a == b;
    }
}

void ParseAsRequest(const JSONValue& value) {
    CRPCRequest request;
    try {
        request.Parse(value);
    } catch (const JSONObject& error) {
        Check(error.size() == 2 && error["code"].GetInt() == RPC_ERR_INVALID_REQUEST);
        return;
    }
    Check(value.type() == JSON_OBJ && value.GetObj()["method"].type() == JSON_STR);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The request parse logs the method.
    DropLogLines();

    const std::string strBytes(reinterpret_cast<const char*>(data), size);

    // Any bytes as a string value.
    const std::string strAsString = WriteJSON(JSONValue(strBytes));
    JSONValue valueString;
    Check(ReadJSON(strAsString, valueString) && valueString.type() == JSON_STR);
    Check(WriteJSON(valueString) == strAsString);

    JSONValue value;
    if (!ReadJSON(strBytes, value)) return 0;
    const std::string strWritten = WriteJSON(value);
    JSONValue valueAgain;
    Check(ReadJSON(strWritten, valueAgain));
    Check(SameAsWritten(value, valueAgain));
    Check(WriteJSON(valueAgain) == strWritten);
    JSONValue valueIndented;
    Check(ReadJSON(WriteJSONIndented(value), valueIndented));
    Check(valueIndented == valueAgain);

    if (value.type() == JSON_ARRAY) {
        for (const JSONValue& element : value.GetArray())
            ParseAsRequest(element);
    } else {
        ParseAsRequest(value);
    }

    // The same text typed as a command-line word.
    for (const JSONType type : {JSON_ARRAY, JSON_OBJ, JSON_BOOL, JSON_REAL, JSON_INT}) {
        JSONValue word(strBytes);
        try {
            ConvertParamValue(word, type, true);
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
