#include "core/util/loglimit.h"

#include "support/capturelog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A limiter for the peer "p" on a clock the test moves by hand.
class LogLimitTest : public ::testing::Test {
protected:
    LogLimitTest() : limiter(std::make_unique<CLogRateLimiter>("p", [this] { return nNow; })) {}

    // Logs n lines of the kind "a %d" and returns what reached the log.
    std::string LogA(int n) {
        return CaptureLog([&] {
            for (int i = 0; i < n; i++)
                limiter->Printf("a %d\n", i);
        });
    }

    int64_t nNow = 1000000;
    std::unique_ptr<CLogRateLimiter> limiter;
};

} // namespace

TEST_F(LogLimitTest, BurstThenOneLineAnIntervalWithTheCountLeftOut) {
    std::string strLog = LogA(25);
    EXPECT_EQ(CountInLog(strLog, "a "), 10u) << strLog;
    EXPECT_NE(strLog.find("a 9\n"), std::string::npos);
    EXPECT_EQ(strLog.find("left out"), std::string::npos);
    EXPECT_EQ(limiter->GetPendingCount(), 15);

    // Not before the interval is up.
    nNow += CLogRateLimiter::LINE_INTERVAL_MILLIS - 1;
    EXPECT_EQ(LogA(1), "");
    nNow += 1;
    // The count comes first, then the line unchanged.
    EXPECT_EQ(LogA(3), "peer p: 16 lines like the next were left out\na 0\n");
    EXPECT_EQ(limiter->GetPendingCount(), 2);

    // Under a steady flood: one line, and one count line, an interval.
    for (int nInterval = 0; nInterval < 5; nInterval++) {
        nNow += CLogRateLimiter::LINE_INTERVAL_MILLIS;
        strLog = LogA(1000);
        EXPECT_EQ(CountInLog(strLog, "\n"), 2u) << strLog;
        EXPECT_EQ(limiter->GetPendingCount(), 999);
    }
}

TEST_F(LogLimitTest, LinesSpacedAnIntervalApartAreNeverLeftOut) {
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(LogA(1), "a 0\n");
        nNow += CLogRateLimiter::LINE_INTERVAL_MILLIS;
    }
    // A quiet spell refills the allowance, to one burst and no more.
    LogA(10);
    nNow += 100 * CLogRateLimiter::LINE_INTERVAL_MILLIS;
    EXPECT_EQ(CountInLog(LogA(20), "a "), 10u);
}

TEST_F(LogLimitTest, KindsHaveAllowancesOfTheirOwn) {
    LogA(30);
    std::string strLog = CaptureLog([&] {
        for (int i = 0; i < 30; i++)
            limiter->Printf("b %d\n", i);
        EXPECT_FALSE(limiter->Error("c %d", 1));
        EXPECT_TRUE(limiter->Allow("d"));
    });
    EXPECT_EQ(CountInLog(strLog, "b "), 10u);
    EXPECT_NE(strLog.find("ERROR: c 1\n"), std::string::npos);
    EXPECT_EQ(strLog.find("a "), std::string::npos);

    // An error of a used-up kind is left out, and still fails.
    strLog = CaptureLog([&] {
        for (int i = 0; i < 20; i++)
            EXPECT_FALSE(limiter->Error("c %d", i));
    });
    EXPECT_EQ(CountInLog(strLog, "ERROR: c "), 9u);
}

TEST_F(LogLimitTest, WhatIsLeftOutIsCountedWhenTheSourceGoes) {
    LogA(14);
    nNow += CLogRateLimiter::LINE_INTERVAL_MILLIS;
    LogA(3); // 4 counted with the line that passes, 2 left out since
    limiter->Printf("b\n");
    EXPECT_EQ(CaptureLog([&] { limiter.reset(); }), "peer p: 2 more lines were left out\n");

    // Nothing is logged for a source that lost no line.
    limiter = std::make_unique<CLogRateLimiter>("q", [this] { return nNow; });
    LogA(10);
    EXPECT_EQ(CaptureLog([&] { limiter.reset(); }), "");
}
