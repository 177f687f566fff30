/*
 * Checks the JSON value type, its reader and its writer by comparing exact text. Tables pair an
 * input with the writing or the error message it must give, and Reread sends text through ReadJSON
 * and then WriteJSON, so one comparison covers both. The writer's goldens sit in plain functions
 * because they run twice, once in the starting locale and once while a CommaLocale object has
 * switched LC_NUMERIC to a decimal comma. That locale is shared by the whole process, so the
 * object's destructor has to put it back before another test runs.
 */
#include "rpc/json/reader.h"
#include "rpc/json/value.h"
#include "rpc/json/writer.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Runs fn and gives the message of the runtime_error it throws. A call that does not throw yields
// "no error", which matches no expected message, so a missing refusal shows as a plain text
// difference. An exception of another type is not caught here.
std::string TypeErrorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// The compact writing of what the text reads as, or "refused".
std::string Reread(const std::string& strText) {
    JSONValue value;
    // The marker cannot be mistaken for a writing: a JSON string would carry quotes.
    if (!ReadJSON(strText, value)) return "refused";
    return WriteJSON(value);
}

// Nested(3) is "[[[]]]", with the innermost array empty. For a depth of one or more the text is
// well formed, so a refusal can only be due to its depth.
std::string Nested(size_t nDepth) {
    return std::string(nDepth, '[') + std::string(nDepth, ']');
}

} // namespace

TEST(JSONValueTest, AccessorsRequireTheirTypeAndNeverCutIntegers) {
    // Each row calls one accessor on a value it does not fit. UINT64_MAX read by GetInt names
    // int64 and not int32, so the 64-bit range is tested before the 32-bit one; 2147483648 passes
    // the first and fails the second.
    const struct {
        JSONValue value;
        std::function<void(const JSONValue&)> read;
        std::string strError;
    } vCases[] = {
        {JSONValue("x"), [](const JSONValue& v) { v.GetInt64(); }, "value is type str, expected int"},
        {JSONValue(5), [](const JSONValue& v) { v.GetStr(); }, "value is type int, expected str"},
        {JSONValue(), [](const JSONValue& v) { v.GetBool(); }, "value is type null, expected bool"},
        {JSONValue(1.5), [](const JSONValue& v) { v.GetInt(); }, "value is type real, expected int"},
        {JSONValue(true), [](const JSONValue& v) { v.GetReal(); }, "value is type bool, expected real"},
        {JSONValue(JSONArray()), [](const JSONValue& v) { v.GetObj(); }, "value is type array, expected obj"},
        {JSONValue(JSONObject()), [](const JSONValue& v) { v.GetArray(); },
         "value is type obj, expected array"},
        // Out of the accessor's range: refused in the same style, never wrapped.
        {JSONValue(int64_t(2147483648)), [](const JSONValue& v) { v.GetInt(); },
         "value is type int, expected int32"},
        {JSONValue(int64_t(-2147483649)), [](const JSONValue& v) { v.GetInt(); },
         "value is type int, expected int32"},
        {JSONValue(UINT64_MAX), [](const JSONValue& v) { v.GetInt64(); },
         "value is type int, expected int64"},
        {JSONValue(UINT64_MAX), [](const JSONValue& v) { v.GetInt(); }, "value is type int, expected int64"},
        {JSONValue(-1), [](const JSONValue& v) { v.GetUint64(); }, "value is type int, expected uint64"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(TypeErrorOf([&] { c.read(c.value); }), c.strError) << WriteJSON(c.value);

    // The ends of each range are still accepted. INT32_MIN is read here, while the table above
    // refuses the number one below it.
    EXPECT_EQ(JSONValue(int64_t(-2147483648)).GetInt(), INT32_MIN);
    EXPECT_EQ(JSONValue(INT64_MAX).GetInt64(), INT64_MAX);
    EXPECT_EQ(JSONValue(UINT64_MAX).GetUint64(), UINT64_MAX);
    // The unsigned mark follows the number, not the type given to the constructor:
    // 9223372036854775807 passed as uint64_t is not marked, and one more is.
    EXPECT_FALSE(JSONValue(uint64_t(INT64_MAX)).IsUnsigned());
    EXPECT_TRUE(JSONValue(uint64_t(INT64_MAX) + 1).IsUnsigned());
    EXPECT_EQ(JSONValue(5).GetReal(), 5.0);
    // A double has 53 significant bits, so 2^64 - 1 rounds to 2^64. Taking the same 64 bits as
    // signed would give -1.0 instead.
    EXPECT_EQ(JSONValue(UINT64_MAX).GetReal(), 18446744073709551616.0);
    EXPECT_EQ(JSONValue(-7).GetReal(), -7.0);
}

TEST(JSONValueTest, ObjectKeepsOrderAndDuplicatesAndFindsTheFirst) {
    JSONObject obj;
    obj.emplace_back("time", 1);
    obj.emplace_back("a", "x");
    obj.emplace_back("time", 2);
    ASSERT_EQ(obj.size(), 3u);
    // Two members are named "time"; lookup by name stops at the first, although both stay in the
    // object.
    EXPECT_EQ(obj["time"].GetInt(), 1);
    EXPECT_EQ(obj.Find("a")->GetStr(), "x");
    EXPECT_EQ(obj.Find("missing"), nullptr);
    // A missing name gives a null value here and a null pointer from Find. The writing below has
    // no "missing" member, so the lookup inserts nothing, unlike that of std::map.
    EXPECT_TRUE(obj["missing"].IsNull());
    EXPECT_EQ(WriteJSON(obj), R"({"time":1,"a":"x","time":2})");

    // Equality sees order, duplicates and the integer/real difference.
    EXPECT_NE(JSONValue(JSONObject{{"a", 1}, {"b", 2}}), JSONValue(JSONObject{{"b", 2}, {"a", 1}}));
    EXPECT_NE(JSONValue(1), JSONValue(1.0));
    EXPECT_EQ(JSONValue(JSONArray{1, "x", JSONValue()}), JSONValue(JSONArray{1, "x", JSONValue()}));
}

TEST(JSONValueTest, AStringLeavesNothingBehindWhenItsValueGoes) {
    // Short, so the string keeps its bytes inside the value, whose storage the
    // optional owns and the test may look at after the value is gone.
    const std::string strSecret = "pass phrase";
    // Its tail: a string emptied in place loses only its first byte.
    const std::string strTail = strSecret.substr(3);
    const auto holds = [&strTail](const std::optional<JSONValue>& slot) {
        const auto* pBytes = reinterpret_cast<const char*>(&slot);
        return std::string_view(pBytes, sizeof(slot)).find(strTail) != std::string_view::npos;
    };
    std::optional<JSONValue> slot(strSecret);
    // The control for the checks below: if the string kept its bytes on the heap, the secret would
    // not be found even before the wipe and the later EXPECT_FALSE lines would prove nothing.
    ASSERT_TRUE(holds(slot));
    slot.reset();
    EXPECT_FALSE(holds(slot)) << "destroyed";

    // Moved away, then gone: the moved-from value wipes what moving left.
    slot.emplace(strSecret);
    // The moved-from value stays alive in the slot until the reset, so what is searched afterwards
    // is the storage the secret was moved out of, not that of the new owner.
    JSONValue taken(std::move(*slot));
    slot.reset();
    EXPECT_FALSE(holds(slot)) << "moved";
    EXPECT_EQ(taken.GetStr(), strSecret);

    // Assigned over, by copy and by move.
    slot.emplace(strSecret);
    // Being a const object with a name, it selects the copy assignment; the temporary further down
    // selects the move assignment.
    const JSONValue number(5);
    *slot = number;
    EXPECT_FALSE(holds(slot)) << "copy-assigned";
    // The replacement is one character long, so it covers only the start of the old bytes.
    // Searching for the tail "s phrase" still notices the rest if it was not wiped.
    slot.emplace(strSecret);
    *slot = JSONValue("x");
    EXPECT_FALSE(holds(slot)) << "move-assigned";
    EXPECT_EQ(slot->GetStr(), "x");
    // Assigning a value to itself keeps it.
    slot.emplace(strSecret);
    // Going through a reference keeps compilers from warning about a plain self-assignment. An
    // assignment that wiped its target before reading the source would lose the string here.
    JSONValue& self = *slot;
    *slot = self;
    EXPECT_EQ(slot->GetStr(), strSecret);
}

TEST(JSONReaderTest, ReadsOneValueOfAnyTypeAndIgnoresWhatFollows) {
    // The second text is the compact writing after reading, so it also shows the kind chosen:
    // "1e2" comes back with eight decimals because an exponent makes it a real, while "-0" is the
    // integer 0. Reading stops at the end of the first value, so "12abc" gives 12.
    const struct {
        std::string strText;
        std::string strWritten;
    } vCases[] = {
        {" \t\r\n{\"a\":1}", R"({"a":1})"},
        {"5", "5"},
        {"-0", "0"},
        {"\"x\"", "\"x\""},
        {"true", "true"},
        {"null", "null"},
        {"1.5", "1.50000000"},
        {"1e2", "100.00000000"},
        {"[1,2] garbage", "[1,2]"},
        {"{}}", "{}"},
        {"12abc", "12"},
        {R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
        {R"({"b":[],"a":{}})", R"({"b":[],"a":{}})"},
        // Integer kinds: both read as int, above the signed range marked
        // unsigned, beyond 64 bits a real.
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "18446744073709551616.00000000"},
        {R"("\u00e9\ud83d\ude00\u0000")", std::string("\"\xc3\xa9\xf0\x9f\x98\x80\\u0000\"")},
        // Refused: not JSON, empty, cut short, beyond a double, bad UTF-8 or a
        // lone surrogate, raw control characters in a string.
        {"", "refused"},
        {"   ", "refused"},
        {"{", "refused"},
        {"[1,]", "refused"},
        {"{\"a\"}", "refused"},
        {"tru", "refused"},
        {"'x'", "refused"},
        {"1e999", "refused"},
        {"-1e999", "refused"},
        {"\"\xff\"", "refused"},
        {"\"\xc0\x80\"", "refused"},
        {R"("\ud800")", "refused"},
        {"\"a\nb\"", "refused"},
        {"NaN", "refused"},
    };
    for (const auto& c : vCases)
        EXPECT_EQ(Reread(c.strText), c.strWritten) << c.strText;

    // The writing alone does not show how an integer is held, so the kind is asked for directly on
    // both sides of INT64_MAX and just beyond UINT64_MAX.
    JSONValue value;
    ASSERT_TRUE(ReadJSON("9223372036854775808", value));
    EXPECT_TRUE(value.IsUnsigned());
    ASSERT_TRUE(ReadJSON("9223372036854775807", value));
    EXPECT_FALSE(value.IsUnsigned());
    ASSERT_TRUE(ReadJSON("18446744073709551616", value));
    EXPECT_EQ(value.type(), JSON_REAL);

    // A refused text leaves the value as it was.
    value = "kept";
    // The text opens an array and then ends, so parsing fails after it has begun. The half-read
    // array must not reach the caller's value.
    EXPECT_FALSE(ReadJSON("[", value));
    EXPECT_EQ(value, JSONValue("kept"));
}

TEST(JSONReaderTest, RefusesNestingBeyondTheLimitWithoutRecursing) {
    // The limit itself is allowed: MAX_JSON_DEPTH open arrays are read, and one more is refused.
    EXPECT_NE(Reread(Nested(MAX_JSON_DEPTH)), "refused");
    EXPECT_EQ(Reread(Nested(MAX_JSON_DEPTH + 1)), "refused");
    // Objects count towards the same limit as arrays: the arrays alone would just fit, and the
    // object inside them is one level too many.
    EXPECT_EQ(Reread(std::string(MAX_JSON_DEPTH, '[') + "{\"a\":1}" + std::string(MAX_JSON_DEPTH, ']')),
              "refused");
    // Deep enough to overflow the stack of a recursive destructor or writer.
    EXPECT_EQ(Reread(std::string(4 << 20, '[')), "refused");
    // About a million levels, properly closed, so unlike the unclosed text above this one has no
    // syntax error that could explain the refusal.
    EXPECT_EQ(Reread(Nested(1 << 20)), "refused");
}

namespace {

// The writer's goldens, run in the C locale and again under a comma-decimal one.
void ExpectCompactGoldens() {
    // The names are not in alphabetical order, so a writer that sorted them would not match the
    // golden.
    JSONObject objNested{{"z", 1}, {"a", JSONArray{true, false, JSONValue()}}, {"m", JSONObject()}};
    // Reals get eight decimals: 0.000000005 rounds up to 0.00000001 and 0.000000004 falls to zero.
    // Some literals are split after a byte such as \xff because a hex escape swallows every hex
    // digit that follows, so "\xffb" would be a single escape. The string with a zero byte needs
    // its length given, or it would end at "a".
    const struct {
        JSONValue value;
        std::string strWritten;
    } vCases[] = {
        {2.0, "2.00000000"},
        {0.0, "0.00000000"},
        {-0.5, "-0.50000000"},
        {1.5, "1.50000000"},
        {0.1, "0.10000000"},
        {0.000000005, "0.00000001"},
        {0.000000004, "0.00000000"},
        {13140000.0, "13140000.00000000"},
        {1e20, "100000000000000000000.00000000"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
        {UINT64_MAX, "18446744073709551615"},
        {INT64_MIN, "-9223372036854775808"},
        {INT64_MAX, "9223372036854775807"},
        {0, "0"},
        {-1, "-1"},
        {4294967295u, "4294967295"},
        {true, "true"},
        {JSONValue(), "null"},
        {"", "\"\""},
        {"\"\\/\b\f\n\r\t\x01\x1f\x7f", R"("\"\\/\b\f\n\r\t\u0001\u001f)"
                                        "\x7f\""},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        // Valid UTF-8 as it is; every byte that is not part of a well-formed
        // sequence becomes U+FFFD.
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},
        {"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xc0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\x80\xc3", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {objNested, R"({"z":1,"a":[true,false,null],"m":{}})"},
        {JSONObject{{"k\"ey", "v"}}, R"({"k\"ey":"v"})"},
        {JSONArray(), "[]"},
    };
    for (const auto& c : vCases) {
        EXPECT_EQ(WriteJSON(c.value), c.strWritten);
        // Every writing reads back.
        JSONValue valueRead;
        // Only readability is asked for, not equality, since writing can lose information:
        // infinity comes back as null and 0.000000004 as 0.
        EXPECT_TRUE(ReadJSON(c.strWritten, valueRead)) << c.strWritten;
    }
}

void ExpectIndentedGoldens() {
    const JSONObject obj{
        {"result", JSONObject{{"a", 1}, {"list", JSONArray{1.5, "s"}}, {"empty", JSONArray()}}},
        {"b", JSONValue()}};
    // Four spaces per level, and a space on both sides of the colon. An empty array still takes
    // two lines, with its closing bracket at the indentation of its own member.
    EXPECT_EQ(WriteJSONIndented(obj), "{\n"
                                      "    \"result\" : {\n"
                                      "        \"a\" : 1,\n"
                                      "        \"list\" : [\n"
                                      "            1.50000000,\n"
                                      "            \"s\"\n"
                                      "        ],\n"
                                      "        \"empty\" : [\n"
                                      "        ]\n"
                                      "    },\n"
                                      "    \"b\" : null\n"
                                      "}");
    // No line break follows the closing bracket.
    EXPECT_EQ(WriteJSONIndented(JSONArray{1}), "[\n    1\n]");
    EXPECT_EQ(WriteJSONIndented(JSONValue("x")), "\"x\"");
}

} // namespace

TEST(JSONWriterTest, CompactGoldens) {
    ExpectCompactGoldens();
    // Text already in the string must stay in front, because WriteJSONTo appends instead of
    // replacing.
    std::string str = "x";
    WriteJSONTo(str, JSONArray{1});
    EXPECT_EQ(str, "x[1]");
}

TEST(JSONWriterTest, IndentedGoldens) {
    ExpectIndentedGoldens();
}

namespace {

// A locale whose decimal point is a comma, for LC_NUMERIC; built with
// localedef in a temporary LOCPATH when none is installed.
class CommaLocale {
public:
    // Looks for an installed locale first and builds one only if none of the names gives a comma.
    // If building fails too, fActive stays false and the test skips itself.
    CommaLocale() {
        for (const char* psz : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
            if (Try(psz)) return;
        // Each percent sign becomes a random hex digit, so test processes running side by side do
        // not build in the same directory.
        pathDir =
            boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("locale-%%%%%%%%");
        boost::filesystem::create_directories(pathDir);
        const std::string strCommand =
            "localedef -i de_DE -f UTF-8 '" + (pathDir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        // localedef can report a non-zero status for mere warnings after writing its output, so
        // failure is assumed only if the directory is absent as well.
        if (std::system(strCommand.c_str()) != 0 && !boost::filesystem::exists(pathDir / "de_DE.UTF-8"))
            return;
        // The C library reads LOCPATH when a locale is loaded, so it has to be set before the next
        // attempt.
        setenv("LOCPATH", pathDir.string().c_str(), 1);
        Try("de_DE.UTF-8");
    }
    ~CommaLocale() {
        // Done even when no comma was found, because a failed Try can still have switched to a
        // locale that prints a point.
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        // The path is empty when an installed locale was used, and then there is no directory to
        // remove.
        if (!pathDir.empty()) boost::filesystem::remove_all(pathDir);
    }
    bool Active() const { return fActive; }

private:
    // Loading a locale is not enough: 1.5 is printed and has to come out as "1,5". A name that
    // setlocale does not know leaves the current locale as it was.
    bool Try(const char* pszName) {
        if (std::setlocale(LC_NUMERIC, pszName) == nullptr) return false;
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.1f", 1.5);
        fActive = std::string(buf) == "1,5";
        return fActive;
    }
    boost::filesystem::path pathDir;
    bool fActive = false;
};

} // namespace

TEST(JSONWriterTest, RealsIgnoreACommaDecimalLocale) {
    // The locale lasts as long as this object, so it has to outlive the checks below.
    CommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << "no comma-decimal locale could be made (localedef missing)";
    ExpectCompactGoldens();
    ExpectIndentedGoldens();
    // Seven digits before the point show that no thousands separators are written either.
    EXPECT_EQ(WriteJSON(JSONArray{1234567.25, -0.125}), "[1234567.25000000,-0.12500000]");
    // Reading takes the point as the decimal separator too.
    EXPECT_EQ(Reread("[1.25,-0.5e1]"), "[1.25000000,-5.00000000]");
}
