/*
 * Turns a JSONValue into text by walking it recursively and appending to one string that is passed
 * down by reference. WriteCompact and WriteIndented handle the two container types themselves and
 * hand everything else to WriteScalar. Member names and string values both go through WriteString,
 * so they are escaped alike. The recursion goes as deep as the value is nested, with no limit of
 * its own.
 */
#include "rpc/json/writer.h"

#include "core/util/text.h"

#include <charconv>
#include <cmath>

namespace {

// Alternates between copying a plain run and handling the one byte or sequence that ended it. The
// data is read as unsigned char, because with a signed char the bytes from 0x80 up would compare
// as negative and fall below 0x20.
void WriteString(std::string& strOut, const std::string& str) {
    static const char hex[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const unsigned char*>(str.data());
    const auto* pend = p + str.size();
    strOut += '"';
    while (p < pend) {
        // Copy the longest run that needs no escaping in one go.
        const unsigned char* pRun = p;
        while (p < pend && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
            ++p;
        strOut.append(reinterpret_cast<const char*>(pRun), static_cast<size_t>(p - pRun));
        // The run may have reached the end of the string, where there is no byte left to read.
        if (p == pend) break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            const size_t nLen = Utf8SequenceLength(p, pend);
            if (nLen == 0) {
                // Only one byte is skipped, so the byte after it is examined afresh and may begin
                // a good sequence.
                strOut += "\xEF\xBF\xBD";
                ++p;
            } else {
                strOut.append(reinterpret_cast<const char*>(p), nLen);
                p += nLen;
            }
            continue;
        }
        // The byte is already held in c, so the position can move on before the escape is chosen.
        ++p;
        switch (c) {
        case '"':
            strOut += "\\\"";
            break;
        case '\\':
            strOut += "\\\\";
            break;
        case '\b':
            strOut += "\\b";
            break;
        case '\f':
            strOut += "\\f";
            break;
        case '\n':
            strOut += "\\n";
            break;
        case '\r':
            strOut += "\\r";
            break;
        case '\t':
            strOut += "\\t";
            break;
        default:
            strOut += "\\u00";
            strOut += hex[c >> 4];
            strOut += hex[c & 0x0f];
        }
    }
    strOut += '"';
}

void WriteScalar(std::string& strOut, const JSONValue& value) {
    // A double with eight decimals needs at most 309 integer digits.
    char buf[400];
    std::to_chars_result res{buf, std::errc()};
    switch (value.type()) {
    case JSON_STR:
        WriteString(strOut, value.GetStr());
        return;
    case JSON_BOOL:
        strOut += value.GetBool() ? "true" : "false";
        return;
    case JSON_NULL:
        strOut += "null";
        return;
    case JSON_INT:
        // The getter has to match the mark, since GetInt64 throws for a marked integer.
        res = value.IsUnsigned() ? std::to_chars(buf, buf + sizeof(buf), value.GetUint64())
                                 : std::to_chars(buf, buf + sizeof(buf), value.GetInt64());
        break;
    case JSON_REAL: {
        const double d = value.GetReal();
        // JSON has no notation for infinity or NaN.
        if (!std::isfinite(d)) {
            strOut += "null";
            return;
        }
        // Not printf: its decimal point follows LC_NUMERIC.
        res = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::fixed, 8);
        break;
    }
    // Not reached for objects and arrays, which both callers deal with before calling.
    default:
        return;
    }
    // std::to_chars writes no terminating zero, so the end of the text is known only from res.ptr.
    strOut.append(buf, res.ptr);
}

void WriteCompact(std::string& strOut, const JSONValue& value) {
    switch (value.type()) {
    case JSON_OBJ: {
        strOut += '{';
        // The comma goes before each member except the first, so an empty object comes out as {}
        // and no comma trails.
        bool fFirst = true;
        for (const JSONPair& pair : value.GetObj()) {
            if (!fFirst) strOut += ',';
            fFirst = false;
            WriteString(strOut, pair.first);
            strOut += ':';
            WriteCompact(strOut, pair.second);
        }
        strOut += '}';
        return;
    }
    case JSON_ARRAY: {
        strOut += '[';
        bool fFirst = true;
        for (const JSONValue& element : value.GetArray()) {
            if (!fFirst) strOut += ',';
            fFirst = false;
            WriteCompact(strOut, element);
        }
        strOut += ']';
        return;
    }
    default:
        WriteScalar(strOut, value);
    }
}

// nLevel is the depth of the value itself. The caller has already written the indent in front of
// it, so only the lines inside and the closing bracket are indented here. At level 1 the members
// get 8 spaces and the closing bracket 4.
void WriteIndented(std::string& strOut, const JSONValue& value, size_t nLevel) {
    const bool fObj = value.type() == JSON_OBJ;
    if (!fObj && value.type() != JSON_ARRAY) return WriteScalar(strOut, value);
    const std::string strIndent((nLevel + 1) * 4, ' ');
    strOut += fObj ? "{\n" : "[\n";
    const size_t nSize = fObj ? value.GetObj().size() : value.GetArray().size();
    size_t i = 0;
    // Counts the entries as they are finished: of two, the first makes i 1 and gets a comma, the
    // second makes it 2 and gets none. An empty container never calls this and is written as its
    // two brackets on separate lines.
    auto endLine = [&]() { strOut += ++i < nSize ? ",\n" : "\n"; };
    if (fObj) {
        for (const JSONPair& pair : value.GetObj()) {
            strOut += strIndent;
            WriteString(strOut, pair.first);
            strOut += " : ";
            WriteIndented(strOut, pair.second, nLevel + 1);
            endLine();
        }
    } else {
        for (const JSONValue& element : value.GetArray()) {
            strOut += strIndent;
            WriteIndented(strOut, element, nLevel + 1);
            endLine();
        }
    }
    strOut.append(nLevel * 4, ' ');
    strOut += fObj ? '}' : ']';
}

} // namespace

void WriteJSONTo(std::string& strOut, const JSONValue& value) {
    WriteCompact(strOut, value);
}

std::string WriteJSON(const JSONValue& value) {
    std::string str;
    WriteCompact(str, value);
    return str;
}

std::string WriteJSONIndented(const JSONValue& value) {
    std::string str;
    WriteIndented(str, value, 0);
    return str;
}
