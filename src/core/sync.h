// Locks of the node: the re-entrant mutex behind every named lock (cs_main,
// cs_vNodes, cs_wallet ...), the scoped holder that takes it, and the macros
// that declare a holder for the rest of the enclosing block.
//
// The order in which locks are taken is the callers' responsibility; nothing
// here checks it, and the lock's name, file and line are carried only so that
// every call site reads the same.
#pragma once

#include <boost/thread/lock_types.hpp>
#include <boost/thread/recursive_mutex.hpp>

// A mutex that the thread holding it may take again; it is released when the
// last of the nested holds ends.
using CRecursiveMutex = boost::recursive_mutex;

// Holds a CRecursiveMutex for its lifetime. Without fTry it waits for the
// mutex; with fTry it makes one attempt and owns() tells whether it got it (a
// holder that does not own the mutex releases nothing). A null mutex raises
// boost::lock_error ("boost unique_lock has no mutex").
class CScopedMutexLock {
public:
    CScopedMutexLock(CRecursiveMutex* pmutex, const char* pszName, const char* pszFile, int nLine,
                     bool fTry = false);
    CScopedMutexLock(CRecursiveMutex& mutex, const char* pszName, const char* pszFile, int nLine,
                     bool fTry = false)
        : CScopedMutexLock(&mutex, pszName, pszFile, nLine, fTry) {}

    CScopedMutexLock(const CScopedMutexLock&) = delete;
    CScopedMutexLock& operator=(const CScopedMutexLock&) = delete;

    bool owns() const { return lock.owns_lock(); }
    explicit operator bool() const { return owns(); }

private:
    boost::unique_lock<CRecursiveMutex> lock;
};

#define SYNC_PASTE2(a, b) a##b
#define SYNC_PASTE(a, b) SYNC_PASTE2(a, b)
#define SYNC_UNIQUE_NAME(base) SYNC_PASTE(base, __LINE__)

// Holds cs until the end of the enclosing block.
#define LOCK(cs) CScopedMutexLock SYNC_UNIQUE_NAME(criticalblock)(cs, #cs, __FILE__, __LINE__)
// Holds cs1, then cs2, until the end of the enclosing block.
#define LOCK2(cs1, cs2)                                                                                      \
    CScopedMutexLock SYNC_UNIQUE_NAME(criticalblock1)(cs1, #cs1, __FILE__, __LINE__);                        \
    CScopedMutexLock SYNC_UNIQUE_NAME(criticalblock2)(cs2, #cs2, __FILE__, __LINE__)
// Declares the holder name after one attempt on cs; test name (or name.owns())
// before touching what cs guards.
#define TRY_LOCK(cs, name) CScopedMutexLock name(cs, #cs, __FILE__, __LINE__, true)
