/*
 * Checks that the scoped lock macros hold a recursive mutex until their scope ends and release
 * only what they took. Whether it is held is asked from a second thread, because the owner could
 * simply re-enter.
 */
#include "core/sync.h"

#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

// Whether another thread can take cs right now (one attempt).
bool OtherThreadCanTake(CRecursiveMutex& cs) {
    return std::async(std::launch::async,
                      [&cs] {
                          TRY_LOCK(cs, lockOther);
                          // The answer is copied out before lockOther ends, so a successful
                          // attempt leaves the mutex free again.
                          return lockOther.owns();
                      })
        .get();
}

} // namespace

TEST(SyncTests, TryLockReentersOnTheOwningThread) {
    CRecursiveMutex cs;
    {
        LOCK(cs);
        {
            TRY_LOCK(cs, lockAgain);
            EXPECT_TRUE(lockAgain.owns());
            EXPECT_TRUE(static_cast<bool>(lockAgain));
        }
        // Releasing the inner hold must leave the outer one in force.
        EXPECT_FALSE(OtherThreadCanTake(cs));
    }
    EXPECT_TRUE(OtherThreadCanTake(cs));
}

TEST(SyncTests, TryLockFailsAtOnceWhenAnotherThreadHoldsIt) {
    CRecursiveMutex cs;
    // The two promises fix the order: the holder has the lock before the attempts start and keeps
    // it until told to let go.
    std::promise<void> held, release;
    std::thread holder([&] {
        LOCK(cs);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    {
        TRY_LOCK(cs, lockTry);
        EXPECT_FALSE(lockTry.owns());
    }
    // The failed holder released nothing: the holder thread still has it.
    {
        TRY_LOCK(cs, lockTry);
        EXPECT_FALSE(lockTry.owns());
    }
    // Must come before the join, or both threads would wait for each other.
    release.set_value();
    holder.join();
    TRY_LOCK(cs, lockAfter);
    EXPECT_TRUE(lockAfter.owns());
}

TEST(SyncTests, Lock2HoldsBothAndNullMutexRaises) {
    CRecursiveMutex cs1, cs2;
    {
        LOCK2(cs1, cs2);
        EXPECT_FALSE(OtherThreadCanTake(cs1));
        EXPECT_FALSE(OtherThreadCanTake(cs2));
    }
    EXPECT_TRUE(OtherThreadCanTake(cs1));
    EXPECT_TRUE(OtherThreadCanTake(cs2));

    CRecursiveMutex* pcs = nullptr;
    // A null mutex raises an exception in both the blocking and the trying form.
    EXPECT_THROW(CScopedMutexLock(pcs, "pcs", __FILE__, __LINE__), boost::lock_error);
    EXPECT_THROW(CScopedMutexLock(pcs, "pcs", __FILE__, __LINE__, true), boost::lock_error);
}
