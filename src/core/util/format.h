// printf-style formatting into std::string.
//
// FormatString is on the path of every log line, so it formats into a stack
// buffer first and only touches the heap for very long texts.
//
// A format the C library rejects (vsnprintf returns a negative value, e.g. an
// unconvertible wide string or a result longer than INT_MAX) does not throw:
// the result is the text "[format error: <format>]", so a bad log call can
// never take down the caller.
#pragma once

#include <cstdarg>
#include <string>
#include <type_traits>

std::string FormatString(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* pszFormat, va_list args) __attribute__((format(printf, 1, 0)));

namespace format_detail {
// Same as FormatString, without compile-time format checking; only for the
// std::string-format overload below, whose format is not a literal.
std::string FormatUnchecked(const char* pszFormat, ...);

template <typename T> constexpr bool IsVarargSafe() {
    using U = std::decay_t<T>;
    return std::is_arithmetic_v<U> || std::is_enum_v<U> || std::is_pointer_v<U> || std::is_null_pointer_v<U>;
}
} // namespace format_detail

// The same with the format held in a std::string. Only plain values (numbers,
// enums, pointers) can be passed; pass a std::string argument as .c_str().
template <typename S, typename... Args,
          typename = std::enable_if_t<std::is_same_v<std::decay_t<S>, std::string>>>
std::string FormatString(const S& strFormat, Args... args) {
    static_assert((format_detail::IsVarargSafe<Args>() && ...),
                  "FormatString arguments must be numbers, enums or pointers");
    return format_detail::FormatUnchecked(strFormat.c_str(), args...);
}
