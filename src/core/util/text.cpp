/*
 * Text functions that share no mutable state: each works on its arguments and returns a new
 * string, a length or a verdict. IsValidUtf8 steps over ASCII itself and leaves longer sequences
 * to Utf8SequenceLength, whose 0 means malformed.
 */
#include "core/util/text.h"

#include <ctime>

namespace {

const std::string SAFE_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567890 .,;_/:?@";

} // namespace

// Bytes outside the set are dropped, not replaced, so "it's $5" becomes "its 5".
std::string FilterSafeChars(const std::string& str) {
    std::string strResult;
    strResult.reserve(str.size());
    for (const char c : str)
        if (c != '\0' && SAFE_CHARS.find(c) != std::string::npos) strResult += c;
    return strResult;
}

std::string EscapeForLog(std::string_view str, size_t nMaxBytes) {
    static const char hex[] = "0123456789abcdef";
    // The limit counts input bytes; escaping can make the shown part up to four times as long.
    const std::string_view strShown = str.substr(0, nMaxBytes);
    std::string strOut;
    strOut.reserve(strShown.size() + 24);
    for (const char ch : strShown) {
        // char may be signed, so without the cast a byte from 0x80 up could give a negative index
        // into hex.
        const unsigned char c = static_cast<unsigned char>(ch);
        // Doubling the backslash keeps a literal backslash followed by "n" distinct from an
        // escaped newline.
        if (c == '\\') {
            strOut += "\\\\";
        } else if (c == '\n') {
            strOut += "\\n";
        } else if (c == '\r') {
            strOut += "\\r";
        } else if (c == '\t') {
            strOut += "\\t";
        } else if (c < 0x20 || c > 0x7e) {
            strOut += "\\x";
            strOut += hex[c >> 4];
            strOut += hex[c & 0x0f];
        } else {
            strOut += ch;
        }
    }
    if (strShown.size() < str.size()) strOut += "...(" + std::to_string(str.size()) + " bytes)";
    return strOut;
}

size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* pend) {
    const size_t nLeft = static_cast<size_t>(pend - p);
    if (nLeft == 0) return 0;
    const unsigned char c = p[0];
    // Tests the bound before reading, so a sequence cut off at pend fails. lo and hi narrow the
    // second byte after certain lead bytes.
    auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < nLeft && p[i] >= lo && p[i] <= hi;
    };
    // 0xC0 and 0xC1 are left out because they could only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    // Must come before the 0xE1 to 0xEF range, which contains 0xED: second bytes from 0xA0 up
    // would encode surrogates, as ED A0 80 does for U+D800.
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c >= 0xE1 && c <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    // F4 90 would begin at U+110000, beyond the last code point.
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

bool IsValidUtf8(std::string_view str) {
    const auto* p = reinterpret_cast<const unsigned char*>(str.data());
    const auto* const pend = p + str.size();
    while (p < pend) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const size_t nLen = Utf8SequenceLength(p, pend);
        if (nLen == 0) return false;
        p += nLen;
    }
    return true;
}

bool MatchesWildcard(const std::string& strText, const std::string& strPattern) {
    // Walks the pattern; after a "*" a mismatch retries the rest of the pattern
    // one text position later. Only the latest "*" needs retrying, since an
    // earlier one could only hand it a suffix it already tried, so this is
    // linear in each retry instead of exponential in the number of stars.
    size_t t = 0, p = 0;
    size_t nStarPattern = std::string::npos, nStarText = 0;
    while (t < strText.size()) {
        // The star is tested first, or a "*" in the text would match it as a plain character. For
        // "abcbd" against "a*bd" the star first takes nothing, fails at "c", and ends up taking
        // "bc".
        if (p < strPattern.size() && strPattern[p] == '*') {
            nStarPattern = p++;
            nStarText = t;
        } else if (p < strPattern.size() && (strPattern[p] == '?' || strPattern[p] == strText[t])) {
            ++p;
            ++t;
        } else if (nStarPattern != std::string::npos) {
            p = nStarPattern + 1;
            t = ++nStarText;
        } else {
            return false;
        }
    }
    while (p < strPattern.size() && strPattern[p] == '*')
        ++p;
    return p == strPattern.size();
}

std::string FormatDateTime(const char* pszFormat, int64_t nTime) {
    if (!pszFormat) return {};
    const time_t t = static_cast<time_t>(nTime);
    struct tm tmUtc;
    if (!gmtime_r(&t, &tmUtc)) return {};
    char buffer[200];
    // strftime returns 0 when the result does not fit and leaves the buffer unspecified, so only
    // nLen decides what is copied.
    const size_t nLen = strftime(buffer, sizeof(buffer), pszFormat, &tmUtc);
    return std::string(buffer, nLen);
}
