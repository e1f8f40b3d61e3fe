#include "_httpreplyqueue.h"

#include "qderror.h"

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
        wake = mOwnerWaiting;
    }
    if (wake)
    {
        mQueuedCond.notify_one();
    }
}

bool HttpReplyQueue::waitForOp(std::chrono::microseconds limit)
{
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
    mQueue.clear();
}

} // namespace QDCore
