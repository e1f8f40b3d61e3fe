#ifndef QD_QDTHREADSAFEQUEUE_H
#define QD_QDTHREADSAFEQUEUE_H

#include "qdexception.h"

#include "qdhybridcondition.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <queue>
#include <string>
#include <utility>

class QDThreadSafeQueueError : public QDException
{
public:
    explicit QDThreadSafeQueueError(const std::string& what) : QDException(what) {}
};

// Thrown by a blocking operation on a closed queue.
class QDThreadSafeQueueInterrupt : public QDThreadSafeQueueError
{
public:
    QDThreadSafeQueueInterrupt() : QDThreadSafeQueueError("queue operation interrupted") {}
};

// A bounded queue shared by producer and consumer threads. A coroutine that
// waits here suspends only itself; a thread without coroutines blocks. The
// lock is an ordinary one, held only for a few steps and never across a wait.
// Once closed, the queue accepts nothing, still hands out what it holds, and
// then makes every blocking pop throw QDThreadSafeQueueInterrupt.
//
// QueueT offers push(), front(), pop(), size() and empty(); front() gives a
// reference the element may be moved out of just before pop().
template <typename ElementT, typename QueueT = std::queue<ElementT>> class QDThreadSafeQueue
{
public:
    using value_type = ElementT;
    using size_type = std::size_t;
    using mutex_type = std::mutex;
    using lock_t = std::unique_lock<mutex_type>;
    using condition_type = QDHybridCondition;

    explicit QDThreadSafeQueue(size_type capacity = 1024) : mCapacity(capacity) {}
    virtual ~QDThreadSafeQueue() = default;
    QDThreadSafeQueue(const QDThreadSafeQueue&) = delete;
    QDThreadSafeQueue& operator=(const QDThreadSafeQueue&) = delete;

    // Waits while full; throws QDThreadSafeQueueInterrupt when closed.
    template <typename T> void push(T&& element)
    {
        if (!pushIfOpen(std::forward<T>(element)))
        {
            QD_THROW(QDThreadSafeQueueInterrupt());
        }
    }

    // As push(), but false instead of the exception when closed.
    template <typename T> bool pushIfOpen(T&& element)
    {
        lock_t lock(mLock);
        while (!mClosed)
        {
            if (mStorage.size() < mCapacity)
            {
                mStorage.push(std::forward<T>(element));
                const unsigned wake = mEmptyCond.waiters();
                lock.unlock();
                if (wake)
                {
                    mEmptyCond.notifyOne(wake);
                }
                return true;
            }
            mCapacityCond.wait(lock);
        }
        return false;
    }

    // Waits for an element that can be popped; throws QDThreadSafeQueueInterrupt
    // once the queue is closed and empty.
    virtual ElementT pop()
    {
        lock_t lock(mLock);
        for (;;)
        {
            ElementT element;
            switch (pop_(lock, element))
            {
            case POPPED:
                return element;
            case DONE:
                QD_THROW(QDThreadSafeQueueInterrupt());
            default:
                mEmptyCond.wait(lock);
            }
        }
    }

    // Never waits: false when the lock is busy, nothing is stored or the first
    // element cannot be popped yet.
    bool tryPop(ElementT& element)
    {
        lock_t lock(mLock, std::try_to_lock);
        if (!lock.owns_lock())
        {
            return false;
        }
        return pop_(lock, element) == POPPED;
    }

    // Waits no later than the deadline for an element. False on time-out or
    // when the queue is closed and empty.
    template <typename Clock, typename Duration>
    bool tryPopUntil(const std::chrono::time_point<Clock, Duration>& until, ElementT& element)
    {
        lock_t lock;
        if (!lockBefore(until, lock))
        {
            return false;
        }
        for (;;)
        {
            switch (pop_(lock, element))
            {
            case POPPED:
                return true;
            case DONE:
                return false;
            default:
                if (!mEmptyCond.waitUntil(lock, until))
                {
                    return pop_(lock, element) == POPPED;
                }
            }
        }
    }

    template <typename Rep, typename Period>
    bool tryPopFor(const std::chrono::duration<Rep, Period>& timeout, ElementT& element)
    {
        return tryPopUntil(std::chrono::steady_clock::now() + timeout, element);
    }

    void close()
    {
        {
            lock_t lock(mLock);
            mClosed = true;
        }
        mEmptyCond.notifyAll();
        mCapacityCond.notifyAll();
    }

    bool isClosed()
    {
        lock_t lock(mLock);
        return mClosed;
    }

    bool done()
    {
        lock_t lock(mLock);
        return mClosed && mStorage.empty();
    }

    size_type size()
    {
        lock_t lock(mLock);
        return mStorage.size();
    }

    size_type capacity() const { return mCapacity; }

protected:
    // Takes the lock unless it is busy and the deadline has passed. Nobody
    // holds it for more than a few steps, so waiting for it is short.
    template <typename Clock, typename Duration>
    bool lockBefore(const std::chrono::time_point<Clock, Duration>& until, lock_t& lock)
    {
        lock = lock_t(mLock, std::try_to_lock);
        if (lock.owns_lock())
        {
            return true;
        }
        if (Clock::now() >= until)
        {
            return false;
        }
        lock.lock();
        return true;
    }

    enum pop_result
    {
        EMPTY,
        DONE,
        WAITING,
        POPPED
    };

    // Whether the element may be taken now.
    virtual bool canPop(const ElementT&) const { return true; }

    // One step of taking an element, with the lock held on entry. Releases
    // the lock only when it hands an element over.
    pop_result pop_(lock_t& lock, ElementT& element)
    {
        if (mStorage.empty())
        {
            return mClosed ? DONE : EMPTY;
        }
        if (!canPop(mStorage.front()))
        {
            return WAITING;
        }
        element = std::move(mStorage.front());
        mStorage.pop();
        const unsigned wake = mCapacityCond.waiters();
        lock.unlock();
        if (wake)
        {
            mCapacityCond.notifyOne(wake);
        }
        return POPPED;
    }

    QueueT mStorage;
    size_type mCapacity;
    bool mClosed = false;
    mutex_type mLock;
    // Each counts its waiters, so that the common case of nobody waiting
    // skips the notification.
    condition_type mCapacityCond;
    condition_type mEmptyCond;
};

#endif
