/*
 * Checks the queue that carries finished operations from the thread that worked on them back to
 * the thread that owns the requests. Operations enter through addOp, or through addAsReply once
 * setReplyPath has tied them to a queue and a handler, and leave in the same order through fetchOp
 * or fetchAll. Fetching does not call a handler: that happens in visitNotifier, so the thread that
 * fetches and visits is the one that sees the completion.
 */
#include "_httpreplyqueue.h"
#include "httpresponse.h"

#include "qderror.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using QDCore::HttpHandle;
using QDCore::HttpOperation;
using QDCore::HttpReplyQueue;

TEST(HttpReplyQueueTest, FetchesInArrivalOrder)
{
    HttpReplyQueue queue;
    EXPECT_FALSE(queue.fetchOp());

    std::vector<HttpOperation::ptr_t> ops;
    for (int i = 0; i < 4; ++i)
    {
        ops.push_back(std::make_shared<HttpOperation>());
        queue.addOp(ops.back());
    }
    EXPECT_EQ(ops[0], queue.fetchOp());
    HttpReplyQueue::OpContainer rest;
    queue.fetchAll(rest);
    // fetchOp already took index 0, so the bulk fetch yields indexes 1 to 3, still in order.
    EXPECT_EQ(HttpReplyQueue::OpContainer(ops.begin() + 1, ops.end()), rest);
    EXPECT_FALSE(queue.fetchOp());

    HttpReplyQueue::OpContainer none;
    queue.fetchAll(none);
    EXPECT_TRUE(none.empty());
}

// The owner's wait ends as soon as an operation is queued, also one queued
// by another thread while it waits, and otherwise at its limit.
TEST(HttpReplyQueueTest, WaitEndsWithAQueuedOperationOrAtItsLimit)
{
    HttpReplyQueue queue;
    EXPECT_FALSE(queue.waitForOp(std::chrono::microseconds(0)));

    std::thread service([&queue]() { queue.addOp(std::make_shared<HttpOperation>()); });
    // The ten minutes are only a ceiling. The result is true whether the other thread adds before
    // the wait starts or during it.
    EXPECT_TRUE(queue.waitForOp(std::chrono::minutes(10)));
    service.join();
    // Waiting does not consume: the operation stays queued, so even a zero wait succeeds until
    // fetchOp takes it.
    EXPECT_TRUE(queue.waitForOp(std::chrono::microseconds(0)));
    EXPECT_TRUE(queue.fetchOp());
    EXPECT_FALSE(queue.waitForOp(std::chrono::microseconds(0)));
}

// Records the thread each completion is delivered on.
class ThreadRecordingHandler : public QDCore::HttpHandler
{
public:
    void onCompleted(HttpHandle handle, QDCore::HttpResponse*) override
    {
        mHandles.push_back(handle);
        mThreads.push_back(std::this_thread::get_id());
    }

    std::vector<HttpHandle> mHandles;
    std::vector<std::thread::id> mThreads;
};

TEST(HttpReplyQueueTest, RepliesFromTheServiceThreadAreDeliveredOnTheOwningThread)
{
    auto queue = std::make_shared<HttpReplyQueue>();
    auto handler = std::make_shared<ThreadRecordingHandler>();
    std::vector<HttpOperation::ptr_t> ops;
    std::vector<HttpHandle> issued;
    for (int i = 0; i < 20; ++i)
    {
        auto op = std::make_shared<HttpOperation>();
        op->setReplyPath(queue, handler);
        issued.push_back(op->getHandle());
        ops.push_back(op);
    }

    std::thread service(
        [ops]()
        {
            for (const auto& op : ops)
            {
                op->addAsReply();
            }
        });
    // The lambda holds its own copy of the vector. With both copies gone after the join, the
    // queue's references must keep the operations alive.
    ops.clear();
    service.join();

    while (HttpReplyQueue::opPtr_t op = queue->fetchOp())
    {
        op->visitNotifier(nullptr);
    }
    EXPECT_EQ(issued, handler->mHandles);
    for (const std::thread::id& id : handler->mThreads)
    {
        EXPECT_EQ(std::this_thread::get_id(), id);
    }
}

TEST(HttpReplyQueueDeathTest, NonEmptyOutputIsFatal)
{
    // The block runs in a child process, so the fatal function set there does not reach other
    // tests. It prints to stderr because that is the text the pattern is matched against.
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            HttpReplyQueue queue;
            HttpReplyQueue::OpContainer ops{std::make_shared<HttpOperation>()};
            queue.fetchAll(ops);
        },
        "fatal: ASSERT \\(ops.empty\\(\\)\\)");
}

} // namespace
