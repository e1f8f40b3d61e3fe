/*
 * Tests a named pool whose threads run the items of a work queue with the same name. Items posted
 * before start wait in the queue, and closing lets the threads finish what is left before they
 * end. A pool closes when told to, when destroyed, or when the application's status event leaves
 * "running". Names are released with the pool, and a separate name per test keeps the tests apart.
 */
#include "qdevents.h"
#include "qdlogcapture.h"
#include "qdsd.h"
#include "threadpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace
{

// Counts finished items and lets the test wait for a number of them.
class Done
{
public:
    void add()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mCount;
        }
        mChanged.notify_all();
    }
    // The condition is tested before waiting, so items that finished earlier still count. After 30
    // seconds the result is false, which fails the test instead of blocking it.
    bool waitFor(int count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, 30s, [&] { return mCount >= count; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mCount = 0;
};

void postStatus(const std::string& status)
{
    QDSD event = QDSD::emptyMap();
    event["status"] = status;
    QDEventPumps::getInstance()->obtain("QDApp").post(event);
}

TEST(ThreadPool, ThreadsRunTheQueueOfThePoolsName)
{
    Done done;
    std::mutex idsMutex;
    std::set<std::thread::id> ids;
    QD::ThreadPool pool("tp-run", 3, 64);
    EXPECT_EQ("ThreadPool:tp-run", pool.getName());
    EXPECT_EQ(&pool, QD::ThreadPool::getInstance("tp-run").get());
    auto queue = QD::WorkQueue::getInstance("tp-run");
    ASSERT_TRUE(queue);
    // Not started yet: the items wait in the queue.
    const int items = 30;
    for (int i = 0; i < items; ++i)
    {
        queue->post(
            [&, i]
            {
                {
                    std::lock_guard<std::mutex> lock(idsMutex);
                    ids.insert(std::this_thread::get_id());
                }
                // The throwing item never reaches add, which is why the test waits for 29 of the
                // 30 items.
                if (i == 0)
                {
                    throw std::runtime_error("first item fails");
                }
                done.add();
            });
    }
    // Gives up the test's own hold on the queue; from here on it is reached through the pool.
    queue.reset();
    EXPECT_EQ(size_t(items), pool.getQueue().size());
    qdtest::LogCapture log;
    pool.start();
    // The failing item is logged and its thread goes on.
    EXPECT_TRUE(done.waitFor(items - 1));
    // Comes before the reads of ids below, which do not take idsMutex.
    pool.close();
    EXPECT_TRUE(pool.getQueue().isClosed());
    EXPECT_EQ(0u, ids.count(std::this_thread::get_id()));
    EXPECT_GE(ids.size(), 1u);
    EXPECT_LE(ids.size(), 3u);
    EXPECT_TRUE(log.contains("first item fails"));
    // A second close must be accepted, and the destructor then meets a pool that is already
    // closed.
    pool.close();
}

TEST(ThreadPool, CloseRunsWhatIsStillQueued)
{
    // Lives outside the block, so it can still be read after the pool's destructor has let all 100
    // items run.
    std::atomic<int> ran{0};
    {
        QD::ThreadPool pool("tp-drain", 2, 1024);
        for (int i = 0; i < 100; ++i)
        {
            pool.getQueue().post([&] { ++ran; });
        }
        pool.start();
    }
    EXPECT_EQ(100, ran.load());
    EXPECT_FALSE(QD::WorkQueue::getInstance("tp-drain"));
    EXPECT_FALSE(QD::ThreadPool::getInstance("tp-drain"));
}

TEST(ThreadPool, ZeroThreadsOnlyClosesTheQueue)
{
    QD::ThreadPool pool("tp-zero", 0, 8);
    pool.start();
    pool.getQueue().post([] {});
    pool.close();
    EXPECT_TRUE(pool.getQueue().isClosed());
    // No thread exists to take the item, so it is still there after closing.
    EXPECT_EQ(1u, pool.getQueue().size());
}

TEST(ThreadPool, ClosesWhenTheApplicationLeavesRunning)
{
    QD::ThreadPool pool("tp-status", 2, 8);
    pool.start();
    postStatus("running");
    EXPECT_FALSE(pool.getQueue().isClosed());
    postStatus("quitting");
    EXPECT_TRUE(pool.getQueue().isClosed());
    // A further status after closing must do no harm.
    postStatus("stopped");
    EXPECT_TRUE(pool.getQueue().isClosed());
}

TEST(ThreadPool, DestroyedPoolStopsListening)
{
    {
        QD::ThreadPool pool("tp-listener", 1, 8);
        pool.start();
    }
    // Neither a dangling listener nor a name still taken on the pump.
    postStatus("quitting");
    QD::ThreadPool again("tp-listener", 1, 8);
    again.start();
    EXPECT_FALSE(again.getQueue().isClosed());
    postStatus("quitting");
    EXPECT_TRUE(again.getQueue().isClosed());
}

TEST(ThreadPool, ItemMayCloseItsOwnPool)
{
    Done done;
    QD::ThreadPool pool("tp-self", 2, 8);
    pool.start();
    pool.getQueue().post(
        [&]
        {
            // Runs on one of the pool's own threads, which cannot join itself. The add behind it
            // shows that close returns to the item.
            pool.close();
            done.add();
        });
    EXPECT_TRUE(done.waitFor(1));
    EXPECT_TRUE(pool.getQueue().isClosed());
    pool.close();
}

// Waits for an item due later, even one posted while the thread already
// waits on an empty queue.
TEST(ThreadPool, RunsAnItemWhenItFallsDue)
{
    // Static, because a lambda without captures is needed for the plain function pointer, and
    // atomic, because the pool's thread reads it while the test moves it on.
    static std::atomic<std::int64_t> sNanos{1000000000};
    QD::gScheduleNowFunction = [] { return QD::ScheduleTimePoint(std::chrono::nanoseconds(sNanos.load())); };
    {
        // Made before the pool so that they outlive its threads.
        Done done;
        std::atomic<bool> laterRan{false};
        QD::ThreadPool pool("tp-due", 1, 8);
        pool.start();
        pool.getQueue().post(QD::WorkQueue::now() + 1h,
                             [&]
                             {
                                 laterRan = true;
                                 done.add();
                             });
        EXPECT_FALSE(laterRan.load());
        // Moving the fake time wakes nobody. The post that follows makes the waiting thread look
        // at the queue again, where the first item is now due as well.
        sNanos += std::chrono::nanoseconds(1h).count();
        pool.getQueue().post([&] { done.add(); });
        EXPECT_TRUE(done.waitFor(2));
        EXPECT_TRUE(laterRan.load());
    }
    // Reset only after the pool is gone, so no pool thread reads the pointer while it changes.
    QD::gScheduleNowFunction = nullptr;
}

} // namespace
