// Text helpers: filtering untrusted text, wildcard matching, UTC dates.
#pragma once

#include <cstdint>
#include <string>

// Keeps only letters, digits, space and . , ; _ / : ? @ (safe to pass to a shell
// in single quotes or show in the UI).
std::string FilterSafeChars(const std::string& str);

// "*" matches any run of characters (also none), "?" exactly one; everything
// else matches itself, case-sensitive. The whole text must match.
bool MatchesWildcard(const std::string& strText, const std::string& strPattern);

// strftime of nTime (seconds since the epoch) as UTC, e.g. with
// "%Y-%m-%d %H:%M:%S". Empty when the time cannot be represented or the
// result exceeds 199 characters.
std::string FormatDateTime(const char* pszFormat, int64_t nTime);
