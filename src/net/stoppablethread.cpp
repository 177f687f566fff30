/*
 * Runs at most one boost thread at a time behind a mutex: starting joins the old thread first, and
 * stopping interrupts, joins and forgets it.
 */
#include "net/stoppablethread.h"

#include "core/util/logging.h"
#include "core/util/thread.h"

#include <utility>

void CStoppableThread::Start(const char* pszName, std::function<void()> func) {
    // Called before the lock is taken, since Stop locks the same non-recursive mutex.
    Stop();
    std::lock_guard<std::mutex> lock(mutex);
    try {
        pthread = std::make_unique<boost::thread>([pszName, func = std::move(func)] {
            try {
                RunTracedThread(pszName, func);
            } catch (...) {
                // Already logged by the wrapper.
            }
        });
    } catch (const boost::thread_resource_error& e) {
        DebugLogPrintf("Error creating thread: %s\n", e.what());
    }
}

void CStoppableThread::Stop() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!pthread) return;
    // The mutex stays held through the join, so func must not call this object's methods.
    pthread->interrupt();
    pthread->join();
    pthread.reset();
}

bool CStoppableThread::IsStarted() const {
    std::lock_guard<std::mutex> lock(mutex);
    return pthread != nullptr;
}
