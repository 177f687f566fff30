// JSON values as the RPC server reads, builds and writes them: object, array,
// string, boolean, integer, real and null.
//
// An object is an ordered list of (name, value) pairs: members keep the order
// in which they were added, a name may occur twice (both are written), and a
// lookup finds the first. Integers are signed 64-bit; a value above the signed
// range (read from text or built from a uint64_t) carries an unsigned mark and
// is written as the unsigned decimal.
//
// The typed accessors require their own type (reading a real also accepts an
// integer) and otherwise throw std::runtime_error with the text
// "value is type <actual>, expected <wanted>", using JSONTypeNames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The numbering is part of the interface: type errors name these.
enum JSONType { JSON_OBJ = 0, JSON_ARRAY, JSON_STR, JSON_BOOL, JSON_INT, JSON_REAL, JSON_NULL };
extern const char* const JSONTypeNames[7];
inline const char* JSONTypeName(JSONType type) {
    return JSONTypeNames[type];
}

class JSONValue;
using JSONArray = std::vector<JSONValue>;
using JSONPair = std::pair<std::string, JSONValue>;

class JSONObject {
public:
    using const_iterator = std::vector<JSONPair>::const_iterator;
    using iterator = std::vector<JSONPair>::iterator;

    JSONObject() = default;
    JSONObject(std::initializer_list<JSONPair> pairs);

    // Appends a member, also when the name is already present.
    void push_back(JSONPair pair);
    void emplace_back(std::string strName, JSONValue value);

    // The first member of that name, or null when there is none.
    const JSONValue* Find(std::string_view strName) const;
    JSONValue* Find(std::string_view strName);
    // The first member's value, or a null value when absent.
    const JSONValue& operator[](std::string_view strName) const;

    size_t size() const { return vPairs.size(); }
    bool empty() const { return vPairs.empty(); }
    void reserve(size_t n) { vPairs.reserve(n); }
    const_iterator begin() const { return vPairs.begin(); }
    const_iterator end() const { return vPairs.end(); }
    iterator begin() { return vPairs.begin(); }
    iterator end() { return vPairs.end(); }
    const JSONPair& back() const { return vPairs.back(); }
    JSONPair& back() { return vPairs.back(); }

    bool operator==(const JSONObject& other) const;
    bool operator!=(const JSONObject& other) const { return !(*this == other); }

private:
    std::vector<JSONPair> vPairs;
};

class JSONValue {
public:
    JSONValue() noexcept : value(std::in_place_index<JSON_NULL>, nullptr) {}
    JSONValue(std::nullptr_t) noexcept : JSONValue() {}
    JSONValue(bool f) noexcept : value(std::in_place_index<JSON_BOOL>, f) {}
    template <
        typename T,
        std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JSONValue(T n) noexcept : value(std::in_place_index<JSON_INT>, static_cast<int64_t>(n)) {}
    template <
        typename T,
        std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JSONValue(T n) noexcept
        : value(std::in_place_index<JSON_INT>, static_cast<int64_t>(n)),
          fUnsigned(static_cast<uint64_t>(n) > uint64_t(INT64_MAX)) {}
    JSONValue(double d) noexcept : value(std::in_place_index<JSON_REAL>, d) {}
    JSONValue(const char* psz) : value(std::in_place_index<JSON_STR>, psz) {}
    JSONValue(std::string str) noexcept : value(std::in_place_index<JSON_STR>, std::move(str)) {}
    JSONValue(std::string_view str) : value(std::in_place_index<JSON_STR>, str) {}
    JSONValue(JSONObject obj) noexcept : value(std::in_place_index<JSON_OBJ>, std::move(obj)) {}
    JSONValue(JSONArray arr) noexcept : value(std::in_place_index<JSON_ARRAY>, std::move(arr)) {}

    // A string's bytes are wiped before its storage is given back (on
    // destruction and when a value is assigned over it): strings carry
    // passphrases and private keys in and out.
    JSONValue(const JSONValue& other) = default;
    JSONValue(JSONValue&& other) noexcept = default;
    JSONValue& operator=(const JSONValue& other);
    JSONValue& operator=(JSONValue&& other) noexcept;
    ~JSONValue() {
        if (type() == JSON_STR) WipeString();
    }

    JSONType type() const { return static_cast<JSONType>(value.index()); }
    bool IsNull() const { return type() == JSON_NULL; }
    // An integer above the signed 64-bit range.
    bool IsUnsigned() const { return fUnsigned; }

    const std::string& GetStr() const;
    bool GetBool() const;
    // Refuses an integer outside the 32-bit range rather than cutting it.
    int GetInt() const;
    // Refuses an unsigned-marked integer rather than wrapping it.
    int64_t GetInt64() const;
    // Refuses a negative integer.
    uint64_t GetUint64() const;
    // A real, or an integer converted.
    double GetReal() const;
    const JSONObject& GetObj() const;
    JSONObject& GetObj();
    const JSONArray& GetArray() const;
    JSONArray& GetArray();

    bool operator==(const JSONValue& other) const {
        return fUnsigned == other.fUnsigned && value == other.value;
    }
    bool operator!=(const JSONValue& other) const { return !(*this == other); }

private:
    void WipeString() noexcept;
    [[noreturn]] void ThrowTypeError(const char* pszExpected) const;
    template <typename T> const T& Get(JSONType typeExpected) const;

    // Alternatives in JSONType order, so index() is the type.
    std::variant<JSONObject, JSONArray, std::string, bool, int64_t, double, std::nullptr_t> value;
    bool fUnsigned = false;
};

inline JSONObject::JSONObject(std::initializer_list<JSONPair> pairs) : vPairs(pairs) {}
inline void JSONObject::push_back(JSONPair pair) {
    vPairs.push_back(std::move(pair));
}
inline void JSONObject::emplace_back(std::string strName, JSONValue value) {
    vPairs.emplace_back(std::move(strName), std::move(value));
}
inline bool JSONObject::operator==(const JSONObject& other) const {
    return vPairs == other.vPairs;
}
