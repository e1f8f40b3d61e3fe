#ifndef QDCORE_HTTPREPLYQUEUE_H
#define QDCORE_HTTPREPLYQUEUE_H

#include "_httpoperation.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace QDCore
{

// Completed operations on their way back to the thread that issued them.
// Filled by the service thread, polled by the one thread that owns the
// request object (no condition: the owner polls). Owned by the request object;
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

    // The oldest operation, or empty.
    opPtr_t fetchOp();

    // Moves every queued operation, in queue order, into ops, which must be
    // empty.
    void fetchAll(OpContainer& ops);

private:
    std::deque<opPtr_t> mQueue;
    std::mutex mQueueMutex;
};

} // namespace QDCore

#endif
