// Log capture for tests that check what a call logged.
#pragma once

#include "core/util/logging.h"

#include <gtest/gtest.h>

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
