// The node's version number and the texts built from it.
#pragma once

#include <string>
#include <vector>

// Client version number, shown as 2.0.0.1.
static constexpr int CLIENT_VERSION = 2000001;

// The client name carried in the user agent.
extern const std::string strClientName;
// "v2.0.0.1-" + source-revision tag + "-beta".
extern const std::string strClientBuild;
// Build time, as in "Sun, 23 Nov 2014 21:31:33 -0800".
extern const std::string strClientDate;

// "a.b.c.d", or "a.b.c" when the last two digits are 00.
std::string FormatVersionNumber(int nVersion);
std::string GetFullVersionString();
// "/name:version(comment; comment)/"
std::string FormatUserAgent(const std::string& name, int nVersion, const std::vector<std::string>& comments);
