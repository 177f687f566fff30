// The heap this test process has in use, for tests that check a memory
// bound by measuring it rather than by trusting the code's own count.
#pragma once

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>

// The address and thread sanitizers bring allocators of their own (with red
// zones, shadow books and a quarantine of freed blocks) that the C library's
// counters do not see, so under them there is no heap to measure.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVELLE_HEAP_REPLACED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORVELLE_HEAP_REPLACED 1
#endif
#endif

#ifdef QUORVELLE_HEAP_REPLACED
constexpr bool fHeapMeasurable = false;
#else
constexpr bool fHeapMeasurable = true;
#endif

// Opens a test that measures the heap: it skips itself, saying why, where
// the measure would be the sanitizer's allocator and not the shipped one.
#define SKIP_UNLESS_HEAP_MEASURABLE()                                                                        \
    if (!fHeapMeasurable) GTEST_SKIP() << "the sanitizer's allocator replaces the heap this test measures"

// Bytes the allocator has handed out and not had back, whether from its
// arenas or from mapped regions of their own.
inline size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
