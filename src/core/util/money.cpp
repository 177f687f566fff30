/*
 * Converts coin amounts between int64_t base units and decimal text with integer arithmetic only,
 * so nothing is rounded. Both ParseCoinAmount overloads turn their input into a pointer range and
 * share one parser, which writes the result only after the whole text has been accepted.
 */
#include "core/util/money.h"

#include "core/util/format.h"

#include <cinttypes>
#include <cstring>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr int MAX_WHOLE_DIGITS = 10;
constexpr int MAX_DECIMALS = 8;

// Parses [p, pEnd); an embedded NUL is just an unusable character.
bool ParseCoinAmountRange(const char* p, const char* pEnd, int64_t& nAmountOut) {
    while (p != pEnd && IsBlank(*p))
        ++p;

    int64_t nWhole = 0;
    int nWholeDigits = 0;
    int64_t nUnits = 0;
    for (; p != pEnd; ++p) {
        if (IsBlank(*p)) break;
        if (*p == '.') {
            ++p;
            int64_t nMult = COIN / 10;
            // Each digit's weight drops tenfold from COIN / 10, so "1.5" gives 5 * 10000000 =
            // 50000000 units. A ninth decimal digit is left unread and then fails the
            // trailing-blank check below.
            for (int i = 0; i < MAX_DECIMALS && p != pEnd && IsDigit(*p); ++i, ++p) {
                nUnits += nMult * (*p - '0');
                nMult /= 10;
            }
            break;
        }
        if (!IsDigit(*p)) return false;
        // Stop accumulating once too long so the value cannot overflow.
        if (++nWholeDigits > MAX_WHOLE_DIGITS) return false;
        nWhole = nWhole * 10 + (*p - '0');
    }
    for (; p != pEnd; ++p)
        if (!IsBlank(*p)) return false;

    // Ten whole digits and eight decimals give at most 999999999999999999, well inside int64_t.
    nAmountOut = nWhole * COIN + nUnits;
    return true;
}

} // namespace

std::string FormatCoinAmount(int64_t nAmount, bool fPlus) {
    // Unsigned magnitude: well defined for INT64_MIN too.
    const uint64_t nAbs = nAmount < 0 ? 0 - static_cast<uint64_t>(nAmount) : static_cast<uint64_t>(nAmount);
    const uint64_t nQuotient = nAbs / COIN;
    const uint64_t nRemainder = nAbs % COIN;
    std::string str = FormatString("%" PRIu64 ".%08" PRIu64, nQuotient, nRemainder);

    // Trim trailing zeros of the decimals, keeping at least two.
    size_t nTrim = 0;
    // At most six of the eight decimals can go, so the scan stops before the point: 150000000
    // gives "1.50000000" and then "1.50".
    for (size_t i = str.size() - 1; nTrim < MAX_DECIMALS - 2 && str[i] == '0'; --i)
        ++nTrim;
    str.erase(str.size() - nTrim);

    if (nAmount < 0)
        str.insert(0, 1, '-');
    else if (fPlus && nAmount > 0)
        str.insert(0, 1, '+');
    return str;
}

bool ParseCoinAmount(const char* pszText, int64_t& nAmountOut) {
    if (!pszText) return false;
    return ParseCoinAmountRange(pszText, pszText + std::strlen(pszText), nAmountOut);
}

bool ParseCoinAmount(const std::string& strText, int64_t& nAmountOut) {
    return ParseCoinAmountRange(strText.data(), strText.data() + strText.size(), nAmountOut);
}
