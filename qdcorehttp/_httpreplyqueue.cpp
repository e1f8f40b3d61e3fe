/*
 * Passes finished operations to the owner through a deque under one mutex. Each change also stores
 * the deque's length in an atomic, so that hasOps and the spinning half of waitForOp can look
 * without the lock. An owner that goes to sleep says so under the mutex, and addOp notifies only
 * then.
 */
#include "_httpreplyqueue.h"

#include "_httpspin.h"

#include "qderror.h"

#include <algorithm>
#include <iterator>

namespace QDCore
{

HttpReplyQueue::HttpReplyQueue() = default;

HttpReplyQueue::~HttpReplyQueue() = default;

void HttpReplyQueue::addOp(const opPtr_t& op)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        mQueue.push_back(op);
        mQueued.store(mQueue.size(), std::memory_order_release);
        // Read under the lock that waitForOp holds while it sets the flag and tests the queue:
        // either the owner finds this operation there, or this call finds the owner waiting.
        wake = mOwnerWaiting;
    }
    if (wake)
    {
        mQueuedCond.notify_one();
    }
}

bool HttpReplyQueue::waitForOp(std::chrono::microseconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    if (QDCoreInt::spinUntil(std::min(limit, SPIN_LIMIT),
                             [this]() { return mQueued.load(std::memory_order_acquire) != 0; }))
    {
        return true;
    }
    // The spin counts against the limit: of 1000 microseconds with 200 spent, 800 remain for the
    // sleep.
    limit -= std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    if (limit <= std::chrono::microseconds::zero())
    {
        return false;
    }
    std::unique_lock<std::mutex> lock(mQueueMutex);
    mOwnerWaiting = true;
    const bool queued = mQueuedCond.wait_for(lock, limit, [this]() { return !mQueue.empty(); });
    mOwnerWaiting = false;
    return queued;
}

HttpReplyQueue::opPtr_t HttpReplyQueue::fetchOp()
{
    std::lock_guard<std::mutex> lock(mQueueMutex);
    if (mQueue.empty())
    {
        return opPtr_t();
    }
    opPtr_t op = std::move(mQueue.front());
    mQueue.pop_front();
    mQueued.store(mQueue.size(), std::memory_order_release);
    return op;
}

void HttpReplyQueue::fetchAll(OpContainer& ops)
{
    if (!ops.empty())
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (ops.empty())";
        return;
    }
    std::lock_guard<std::mutex> lock(mQueueMutex);
    ops.assign(std::make_move_iterator(mQueue.begin()), std::make_move_iterator(mQueue.end()));
    // The moved-from pointers are still elements of the deque; without the clear, fetchOp would
    // hand them out as empty operations.
    mQueue.clear();
    mQueued.store(0, std::memory_order_release);
}

} // namespace QDCore
