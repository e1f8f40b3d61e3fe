/*
 * Exercises the singleton request queue from both ends: producers that call addOp and a consumer
 * that calls fetchAll or waitForWork. The fixture creates a fresh queue for each test and
 * terminates it afterwards, so queued operations and the stopped state do not carry over. Tests
 * about waiting start a second thread as the consumer and join it before they read its results.
 * The last test checks that misuse ends the process with the expected assertion text.
 */
#include "_httprequestqueue.h"

#include "qderror.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{

using QDCore::HttpOperation;
using QDCore::HttpRequestQueue;
using QDCore::HttpStatus;

class HttpRequestQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HttpRequestQueue::init();
        mQueue = HttpRequestQueue::instanceOf();
        ASSERT_NE(nullptr, mQueue);
    }

    void TearDown() override { HttpRequestQueue::term(); }

    // Creates distinct operations, so comparing two containers compares the shared pointers and
    // with them both identity and order.
    static HttpRequestQueue::OpContainer makeOps(int count)
    {
        HttpRequestQueue::OpContainer ops;
        for (int i = 0; i < count; ++i)
        {
            ops.push_back(std::make_shared<HttpOperation>());
        }
        return ops;
    }

    HttpRequestQueue* mQueue = nullptr;
};

TEST_F(HttpRequestQueueTest, InstanceLifecycle)
{
    // The single reference is the singleton's own: instanceOf hands out the pointer without adding
    // one.
    EXPECT_EQ(1, mQueue->getRefCount());
    HttpRequestQueue::term();
    EXPECT_EQ(nullptr, HttpRequestQueue::instanceOf());
    // A second term has nothing to release.
    HttpRequestQueue::term();
    // init is accepted again because term cleared the instance; with an instance still present it
    // would assert.
    HttpRequestQueue::init();
    EXPECT_NE(nullptr, HttpRequestQueue::instanceOf());
}

TEST_F(HttpRequestQueueTest, FetchAllTakesEverythingInOrder)
{
    const HttpRequestQueue::OpContainer ops = makeOps(3);
    for (const auto& op : ops)
    {
        EXPECT_TRUE(bool(mQueue->addOp(op)));
    }
    // Both modes must give the same result on a non-empty queue. The operations are put back at
    // the end of a pass, so the second pass starts with the same three.
    for (bool wait : {true, false})
    {
        SCOPED_TRACE(wait);
        HttpRequestQueue::OpContainer fetched;
        mQueue->fetchAll(wait, fetched);
        EXPECT_EQ(ops, fetched);

        // fetchAll requires an empty container, hence the clear. This call must not wait: the
        // queue is drained and nobody else would add to it.
        fetched.clear();
        mQueue->fetchAll(false, fetched);
        EXPECT_TRUE(fetched.empty());
        for (const auto& op : ops)
        {
            mQueue->addOp(op);
        }
    }
}

TEST_F(HttpRequestQueueTest, WakesOnlyWhenTheQueueStopsBeingEmpty)
{
    // Counts are taken relative to a baseline. The first two additions give start + 1 together, as
    // only the first finds the queue empty; the third follows a fetch that drained it and gives
    // start + 2.
    const std::uint64_t start = mQueue->getWakeCount();
    const HttpRequestQueue::OpContainer ops = makeOps(3);
    mQueue->addOp(ops[0]);
    mQueue->addOp(ops[1]);
    EXPECT_EQ(start + 1, mQueue->getWakeCount());

    HttpRequestQueue::OpContainer fetched;
    mQueue->fetchAll(false, fetched);
    mQueue->addOp(ops[2]);
    EXPECT_EQ(start + 2, mQueue->getWakeCount());
}

TEST_F(HttpRequestQueueTest, StoppedQueueRefusesAndReleasesWaiters)
{
    const HttpRequestQueue::OpContainer ops = makeOps(2);
    mQueue->addOp(ops[0]);
    EXPECT_FALSE(mQueue->isStopped());
    // The result tells whether this call did the stopping, so a repeated stop yields false.
    EXPECT_TRUE(mQueue->stopQueue());
    EXPECT_FALSE(mQueue->stopQueue());
    EXPECT_TRUE(mQueue->isStopped());

    HttpStatus refused = mQueue->addOp(ops[1]);
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_SHUTTING_DOWN), refused);
    EXPECT_EQ("Services shutting down", refused.toString());

    // What was queued before the stop is still there; the refused one is not.
    HttpRequestQueue::OpContainer fetched;
    mQueue->fetchAll(true, fetched);
    EXPECT_EQ(HttpRequestQueue::OpContainer{ops[0]}, fetched);

    // A waiting fetch on a stopped, empty queue returns at once.
    fetched.clear();
    mQueue->fetchAll(true, fetched);
    EXPECT_TRUE(fetched.empty());
}

TEST_F(HttpRequestQueueTest, WaitingFetchWakesForAnAdditionOrAStop)
{
    const HttpRequestQueue::OpContainer ops = makeOps(1);
    HttpRequestQueue::OpContainer fetched;
    // The result does not depend on which thread is faster: a fetch that begins after the addition
    // finds the operation queued and returns with it.
    std::thread service([&]() { mQueue->fetchAll(true, fetched); });
    mQueue->addOp(ops[0]);
    service.join();
    EXPECT_EQ(ops, fetched);

    // The first fetch emptied the queue, so only the stop can end this one, and it ends with
    // nothing fetched.
    HttpRequestQueue::OpContainer none;
    std::thread stopped([&]() { mQueue->fetchAll(true, none); });
    mQueue->stopQueue();
    stopped.join();
    EXPECT_TRUE(none.empty());
}

TEST_F(HttpRequestQueueTest, PauseEndsWhenAnOperationArrives)
{
    // The long limits only guard against a hang.
    EXPECT_FALSE(mQueue->waitForWork(std::chrono::microseconds(0)));

    const HttpRequestQueue::OpContainer ops = makeOps(2);
    // A plain bool is enough, because the join orders the thread's write before the read here.
    bool woken = false;
    std::thread service([&]() { woken = mQueue->waitForWork(std::chrono::seconds(30)); });
    mQueue->addOp(ops[0]);
    service.join();
    EXPECT_TRUE(woken);

    // Nothing is taken: a queued operation ends the pause at once, again.
    EXPECT_TRUE(mQueue->waitForWork(std::chrono::seconds(30)));
    mQueue->addOp(ops[1]);
    HttpRequestQueue::OpContainer fetched;
    mQueue->fetchAll(false, fetched);
    EXPECT_EQ(ops, fetched);

    // A stop is no work.
    mQueue->stopQueue();
    EXPECT_FALSE(mQueue->waitForWork(std::chrono::microseconds(0)));
}

TEST_F(HttpRequestQueueTest, WakeHookFollowsTheWaiters)
{
    int calls = 0;
    mQueue->setWakeHook([&calls]() { ++calls; });
    struct Step
    {
        const char* what;
        std::function<void()> action;
        int calls;
    };
    // The number in each row is the running total after its action, not an increment. The rows
    // share one queue and must stay in this order: the second needs the operation left by the
    // first, and the last needs the stop before it.
    const Step steps[] = {
        {"addition to an empty queue", [this]() { mQueue->addOp(std::make_shared<HttpOperation>()); }, 1},
        {"addition to a non-empty queue", [this]() { mQueue->addOp(std::make_shared<HttpOperation>()); }, 1},
        {"wake of all waiters", [this]() { mQueue->wakeAll(); }, 2},
        {"stop", [this]() { mQueue->stopQueue(); }, 3},
        {"refused addition", [this]() { mQueue->addOp(std::make_shared<HttpOperation>()); }, 3},
    };
    for (const Step& step : steps)
    {
        step.action();
        EXPECT_EQ(step.calls, calls) << step.what;
    }
    // With the hook removed, another wakeAll leaves the total at 3.
    mQueue->setWakeHook(nullptr);
    mQueue->wakeAll();
    EXPECT_EQ(3, calls);
}

TEST_F(HttpRequestQueueTest, HasWorkWhileOperationsAreQueued)
{
    EXPECT_FALSE(mQueue->hasWork());
    mQueue->addOp(std::make_shared<HttpOperation>());
    EXPECT_TRUE(mQueue->hasWork());
    HttpRequestQueue::OpContainer ops;
    mQueue->fetchAll(false, ops);
    EXPECT_FALSE(mQueue->hasWork());
    // A stopped queue is no work: a thread waiting on it otherwise would spin.
    mQueue->stopQueue();
    EXPECT_FALSE(mQueue->hasWork());
}

TEST_F(HttpRequestQueueTest, ReleasesItsOperationsWhenDestroyed)
{
    auto op = std::make_shared<HttpOperation>();
    // The weak pointer watches the operation without keeping it alive. After the reset below, the
    // queue holds the only strong reference, so expiry after term shows that the queue let go of
    // it.
    std::weak_ptr<HttpOperation> alive = op;
    mQueue->addOp(op);
    op.reset();
    EXPECT_FALSE(alive.expired());
    HttpRequestQueue::term();
    EXPECT_TRUE(alive.expired());
    // Replaces the pointer that term left dangling and gives TearDown a live queue.
    HttpRequestQueue::init();
    mQueue = HttpRequestQueue::instanceOf();
}

class HttpRequestQueueDeathTest : public HttpRequestQueueTest
{
protected:
    // Writes fatal messages to stderr, the stream that EXPECT_DEATH matches against its pattern.
    static void reportFatal()
    {
        QDError::setFatalFunction([](const std::string& message)
                                  { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
    }
};

TEST_F(HttpRequestQueueDeathTest, MisuseIsFatal)
{
    // The block runs in a child process, so the fatal function set there does not affect the test
    // process. The parentheses are escaped because the expected text is a regular expression.
    EXPECT_DEATH(
        {
            reportFatal();
            HttpRequestQueue::init();
        },
        "fatal: ASSERT \\(! sInstance\\)");
    // The container already holds one operation, which is enough to break the precondition of
    // fetchAll, even though the queue is empty.
    EXPECT_DEATH(
        {
            reportFatal();
            HttpRequestQueue::OpContainer ops = makeOps(1);
            mQueue->fetchAll(false, ops);
        },
        "fatal: ASSERT \\(ops.empty\\(\\)\\)");
}

} // namespace
