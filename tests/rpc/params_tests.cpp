/*
 * Checks the helpers that commands use on their parameters: type checks for arrays and objects,
 * conversion between JSON amounts and base units, and compact bits as hex. Most tests are tables
 * whose rows run through FailureOf, which turns success, a thrown error object or a runtime_error
 * into one text, so that a single expected string covers each outcome. Amounts are also written
 * and read back, to show that the two conversions agree.
 */
#include "rpc/json/writer.h"
#include "rpc/params.h"
#include "rpc/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// "<code> <message>" of a thrown error object, "runtime: <text>" of a standard
// exception, or "ok".
std::string FailureOf(const std::function<void()>& fn) {
    // Error objects carry a code and are not standard exceptions, so the two need separate
    // handlers. An exception of another type passes through and fails the test.
    try {
        fn();
    } catch (const JSONObject& error) {
        return std::to_string(error["code"].GetInt()) + " " + error["message"].GetStr();
    } catch (const std::runtime_error& e) {
        return std::string("runtime: ") + e.what();
    }
    return "ok";
}

} // namespace

TEST(RPCParamsTest, ArrayParamTypes) {
    // Position counts here: the first parameter must be a string, the second an int. Types are not
    // converted, so "5" fails as an int and 1.5 is reported as real. A null fails like a wrong
    // type unless fAllowNull is set, and then it passes in either position.
    const std::vector<JSONType> vStrInt{JSON_STR, JSON_INT};
    const struct {
        JSONArray params;
        bool fAllowNull;
        std::string strResult;
    } vCases[] = {
        {{"a"}, false, "ok"}, // missing trailing parameters are fine
        {{}, false, "ok"},
        {{"a", 5}, false, "ok"},
        {{"a", 5, true}, false, "ok"}, // beyond the list: not checked
        {{"a", "5"}, false, "-3 Expected type int, got str"},
        {{5, 5}, false, "-3 Expected type str, got int"},
        {{"a", JSONValue()}, false, "-3 Expected type int, got null"},
        {{"a", JSONValue()}, true, "ok"},
        {{JSONValue(), 1.5}, true, "-3 Expected type int, got real"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(FailureOf([&] { CheckArrayParamTypes(c.params, vStrInt, c.fAllowNull); }), c.strResult)
            << WriteJSON(c.params);
}

TEST(RPCParamsTest, ObjectParamTypes) {
    // Fields are matched by name, so their order in the object does not matter and names outside
    // the map are ignored. Without fAllowNull a null value is reported as missing, just like an
    // absent name; with it an absent name passes, but a present value of the wrong type still
    // fails.
    const std::map<std::string, JSONType> mapTypes{{"txid", JSON_STR}, {"vout", JSON_INT}};
    const struct {
        JSONObject obj;
        bool fAllowNull;
        std::string strResult;
    } vCases[] = {
        {{{"txid", "ab"}, {"vout", 0}}, false, "ok"},
        {{{"vout", 0}, {"txid", "ab"}, {"other", true}}, false, "ok"},
        {{{"vout", 0}}, false, "-3 Missing txid"},
        {{{"vout", 0}}, true, "ok"},
        {{{"txid", JSONValue()}, {"vout", 0}}, false, "-3 Missing txid"},
        {{{"txid", 1}, {"vout", 0}}, false, "-3 Expected type str for txid, got int"},
        {{{"txid", "ab"}, {"vout", "0"}}, true, "-3 Expected type int for vout, got str"},
        // The first of a repeated name counts.
        {{{"txid", "ab"}, {"vout", 0}, {"vout", "x"}}, false, "ok"},
        {{{"txid", "ab"}, {"vout", "x"}, {"vout", 0}}, false, "-3 Expected type int for vout, got str"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(FailureOf([&] { CheckObjectParamTypes(c.obj, mapTypes, c.fAllowNull); }), c.strResult)
            << WriteJSON(c.obj);
}

TEST(RPCParamsTest, AmountFromJSONValue) {
    const std::string strInvalid = "-3 Invalid amount";
    // One coin is 100000000 base units, and the largest amount accepted is 13140000 coins. The
    // double nearest to 0.29 lies slightly below it, so cutting off the fraction would give
    // 28999999 where rounding gives 29000000. A value of exactly zero is refused, while
    // 0.000000001 passes and becomes 0: the refusal looks at the value before rounding. Values
    // that are not numbers raise a runtime_error, not the error object for a bad amount.
    const struct {
        JSONValue value;
        std::string strResult; // base units, or the failure
    } vCases[] = {
        {1, "100000000"},
        {1.0, "100000000"},
        {0.00000001, "1"},
        {0.1, "10000000"},
        {0.29, "29000000"},
        {1.23456789, "123456789"},
        {21.99999999, "2199999999"},
        {13139999.99999999, "1313999999999999"},
        {13140000, "1314000000000000"},
        {13140000.0, "1314000000000000"},
        // Below half a base unit rounds to 0 and is accepted as it is.
        {0.000000001, "0"},
        {0.000000004, "0"},
        {0.000000006, "1"},
        // An exact half rounds away from zero.
        {0.001953125, "195313"},
        // The product in extended precision: 100000000.4999..., not the 100000000.5 of a double.
        {1.000000005, "100000000"},
        {13140000.5, strInvalid},
        {13140001, strInvalid},
        {0, strInvalid},
        {0.0, strInvalid},
        {-0.0, strInvalid},
        {-1, strInvalid},
        {-0.00000001, strInvalid},
        {std::nan(""), strInvalid},
        {std::numeric_limits<double>::infinity(), strInvalid},
        {UINT64_MAX, strInvalid},
        {"1", "runtime: value is type str, expected real"},
        {JSONValue(), "runtime: value is type null, expected real"},
        {true, "runtime: value is type bool, expected real"},
    };
    // When the conversion throws, strResult stays empty and the failure text is compared in its
    // place, so one column holds both kinds of result.
    for (const auto& c : vCases) {
        std::string strResult;
        const std::string strFailure =
            FailureOf([&] { strResult = std::to_string(AmountFromJSONValue(c.value)); });
        EXPECT_EQ(strFailure == "ok" ? strResult : strFailure, c.strResult) << WriteJSON(c.value);
    }
}

TEST(RPCParamsTest, AmountToJSONValueWritesEightDecimalsAndReadsBack) {
    // The largest rows test the precision of a double. Near 13139999.99999999 neighbouring doubles
    // are about 0.0000000019 apart, less than one base unit of 0.00000001, so the eighth decimal
    // survives.
    const struct {
        int64_t nAmount;
        std::string strWritten;
    } vCases[] = {
        {150000000, "1.50000000"},
        {200000000, "2.00000000"},
        {1, "0.00000001"},
        {0, "0.00000000"},
        {-50000000, "-0.50000000"},
        {123456789, "1.23456789"},
        {2199999999, "21.99999999"},
        {1313999999999999, "13139999.99999999"},
        {1314000000000000, "13140000.00000000"},
    };
    for (const auto& c : vCases) {
        const JSONValue value = AmountToJSONValue(c.nAmount);
        // Whole amounts are reals too, which is why 200000000 is written "2.00000000" and not "2".
        EXPECT_EQ(value.type(), JSON_REAL);
        EXPECT_EQ(WriteJSON(value), c.strWritten);
        // Only positive amounts are read back, because AmountFromJSONValue refuses zero and
        // negative values.
        if (c.nAmount > 0) {
            EXPECT_EQ(AmountFromJSONValue(value), c.nAmount);
        }
    }
}

TEST(RPCParamsTest, CompactBitsToHex) {
    // Eight digits with the highest byte first and no prefix; small values are padded on the left,
    // so 0xabcd becomes "0000abcd".
    EXPECT_EQ(CompactBitsToHex(0x1d00ffff), "1d00ffff");
    EXPECT_EQ(CompactBitsToHex(0x0000abcd), "0000abcd");
    EXPECT_EQ(CompactBitsToHex(0), "00000000");
    EXPECT_EQ(CompactBitsToHex(0xffffffff), "ffffffff");
}
