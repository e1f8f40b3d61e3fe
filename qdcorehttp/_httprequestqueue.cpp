/*
 * Collects operations from the requesting threads in a vector that the consumer takes whole with
 * fetchAll. Waiters sleep on one condition variable; wake-ups that queue nothing show as a change
 * of mWakeCount, made under the queue's mutex. Each wake-up also runs the wake hook, for a thread
 * that sleeps elsewhere. The two hooks have locks of their own, held while the hook runs, which is
 * what lets a setter wait for calls in progress.
 */
#include "_httprequestqueue.h"

#include "qderror.h"

#include <iterator>

namespace QDCore
{

HttpRequestQueue* HttpRequestQueue::sInstance = nullptr;

HttpRequestQueue::HttpRequestQueue() : mQueueStopped(false), mWakeCount(0)
{
}

HttpRequestQueue::~HttpRequestQueue() = default;

void HttpRequestQueue::init()
{
    if (sInstance)
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (! sInstance)";
        return;
    }
    sInstance = new HttpRequestQueue();
}

void HttpRequestQueue::term()
{
    if (sInstance)
    {
        HttpRequestQueue* instance = sInstance;
        sInstance = nullptr;
        // Request objects that outlive the service still hold the queue:
        // their later requests must fail instead of waiting forever.
        instance->stopQueue();
        // Drops only the class's own reference; the other holders keep the stopped queue alive
        // until they release theirs.
        instance->release();
    }
}

HttpStatus HttpRequestQueue::addOp(const opPtr_t& op)
{
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        if (mQueueStopped)
        {
            return HttpStatus(HttpStatus::TYPE_CORE, CORE_SHUTTING_DOWN);
        }
        wasEmpty = mQueue.empty();
        mQueue.push_back(op);
        mQueued.store(true, std::memory_order_release);
        // Only the addition that ends the empty state wakes anyone: three additions before the
        // next fetchAll raise the count by one, and that fetch takes all three.
        if (wasEmpty)
        {
            ++mWakeCount;
        }
    }
    if (wasEmpty)
    {
        mQueueCV.notify_all();
        callWakeHook();
    }
    return HttpStatus();
}

void HttpRequestQueue::fetchAll(bool wait, OpContainer& ops)
{
    if (!ops.empty())
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (ops.empty())";
        return;
    }
    std::unique_lock<std::mutex> lock(mQueueMutex);
    if (wait)
    {
        mQueueCV.wait(lock, [this]() { return !mQueue.empty() || mQueueStopped; });
    }
    // The swap leaves the caller's empty vector as the new queue. Operations queued before a stop
    // are still handed out; a stopped, empty queue yields none, even with wait.
    ops.swap(mQueue);
    mQueued.store(false, std::memory_order_release);
}

bool HttpRequestQueue::waitForWork(std::chrono::microseconds limit, const std::function<bool()>& interrupted)
{
    std::unique_lock<std::mutex> lock(mQueueMutex);
    // A wakeAll from before this point leaves no trace in the comparison; only interrupted can
    // still report it.
    const std::uint64_t wakes = mWakeCount;
    mQueueCV.wait_for(lock, limit,
                      [&]()
                      {
                          return !mQueue.empty() || mQueueStopped || mWakeCount != wakes ||
                                 (interrupted && interrupted());
                      });
    return !mQueue.empty();
}

void HttpRequestQueue::wakeAll()
{
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        // Counted under the lock, so that a waiter cannot test the old count and then fall asleep
        // past the notification.
        ++mWakeCount;
    }
    mQueueCV.notify_all();
    callWakeHook();
}

void HttpRequestQueue::setWakeHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(mHookMutex);
    mWakeHook = std::move(hook);
}

void HttpRequestQueue::callWakeHook()
{
    // Held during the call, so the hook must not wake the waiters or set a hook itself: it would
    // lock this mutex twice.
    std::lock_guard<std::mutex> lock(mHookMutex);
    if (mWakeHook)
    {
        mWakeHook();
    }
}

bool HttpRequestQueue::drive(const std::function<bool()>& done, std::chrono::steady_clock::time_point until)
{
    // Shared for the whole drive: several threads may be inside at once, while setDriveHook waits
    // for the last to return and must not be called from within the hook.
    std::shared_lock<std::shared_mutex> lock(mDriveHookMutex);
    return mDriveHook && mDriveHook(done, until);
}

void HttpRequestQueue::setDriveHook(DriveHook hook)
{
    std::unique_lock<std::shared_mutex> lock(mDriveHookMutex);
    mDriveHook = std::move(hook);
}

bool HttpRequestQueue::stopQueue()
{
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        // Later calls return false but still wake the waiters; the queued operations stay for
        // fetchAll.
        stopped = !mQueueStopped;
        mQueueStopped = true;
        ++mWakeCount;
    }
    mQueueCV.notify_all();
    callWakeHook();
    return stopped;
}

bool HttpRequestQueue::isStopped() const
{
    std::lock_guard<std::mutex> lock(mQueueMutex);
    return mQueueStopped;
}

std::uint64_t HttpRequestQueue::getWakeCount() const
{
    std::lock_guard<std::mutex> lock(mQueueMutex);
    return mWakeCount;
}

} // namespace QDCore
