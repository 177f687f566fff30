/*
 * Finds object members, replaces values and hands out their content under a type check. The typed
 * accessors go through Get, which compares the held type with the wanted one and leaves a mismatch
 * to ThrowTypeError; the integer accessors then use fUnsigned to judge the range. Both assignments
 * call WipeString first, so that a string's old bytes are gone before the variant reuses or frees
 * its storage.
 */
#include "rpc/json/value.h"

#include <openssl/crypto.h>

#include <limits>
#include <stdexcept>

// Indexed by JSONType, so the order must follow the enum.
const char* const JSONTypeNames[7] = {"obj", "array", "str", "bool", "int", "real", "null"};

const JSONValue* JSONObject::Find(std::string_view strName) const {
    for (const JSONPair& pair : vPairs)
        if (pair.first == strName) return &pair.second;
    return nullptr;
}

JSONValue* JSONObject::Find(std::string_view strName) {
    // Casting const away is allowed here because this overload runs only on an object that is not
    // const.
    return const_cast<JSONValue*>(std::as_const(*this).Find(strName));
}

const JSONValue& JSONObject::operator[](std::string_view strName) const {
    // Local, so that it exists even for callers during static initialization.
    static const JSONValue valueNull;
    const JSONValue* pvalue = Find(strName);
    return pvalue != nullptr ? *pvalue : valueNull;
}

JSONValue& JSONValue::operator=(const JSONValue& other) {
    if (this != &other) {
        WipeString();
        value = other.value;
        fUnsigned = other.fUnsigned;
    }
    return *this;
}

JSONValue& JSONValue::operator=(JSONValue&& other) noexcept {
    if (this != &other) {
        WipeString();
        value = std::move(other.value);
        // The mark must travel with the number: without it a large unsigned value would read as
        // negative.
        fUnsigned = other.fUnsigned;
    }
    return *this;
}

void JSONValue::WipeString() noexcept {
    std::string* const pstr = std::get_if<std::string>(&value);
    if (pstr == nullptr) return;
    // The whole capacity: a string moved away or shortened leaves its
    // bytes behind in the spare room (a short one inside the value itself).
    pstr->resize(pstr->capacity());
    // Growing to the existing capacity does not reallocate, so the bytes wiped are the ones that
    // held the text.
    OPENSSL_cleanse(pstr->data(), pstr->size());
}

void JSONValue::ThrowTypeError(const char* pszExpected) const {
    throw std::runtime_error(std::string("value is type ") + JSONTypeName(type()) + ", expected " +
                             pszExpected);
}

template <typename T> const T& JSONValue::Get(JSONType typeExpected) const {
    if (type() != typeExpected) ThrowTypeError(JSONTypeName(typeExpected));
    // The variant's index equals the type just checked, so the pointer cannot be null.
    return *std::get_if<T>(&value);
}

const std::string& JSONValue::GetStr() const {
    return Get<std::string>(JSON_STR);
}
bool JSONValue::GetBool() const {
    return Get<bool>(JSON_BOOL);
}

int JSONValue::GetInt() const {
    const int64_t n = GetInt64();
    // 2147483648 fits int64_t but not int, and is refused with "value is type int, expected
    // int32".
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) ThrowTypeError("int32");
    return static_cast<int>(n);
}

int64_t JSONValue::GetInt64() const {
    const int64_t n = Get<int64_t>(JSON_INT);
    if (fUnsigned) ThrowTypeError("int64");
    return n;
}

uint64_t JSONValue::GetUint64() const {
    const int64_t n = Get<int64_t>(JSON_INT);
    // Only an unmarked negative is refused. A marked one is a large value kept in signed form:
    // 18446744073709551615 is stored as -1, and the cast below restores it.
    if (!fUnsigned && n < 0) ThrowTypeError("uint64");
    return static_cast<uint64_t>(n);
}

double JSONValue::GetReal() const {
    if (type() == JSON_INT) {
        const int64_t n = *std::get_if<int64_t>(&value);
        return fUnsigned ? static_cast<double>(static_cast<uint64_t>(n)) : static_cast<double>(n);
    }
    return Get<double>(JSON_REAL);
}

const JSONObject& JSONValue::GetObj() const {
    return Get<JSONObject>(JSON_OBJ);
}
JSONObject& JSONValue::GetObj() {
    return const_cast<JSONObject&>(std::as_const(*this).GetObj());
}
const JSONArray& JSONValue::GetArray() const {
    return Get<JSONArray>(JSON_ARRAY);
}
JSONArray& JSONValue::GetArray() {
    return const_cast<JSONArray&>(std::as_const(*this).GetArray());
}
