/*
 * Tests how typed command words become JSON parameters, through ConvertRPCParams for whole word
 * lists and ConvertParamValue for single values. One table, vConversions, names the converted
 * positions with a word each accepts and a word each refuses, and two tests read it in opposite
 * directions: one proves that its rows hold, the other that the command table has no conversions
 * beyond them. The remaining tests run word lists and single values with edge cases. Results and
 * errors are both compared as text, so a thrown std::runtime_error becomes a string beginning with
 * "error: ".
 */
#include "rpc/commandtable.h"
#include "rpc/convert.h"
#include "rpc/json/writer.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// The compact writing of the converted parameters, or "error: <text>".
std::string Converted(const std::string& strMethod, const std::vector<std::string>& vWords) {
    // Writing happens inside the try as well, so a std::runtime_error from either step ends up as
    // text. An exception of another type passes through and fails the test that called.
    try {
        return WriteJSON(ConvertRPCParams(strMethod, vWords));
    } catch (const std::runtime_error& e) {
        return std::string("error: ") + e.what();
    }
}

// One converted position of one command. strConverted is the compact JSON text of the result,
// which shows the type as well as the value: "10" becomes 10.00000000 at a real position and stays
// 10 at an int one.
struct CConversionCase {
    std::string strMethod;
    // Counted from zero without the method name, so position 2 of "move" is its third word.
    size_t nPosition;
    std::string strGood;      // a word that converts
    std::string strConverted; // what it becomes
    std::string strBad;       // a word that does not
    std::string strError;     // and its error
};

// Each text names the type that was read and then the type that was wanted, so a row's bad word
// has to be readable JSON of exactly the first type. For an int position "1.0" and "1e0" serve,
// because both read as real although their value is whole. A word that is not JSON gives a parse
// error instead.
const std::string NOT_BOOL = "value is type int, expected bool";
const std::string NOT_INT = "value is type real, expected int";
const std::string NOT_REAL = "value is type bool, expected real";
const std::string NOT_OBJ = "value is type array, expected obj";
const std::string NOT_ARRAY = "value is type obj, expected array";

// Every position that is not taken as a string.
const CConversionCase vConversions[] = {
    {"stop", 0, "true", "true", "1", NOT_BOOL},
    {"getaddednodeinfo", 0, "false", "false", "0", NOT_BOOL},
    {"setgenerate", 0, "true", "true", "1", NOT_BOOL},
    {"setgenerate", 1, "4", "4", "4.5", NOT_INT},
    {"getnetworkhashps", 0, "120", "120", "1.0", NOT_INT},
    {"getnetworkhashps", 1, "-1", "-1", "0.5", NOT_INT},
    {"sendtoaddress", 1, "10", "10.00000000", "true", NOT_REAL},
    {"settxfee", 0, "0.01", "0.01000000", "false", NOT_REAL},
    {"setmininput", 0, "0.5", "0.50000000", "true", NOT_REAL},
    {"getreceivedbyaddress", 1, "6", "6", "6.0", NOT_INT},
    {"getreceivedbyaccount", 1, "0", "0", "1e0", NOT_INT},
    {"listreceivedbyaddress", 0, "1", "1", "1.5", NOT_INT},
    {"listreceivedbyaddress", 1, "true", "true", "2", NOT_BOOL},
    {"listreceivedbyaccount", 0, "2", "2", "2.5", NOT_INT},
    {"listreceivedbyaccount", 1, "false", "false", "3", NOT_BOOL},
    {"getbalance", 1, "6", "6", "0.1", NOT_INT},
    {"getblockhash", 0, "1000", "1000", "1000.0", NOT_INT},
    {"move", 2, "1.5", "1.50000000", "true", NOT_REAL},
    {"move", 3, "1", "1", "1.1", NOT_INT},
    {"sendfrom", 2, "2", "2.00000000", "false", NOT_REAL},
    {"sendfrom", 3, "3", "3", "3.3", NOT_INT},
    {"listtransactions", 1, "10", "10", "1.0", NOT_INT},
    {"listtransactions", 2, "20", "20", "2.0", NOT_INT},
    {"listaccounts", 0, "1", "1", "0.9", NOT_INT},
    {"walletpassphrase", 1, "60", "60", "60.5", NOT_INT},
    {"walletpassphrase", 2, "true", "true", "1", NOT_BOOL},
    {"getblocktemplate", 0, R"({"mode":"template"})", R"({"mode":"template"})", "[]", NOT_OBJ},
    {"listsinceblock", 1, "6", "6", "6.5", NOT_INT},
    {"sendmany", 1, R"({"a":1,"b":2.5})", R"({"a":1,"b":2.50000000})", "[1]", NOT_OBJ},
    {"sendmany", 2, "1", "1", "1.5", NOT_INT},
    {"addmultisigaddress", 0, "2", "2", "2.5", NOT_INT},
    {"addmultisigaddress", 1, R"(["a","b"])", R"(["a","b"])", "{}", NOT_ARRAY},
    {"createmultisig", 0, "1", "1", "1.5", NOT_INT},
    {"createmultisig", 1, R"(["k"])", R"(["k"])", R"({"k":1})", NOT_ARRAY},
    {"listunspent", 0, "1", "1", "1.5", NOT_INT},
    {"listunspent", 1, "9999999", "9999999", "9.5", NOT_INT},
    {"listunspent", 2, R"(["addr"])", R"(["addr"])", "{}", NOT_ARRAY},
    {"getblock", 1, "false", "false", "0", NOT_BOOL},
    {"getrawtransaction", 1, "1", "1", "1.5", NOT_INT},
    {"createrawtransaction", 0, R"([{"txid":"ab","vout":0}])", R"([{"txid":"ab","vout":0}])", "{}",
     NOT_ARRAY},
    {"createrawtransaction", 1, R"({"addr":0.1})", R"({"addr":0.10000000})", "[]", NOT_OBJ},
    {"signrawtransaction", 1, "null", "null", "{}", NOT_ARRAY},
    {"signrawtransaction", 2, R"(["key"])", R"(["key"])", "{}", NOT_ARRAY},
    {"sendrawtransaction", 1, "null", "null", "1", NOT_BOOL},
    {"gettxout", 1, "0", "0", "0.5", NOT_INT},
    {"gettxout", 2, "true", "true", "1", NOT_BOOL},
    {"lockunspent", 0, "false", "false", "0", NOT_BOOL},
    {"lockunspent", 1, R"([{"txid":"ab","vout":1}])", R"([{"txid":"ab","vout":1}])", "{}", NOT_ARRAY},
    {"importprivkey", 2, "false", "false", "0", NOT_BOOL},
    {"verifychain", 0, "3", "3", "3.5", NOT_INT},
    {"verifychain", 1, "288", "288", "2.5", NOT_INT},
    {"reservebalance", 0, "true", "true", "1", NOT_BOOL},
    {"reservebalance", 1, "100", "100.00000000", "true", NOT_REAL},
    {"getinterest", 0, "1400000000", "1400000000", "1.5", NOT_INT},
    {"getinterest", 1, "1500000000", "1500000000", "2.5", NOT_INT},
};

} // namespace

// For each row, converts a list that ends at the row's position, looks at the last parameter, then
// swaps the last word for the bad one and expects the row's error.
TEST(RPCConvertTest, EveryConvertedPositionConvertsAndRefuses) {
    // Pins the size of the table, so adding or dropping a row means changing this number too.
    EXPECT_EQ(std::size(vConversions), 55u);
    for (const CConversionCase& c : vConversions) {
        // The word at its position, with plain words before it, which stay strings
        // unless they are converted positions themselves (then an accepted word).
        std::vector<std::string> vWords;
        // For "move" at position 3 this gives "w", "w", "1.5": the first two are string positions,
        // the third is a converted one with its own row.
        for (size_t i = 0; i < c.nPosition; ++i) {
            std::string strWord = "w";
            // Looks the earlier position up in the same table. Leaving "w" there would make the
            // conversion stop at that word with a parse error, before reaching the position under
            // test.
            for (const CConversionCase& other : vConversions)
                if (other.strMethod == c.strMethod && other.nPosition == i) strWord = other.strGood;
            vWords.push_back(strWord);
        }
        vWords.push_back(c.strGood);
        JSONArray params = ConvertRPCParams(c.strMethod, vWords);
        // Must be an ASSERT, since back() on an empty array is undefined. A failure here ends the
        // whole test, including the rows that follow.
        ASSERT_EQ(params.size(), c.nPosition + 1);
        EXPECT_EQ(WriteJSON(params.back()), c.strConverted) << c.strMethod << " " << c.nPosition;

        // Only the last word changes. The words before it were accepted a moment ago, so the error
        // has to come from this position.
        vWords.back() = c.strBad;
        EXPECT_EQ(Converted(c.strMethod, vWords), "error: " + c.strError)
            << c.strMethod << " " << c.nPosition;
    }
}

// Probes every command in rpcCommandRows and collects the positions that convert, whether or not
// vConversions lists them.
TEST(RPCConvertTest, NoOtherPositionIsConverted) {
    // The word null at a position shows what it does: a string position keeps
    // the text "null", a converted one makes it null or refuses it. Earlier
    // positions get words they accept.
    std::set<std::pair<std::string, size_t>> setConverted, setExpected;
    // Pairs in a set make the comparison independent of the order of the rows.
    for (const CConversionCase& c : vConversions)
        setExpected.emplace(c.strMethod, c.nPosition);
    // The methods come from the command table and not from vConversions, so a row for a method
    // that the command table lacks stays in setExpected alone and fails the final comparison.
    for (size_t iRow = 0; iRow < RPC_COMMAND_COUNT; ++iRow) {
        const std::string& strMethod = rpcCommandRows[iRow].name;
        std::vector<std::string> vWords;
        // Positions 0 to 5 are probed, while the highest one in vConversions is 3. A conversion at
        // position 6 or later would need a larger bound to be noticed.
        for (size_t nPosition = 0; nPosition < 6; ++nPosition) {
            vWords.push_back("null");
            try {
                // JSONValue("null") is a string of four letters, not the null value. Position 1 of
                // "signrawtransaction" turns the word into a real null, which differs from that
                // string and is recorded; position 0 of "getaccount" keeps the string and is not.
                if (ConvertRPCParams(strMethod, vWords).back() != JSONValue("null"))
                    setConverted.emplace(strMethod, nPosition);
            } catch (const std::runtime_error&) {
                // A refusal counts as a conversion too, as for "stop" at position 0, which wants a
                // bool. This holds only because the earlier words are acceptable; otherwise their
                // error would be booked on this position.
                setConverted.emplace(strMethod, nPosition);
            }
            // Replaces the probe before the next position is tried, so that a null left behind
            // cannot cause the next error.
            vWords.back() = "w";
            for (const CConversionCase& c : vConversions)
                if (c.strMethod == strMethod && c.nPosition == nPosition) vWords.back() = c.strGood;
        }
    }
    // Equality checks both directions: a conversion without a row and a row without a conversion
    // both fail.
    EXPECT_EQ(setConverted, setExpected);
}

// Compares the whole parameter array, so the number of parameters and the quotes around strings
// count too. Among the int rows, 18446744073709551615 is 2^64-1: it reads as an int but does not
// fit int64, while -9223372036854775808, the lowest int64, passes. In " 12 trailing" the leading
// space is skipped and the text after the first value is ignored. In the "move" row the last word
// "x" would fail as well, but with a parse error, so the text shows that the third word failed
// first.
TEST(RPCConvertTest, WordsAsTheyAreTyped) {
    const struct {
        std::string strMethod;
        std::vector<std::string> vWords;
        std::string strResult;
    } vCases[] = {
        {"sendtoaddress", {"Qaddr", "10"}, R"(["Qaddr",10.00000000])"},
        {"sendtoaddress", {"Qaddr", "10", "a comment", "to"}, R"(["Qaddr",10.00000000,"a comment","to"])"},
        {"listunspent", {"1", "9999999", R"(["Qaddr"])"}, R"([1,9999999,["Qaddr"]])"},
        {"getblock", {"00ff", "yes"}, "error: Error parsing JSON:yes"},
        {"getblock", {"00ff", ""}, "error: Error parsing JSON:"},
        {"signrawtransaction", {"00ff", "null"}, R"(["00ff",null])"},
        {"signrawtransaction", {"00ff", "null", "null", "ALL"}, R"(["00ff",null,null,"ALL"])"},
        {"sendrawtransaction", {"00ff", "true"}, R"(["00ff",true])"},
        {"walletpassphrase", {"secret words", "60"}, R"(["secret words",60])"},
        {"walletpassphrase", {"60", "60", "true"}, R"(["60",60,true])"},
        // A quoted word is read as JSON text again.
        {"stop", {R"("true")"}, "[true]"},
        {"stop", {R"("x")"}, "error: Error parsing JSON:x"},
        // Null passes only where the position allows it.
        {"stop", {"null"}, "error: value is type null, expected bool"},
        {"getblockhash", {"18446744073709551615"}, "error: value is type int, expected int64"},
        {"getblockhash", {"-9223372036854775808"}, "[-9223372036854775808]"},
        {"getblockhash", {" 12 trailing"}, "[12]"},
        // The first failing word stops the conversion.
        {"move", {"a", "b", "true", "x"}, "error: value is type bool, expected real"},
        // Commands without conversions, and unknown ones, take strings.
        {"getaccount", {"1", "true"}, R"(["1","true"])"},
        {"nosuchcommand", {"1", "[]"}, R"(["1","[]"])"},
        {"STOP", {"1"}, R"(["1"])"},
        {"help", {}, "[]"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Converted(c.strMethod, c.vWords), c.strResult) << c.strMethod;
}

// Starts from values instead of words. A string is read as JSON text, and again as long as the
// outcome is a string: the row with the escaped quotes needs three readings, first to "[1]" still
// in its quotes, then to the bare text [1], then to the array. An int is accepted for a real
// target, but a real is not accepted for an int one.
TEST(RPCConvertTest, ConvertParamValueInPlace) {
    const struct {
        JSONValue value;
        JSONType typeTarget;
        bool fAllowNull;
        std::string strResult;
    } vCases[] = {
        {5, JSON_REAL, false, "5.00000000"},
        {"5", JSON_REAL, false, "5.00000000"},
        {1.5, JSON_INT, false, "error: value is type real, expected int"},
        {JSONValue(), JSON_ARRAY, true, "null"},
        {JSONValue(), JSON_ARRAY, false, "error: value is type null, expected array"},
        {"null", JSON_OBJ, true, "null"},
        {JSONArray{1}, JSON_ARRAY, false, "[1]"},
        {R"("\"[1]\"")", JSON_ARRAY, false, "[1]"},
        {"[1", JSON_ARRAY, false, "error: Error parsing JSON:[1"},
    };
    for (const auto& c : vCases) {
        // The conversion overwrites its argument, so it gets a copy. The table is const, and the
        // untouched value labels a failure below.
        JSONValue value = c.value;
        std::string strResult;
        try {
            ConvertParamValue(value, c.typeTarget, c.fAllowNull);
            strResult = WriteJSON(value);
        } catch (const std::runtime_error& e) {
            strResult = std::string("error: ") + e.what();
        }
        EXPECT_EQ(strResult, c.strResult) << WriteJSON(c.value);
    }
}
