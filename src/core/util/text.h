// Text helpers: filtering and escaping untrusted text, UTF-8 checks,
// wildcard matching, UTC dates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Keeps only letters, digits, space and . , ; _ / : ? @ (safe to pass to a shell
// in single quotes or show in the UI).
std::string FilterSafeChars(const std::string& str);

// Untrusted text for one log line: backslash, control and other bytes
// outside printable ASCII as escapes ("\\", "\n", "\r", "\t", "\x1b"), and
// a text longer than nMaxBytes cut there and marked with its length, as in
// "abc...(1048576 bytes)".
std::string EscapeForLog(std::string_view str, size_t nMaxBytes);

// The length of the well-formed UTF-8 sequence of two to four bytes that
// starts at p (overlong forms, surrogates and code points above U+10FFFF are
// not), or 0.
size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* pend);
// Every byte is ASCII or part of a well-formed UTF-8 sequence.
bool IsValidUtf8(std::string_view str);

// "*" matches any run of characters (also none), "?" exactly one; everything
// else matches itself, case-sensitive. The whole text must match.
bool MatchesWildcard(const std::string& strText, const std::string& strPattern);

// strftime of nTime (seconds since the epoch) as UTC, e.g. with
// "%Y-%m-%d %H:%M:%S". Empty when the time cannot be represented or the
// result exceeds 199 characters.
std::string FormatDateTime(const char* pszFormat, int64_t nTime);
