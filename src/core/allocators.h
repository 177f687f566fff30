// Memory for secrets and for data that must not linger once freed.
//
//  - CLockedPageTracker / lockedPageTracker: counts locks per memory page, so
//    a page stays locked in physical memory while any secret occupies it.
//    Locking is best effort: a refusal (the locked-memory limit) is logged
//    once and the page is still counted.
//  - secure_allocator<T>: heap blocks whose pages are locked while in use,
//    wiped with zeros and unlocked before they are freed (SecureDeallocate).
//    CSecretBytes, SecretString and CPrivKey use it; keep such buffers small.
//  - zero_after_free_allocator<T>: heap blocks wiped before they are freed,
//    not locked (ZeroAfterFreeDeallocate); for stream buffers and payloads.
//  - LockedSecret<N> and UnlockSecretBytes: for secret bytes embedded in an
//    object, locked while it lives and wiped when it goes.
//
// Any thread may allocate or free; the tracker's mutex is a leaf lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

class CLockedPageTracker {
public:
    // Takes the page size from the system.
    CLockedPageTracker();
    // A page size that is not a power of two stops the program.
    explicit CLockedPageTracker(size_t nPageSizeIn);
    CLockedPageTracker(const CLockedPageTracker&) = delete;
    CLockedPageTracker& operator=(const CLockedPageTracker&) = delete;

    // One more lock on every page [p, p + nLen) touches; a page's first lock
    // locks it. nLen 0 does nothing.
    void LockPages(const void* p, size_t nLen);
    // One lock less on every page the range touches; a page whose count
    // reaches zero is unlocked and forgotten. Unlocking a page that holds no
    // lock is an internal error that stops the program.
    void UnlockPages(const void* p, size_t nLen);

    size_t GetPageSize() const { return nPageSize; }
    // The number of pages currently locked.
    size_t GetLockedPageCount() const;
    // The lock count of the page that holds p (0 when not locked).
    int GetPageLockCount(const void* p) const;

private:
    mutable std::mutex mutex;
    const size_t nPageSize;
    const uintptr_t nPageMask;
    // page base address -> lock count, present exactly while above zero
    std::map<uintptr_t, int> histogram;
    bool fLockFailureLogged = false;
};

// The process-wide tracker. It is built on first use and never destroyed, so
// secrets held by static objects may still be released during exit. Code
// that runs during static initialization calls LockedPageTracker() instead of
// naming the reference.
CLockedPageTracker& LockedPageTracker();
extern CLockedPageTracker& lockedPageTracker;

// The allocation and release steps of the two policies. Both release steps
// overwrite all nBytes with zeros (OPENSSL_cleanse) before anything else.
void* SecureAllocate(size_t nBytes);
void SecureDeallocate(void* p, size_t nBytes) noexcept;
void* ZeroAfterFreeAllocate(size_t nBytes);
void ZeroAfterFreeDeallocate(void* p, size_t nBytes) noexcept;

// Wipes the secret bytes embedded in an object, then drops their page locks.
void UnlockSecretBytes(void* pSecret, size_t nLen) noexcept;
inline void UnlockSecretBytes(unsigned char (&vchSecret)[32]) noexcept {
    UnlockSecretBytes(vchSecret, 32);
}

// Test seam: when set, called by both release steps after the block is wiped
// (and, for secure blocks, unlocked), just before it is freed, so a test can
// see what a freed block leaves behind. Null (the default) means none.
using ReleaseObserver = void (*)(const void* p, size_t nBytes);
void SetReleaseObserver(ReleaseObserver fn);

namespace allocators_detail {
template <typename T> size_t ByteCount(size_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned types are not supported");
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return n * sizeof(T);
}
} // namespace allocators_detail

template <typename T> class secure_allocator {
public:
    using value_type = T;

    secure_allocator() noexcept = default;
    template <typename U> secure_allocator(const secure_allocator<U>&) noexcept {}

    T* allocate(size_t n) { return static_cast<T*>(SecureAllocate(allocators_detail::ByteCount<T>(n))); }
    void deallocate(T* p, size_t n) noexcept { SecureDeallocate(p, n * sizeof(T)); }

    template <typename U> struct rebind { using other = secure_allocator<U>; };
    template <typename U> bool operator==(const secure_allocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!=(const secure_allocator<U>&) const noexcept { return false; }
};

template <typename T> class zero_after_free_allocator {
public:
    using value_type = T;

    zero_after_free_allocator() noexcept = default;
    template <typename U> zero_after_free_allocator(const zero_after_free_allocator<U>&) noexcept {}

    T* allocate(size_t n) {
        return static_cast<T*>(ZeroAfterFreeAllocate(allocators_detail::ByteCount<T>(n)));
    }
    void deallocate(T* p, size_t n) noexcept { ZeroAfterFreeDeallocate(p, n * sizeof(T)); }

    template <typename U> struct rebind { using other = zero_after_free_allocator<U>; };
    template <typename U> bool operator==(const zero_after_free_allocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!=(const zero_after_free_allocator<U>&) const noexcept {
        return false;
    }
};

// Keying material: the wallet master key, decrypted and to-be-encrypted secrets.
typedef std::vector<unsigned char, secure_allocator<unsigned char>> CSecretBytes;
// A passphrase as entered. The standard string keeps short contents inside the
// object itself, outside the locked allocation; reserve (say 100 characters)
// before assigning a passphrase so that it lives in the locked block.
typedef std::basic_string<char, std::char_traits<char>, secure_allocator<char>> SecretString;

// N secret bytes embedded in their owner, locked while it lives, wiped and
// unlocked when it is destroyed. Every copy locks its own bytes.
template <size_t N> class LockedSecret {
public:
    LockedSecret() {
        std::memset(vch, 0, N);
        LockedPageTracker().LockPages(vch, N);
    }
    LockedSecret(const LockedSecret& other) : LockedSecret() { std::memcpy(vch, other.vch, N); }
    LockedSecret& operator=(const LockedSecret& other) noexcept {
        std::memmove(vch, other.vch, N);
        return *this;
    }
    ~LockedSecret() { UnlockSecretBytes(vch, N); }

    static constexpr size_t size() { return N; }
    unsigned char* data() { return vch; }
    const unsigned char* data() const { return vch; }
    unsigned char* begin() { return vch; }
    unsigned char* end() { return vch + N; }
    const unsigned char* begin() const { return vch; }
    const unsigned char* end() const { return vch + N; }
    unsigned char& operator[](size_t i) { return vch[i]; }
    const unsigned char& operator[](size_t i) const { return vch[i]; }

private:
    unsigned char vch[N];
};
