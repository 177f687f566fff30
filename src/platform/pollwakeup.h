// A descriptor one thread makes readable to end another thread's wait in
// PollSockets early: an eventfd in the poll set of the waiting thread.
#pragma once

#include "platform/socket.h"

namespace platform {

// Signals sent while nobody waits are kept until Drain, and several
// coalesce into one. Safe to signal from any thread. When the system gives
// no eventfd the handle is invalid and the waiter falls back on its time-out.
class CPollWakeup {
public:
    CPollWakeup();
    ~CPollWakeup();
    CPollWakeup(const CPollWakeup&) = delete;
    CPollWakeup& operator=(const CPollWakeup&) = delete;

    // Makes the handle readable.
    void Signal();
    // Makes it unreadable again; the waiter calls it once woken.
    void Drain();
    // For the poll set (read interest).
    SocketHandle GetHandle() const { return hEvent; }

private:
    SocketHandle hEvent;
};

} // namespace platform
