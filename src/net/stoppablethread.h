// A module's one background thread that stopping interrupts and waits for,
// so the thread never outlives what it uses: the UPnP mapping and the
// external address lookup each keep one.
#pragma once

#include <boost/thread/thread.hpp>

#include <functional>
#include <memory>
#include <mutex>

class CStoppableThread {
public:
    // Stops a running thread first, then starts one running func under the
    // named-thread wrapper (core/util/thread.h), which logs how it ended; an
    // interruption or an exception then ends the thread quietly. When no
    // thread can be created, logs "Error creating thread: <reason>".
    void Start(const char* pszName, std::function<void()> func);
    // Interrupts the thread and waits for it to end; nothing when none runs.
    void Stop();
    // Whether a thread has been started and not stopped (it may have ended
    // on its own).
    bool IsStarted() const;

private:
    mutable std::mutex mutex; // guards pthread
    std::unique_ptr<boost::thread> pthread;
};
