// Memory services of the operating system used for key material.
#pragma once

#include <cstddef>

namespace platform {

// The size of a memory page.
size_t GetPageSize();

// Keeps the pages of [addr, addr+len) in physical memory. A refusal (a common
// locked-memory limit) is logged once to standard error; the caller goes on.
bool LockMemory(const void* addr, size_t len);
bool UnlockMemory(const void* addr, size_t len);

} // namespace platform
