/*
 * Exercises a mutex that its owning thread may lock repeatedly, the scoped holders built on locks,
 * and a condition that carries its own mutex. Since the owner can re-enter, exclusion shows only
 * from another thread, so most probes go through fromOtherThread(), which starts a thread, joins
 * it and hands back its answer. Each test must unlock as often as it locked before the mutex is
 * free again.
 */
#include "qdmutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Runs the callable on another thread and returns its answer.
template <typename F> bool fromOtherThread(F f)
{
    // A plain bool is enough, because join() orders the write in the other thread before the read
    // here.
    bool result = false;
    std::thread other([&] { result = f(); });
    other.join();
    return result;
}
} // namespace

TEST(QDMutex, OwnerReentersAndReleasesOnLastUnlock)
{
    QDMutex mutex;
    EXPECT_FALSE(mutex.isLocked());
    mutex.lock();
    mutex.lock();
    EXPECT_TRUE(mutex.trylock());
    EXPECT_TRUE(mutex.isSelfLocked());
    // Two lock() calls and one trylock() make three levels. The first two unlocks leave the mutex
    // held, and the third frees it.
    for (int unlocks = 1; unlocks <= 3; ++unlocks)
    {
        EXPECT_TRUE(mutex.isLocked());
        EXPECT_TRUE(fromOtherThread([&] { return mutex.isLocked(); }));
        EXPECT_FALSE(fromOtherThread([&] { return mutex.trylock(); }));
        mutex.unlock();
    }
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_FALSE(mutex.isSelfLocked());
    EXPECT_TRUE(fromOtherThread([&] {
        bool got = mutex.trylock();
        // The thread that took the mutex must also release it, so the unlock happens here and not
        // after the join.
        mutex.unlock();
        return got;
    }));
}

TEST(QDMutexTrylock, HoldsNothingWithoutMutexOrAttempts)
{
    QDMutex mutex;
    // Neither a null mutex nor zero attempts is an error; the holder simply reports that it holds
    // nothing.
    QDMutexTrylock none(nullptr, 3, 0);
    EXPECT_FALSE(none.isLocked());
    QDMutexTrylock zero(&mutex, 0, 0);
    EXPECT_FALSE(zero.isLocked());
    EXPECT_FALSE(mutex.isLocked());
    QDMutexTrylock nullSingle(nullptr);
    EXPECT_FALSE(nullSingle.isLocked());
}

TEST(QDMutexTrylock, ReentersAndReleasesOneLevel)
{
    QDMutex mutex;
    mutex.lock();
    {
        QDMutexTrylock lock(&mutex, 3, 10);
        EXPECT_TRUE(lock.isLocked());
    }
    // Only the trylock's level went; the caller's own lock remains.
    EXPECT_TRUE(mutex.isLocked());
    EXPECT_FALSE(fromOtherThread([&] { return mutex.trylock(); }));
    mutex.unlock();
    EXPECT_FALSE(mutex.isLocked());

    {
        // This time the mutex starts out free, so the holder's single level is the last one and
        // its end frees the mutex.
        QDMutexTrylock lock(&mutex);
        EXPECT_TRUE(lock.isLocked());
        EXPECT_TRUE(fromOtherThread([&] { return mutex.isLocked(); }));
    }
    EXPECT_FALSE(mutex.isLocked());
}

TEST(QDMutexTrylock, GivesUpOnMutexHeldElsewhere)
{
    QDMutex mutex;
    mutex.lock();
    EXPECT_FALSE(fromOtherThread([&] {
        QDMutexTrylock lock(&mutex, 3, 1);
        return lock.isLocked();
    }));
    EXPECT_FALSE(fromOtherThread([&] {
        QDMutexTrylock lock(&mutex);
        return lock.isLocked();
    }));
    mutex.unlock();
}

TEST(QDScopedLock, LocksWhatItIsGiven)
{
    std::mutex mutex;
    {
        QDScopedLock lock(&mutex);
        EXPECT_TRUE(lock.isLocked());
        // A std::mutex may not be tried again by the thread that holds it, so another thread has
        // to ask.
        EXPECT_FALSE(fromOtherThread([&] { return mutex.try_lock(); }));
    }
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
    QDScopedLock none(nullptr);
    EXPECT_FALSE(none.isLocked());
}

TEST(QDCondition, WaitUnderOwnLockSeesSignalSentUnderIt)
{
    QDCondition condition;
    // Guarded by the condition's mutex on both sides. The loop below rechecks it, since a wait may
    // also return without a signal.
    bool ready = false;
    condition.lock();
    std::thread signaller([&] {
        condition.lock();
        ready = true;
        condition.signal();
        condition.unlock();
    });
    // The signaller cannot signal before this thread waits, since it needs the
    // mutex that the wait releases.
    while (!ready)
        condition.wait();
    // The wait gives the mutex up and takes it back before returning, so this thread still owes an
    // unlock.
    EXPECT_TRUE(condition.isSelfLocked());
    condition.unlock();
    signaller.join();
    EXPECT_FALSE(condition.isLocked());
}
