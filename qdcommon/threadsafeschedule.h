#ifndef QD_THREADSAFESCHEDULE_H
#define QD_THREADSAFESCHEDULE_H

#include "qdthreadsafequeue.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

namespace QD
{

using ScheduleClock = std::chrono::steady_clock;
using ScheduleTimePoint = ScheduleClock::time_point;

// The clock every schedule reads. Tests point it at a clock they control and
// set it back to nullptr (the steady clock) afterwards. Waits are still
// measured in real time: a consumer that must see a moved test clock is woken
// by a push.
using ScheduleNowFunction = ScheduleTimePoint (*)();
extern ScheduleNowFunction gScheduleNowFunction;

inline ScheduleTimePoint scheduleNow()
{
    return gScheduleNowFunction ? gScheduleNowFunction() : ScheduleClock::now();
}

namespace ThreadSafeSchedulePrivate
{
// Orders by the first member only, later times first, so that a max-heap has
// the earliest time on top.
struct ReverseTupleOrder
{
    template <typename T> bool operator()(const T& left, const T& right) const
    {
        return std::get<0>(left) > std::get<0>(right);
    }
};
} // namespace ThreadSafeSchedulePrivate

// A heap with the queue interface QDThreadSafeQueue expects. The order looks
// only at the time, which stays intact in an element whose payload was moved
// out, so front() may be moved from before pop().
template <typename T, typename Compare = ThreadSafeSchedulePrivate::ReverseTupleOrder>
class PriorityQueueAdapter
{
public:
    void push(const T& value)
    {
        mHeap.push_back(value);
        std::push_heap(mHeap.begin(), mHeap.end(), Compare());
    }
    void push(T&& value)
    {
        mHeap.push_back(std::move(value));
        std::push_heap(mHeap.begin(), mHeap.end(), Compare());
    }
    T& front() { return mHeap.front(); }
    const T& front() const { return mHeap.front(); }
    void pop()
    {
        std::pop_heap(mHeap.begin(), mHeap.end(), Compare());
        mHeap.pop_back();
    }
    std::size_t size() const { return mHeap.size(); }
    bool empty() const { return mHeap.empty(); }

private:
    std::vector<T> mHeap;
};

// A queue of (time, item) pairs that hands out an item only once its time has
// come, earliest first. Items of equal time come out in no defined order.
template <typename ItemT>
class ThreadSafeSchedule : public QDThreadSafeQueue<std::pair<ScheduleTimePoint, ItemT>,
                                                    PriorityQueueAdapter<std::pair<ScheduleTimePoint, ItemT>>>
{
    using super = QDThreadSafeQueue<std::pair<ScheduleTimePoint, ItemT>,
                                    PriorityQueueAdapter<std::pair<ScheduleTimePoint, ItemT>>>;

public:
    using TimePoint = ScheduleTimePoint;
    using TimedItem = std::pair<TimePoint, ItemT>;
    using typename super::lock_t;

    explicit ThreadSafeSchedule(std::size_t capacity = 1024) : super(capacity) {}

    static TimePoint now() { return scheduleNow(); }

    using super::push;
    using super::pushIfOpen;
    void push(const TimePoint& time, ItemT item) { super::push(TimedItem(time, std::move(item))); }
    bool pushIfOpen(const TimePoint& time, ItemT item)
    {
        return super::pushIfOpen(TimedItem(time, std::move(item)));
    }

    // Waits until the first item is due (an earlier one pushed meanwhile
    // counts), re-examining an empty queue at least once a day.
    TimedItem pop() override
    {
        lock_t lock(this->mLock);
        for (;;)
        {
            TimedItem item;
            switch (this->pop_(lock, item))
            {
            case super::POPPED:
                return item;
            case super::DONE:
                QD_THROW(QDThreadSafeQueueInterrupt());
            default:
                this->mEmptyCond.waitUntil(lock, realDeadline(wakeTime(now() + std::chrono::hours(24))));
            }
        }
    }

    // Waits no later than the deadline (of the schedule's clock) for a due item.
    bool tryPopUntil(const TimePoint& until, TimedItem& item)
    {
        lock_t lock;
        if (!this->lockBefore(realDeadline(until), lock))
        {
            return false;
        }
        for (;;)
        {
            switch (this->pop_(lock, item))
            {
            case super::POPPED:
                return true;
            case super::DONE:
                return false;
            default:
                if (now() >= until)
                {
                    return false;
                }
                this->mEmptyCond.waitUntil(lock, realDeadline(wakeTime(until)));
            }
        }
    }

protected:
    bool canPop(const TimedItem& item) const override { return now() >= item.first; }

private:
    // The earlier of the limit and the first item's time; lock held.
    TimePoint wakeTime(const TimePoint& limit) const
    {
        if (!this->mStorage.empty() && this->mStorage.front().first < limit)
        {
            return this->mStorage.front().first;
        }
        return limit;
    }

    // The steady-clock time at which the schedule's clock reaches the time.
    static ScheduleClock::time_point realDeadline(const TimePoint& time)
    {
        if (!gScheduleNowFunction)
        {
            return time;
        }
        const auto realNow = ScheduleClock::now();
        const auto ahead = time - gScheduleNowFunction();
        if (ahead > ScheduleClock::time_point::max() - realNow)
        {
            return ScheduleClock::time_point::max();
        }
        return realNow + ahead;
    }
};

} // namespace QD

#endif
