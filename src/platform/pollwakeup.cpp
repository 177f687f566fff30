#include "platform/pollwakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

CPollWakeup::CPollWakeup() : hEvent(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (hEvent < 0) hEvent = INVALID_SOCKET_HANDLE;
}

CPollWakeup::~CPollWakeup() {
    if (IsValidSocket(hEvent)) ::close(hEvent);
}

void CPollWakeup::Signal() {
    if (!IsValidSocket(hEvent)) return;
    const uint64_t nOne = 1;
    // Fails only when the counter is full, and then the handle is readable
    // anyway.
    [[maybe_unused]] const ssize_t nWritten = ::write(hEvent, &nOne, sizeof(nOne));
}

void CPollWakeup::Drain() {
    if (!IsValidSocket(hEvent)) return;
    uint64_t nCount = 0;
    // Non-blocking: nothing to read is fine.
    [[maybe_unused]] const ssize_t nRead = ::read(hEvent, &nCount, sizeof(nCount));
}

} // namespace platform
