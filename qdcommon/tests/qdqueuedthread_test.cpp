/*
 * Drives a prioritised request queue and checks the order in which requests are processed,
 * finished and deleted. Request writes to a shared Journal at each of those points, and Queue
 * opens up the handle counter and counts thread starts. update() returns the number of requests
 * still pending. A request that ends without auto-completion stays in the queue until its owner
 * calls completeRequest or the queue shuts down.
 */
#include "qdlogcapture.h"
#include "qdqueuedthread.h"
#include "qdrunframe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace
{

// What the requests of one test did, in order.
struct Journal
{
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mEvents;

    void add(const std::string& event)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mEvents.push_back(event);
        }
        mChanged.notify_all();
    }
    // Copies under the lock, so the result can be compared while the queue's thread goes on
    // adding.
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }
    // Gives up with false after 30 seconds, so a stuck queue fails the test instead of hanging it.
    // Entries added before the call count too.
    bool waitForSize(std::size_t size)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, 30s, [&] { return mEvents.size() >= size; });
    }
};

// Returns false the given number of times, then true.
class Request : public QDQueuedThread::QueuedRequest
{
public:
    Request(Journal& journal, const std::string& name, QDQueuedThread::handle_t handle,
            std::uint32_t priority, std::uint32_t flags = 0, int stepsLeft = 0)
        : QueuedRequest(handle, priority, flags), mJournal(journal), mName(name), mStepsLeft(stepsLeft)
    {
    }

    bool processRequest() override
    {
        mJournal.add("process " + mName);
        // The old value is compared, so 2 steps left answers false, false, true: three calls in
        // total.
        return mStepsLeft-- <= 0;
    }
    void finishRequest(bool completed) override
    {
        mJournal.add(std::string(completed ? "complete " : "abort ") + mName);
    }
    void deleteRequest() override
    {
        mJournal.add("delete " + mName);
        QueuedRequest::deleteRequest();
    }

private:
    // Held by reference, and the queue's destructor can still delete requests that write here. A
    // test must therefore declare its journal before its queue.
    Journal& mJournal;
    std::string mName;
    int mStepsLeft;
};

class Queue : public QDQueuedThread
{
public:
    explicit Queue(bool threaded = false, bool paused = false) : QDQueuedThread("TestQueue", threaded, paused)
    {
    }
    // Shuts down while the Queue part still exists; once the base destructor runs, virtual calls
    // no longer reach the startThread override.
    ~Queue() override { shutdown(); }

    void setNextHandle(handle_t handle) { mNextHandle = handle; }

    handle_t add(Journal& journal, const std::string& name, std::uint32_t priority, std::uint32_t flags = 0,
                 int stepsLeft = 0)
    {
        handle_t handle = generateHandle();
        EXPECT_TRUE(addRequest(new Request(journal, name, handle, priority, flags, stepsLeft)));
        return handle;
    }

    int mStarts = 0;

protected:
    void startThread() override { ++mStarts; }
};

using Events = std::vector<std::string>;

// Setting the counter to its highest value reaches the wrap-around at once. The request under
// handle 1 stays queued so that the counter has to step over it.
TEST(QDQueuedThread, HandlesStartAtOneAndSkipZeroAndHandlesInUse)
{
    Journal journal;
    Queue queue;
    EXPECT_EQ(1u, queue.add(journal, "a", 0));
    queue.setNextHandle(0xffffffffu);
    EXPECT_EQ(0xffffffffu, queue.generateHandle());
    // Wrapped: 0 is never a handle and 1 is still in use.
    EXPECT_EQ(2u, queue.generateHandle());
    EXPECT_EQ(nullptr, queue.getRequest(0));
    EXPECT_EQ(nullptr, queue.getRequest(77));
}

// Higher numbers go first, and equal ones in order of handle. Raising low to 0x30000001 while it
// is queued puts it just ahead of high at 0x30000000.
TEST(QDQueuedThread, PriorityThenHandleOrder)
{
    Journal journal;
    Queue queue;
    queue.add(journal, "first", 0x20000000);
    queue.add(journal, "second", 0x20000000);
    auto low = queue.add(journal, "low", 0x10000000);
    queue.add(journal, "high", 0x30000000);
    queue.setPriority(low, 0x30000001);
    EXPECT_EQ(4u, queue.getPending());
    // A budget of 0 sets no limit: one call finishes the four requests.
    EXPECT_EQ(0u, queue.update(0));
    EXPECT_EQ(1, queue.mStarts);
    const Events expected = {"process low",   "complete low",   "process high",   "complete high",
                             "process first", "complete first", "process second", "complete second"};
    EXPECT_EQ(expected, journal.events());
}

TEST(QDQueuedThread, RequestQueuedAgainUntilCompleteThenOwnerCompletesIt)
{
    Journal journal;
    Queue queue;
    auto handle = queue.add(journal, "r", 0x20000000, 0, 2);
    // A negative budget processes exactly one step per update.
    EXPECT_EQ(1u, queue.update(-1.f));
    EXPECT_EQ(QDQueuedThread::STATUS_QUEUED, queue.getRequest(handle)->getStatus());
    EXPECT_EQ(1u, queue.update(-1.f));
    EXPECT_EQ(0u, queue.update(-1.f));
    EXPECT_EQ((Events{"process r", "process r", "process r", "complete r"}), journal.events());
    ASSERT_NE(nullptr, queue.getRequest(handle));
    EXPECT_EQ(QDQueuedThread::STATUS_COMPLETE, queue.getRequest(handle)->getStatus());
    // Completing deletes the request, so its handle is unknown afterwards and a second call
    // returns false.
    EXPECT_TRUE(queue.completeRequest(handle));
    EXPECT_EQ(nullptr, queue.getRequest(handle));
    EXPECT_FALSE(queue.completeRequest(handle));
    EXPECT_EQ("delete r", journal.events().back());
}

TEST(QDQueuedThread, AbortedRequests)
{
    Journal journal;
    Queue queue;
    auto autoHandle = queue.add(journal, "auto", 0x20000000, QDQueuedThread::FLAG_AUTO_COMPLETE);
    auto keptHandle = queue.add(journal, "kept", 0x20000000);
    queue.abortRequest(autoHandle, false);
    queue.abortRequest(keptHandle, false);
    queue.abortRequest(autoHandle + 100, true);
    queue.update(0);
    // Never processed; the auto-complete one is deleted by the queue.
    EXPECT_EQ((Events{"abort auto", "delete auto", "abort kept"}), journal.events());
    EXPECT_EQ(nullptr, queue.getRequest(autoHandle));
    ASSERT_NE(nullptr, queue.getRequest(keptHandle));
    EXPECT_EQ(QDQueuedThread::STATUS_ABORTED, queue.getRequest(keptHandle)->getStatus());
    EXPECT_TRUE(queue.completeRequest(keptHandle));

    // Asking for auto-completion with the abort hands the deletion to the queue.
    auto later = queue.add(journal, "later", 0x20000000);
    queue.abortRequest(later, true);
    queue.update(0);
    EXPECT_EQ(nullptr, queue.getRequest(later));
}

// Each step takes 4 ms of the test's clock.
class SlowRequest : public Request
{
public:
    SlowRequest(Journal& journal, const std::string& name, QDQueuedThread::handle_t handle,
                qdtest::TestClock& clock)
        : Request(journal, name, handle, 1), mClock(clock)
    {
    }
    bool processRequest() override
    {
        // Advancing the test's clock charges the step's cost without real waiting, so the result
        // does not depend on machine speed.
        mClock.advanceMicroseconds(4000);
        return Request::processRequest();
    }

private:
    qdtest::TestClock& mClock;
};

TEST(QDQueuedThread, BudgetStopsProcessingOnceSpent)
{
    qdtest::TestClock clock;
    Journal journal;
    Queue queue;
    for (const char* name : {"a", "b", "c", "d"})
    {
        ASSERT_TRUE(queue.addRequest(new SlowRequest(journal, name, queue.generateHandle(), clock)));
    }
    // 4 ms, then 8 ms elapsed: the second request overruns the 5 ms budget.
    EXPECT_EQ(2u, queue.update(5.f));
    // Time is checked after a request has run, so even a 0.5 ms budget gets one 4 ms request done.
    EXPECT_EQ(1u, queue.update(0.5f)) << "a started request is not cut short";
    EXPECT_EQ(0u, queue.update(100.f));
}

TEST(QDQueuedThread, ShutdownDeletesRequestsWithoutFinishingThem)
{
    Journal journal;
    Queue queue;
    queue.add(journal, "a", 1);
    queue.add(journal, "b", 2);
    auto done = queue.add(journal, "done", 3);
    // The single step goes to done, which has the highest priority. The requests a and b stay
    // queued and make up the 2 in the log line.
    queue.update(-1.f);
    ASSERT_EQ(QDQueuedThread::STATUS_COMPLETE, queue.getRequest(done)->getStatus());
    qdtest::LogCapture log;
    queue.shutdown();
    EXPECT_EQ(1u, log.count("~QDQueuedThread() called with active requests: 2"));
    EXPECT_EQ(0u, queue.getPending());
    Events events = journal.events();
    EXPECT_EQ(5u, events.size()) << "process, complete and three deletions";
    // A shut-down queue takes no more requests; the caller keeps them.
    Request* refused = new Request(journal, "refused", queue.generateHandle(), 1);
    EXPECT_FALSE(queue.addRequest(refused));
    EXPECT_EQ(QDQueuedThread::STATUS_UNKNOWN, refused->getStatus());
    // Ownership stayed with the test, so it releases the request itself. The queue's destructor
    // calls shutdown() again after this, so a repeated call has to be accepted.
    refused->deleteRequest();
}

TEST(QDQueuedThread, ThreadedQueueProcessesOnItsThread)
{
    Journal journal;
    // Starting paused keeps the worker away until the status is read; otherwise it could already
    // have deleted the auto-completing request, and getRequest would return null.
    Queue queue(true, true);
    auto handle = queue.add(journal, "r", 0x20000000, QDQueuedThread::FLAG_AUTO_COMPLETE, 1);
    // Paused: the request waits until update() finds it pending.
    EXPECT_EQ(QDQueuedThread::STATUS_QUEUED, queue.getRequest(handle)->getStatus());
    EXPECT_EQ(1u, queue.update(0));
    ASSERT_TRUE(journal.waitForSize(4));
    EXPECT_EQ((Events{"process r", "process r", "complete r", "delete r"}), journal.events());
    // The pause is over, so no further update() is needed. Process, complete and delete bring the
    // journal from 4 entries to 7.
    queue.add(journal, "s", 0x20000000, QDQueuedThread::FLAG_AUTO_COMPLETE);
    ASSERT_TRUE(journal.waitForSize(7));
    qdtest::LogCapture log;
    queue.shutdown();
    EXPECT_TRUE(queue.isStopped());
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "QDQueuedThread TestQueue EXITING."));
    EXPECT_FALSE(log.contains("active requests"));
}

class QDQueuedThreadDeathTest : public ::testing::Test
{
protected:
    // This style starts the test program afresh for the child instead of just forking, which
    // matters in a binary where other tests start threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    static void reportFatal()
    {
        qdtest::reportFatalOnStderr();
    }
};

TEST_F(QDQueuedThreadDeathTest, CompletingAQueuedRequestIsFatal)
{
    // The block runs in the child process, so fatal reporting is switched on there. The pattern is
    // a regular expression matched against the child's stderr, hence the escaped parentheses.
    EXPECT_DEATH(
        {
            reportFatal();
            Journal journal;
            Queue queue;
            queue.completeRequest(queue.add(journal, "r", 1));
        },
        "fatal: ASSERT \\(req->getStatus\\(\\) != STATUS_QUEUED\\)");
}

} // namespace
