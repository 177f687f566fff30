#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

size_t GetPageSize() {
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool LockMemory(const void* addr, size_t len) {
    return mlock(addr, len) == 0;
}

bool UnlockMemory(const void* addr, size_t len) {
    return munlock(addr, len) == 0;
}

void ReleaseFreeHeapMemory() {
    // glibc's; it walks every arena and gives back their free pages.
    malloc_trim(0);
}

} // namespace platform
