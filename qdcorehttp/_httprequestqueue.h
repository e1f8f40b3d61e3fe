#ifndef QDCORE_HTTPREQUESTQUEUE_H
#define QDCORE_HTTPREQUESTQUEUE_H

#include "_httpoperation.h"
#include "_refcounted.h"
#include "httpcommon.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace QDCore
{

// The one queue through which every requesting thread feeds the service
// thread. Exists while the service exists; every request object and the
// service hold a reference on it.
class HttpRequestQueue : public QDCoreInt::RefCounted
{
public:
    using opPtr_t = HttpOperation::ptr_t;
    using OpContainer = std::vector<opPtr_t>;

    // Creates the instance; a second one while it exists is fatal.
    static void init();
    // Stops the queue, releases the class's reference and clears the instance.
    static void term();
    static HttpRequestQueue* instanceOf() { return sInstance; }

    // CORE_SHUTTING_DOWN, without queueing, once the queue is stopped. Wakes
    // the waiters when the queue was empty before.
    HttpStatus addOp(const opPtr_t& op);

    // Moves every queued operation, in queue order, into ops, which must be
    // empty. With wait, blocks until there is one or the queue is stopped.
    void fetchAll(bool wait, OpContainer& ops);

    void wakeAll();

    // Waits at most the limit for an operation to be queued; true when one
    // is. Takes nothing from the queue. Also ends, false, when the queue is
    // stopped, the waiters are woken (wakeAll) meanwhile, or interrupted,
    // asked under the queue's lock, holds: a waker that makes it hold before
    // it wakes the waiters is never missed.
    bool waitForWork(std::chrono::microseconds limit, const std::function<bool()>& interrupted = {});

    // True when an operation is queued. Takes no lock.
    bool hasWork() const { return mQueued.load(std::memory_order_acquire); }

    // Called, outside the queue's lock, wherever the waiters on the queue are
    // woken, so that a thread waiting on something else (the service thread
    // on its transfers' sockets) is woken too. Setting none waits for a call
    // in progress, so whatever the hook uses may go away after it.
    void setWakeHook(std::function<void()> hook);

    // Lets a requesting thread that waits for its replies run the service's
    // work itself meanwhile: done() tells when its wait is over, until when
    // it must return at the latest. The hook answers whether the thread
    // drove; without one set, false at once.
    using DriveHook =
        std::function<bool(const std::function<bool()>& done, std::chrono::steady_clock::time_point until)>;
    bool drive(const std::function<bool()>& done, std::chrono::steady_clock::time_point until);

    // Setting none waits for the drives in progress to end, so that whatever
    // the hook uses may go away after it.
    void setDriveHook(DriveHook hook);

    // True only for the call that stopped the queue. A stopped queue never
    // accepts operations again.
    bool stopQueue();
    bool isStopped() const;

    // How often waiters were woken; shows that a burst of additions to an
    // empty queue wakes them once.
    std::uint64_t getWakeCount() const;

protected:
    HttpRequestQueue();
    ~HttpRequestQueue() override;

private:
    static HttpRequestQueue* sInstance;

    void callWakeHook();

    OpContainer mQueue;
    // Whether mQueue holds anything, readable without the lock.
    std::atomic<bool> mQueued{false};
    mutable std::mutex mQueueMutex;
    std::condition_variable mQueueCV;
    bool mQueueStopped;
    std::uint64_t mWakeCount;
    std::mutex mHookMutex;
    std::function<void()> mWakeHook;
    // Shared by the threads that drive, taken alone to change the hook.
    std::shared_mutex mDriveHookMutex;
    DriveHook mDriveHook;
};

} // namespace QDCore

#endif
