/*
 * Checks the wrappers that run a thread body with logging, the shell command runner, detached
 * threads, thread priority and names, and the open file limit. Most thread tests use a fixture
 * that sends the log to standard output and captures it, then reads it once with TakeLog. Work on
 * other threads is awaited first, so the log and results are complete when examined. Waits on
 * boost threads and on the detached one have a time bound, so a stuck thread fails the test
 * instead of hanging it.
 */
#include "core/util/thread.h"

#include "core/util/logging.h"
#include "platform/process.h"
#include "support/waitfor.h"

#include <boost/date_time/posix_time/posix_time_duration.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Sends the log to standard output and captures it for one test.
class LogCapture : public ::testing::Test {
protected:
    void SetUp() override {
        fWasConsole = logToConsole;
        logToConsole = true;
        // Pushes out text buffered earlier, so that it does not end up in this test's capture.
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
    }
    void TearDown() override {
        // A capture can be ended just once. A test that has called TakeLog has already done so;
        // for the others it is ended here, or standard output would stay redirected.
        if (!fTaken) TakeLog();
        logToConsole = fWasConsole;
    }
    std::string TakeLog() {
        std::fflush(stdout);
        fTaken = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool fWasConsole = false;
    bool fTaken = false;
};

using ThreadTests = LogCapture;

// Waits for a thread (generously: the machine may be loaded); false when it
// is still running.
bool JoinSoon(boost::thread& thread) {
    // A false result lets the caller fail its assertion where a plain join could block for ever.
    return thread.timed_join(boost::posix_time::milliseconds(WAIT_BOUND_MS));
}

} // namespace

TEST_F(ThreadTests, LoopSleepsBeforeItsFirstCallAndStopsOnInterrupt) {
    std::atomic<int> nCalls{0};
    boost::thread loop([&] {
        try {
            RunTracedLoop(
                "dumpaddr", [&] { ++nCalls; }, 900000);
        } catch (const boost::thread_interrupted&) {
        }
    });
    // Gives the loop time to start and enter its first sleep, which is far longer than this pause.
    SleepMillis(50);
    loop.interrupt();
    // The counter and the log are read after the join, when the loop can no longer change them.
    ASSERT_TRUE(JoinSoon(loop));
    EXPECT_EQ(nCalls.load(), 0);

    const std::string strLog = TakeLog();
    EXPECT_NE(strLog.find("dumpaddr thread start\n"), std::string::npos);
    EXPECT_NE(strLog.find("dumpaddr thread stop\n"), std::string::npos);
}

TEST_F(ThreadTests, InterruptionReachesSleepsInsideTheThreadBody) {
    std::promise<void> started;
    std::atomic<bool> fRethrown{false};
    boost::thread worker([&] {
        try {
            RunTracedThread("net", [&] {
                // Signals from inside the body, so the interrupt is sent once the wrapper is
                // already running it.
                started.set_value();
                // An hour is far beyond the join's bound, so the test passes only if the interrupt
                // ends the sleep.
                SleepMillis(60 * 60 * 1000);
            });
        } catch (const boost::thread_interrupted&) {
            // Reached only when the wrapper passes the interruption on after logging it.
            fRethrown = true;
        }
    });
    started.get_future().wait();
    worker.interrupt();
    ASSERT_TRUE(JoinSoon(worker));
    EXPECT_TRUE(fRethrown);
    const std::string strLog = TakeLog();
    EXPECT_NE(strLog.find("net thread interrupt\n"), std::string::npos);
    // An interrupted body gets the interrupt line in place of the normal exit line.
    EXPECT_EQ(strLog.find("net thread exit\n"), std::string::npos);
}

TEST_F(ThreadTests, EscapedExceptionsAreReportedAndRethrown) {
    RunTracedThread("quiet", [] {});
    EXPECT_THROW(RunTracedThread("boom", [] { throw std::runtime_error("disk on fire"); }),
                 std::runtime_error);
    const std::string strWarning = strWarningText;
    EXPECT_NE(strWarning.find("disk on fire"), std::string::npos);
    EXPECT_NE(strWarning.find(" in boom"), std::string::npos);

    // Calling an empty std::function throws std::bad_function_call, which passes through the
    // wrapper like an exception from the body.
    EXPECT_THROW(RunTracedThread("empty", std::function<void()>()), std::bad_function_call);
    // An int has no what() text, so the report falls back to "UNKNOWN EXCEPTION", and the int
    // itself still reaches the caller.
    EXPECT_THROW(RunTracedLoop(
                     "unknown", [] { throw 42; }, 0),
                 int);
    EXPECT_NE(std::string(strWarningText).find("UNKNOWN EXCEPTION"), std::string::npos);

    const std::string strLog = TakeLog();
    EXPECT_NE(strLog.find("quiet thread exit\n"), std::string::npos);
    EXPECT_NE(strLog.find("************************\nEXCEPTION: "), std::string::npos);
    EXPECT_EQ(strLog.find("boom thread exit"), std::string::npos);
}

TEST_F(ThreadTests, RunCommandLogsOnlyAFailingStatus) {
    runCommand("exit 0");
    runCommand("exit 3");
    runCommand("printf '%s' 'quoted; text' > /dev/null");
    const std::string strLog = TakeLog();
    // The whole log is compared, which also proves that the two successful commands wrote nothing.
    EXPECT_EQ(strLog, "runCommand error: system(exit 3) returned 3\n");

    // $$ is the shell's own process id, so the shell dies by SIGTERM, number 15. That is reported
    // as 143, following the shell convention of 128 plus the signal.
    EXPECT_EQ(platform::RunShellCommand("kill -TERM $$"), 128 + 15);
}

TEST_F(ThreadTests, DetachedThreadRunsWithItsArgument) {
    std::promise<int> result;
    // A lambda without captures converts to a plain function pointer, so the promise has to travel
    // through the void* argument.
    auto fn = [](void* parg) { static_cast<std::promise<int>*>(parg)->set_value(7); };
    ASSERT_TRUE(StartDetachedThread(fn, &result));
    auto future = result.get_future();
    // A detached thread cannot be joined; the future is what tells that it ran.
    ASSERT_EQ(future.wait_for(std::chrono::milliseconds(WAIT_BOUND_MS)), std::future_status::ready);
    EXPECT_EQ(future.get(), 7);
}

TEST(ProcessTests, PriorityIsPerThreadAndFileLimitIsRaised) {
    // Lowering a thread's priority is always allowed and must not touch the caller's.
    const int nBefore = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    const int nWorker = std::async(std::launch::async, [] {
                            EXPECT_TRUE(SetThreadPriority(THREAD_PRIORITY_LOWEST));
                            return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
                        }).get();
    // 19 is the weakest nice value on Linux.
    EXPECT_EQ(nWorker, 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), nBefore);

    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    const int nAvailable = RaiseOpenFileLimit(125);
    EXPECT_GE(nAvailable, 125);
    // The soft limit cannot be raised above the hard one without privilege, so 2048 is expected
    // only where the hard limit permits it.
    if (lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= 2048) {
        EXPECT_GE(nAvailable, 2048);
    }
}

namespace {

// The calling thread's name as the system keeps it.
std::string OwnThreadName() {
    char szName[64] = {};
    EXPECT_EQ(pthread_getname_np(pthread_self(), szName, sizeof(szName)), 0);
    return szName;
}

} // namespace

TEST_F(ThreadTests, ThreadsCarryTheirNamesCutToWhatTheSystemKeeps) {
    // Linux keeps 16 bytes for a thread name, terminator included, which leaves 15 characters.
    const struct {
        const char* pszGiven;
        const char* pszKept;
    } cases[] = {
        {"quorvelle-net", "quorvelle-net"},
        {"quorvelle-miner", "quorvelle-miner"},      // exactly 15
        {"quorvelle-stakeminer", "quorvelle-stake"}, // cut, not refused
        {"", ""},
    };
    for (const auto& c : cases) {
        // A new thread per case keeps one name from carrying over to the next and leaves the
        // test's own thread alone.
        const std::string strName = std::async(std::launch::async, [&] {
                                        SetThreadName(c.pszGiven);
                                        return OwnThreadName();
                                    }).get();
        EXPECT_EQ(strName, c.pszKept) << c.pszGiven;
    }

    // The wrappers name their thread with the common prefix.
    const std::string strTraced = std::async(std::launch::async, [] {
                                      std::string str;
                                      RunTracedThread("msghand", [&] { str = OwnThreadName(); });
                                      return str;
                                  }).get();
    // The prefix "quorvelle-" takes 10 of the 15 characters, leaving five for "msghand".
    EXPECT_EQ(strTraced, "quorvelle-msgha");

    // The main thread keeps the program's name, which process lists show.
    const std::string strMain = OwnThreadName();
    // On the main thread the call must have no effect, since its name is also the process's name
    // on Linux.
    SetThreadName("quorvelle-shutoff");
    EXPECT_EQ(OwnThreadName(), strMain);
}
