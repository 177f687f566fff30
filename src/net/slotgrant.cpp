/*
 * Slots are counted under a mutex, and a move-only grant pairs its successful take with one Post,
 * made by Release directly, on move assignment or on destruction.
 */
#include "net/slotgrant.h"

#include <boost/thread/lock_types.hpp>

#include <utility>

void CSlotSemaphore::Wait() {
    boost::unique_lock<boost::mutex> lock(mutex);
    // Tested again after waking, since wakeups can be spurious and another thread may take the
    // slot first.
    while (nCount < 1)
        condition.wait(lock);
    nCount--;
}

bool CSlotSemaphore::TryWait() {
    boost::unique_lock<boost::mutex> lock(mutex);
    if (nCount < 1) return false;
    nCount--;
    return true;
}

void CSlotSemaphore::Post() {
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        nCount++;
    }
    condition.notify_one();
}

int CSlotSemaphore::GetCount() const {
    boost::unique_lock<boost::mutex> lock(mutex);
    return nCount;
}

CSlotGrant::CSlotGrant(CSlotSemaphore& sem, bool fTry) : psem(&sem) {
    if (fTry) {
        fHeld = sem.TryWait();
    } else {
        sem.Wait();
        fHeld = true;
    }
}

CSlotGrant::CSlotGrant(CSlotGrant&& other) noexcept : psem(other.psem), fHeld(other.fHeld) {
    // Emptying the source keeps its destructor from posting the same slot again.
    other.psem = nullptr;
    other.fHeld = false;
}

CSlotGrant& CSlotGrant::operator=(CSlotGrant&& other) noexcept {
    // Without this test a self-move would give the slot back.
    if (this != &other) {
        Release();
        psem = std::exchange(other.psem, nullptr);
        fHeld = std::exchange(other.fHeld, false);
    }
    return *this;
}

void CSlotGrant::Release() {
    if (fHeld) psem->Post();
    fHeld = false;
}
