// Memory services of the operating system: page locking for key material,
// and giving the heap's free memory back.
#pragma once

#include <cstddef>

namespace platform {

// The size of a memory page as the system reports it (0 when it reports
// none); callers check that it is a power of two.
size_t GetPageSize();

// Keeps the pages of [addr, addr+len) in physical memory (mlock). False when
// the system refuses, commonly because of the locked-memory limit; the
// memory stays usable either way.
bool LockMemory(const void* addr, size_t len);
// Releases a lock taken by LockMemory; false when the system refuses.
bool UnlockMemory(const void* addr, size_t len);

// Returns the free memory of the heap's arenas to the system, so that what
// one large piece of work took does not stay with the process (its resident
// size) after the work is freed.
void ReleaseFreeHeapMemory();

} // namespace platform
