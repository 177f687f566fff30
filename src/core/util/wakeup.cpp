#include "core/util/wakeup.h"

#include <boost/chrono/system_clocks.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/thread.hpp>

void CWakeupEvent::Signal() {
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        fSignalled = true;
    }
    cond.notify_one();
}

bool CWakeupEvent::WaitFor(int64_t nMillis) {
    boost::unique_lock<boost::mutex> lock(mutex);
    if (!fSignalled && nMillis > 0) {
        // The steady clock: a change of the wall clock neither ends the wait
        // nor stretches it. The wait is an interruption point.
        const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(nMillis);
        while (!fSignalled)
            if (cond.wait_until(lock, deadline) == boost::cv_status::timeout) break;
    } else {
        boost::this_thread::interruption_point();
    }
    const bool fWoken = fSignalled;
    fSignalled = false;
    return fWoken;
}
