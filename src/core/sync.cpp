#include "core/sync.h"

CScopedMutexLock::CScopedMutexLock(CRecursiveMutex* pmutex, const char* /*pszName*/, const char* /*pszFile*/,
                                   int /*nLine*/, bool fTry) {
    // An empty unique_lock raises the library's own lock_error on lock().
    if (pmutex) lock = boost::unique_lock<CRecursiveMutex>(*pmutex, boost::defer_lock);
    if (fTry)
        lock.try_lock();
    else
        lock.lock();
}
