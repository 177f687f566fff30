// Entropy sources of the operating system: the high-resolution counter and
// the kernel's random bytes, both fed into the random generator's pool.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A monotonic high-resolution counter in nanoseconds (arbitrary origin).
int64_t GetPerformanceCounter();

// Fills buf with up to nLen bytes from the kernel's random source; returns how
// many bytes were written (fewer than nLen only on failure, 0 when none).
size_t ReadSystemEntropy(unsigned char* buf, size_t nLen);

} // namespace platform
