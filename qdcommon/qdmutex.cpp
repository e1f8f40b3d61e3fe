/*
 * Adds recursion to a plain mutex and lets a condition wait work with it. mOwner holds the locking
 * thread's id and mCount the locks beyond the first, so three nested lock calls leave it at 2 and
 * need three unlocks. The scoped helpers accept a null mutex and release only what they acquired.
 */
#include "qdmutex.h"

#include "qdtimer.h"

void QDMutex::lock()
{
    if (isSelfLocked())
    {
        ++mCount;
        return;
    }
    mMutex.lock();
    mOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void QDMutex::unlock()
{
    if (mCount > 0)
    {
        --mCount;
        return;
    }
    // Cleared while the mutex is still held; done after the unlock, it could erase the next
    // owner's id.
    mOwner.store(std::thread::id(), std::memory_order_relaxed);
    mMutex.unlock();
}

bool QDMutex::trylock()
{
    if (isSelfLocked())
    {
        ++mCount;
        return true;
    }
    if (!mMutex.try_lock())
        return false;
    mOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

bool QDMutex::isLocked()
{
    if (!mMutex.try_lock())
        return true;
    mMutex.unlock();
    return false;
}

void QDCondition::wait()
{
    if (isSelfLocked())
    {
        std::int32_t count = mCount;
        // The wait releases the mutex completely whatever the nesting, so the count is set aside
        // here and restored once this thread owns it again.
        mCount = 0;
        mOwner.store(std::thread::id(), std::memory_order_relaxed);
        std::unique_lock<std::mutex> lock(mMutex, std::adopt_lock);
        mCondition.wait(lock);
        // Detaches the guard without unlocking, since the caller held the mutex on entry and still
        // expects to.
        lock.release();
        mOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        mCount = count;
        return;
    }
    std::unique_lock<std::mutex> lock(mMutex);
    mCondition.wait(lock);
}

QDMutexTrylock::QDMutexTrylock(QDMutex* mutex) : mMutex(mutex)
{
    if (mMutex)
        mLocked = mMutex->trylock();
}

QDMutexTrylock::QDMutexTrylock(QDMutex* mutex, std::uint32_t attempts, std::uint32_t delayMs) : mMutex(mutex)
{
    if (!mMutex)
        return;
    for (std::uint32_t i = 0; i < attempts; ++i)
    {
        if (mMutex->trylock())
        {
            mLocked = true;
            return;
        }
        ms_sleep(delayMs);
    }
}

QDMutexTrylock::~QDMutexTrylock()
{
    if (mLocked)
        mMutex->unlock();
}

QDScopedLock::QDScopedLock(std::mutex* mutex) : mMutex(mutex)
{
    if (mMutex)
    {
        mMutex->lock();
        mLocked = true;
    }
}

QDScopedLock::~QDScopedLock()
{
    if (mLocked)
        mMutex->unlock();
}
