/*
 * Sets the client's name, build and date strings at start-up, from two macros that fall back to
 * defaults when the build does not define them, and formats version numbers, which FormatUserAgent
 * uses for its own text.
 */
#include "core/util/version.h"

#ifndef QUORVELLE_REVISION
#define QUORVELLE_REVISION "unknown"
#endif
#ifndef QUORVELLE_BUILD_DATE
#define QUORVELLE_BUILD_DATE ""
#endif

const std::string strClientName = "Gorvetta";
const std::string strClientBuild = std::string("v2.0.0.1-") + QUORVELLE_REVISION + "-beta";
const std::string strClientDate = QUORVELLE_BUILD_DATE;

std::string FormatVersionNumber(int nVersion) {
    const int a = nVersion / 1000000, b = (nVersion / 10000) % 100, c = (nVersion / 100) % 100,
              d = nVersion % 100;
    std::string s = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
    if (d != 0) s += "." + std::to_string(d);
    return s;
}

std::string GetFullVersionString() {
    return strClientBuild;
}

std::string FormatUserAgent(const std::string& name, int nVersion, const std::vector<std::string>& comments) {
    std::string s = "/" + name + ":" + FormatVersionNumber(nVersion);
    if (!comments.empty()) {
        s += "(";
        for (size_t i = 0; i < comments.size(); ++i) {
            if (i) s += "; ";
            s += comments[i];
        }
        s += ")";
    }
    return s + "/";
}
