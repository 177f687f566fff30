#include "core/util/format.h"

#include <cstdio>

namespace {

// Covers every normal log line without a heap allocation.
constexpr size_t STACK_BUFFER_SIZE = 50000;

std::string FormatError(const char* pszFormat) {
    return std::string("[format error: ") + (pszFormat ? pszFormat : "(null)") + "]";
}

} // namespace

std::string FormatStringV(const char* pszFormat, va_list args) {
    if (!pszFormat) return FormatError(pszFormat);

    char stackBuffer[STACK_BUFFER_SIZE];
    va_list argsCopy;
    va_copy(argsCopy, args);
    const int nNeeded = vsnprintf(stackBuffer, sizeof(stackBuffer), pszFormat, argsCopy);
    va_end(argsCopy);
    if (nNeeded < 0) return FormatError(pszFormat);
    if (static_cast<size_t>(nNeeded) < sizeof(stackBuffer)) return std::string(stackBuffer, nNeeded);

    // vsnprintf told us the exact length: one heap buffer of that size suffices,
    // and the result string itself serves as that buffer.
    const size_t nSize = static_cast<size_t>(nNeeded) + 1;
    std::string str(nSize, '\0');
    va_copy(argsCopy, args);
    const int nWritten = vsnprintf(&str[0], nSize, pszFormat, argsCopy);
    va_end(argsCopy);
    if (nWritten != nNeeded) return FormatError(pszFormat);
    str.resize(static_cast<size_t>(nWritten));
    return str;
}

std::string FormatString(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    std::string str = FormatStringV(pszFormat, args);
    va_end(args);
    return str;
}

namespace format_detail {

std::string FormatUnchecked(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    std::string str = FormatStringV(pszFormat, args);
    va_end(args);
    return str;
}

} // namespace format_detail
