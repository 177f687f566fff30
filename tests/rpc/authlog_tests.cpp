#include "rpc/authlog.h"

#include "core/util/loglimit.h"
#include "support/capturelog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void LogAttempts(const std::string& strAddress, int n) {
    for (int i = 0; i < n; i++)
        LogIncorrectPasswordAttempt(strAddress);
}

} // namespace

// A client that keeps guessing gets a burst of lines, then one an interval
// with the count of those left out; another address has its own burst.
TEST(PasswordAttemptLog, BoundedPerClientAddressWithCountsOfWhatWasLeftOut) {
    int64_t nNow = 1000000;
    PasswordAttemptLogBook().SetClock([&] { return nNow; });
    const std::string strLine = "ThreadRPCServer incorrect password attempt from 127.0.0.1\n";

    std::string strLog = CaptureLog([] {
        LogAttempts("127.0.0.1", 30);
        LogAttempts("10.0.0.2", 3);
    });
    EXPECT_EQ(CountInLog(strLog, strLine), 10u) << strLog;
    EXPECT_EQ(CountInLog(strLog, "ThreadRPCServer incorrect password attempt from 10.0.0.2\n"), 3u) << strLog;
    EXPECT_EQ(strLog.find("left out"), std::string::npos) << strLog;

    nNow += CLogLimitBook::LINE_INTERVAL_MILLIS;
    EXPECT_EQ(CaptureLog([] { LogAttempts("127.0.0.1", 5); }),
              "RPC client 127.0.0.1: 20 lines like the next were left out\n" + strLine);
    // At the server's stop, what is still uncounted.
    EXPECT_EQ(CaptureLog([] { LogLeftOutPasswordAttempts(); }),
              "RPC client 127.0.0.1: 4 more lines were left out\n");
    EXPECT_EQ(CountInLog(CaptureLog([] { LogAttempts("127.0.0.1", 12); }), strLine), 10u);

    LogLeftOutPasswordAttempts();
    PasswordAttemptLogBook().SetClock(CLogLimitBook::ClockFn());
}
