// Outbound connection slots: a counting semaphore of free slots and the grant
// of one slot, which the holder gives back when it goes.
//
// The opener threads wait for a slot before they connect; a connected
// outbound peer keeps its grant until the socket thread removes it, so at
// most the semaphore's initial count of such peers exist at once.
#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

class CSlotSemaphore {
public:
    explicit CSlotSemaphore(int nCountIn) : nCount(nCountIn) {}
    CSlotSemaphore(const CSlotSemaphore&) = delete;
    CSlotSemaphore& operator=(const CSlotSemaphore&) = delete;

    // Waits until the count is above 0 and takes one; an interruption point
    // (boost::thread_interrupted leaves the count as it was).
    void Wait();
    // One attempt; true when a slot was taken.
    bool TryWait();
    // Gives one back and wakes one waiter.
    void Post();
    int GetCount() const;

private:
    mutable boost::mutex mutex;
    boost::condition_variable condition;
    int nCount;
};

// One slot taken from a semaphore, or none. Moving hands the slot over
// (the target gives back its own first); destroying gives it back.
class CSlotGrant {
public:
    CSlotGrant() = default;
    // Waits for a slot, or with fTry makes one attempt (IsHeld tells).
    explicit CSlotGrant(CSlotSemaphore& sem, bool fTry = false);
    CSlotGrant(CSlotGrant&& other) noexcept;
    CSlotGrant& operator=(CSlotGrant&& other) noexcept;
    CSlotGrant(const CSlotGrant&) = delete;
    CSlotGrant& operator=(const CSlotGrant&) = delete;
    ~CSlotGrant() { Release(); }

    // Gives a held slot back; nothing otherwise.
    void Release();
    bool IsHeld() const { return fHeld; }
    explicit operator bool() const { return fHeld; }

private:
    CSlotSemaphore* psem = nullptr;
    bool fHeld = false;
};
