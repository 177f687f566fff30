// A lock held on a thread of its own, as a core thread holds it while it
// waits for the GUI, until Release or the end of the object.
#pragma once

#include "core/sync.h"

#include <condition_variable>
#include <mutex>
#include <thread>

class CLockHolder {
public:
    explicit CLockHolder(CRecursiveMutex& mutex) {
        thread = std::thread([this, &mutex] {
            LOCK(mutex);
            std::unique_lock<std::mutex> lock(m);
            fHeld = true;
            cv.notify_all();
            cv.wait(lock, [this] { return fRelease; });
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return fHeld; });
    }
    ~CLockHolder() { Release(); }
    CLockHolder(const CLockHolder&) = delete;
    CLockHolder& operator=(const CLockHolder&) = delete;

    void Release() {
        {
            std::lock_guard<std::mutex> lock(m);
            fRelease = true;
        }
        cv.notify_all();
        if (thread.joinable()) thread.join();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool fHeld = false, fRelease = false;
    std::thread thread;
};
