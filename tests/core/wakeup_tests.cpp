// The two wake-ups that replace fixed pauses: the event a thread waits on
// with a time-out, and the descriptor that ends a socket poll. Every wait
// here is bounded far beyond what a passing run needs, so that a lost signal
// shows as a failure and a slow machine does not.
#include "core/util/wakeup.h"
#include "platform/pollwakeup.h"
#include "platform/socket.h"
#include "support/waitfor.h"

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Polls only the wake-up's descriptor; the number of ready entries.
int PollWakeup(const platform::CPollWakeup& wakeup, int nTimeoutMs) {
    std::vector<platform::SocketPollEntry> vEntries(1);
    vEntries[0].hSocket = wakeup.GetHandle();
    vEntries[0].fWantRead = true;
    const int nReady = platform::PollSockets(vEntries, nTimeoutMs);
    EXPECT_EQ(nReady > 0, vEntries[0].fReadable);
    return nReady;
}

} // namespace

TEST(WakeupEventTests, SignalBeforeTheWaitIsKeptAndSignalsCoalesce) {
    CWakeupEvent wakeup;
    EXPECT_FALSE(wakeup.WaitFor(0)) << "nothing signalled";
    EXPECT_FALSE(wakeup.WaitFor(1)) << "a time-out ends the wait";

    wakeup.Signal();
    EXPECT_TRUE(wakeup.WaitFor(WAIT_BOUND_MS)) << "a signal sent before the wait ends it at once";
    EXPECT_FALSE(wakeup.WaitFor(0)) << "and is used up";

    wakeup.Signal();
    wakeup.Signal();
    EXPECT_TRUE(wakeup.WaitFor(0)) << "a pending signal is seen even without waiting";
    EXPECT_FALSE(wakeup.WaitFor(0)) << "two signals count once";
}

TEST(WakeupEventTests, SignalFromAnotherThreadEndsTheWait) {
    // The signal may come before or during the wait; either way the wait
    // ends with it, long before its time-out.
    CWakeupEvent wakeup;
    for (int nRound = 0; nRound < 200; nRound++) {
        std::atomic<bool> fWoken{false};
        std::thread waiter([&] { fWoken = wakeup.WaitFor(WAIT_BOUND_MS); });
        wakeup.Signal();
        waiter.join();
        ASSERT_TRUE(fWoken) << "round " << nRound;
    }
}

TEST(WakeupEventTests, TheWaitIsAnInterruptionPoint) {
    CWakeupEvent wakeup;
    std::atomic<bool> fInterrupted{false};
    boost::thread waiter([&] {
        try {
            wakeup.WaitFor(WAIT_BOUND_MS);
        } catch (const boost::thread_interrupted&) {
            fInterrupted = true;
        }
    });
    waiter.interrupt();
    ASSERT_TRUE(waiter.try_join_for(boost::chrono::milliseconds(WAIT_BOUND_MS)));
    EXPECT_TRUE(fInterrupted);
}

TEST(PollWakeupTests, SignalMakesThePollReturnUntilDrained) {
    platform::CPollWakeup wakeup;
    ASSERT_TRUE(platform::IsValidSocket(wakeup.GetHandle()));
    EXPECT_EQ(PollWakeup(wakeup, 0), 0);

    // Sent before the poll: kept.
    wakeup.Signal();
    wakeup.Signal();
    EXPECT_EQ(PollWakeup(wakeup, WAIT_BOUND_MS), 1);
    EXPECT_EQ(PollWakeup(wakeup, 0), 1) << "still readable until drained";
    wakeup.Drain();
    EXPECT_EQ(PollWakeup(wakeup, 0), 0) << "signals coalesce: one drain takes them all";
    wakeup.Drain();
    EXPECT_EQ(PollWakeup(wakeup, 0), 0) << "draining nothing does not block";

    // From another thread, before or while the poll waits.
    for (int nRound = 0; nRound < 200; nRound++) {
        std::thread signaller([&] { wakeup.Signal(); });
        ASSERT_EQ(PollWakeup(wakeup, WAIT_BOUND_MS), 1) << "round " << nRound;
        signaller.join();
        wakeup.Drain();
    }
}
