/*
 * Reads two kernel sources without keeping any state between calls: a clock that falls back to a
 * second one when the first is refused, and random bytes gathered piece by piece.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>
#include <sys/random.h>

namespace platform {

int64_t GetPerformanceCounter() {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

size_t ReadSystemEntropy(unsigned char* buf, size_t nLen) {
    size_t nDone = 0;
    while (nDone < nLen) {
        const ssize_t n = getrandom(buf + nDone, nLen - nDone, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The kernel may deliver fewer bytes than asked, so the loop continues behind those
        // already stored.
        nDone += size_t(n);
    }
    return nDone;
}

} // namespace platform
