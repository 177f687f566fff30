#include "platform/memory.h"

#include <atomic>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

size_t GetPageSize()
{
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : 4096;
}

bool LockMemory(const void* addr, size_t len)
{
    if (mlock(addr, len) == 0) return true;
    static std::atomic<bool> fWarned{false};
    if (!fWarned.exchange(true))
        std::fprintf(stderr, "Warning: could not lock memory pages for key material "
                             "(locked-memory limit); continuing without locking\n");
    return false;
}

bool UnlockMemory(const void* addr, size_t len) { return munlock(addr, len) == 0; }

} // namespace platform
