#include "core/util/loglimit.h"

#include "support/capturelog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr int64_t INTERVAL = CLogLimitBook::LINE_INTERVAL_MILLIS;

// A book of peers on a clock the test moves by hand, and the source "p".
class LogLimitTest : public ::testing::Test {
protected:
    LogLimitTest() : book("peer", 3, [this] { return nNow; }), limiter(book, "p") {}

    // Logs n lines of the kind "a %d" from the source and returns what reached the log.
    static std::string LogA(CLogRateLimiter& source, int n) {
        return CaptureLog([&] {
            for (int i = 0; i < n; i++)
                source.Printf("a %d\n", i);
        });
    }
    std::string LogA(int n) { return LogA(limiter, n); }

    int64_t nNow = 1000000;
    CLogLimitBook book;
    CLogRateLimiter limiter;
};

} // namespace

TEST_F(LogLimitTest, BurstThenOneLineAnIntervalWithTheCountLeftOut) {
    std::string strLog = LogA(25);
    EXPECT_EQ(CountInLog(strLog, "a "), 10u) << strLog;
    EXPECT_NE(strLog.find("a 9\n"), std::string::npos);
    EXPECT_EQ(strLog.find("left out"), std::string::npos);
    EXPECT_EQ(limiter.GetPendingCount(), 15);

    // Not before the interval is up.
    nNow += INTERVAL - 1;
    EXPECT_EQ(LogA(1), "");
    nNow += 1;
    // The count comes first, then the line unchanged.
    EXPECT_EQ(LogA(3), "peer p: 16 lines like the next were left out\na 0\n");
    EXPECT_EQ(limiter.GetPendingCount(), 2);

    // Under a steady flood: one line, and one count line, an interval.
    for (int nInterval = 0; nInterval < 5; nInterval++) {
        nNow += INTERVAL;
        strLog = LogA(1000);
        EXPECT_EQ(CountInLog(strLog, "\n"), 2u) << strLog;
        EXPECT_EQ(limiter.GetPendingCount(), 999);
    }
}

TEST_F(LogLimitTest, LinesSpacedAnIntervalApartAreNeverLeftOut) {
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(LogA(1), "a 0\n");
        nNow += INTERVAL;
    }
    // A quiet spell refills the allowance, to one burst and no more.
    LogA(10);
    nNow += 100 * INTERVAL;
    EXPECT_EQ(CountInLog(LogA(20), "a "), 10u);
}

TEST_F(LogLimitTest, KindsHaveAllowancesOfTheirOwn) {
    LogA(30);
    std::string strLog = CaptureLog([&] {
        for (int i = 0; i < 30; i++)
            limiter.Printf("b %d\n", i);
        EXPECT_FALSE(limiter.Error("c %d", 1));
        EXPECT_TRUE(limiter.Allow("d"));
    });
    EXPECT_EQ(CountInLog(strLog, "b "), 10u);
    EXPECT_NE(strLog.find("ERROR: c 1\n"), std::string::npos);
    EXPECT_EQ(strLog.find("a "), std::string::npos);

    // An error of a used-up kind is left out, and still fails.
    strLog = CaptureLog([&] {
        for (int i = 0; i < 20; i++)
            EXPECT_FALSE(limiter.Error("c %d", i));
    });
    EXPECT_EQ(CountInLog(strLog, "ERROR: c "), 9u);
}

// A source that comes back (a peer that reconnects) goes on with the
// allowance it left; another source has its own.
TEST_F(LogLimitTest, AllowanceIsTheSourcesAcrossItsConnections) {
    LogA(14);
    {
        CLogRateLimiter again(book, "p");
        EXPECT_EQ(LogA(again, 5), "");
        EXPECT_EQ(again.GetPendingCount(), 9);
        EXPECT_EQ(limiter.GetPendingCount(), 9);
    }
    CLogRateLimiter other(book, "q");
    EXPECT_EQ(CountInLog(LogA(other, 12), "a "), 10u);
    EXPECT_EQ(LogA(2), "") << "still used up";
    EXPECT_EQ(book.GetSourceCount(), 2u);
}

// A connection's end reports what its source left out, in count lines
// bounded like any other, so that reconnecting adds no more than a burst.
TEST_F(LogLimitTest, ConnectionThatEndsReportsWhatItsSourceLeftOut) {
    std::string strLog = CaptureLog([&] {
        CLogRateLimiter connection(book, "q");
        for (int i = 0; i < 14; i++)
            connection.Printf("a %d\n", i);
    });
    EXPECT_EQ(CountInLog(strLog, "a "), 10u);
    EXPECT_NE(strLog.find("peer q: 4 more lines were left out\n"), std::string::npos) << strLog;
    EXPECT_EQ(book.GetPendingCount("q"), 0);
    // Nothing left out, nothing to report.
    EXPECT_EQ(CaptureLog([&] { CLogRateLimiter connection(book, "r"); }), "");

    strLog = CaptureLog([&] {
        for (int i = 0; i < 30; i++) {
            CLogRateLimiter connection(book, "q");
            connection.Printf("a %d\n", i);
            connection.Printf("a %d\n", i);
        }
    });
    EXPECT_EQ(CountInLog(strLog, "a "), 0u) << strLog;
    EXPECT_EQ(CountInLog(strLog, "peer q: 2 more lines were left out\n"), 9u) << strLog;
    EXPECT_EQ(book.GetPendingCount("q"), 2 * 21);
    nNow += INTERVAL;
    EXPECT_EQ(CaptureLog([&] { CLogRateLimiter connection(book, "q"); }),
              "peer q: 42 more lines were left out\n");
}

TEST_F(LogLimitTest, QuietSourceIsForgottenWithTheCountOfWhatItLeftOut) {
    LogA(12);
    CLogRateLimiter other(book, "q");
    LogA(other, 1);

    // Both still held a moment before the allowance is whole again.
    nNow += CLogLimitBook::FORGET_AFTER_MILLIS - 1;
    CLogRateLimiter third(book, "r");
    EXPECT_EQ(LogA(third, 1), "a 0\n");
    EXPECT_EQ(book.GetSourceCount(), 3u);

    // Then the next line of any source lets them go; only "p" lost lines.
    nNow += 1;
    EXPECT_EQ(LogA(third, 1), "peer p: 2 more lines were left out\na 0\n");
    EXPECT_EQ(book.GetSourceCount(), 1u);
    // Or, with no line, a look now and then.
    nNow += CLogLimitBook::FORGET_AFTER_MILLIS;
    EXPECT_EQ(CaptureLog([&] { book.ForgetQuietSources(); }), "");
    EXPECT_EQ(book.GetSourceCount(), 0u);
    EXPECT_EQ(limiter.GetPendingCount(), 0);
    // Coming back, "p" starts with a whole burst, as it would have anyway.
    EXPECT_EQ(CountInLog(LogA(11), "a "), 10u);
}

TEST_F(LogLimitTest, BookHoldsNoMoreSourcesThanItsCapacity) {
    LogA(11);
    // Many addresses, one line each, all within the time a source is kept:
    // the least recently heard from goes first, with its count.
    std::string strLog;
    for (int i = 0; i < 1000; i++) {
        CLogRateLimiter source(book, "s" + std::to_string(i));
        strLog += LogA(source, 1);
        if (i % 2 == 0) LogA(1); // "p" is heard from again and again
        EXPECT_LE(book.GetSourceCount(), 3u);
    }
    EXPECT_EQ(CountInLog(strLog, "a 0\n"), 1000u);
    EXPECT_EQ(strLog.find("peer p:"), std::string::npos) << "kept while heard from";
    EXPECT_EQ(limiter.GetPendingCount(), 501);

    // A source with nothing left out goes silently; "p" with its count.
    strLog = CaptureLog([&] {
        for (int i = 0; i < 3; i++) {
            CLogRateLimiter source(book, "t" + std::to_string(i));
            EXPECT_TRUE(source.Allow("another kind"));
        }
    });
    EXPECT_EQ(strLog, "peer p: 501 more lines were left out\n");
}

TEST_F(LogLimitTest, ForgetAllLogsEveryCountLeft) {
    LogA(12);
    CLogRateLimiter other(book, "q");
    LogA(other, 13);
    CLogRateLimiter clean(book, "r");
    LogA(clean, 1);
    EXPECT_EQ(CaptureLog([&] { book.ForgetAll(); }),
              "peer p: 2 more lines were left out\npeer q: 3 more lines were left out\n");
    EXPECT_EQ(book.GetSourceCount(), 0u);
    EXPECT_EQ(CaptureLog([&] { book.ForgetAll(); }), "");
}
