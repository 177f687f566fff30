#include "core/util/text.h"

#include <ctime>

namespace {

const std::string SAFE_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567890 .,;_/:?@";

} // namespace

std::string FilterSafeChars(const std::string& str) {
    std::string strResult;
    strResult.reserve(str.size());
    for (const char c : str)
        if (c != '\0' && SAFE_CHARS.find(c) != std::string::npos) strResult += c;
    return strResult;
}

bool MatchesWildcard(const std::string& strText, const std::string& strPattern) {
    // Walks the pattern; after a "*" a mismatch retries the rest of the pattern
    // one text position later. Only the latest "*" needs retrying, since an
    // earlier one could only hand it a suffix it already tried, so this is
    // linear in each retry instead of exponential in the number of stars.
    size_t t = 0, p = 0;
    size_t nStarPattern = std::string::npos, nStarText = 0;
    while (t < strText.size()) {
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
    const size_t nLen = strftime(buffer, sizeof(buffer), pszFormat, &tmUtc);
    return std::string(buffer, nLen);
}
