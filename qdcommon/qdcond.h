#ifndef QD_QDCOND_H
#define QD_QDCOND_H

#include <boost/fiber/condition_variable.hpp>
#include <boost/fiber/mutex.hpp>

#include <chrono>
#include <mutex>
#include <utility>

// A value guarded by a mutex with a condition variable to wait for changes.
// Both are fibre-aware, so threads and coroutines alike can wait on it.
// Waiters are notified after the mutex is released.
template <typename DATA> class QDCond
{
public:
    typedef DATA value_type;

    explicit QDCond(const value_type& init = value_type()) : mData(init) {}
    QDCond(const QDCond&) = delete;
    QDCond& operator=(const QDCond&) = delete;

    value_type get() const
    {
        std::unique_lock<boost::fibers::mutex> lk(mMutex);
        return mData;
    }

    // Changes the value through the callable under the lock, then wakes every
    // waiter.
    template <typename MODIFY> void update_all(MODIFY modify)
    {
        {
            std::unique_lock<boost::fibers::mutex> lk(mMutex);
            modify(mData);
        }
        mCond.notify_all();
    }

    // Waits until the predicate holds or the deadline passes; the
    // predicate's result at the end.
    template <typename Clock, typename Duration, typename Pred>
    bool wait_until(const std::chrono::time_point<Clock, Duration>& deadline, Pred pred)
    {
        std::unique_lock<boost::fibers::mutex> lk(mMutex);
        return mCond.wait_until(lk, deadline, [this, &pred] { return pred(mData); });
    }

    template <typename Rep, typename Period, typename Pred>
    bool wait_for(const std::chrono::duration<Rep, Period>& timeout, Pred pred)
    {
        return wait_until(std::chrono::steady_clock::now() + timeout, std::move(pred));
    }

protected:
    mutable boost::fibers::mutex mMutex;
    boost::fibers::condition_variable_any mCond;
    value_type mData;
};

// A QDCond over a plain value that is set and compared as a whole.
template <typename DATA> class QDScalarCond : public QDCond<DATA>
{
    typedef QDCond<DATA> super;

public:
    typedef typename super::value_type value_type;

    explicit QDScalarCond(const value_type& init = value_type()) : super(init) {}

    void set_all(const value_type& value)
    {
        super::update_all([&value](value_type& data) { data = value; });
    }

    // True as soon as the value differs from the given one; on time-out,
    // whether it differs then.
    template <typename Rep, typename Period>
    bool wait_for_unequal(const std::chrono::duration<Rep, Period>& timeout, const value_type& value)
    {
        return super::wait_for(timeout, [&value](const value_type& data) { return !(data == value); });
    }

    template <typename Rep, typename Period>
    bool wait_for_equal(const std::chrono::duration<Rep, Period>& timeout, const value_type& value)
    {
        return super::wait_for(timeout, [&value](const value_type& data) { return data == value; });
    }
};

#endif
