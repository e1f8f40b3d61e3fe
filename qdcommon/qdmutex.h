#ifndef QD_QDMUTEX_H
#define QD_QDMUTEX_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// A mutex that its owning thread may lock again; every lock() must be paired
// with an unlock().
class QDMutex
{
public:
    QDMutex() = default;
    virtual ~QDMutex() = default;
    QDMutex(const QDMutex&) = delete;
    QDMutex& operator=(const QDMutex&) = delete;

    void lock();
    // Does not check that the caller owns the mutex.
    void unlock();
    // True when the lock is now held by the caller.
    bool trylock();
    // True while any thread, the caller included, holds the mutex.
    bool isLocked();
    bool isSelfLocked() const { return mOwner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

protected:
    friend class QDMutexTrylock;
    friend class QDCondition;

    std::mutex mMutex;
    // Extra locks taken by the owner beyond the first.
    std::int32_t mCount = 0;
    std::atomic<std::thread::id> mOwner{};
};

// A condition variable with its own mutex (the QDMutex part of the object).
class QDCondition : public QDMutex
{
public:
    QDCondition() = default;
    ~QDCondition() override = default;

    // Waits once; callers re-test their condition in a loop because a return
    // may be spurious. When the caller holds this object's mutex (through
    // lock()), the mutex is released during the wait and held again after,
    // so a signal sent under that mutex cannot slip in before the wait.
    void wait();
    void signal() { mCondition.notify_one(); }
    void broadcast() { mCondition.notify_all(); }

private:
    std::condition_variable mCondition;
};

// Scope lock that tries a QDMutex a bounded number of times and then gives up.
class QDMutexTrylock
{
public:
    // One attempt, no sleep.
    explicit QDMutexTrylock(QDMutex* mutex);
    // Up to attempts tries, sleeping delayMs after each failed one (the last
    // one too).
    QDMutexTrylock(QDMutex* mutex, std::uint32_t attempts, std::uint32_t delayMs);
    ~QDMutexTrylock();
    QDMutexTrylock(const QDMutexTrylock&) = delete;
    QDMutexTrylock& operator=(const QDMutexTrylock&) = delete;

    bool isLocked() const { return mLocked; }

private:
    QDMutex* mMutex;
    bool mLocked = false;
};

// Scope lock of a plain standard mutex; a null pointer locks nothing.
class QDScopedLock
{
public:
    explicit QDScopedLock(std::mutex* mutex);
    ~QDScopedLock();
    QDScopedLock(const QDScopedLock&) = delete;
    QDScopedLock& operator=(const QDScopedLock&) = delete;

    bool isLocked() const { return mLocked; }

private:
    std::mutex* mMutex;
    bool mLocked = false;
};

#endif
