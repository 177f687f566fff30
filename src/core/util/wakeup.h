// CWakeupEvent: ends one thread's timed wait early. A signal from any thread
// ends the wait under way or, when nobody waits, the next one, so that
// nothing signalled between two waits is missed; several signals before a
// wait coalesce into one.
#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>

class CWakeupEvent {
public:
    void Signal();
    // Waits until signalled or nMillis milliseconds have passed (not at all
    // when 0 or less, unless a signal is pending) and clears the signal; true
    // when a signal ended it. An interruption point, like SleepMillis.
    bool WaitFor(int64_t nMillis);

private:
    boost::mutex mutex;
    boost::condition_variable cond;
    bool fSignalled = false;
};
