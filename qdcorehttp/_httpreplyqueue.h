#ifndef QDCORE_HTTPREPLYQUEUE_H
#define QDCORE_HTTPREPLYQUEUE_H

#include "_httpoperation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace QDCore
{

// Completed operations on their way back to the thread that issued them.
// Filled by the service thread, polled by the one thread that owns the
// request object, which may also wait for them. Owned by the request object;
// its operations refer to it weakly.
class HttpReplyQueue
{
public:
    using ptr_t = std::shared_ptr<HttpReplyQueue>;
    using opPtr_t = HttpOperation::ptr_t;
    using OpContainer = std::vector<opPtr_t>;

    HttpReplyQueue();
    virtual ~HttpReplyQueue();

    HttpReplyQueue(const HttpReplyQueue&) = delete;
    HttpReplyQueue& operator=(const HttpReplyQueue&) = delete;

    void addOp(const opPtr_t& op);

    // True when an operation is queued. Takes no lock.
    bool hasOps() const { return mQueued.load(std::memory_order_acquire) != 0; }

    // The oldest operation, or empty.
    opPtr_t fetchOp();

    // Moves every queued operation, in queue order, into ops, which must be
    // empty.
    void fetchAll(OpContainer& ops);

    // Waits until an operation is queued or the limit has passed; true when
    // one is queued. A reply usually follows within microseconds, so the
    // owner watches for it briefly before it sleeps: a reply that comes
    // meanwhile then costs the service thread no wake-up.
    bool waitForOp(std::chrono::microseconds limit);

    // How long waitForOp watches before it sleeps.
    static constexpr std::chrono::microseconds SPIN_LIMIT{200};

private:
    std::deque<opPtr_t> mQueue;
    // The queue's length, readable without the lock.
    std::atomic<std::size_t> mQueued{0};
    std::mutex mQueueMutex;
    // Only a waiting owner is notified, so that adding costs nothing more
    // when nobody waits.
    std::condition_variable mQueuedCond;
    bool mOwnerWaiting = false;
};

} // namespace QDCore

#endif
