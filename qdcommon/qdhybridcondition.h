#ifndef QD_QDHYBRIDCONDITION_H
#define QD_QDHYBRIDCONDITION_H

#include <boost/fiber/condition_variable.hpp>
#include <boost/fiber/context.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

// Counts the coroutines alive on the calling thread. A thread with none, in
// its own context, may block outright when it waits: nothing else on it would
// have to run meanwhile. Coroutines hold a Scope for their whole life.
class QDThreadCoroutines
{
public:
    class Scope
    {
    public:
        Scope() { ++sCount; }
        ~Scope() { --sCount; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    static std::size_t count() { return sCount; }

    // Whether a wait here may block the whole thread.
    static bool mayBlockThread()
    {
        // A fiber started directly, without a Scope, still waits politely.
        return sCount == 0 && boost::fibers::context::active()->is_context(boost::fibers::type::main_context);
    }

private:
    static inline thread_local std::size_t sCount = 0;
};

// A condition variable for a std::mutex lock that waits the cheapest way each waiter
// can: threads that run no coroutines block on an ordinary condition variable,
// whose waits and wakes stay fast when threads outnumber cores; coroutines,
// and threads whose coroutines must keep running, wait on a fiber-aware one
// that suspends only the waiting coroutine.
//
// The waiter counts change under the caller's lock. A notifier reads
// waiters() under that lock, may release it, and then passes the result to
// notifyOne() or notifyAll(); with nobody waiting that costs nothing.
class QDHybridCondition
{
public:
    enum Waiters : unsigned
    {
        NONE = 0,
        THREADS = 1,
        FIBERS = 2
    };

    // With the caller's lock held.
    unsigned waiters() const { return (mThreadWaiters ? THREADS : NONE) | (mFiberWaiters ? FIBERS : NONE); }

    void wait(std::unique_lock<std::mutex>& lock)
    {
        if (QDThreadCoroutines::mayBlockThread())
        {
            ++mThreadWaiters;
            mThreadCond.wait(lock);
            --mThreadWaiters;
        }
        else
        {
            ++mFiberWaiters;
            mFiberCond.wait(lock);
            --mFiberWaiters;
        }
    }

    // False on time-out.
    template <typename Clock, typename Duration>
    bool waitUntil(std::unique_lock<std::mutex>& lock, const std::chrono::time_point<Clock, Duration>& until)
    {
        if (QDThreadCoroutines::mayBlockThread())
        {
            ++mThreadWaiters;
            const std::cv_status status = mThreadCond.wait_until(lock, until);
            --mThreadWaiters;
            return status == std::cv_status::no_timeout;
        }
        ++mFiberWaiters;
        const boost::fibers::cv_status status = mFiberCond.wait_until(lock, until);
        --mFiberWaiters;
        return status == boost::fibers::cv_status::no_timeout;
    }

    // One waiter of each kind that waits, so that whichever can go on does.
    void notifyOne(unsigned waiters)
    {
        if (waiters & THREADS)
        {
            mThreadCond.notify_one();
        }
        if (waiters & FIBERS)
        {
            mFiberCond.notify_one();
        }
    }

    void notifyAll()
    {
        mThreadCond.notify_all();
        mFiberCond.notify_all();
    }

private:
    std::condition_variable mThreadCond;
    boost::fibers::condition_variable_any mFiberCond;
    std::size_t mThreadWaiters = 0;
    std::size_t mFiberWaiters = 0;
};

#endif
