// Log capture for tests that check what a call logged.
#pragma once

#include "core/util/logging.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

// Runs fn with the log sent to standard output and returns what it logged.
inline std::string CaptureLog(const std::function<void()>& fn) {
    const bool fOldConsole = logToConsole;
    logToConsole = true;
    ::testing::internal::CaptureStdout();
    fn();
    std::string strLog = ::testing::internal::GetCapturedStdout();
    logToConsole = fOldConsole;
    return strLog;
}

// How often strPart occurs in a captured log.
inline size_t CountInLog(const std::string& strLog, const std::string& strPart) {
    size_t n = 0;
    for (size_t nPos = strLog.find(strPart); nPos != std::string::npos; nPos = strLog.find(strPart, nPos + 1))
        n++;
    return n;
}
