#include "rpc/json/reader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Builds the value from the tokenizer's events. Containers are filled in
// place: the open ones are the last element of their parents, and a parent is
// not touched again until its child is closed, so the pointers stay valid.
class CJSONBuilder {
public:
    using json = nlohmann::json;

    JSONValue valueRoot;

    bool null() { return Scalar(JSONValue()); }
    bool boolean(bool f) { return Scalar(JSONValue(f)); }
    bool number_integer(json::number_integer_t n) { return Scalar(JSONValue(static_cast<int64_t>(n))); }
    bool number_unsigned(json::number_unsigned_t n) { return Scalar(JSONValue(static_cast<uint64_t>(n))); }
    bool number_float(json::number_float_t d, const json::string_t&) { return Scalar(JSONValue(d)); }
    bool string(json::string_t& str) { return Scalar(JSONValue(std::move(str))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return Open(JSONObject()); }
    bool key(json::string_t& str) {
        strKey = std::move(str);
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(JSONArray()); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool Scalar(JSONValue&& value) {
        Add(std::move(value));
        return true;
    }
    JSONValue* Add(JSONValue&& value) {
        if (vOpen.empty()) {
            valueRoot = std::move(value);
            return &valueRoot;
        }
        JSONValue& parent = *vOpen.back();
        if (parent.type() == JSON_ARRAY) {
            JSONArray& arr = parent.GetArray();
            arr.push_back(std::move(value));
            return &arr.back();
        }
        JSONObject& obj = parent.GetObj();
        obj.emplace_back(std::move(strKey), std::move(value));
        return &obj.back().second;
    }
    bool Open(JSONValue&& value) {
        if (vOpen.size() >= MAX_JSON_DEPTH) return false;
        vOpen.push_back(Add(std::move(value)));
        return true;
    }
    bool Close() {
        vOpen.pop_back();
        return true;
    }

    std::vector<JSONValue*> vOpen;
    std::string strKey;
};

} // namespace

bool ReadJSON(std::string_view strText, JSONValue& valueOut) {
    CJSONBuilder builder;
    // Not strict: the tokenizer stops after the first complete value.
    if (!nlohmann::json::sax_parse(strText.begin(), strText.end(), &builder,
                                   nlohmann::json::input_format_t::json, false))
        return false;
    valueOut = std::move(builder.valueRoot);
    return true;
}
