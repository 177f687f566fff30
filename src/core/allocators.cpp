/*
 * Counts locks per page in one process-wide tracker and builds the allocation and release steps on
 * it. A secure block is allocated and then has its pages counted; its release runs backwards
 * through wiping, unlocking, the observer and the free. The tracker works on whole pages while
 * secrets are smaller, so neighbours share a count and each range must be unlocked with the
 * address and length it was locked with.
 */
#include "core/allocators.h"

#include "core/util/logging.h"
#include "platform/memory.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void LockedMemoryInternalError(const char* pszWhat) {
    DebugLogPrintf("Internal error: %s\n", pszWhat);
    std::fprintf(stderr, "Internal error: %s\n", pszWhat);
    std::abort();
}

size_t CheckedPageSize(size_t nPageSize) {
    // A power of two has a single bit set, so n & (n - 1) is zero: 4096 & 4095 passes, while 6000
    // & 5999 does not. The page mask relies on this.
    if (nPageSize == 0 || (nPageSize & (nPageSize - 1)) != 0)
        LockedMemoryInternalError("the memory page size is not a power of two");
    return nPageSize;
}

std::atomic<ReleaseObserver> releaseObserver{nullptr};

void NotifyRelease(const void* p, size_t nBytes) {
    // Loaded once into fn, so a change to null between the test and the call does no harm.
    if (const ReleaseObserver fn = releaseObserver.load(std::memory_order_acquire)) fn(p, nBytes);
}

// Keeps the tracker alive past the end of static destruction.
union TrackerHolder {
    // A union does not destroy its members by itself, and the empty destructor leaves it so; the
    // mutex and map stay usable during exit.
    CLockedPageTracker tracker;
    TrackerHolder() : tracker() {}
    ~TrackerHolder() {}
};

} // namespace

CLockedPageTracker::CLockedPageTracker() : CLockedPageTracker(platform::GetPageSize()) {}

CLockedPageTracker::CLockedPageTracker(size_t nPageSizeIn)
    : nPageSize(CheckedPageSize(nPageSizeIn)), nPageMask(~(static_cast<uintptr_t>(nPageSizeIn) - 1)) {}

void CLockedPageTracker::LockPages(const void* p, size_t nLen) {
    std::lock_guard<std::mutex> lock(mutex);
    if (nLen == 0) return;
    const uintptr_t nAddr = reinterpret_cast<uintptr_t>(p);
    const uintptr_t nFirst = nAddr & nPageMask;
    // The page of the last byte, not of the end: with 4096-byte pages, 0x1000 plus 4096 bytes
    // touches one page, and without the -1 it would count 0x2000 too.
    const uintptr_t nLast = (nAddr + nLen - 1) & nPageMask;
    for (uintptr_t nPage = nFirst;; nPage += nPageSize) {
        auto it = histogram.find(nPage);
        if (it == histogram.end()) {
            // Best effort: a refused page is still counted, so unlocking
            // stays balanced.
            if (!platform::LockMemory(reinterpret_cast<const void*>(nPage), nPageSize) &&
                !fLockFailureLogged) {
                fLockFailureLogged = true;
                DebugLogPrintf("Warning: could not lock memory pages of secret data (locked-memory limit?); "
                               "continuing without locking\n");
            }
            histogram.emplace(nPage, 1);
        } else {
            it->second++;
        }
        // Compared after the work and by equality, so the loop also ends when nLast is the highest
        // page of the address space.
        if (nPage == nLast) break;
    }
}

void CLockedPageTracker::UnlockPages(const void* p, size_t nLen) {
    std::lock_guard<std::mutex> lock(mutex);
    if (nLen == 0) return;
    const uintptr_t nAddr = reinterpret_cast<uintptr_t>(p);
    const uintptr_t nFirst = nAddr & nPageMask;
    const uintptr_t nLast = (nAddr + nLen - 1) & nPageMask;
    for (uintptr_t nPage = nFirst;; nPage += nPageSize) {
        auto it = histogram.find(nPage);
        if (it == histogram.end()) LockedMemoryInternalError("unlocking a memory page that was never locked");
        // Other secrets may share the page, so only the last one to leave unlocks it.
        if (--it->second == 0) {
            platform::UnlockMemory(reinterpret_cast<const void*>(nPage), nPageSize);
            histogram.erase(it);
        }
        if (nPage == nLast) break;
    }
}

size_t CLockedPageTracker::GetLockedPageCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return histogram.size();
}

int CLockedPageTracker::GetPageLockCount(const void* p) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = histogram.find(reinterpret_cast<uintptr_t>(p) & nPageMask);
    return it == histogram.end() ? 0 : it->second;
}

CLockedPageTracker& LockedPageTracker() {
    static TrackerHolder holder;
    return holder.tracker;
}

CLockedPageTracker& lockedPageTracker = LockedPageTracker();

void* SecureAllocate(size_t nBytes) {
    void* p = ::operator new(nBytes);
    try {
        // LockPages can throw when the map cannot grow; the block is then freed here, as the
        // caller never receives it.
        LockedPageTracker().LockPages(p, nBytes);
    } catch (...) {
        ::operator delete(p);
        throw;
    }
    return p;
}

void SecureDeallocate(void* p, size_t nBytes) noexcept {
    if (p == nullptr) return;
    // Must come before the unlock, since an unlocked page may be swapped to disk with its
    // contents. OPENSSL_cleanse is used because a plain memset before a free may be optimized
    // away.
    OPENSSL_cleanse(p, nBytes);
    LockedPageTracker().UnlockPages(p, nBytes);
    NotifyRelease(p, nBytes);
    ::operator delete(p);
}

void* ZeroAfterFreeAllocate(size_t nBytes) {
    return ::operator new(nBytes);
}

void ZeroAfterFreeDeallocate(void* p, size_t nBytes) noexcept {
    if (p == nullptr) return;
    OPENSSL_cleanse(p, nBytes);
    NotifyRelease(p, nBytes);
    ::operator delete(p);
}

void UnlockSecretBytes(void* pSecret, size_t nLen) noexcept {
    OPENSSL_cleanse(pSecret, nLen);
    LockedPageTracker().UnlockPages(pSecret, nLen);
}

void SetReleaseObserver(ReleaseObserver fn) {
    // Pairs with the acquire load in NotifyRelease, so what was written before this call is
    // visible to the observer.
    releaseObserver.store(fn, std::memory_order_release);
}
