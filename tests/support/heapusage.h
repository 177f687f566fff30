// The heap this test process has in use, for tests that check a memory
// bound by measuring it rather than by trusting the code's own count.
#pragma once

#include <malloc.h>

#include <cstddef>

// Bytes the allocator has handed out and not had back, whether from its
// arenas or from mapped regions of their own.
inline size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
