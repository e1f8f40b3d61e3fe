/*
 * Implements the naming, the two run loops and the destruction of a named work queue. Both loops
 * take due items off mQueue and hand them to callWork, which logs and swallows whatever an item
 * throws, so a failing item does not end the loop.
 */
#include "workqueue.h"

#include "qderror.h"
#include "qdexception.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace QD
{

ScheduleNowFunction gScheduleNowFunction = nullptr;

WorkQueue::WorkQueue(const std::string& name, std::size_t capacity) : super(makeName(name)), mQueue(capacity)
{
}

WorkQueue::~WorkQueue()
{
    // Leave the registry first so no new poster finds this queue, then let
    // the ones that already did finish: a post blocked on a full queue ends
    // with the close.
    weak_t self = getWeak();
    {
        LockStatic lock;
        remove_(lock);
    }
    mQueue.close();
    // Real time, whatever clock the schedules use. After five seconds the warning is logged once
    // and the wait goes on, since freeing the queue under a poster would leave it with a dangling
    // pointer.
    const auto warnAt = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool warned = false;
    while (self.use_count() > 0)
    {
        if (!warned && std::chrono::steady_clock::now() >= warnAt)
        {
            QD_LOG_WARN("WorkQueue") << getKey() << " destroyed while still referenced; waiting";
            warned = true;
        }
        std::this_thread::yield();
    }
}

std::string WorkQueue::makeName(const std::string& name)
{
    if (!name.empty())
    {
        return name;
    }
    static std::mutex sMutex;
    static std::uint64_t sCounter = 0;
    std::lock_guard<std::mutex> lock(sMutex);
    return "WorkQueue" + std::to_string(sCounter++);
}

bool WorkQueue::runUntil(const TimePoint& until)
{
    TimedWork item;
    while (now() < until && mQueue.tryPop(item))
    {
        callWork(item.second);
        // item outlives the round, so its callable is dropped here; whatever it captured is
        // released before the next item runs.
        item.second = nullptr;
    }
    return !done();
}

void WorkQueue::runUntilClose()
{
    for (;;)
    {
        // Declared inside the loop so that captures are gone before pop waits again.
        TimedWork item;
        try
        {
            item = mQueue.pop();
        }
        catch (const QDThreadSafeQueueInterrupt&)
        {
            return;
        }
        callWork(item.second);
    }
}

void WorkQueue::callWork(const Work& work)
{
    try
    {
        work();
    }
    catch (...)
    {
        log_unhandled_exception_(__FILE__, __LINE__,
                                 "void QD::WorkQueue::callWork(const QD::WorkQueue::Work &)", getKey());
    }
}

} // namespace QD
