/*
 * Compares the thread pool and work queue with a plain mutex and condition variable queue, first
 * for running posted work and then for work that sends a reply back to the posting thread. Each
 * iteration posts a batch of 1,000 callables and waits until the whole batch is done, so items per
 * second include the handover between threads. Both sides do the same tiny work at the same thread
 * counts, which leaves the queues as the main difference.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "threadpool.h"
#include "workqueue.h"

namespace
{
// Each benchmark runs with a few worker threads and with more threads than
// the machine has cores, where spinning locks lose most. Run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=5 so
// that load from elsewhere spreads over both queues alike.
constexpr int kBatch = 1000;

int oversubscribed()
{
    // hardware_concurrency may return 0 when the number is not known; it then counts as one core.
    // Eight cores give 16 threads, an unknown number gives 2.
    return 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void threadCounts(benchmark::internal::Benchmark* bench)
{
    // Real time is used because the work runs on other threads, which the CPU time of the
    // benchmark's own thread would leave out.
    bench->ArgName("threads")->Arg(4)->Arg(oversubscribed())->UseRealTime();
}

// The baseline: a bare queue of callables under a std::mutex and a
// std::condition_variable.
class BareQueue
{
public:
    void post(std::function<void()> work)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mItems.push_back(std::move(work));
        }
        // Notifying after the lock is released keeps the woken thread from running straight into a
        // mutex still held here.
        mCondition.notify_one();
    }

    // False once closed and empty.
    bool runOne()
    {
        // Declared outside the locked block, so the callable both runs and is destroyed without
        // the mutex held.
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            // The condition is tested under the lock before sleeping and after each wakeup, so
            // work posted earlier is not missed and a spurious wakeup does no harm.
            mCondition.wait(lock, [this] { return mClosed || !mItems.empty(); });
            // Emptiness decides, not the closed flag: after close() the remaining items are still
            // handed out, and false comes only when none are left.
            if (mItems.empty())
            {
                return false;
            }
            work = std::move(mItems.front());
            mItems.pop_front();
        }
        // Running without the lock lets other threads post and take work meanwhile, and lets the
        // callable post to this same queue.
        work();
        return true;
    }

    // Runs what is there without waiting.
    void runReady()
    {
        for (;;)
        {
            // The lock is taken anew for each item, so work posted while an earlier item runs is
            // picked up in the same call.
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                if (mItems.empty())
                {
                    return;
                }
                work = std::move(mItems.front());
                mItems.pop_front();
            }
            work();
        }
    }

    void close()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Set under the mutex so that a worker cannot test the flag, miss the change and then
            // sleep through the notification.
            mClosed = true;
        }
        // All waiting workers have to wake and see the flag; waking one would leave the others
        // asleep and the joins in ~BarePool waiting.
        mCondition.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::deque<std::function<void()>> mItems;
    bool mClosed = false;
};

// A fixed set of threads that take work from one shared queue until runOne() returns false.
class BarePool
{
public:
    explicit BarePool(int threads)
    {
        for (int i = 0; i < threads; ++i)
        {
            mThreads.emplace_back(
                [this]
                {
                    while (mQueue.runOne())
                    {
                    }
                });
        }
    }
    // Closing comes before joining, as the workers leave their loop only on a closed queue. Work
    // still queued is run first.
    ~BarePool()
    {
        mQueue.close();
        for (auto& thread : mThreads)
        {
            thread.join();
        }
    }
    BareQueue& queue() { return mQueue; }

private:
    BareQueue mQueue;
    std::vector<std::thread> mThreads;
};

void waitFor(const std::atomic<std::int64_t>& counter, std::int64_t target)
{
    // The acquire load pairs with the release increments in the posted work. Yielding gives the
    // core to the workers, which matters when there are more threads than cores.
    while (counter.load(std::memory_order_acquire) < target)
    {
        std::this_thread::yield();
    }
}

void BM_ThreadPoolPostAndRun(benchmark::State& state)
{
    QD::ThreadPool pool("bench-pool", static_cast<std::size_t>(state.range(0)), 1048576);
    pool.start();
    std::atomic<std::int64_t> done{0};
    std::int64_t target = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            pool.getQueue().post([&done] { done.fetch_add(1, std::memory_order_release); });
        }
        // The counter is never reset, so the target grows with it: 1000 after the first batch,
        // 3000 after the third. Waiting for it also means no callable still refers to the counter
        // when the function returns.
        target += kBatch;
        waitFor(done, target);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ThreadPoolPostAndRun)->Apply(threadCounts);

void BM_BareQueuePostAndRun(benchmark::State& state)
{
    BarePool pool(static_cast<int>(state.range(0)));
    std::atomic<std::int64_t> done{0};
    std::int64_t target = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            pool.queue().post([&done] { done.fetch_add(1, std::memory_order_release); });
        }
        target += kBatch;
        waitFor(done, target);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareQueuePostAndRun)->Apply(threadCounts);

// The callable runs on a pool thread; its reply runs on this thread, which
// runs its own queue until every reply has come back.
void BM_WorkQueuePostToWithReply(benchmark::State& state)
{
    QD::ThreadPool pool("bench-target", static_cast<std::size_t>(state.range(0)), 1048576);
    pool.start();
    QD::WorkQueue origin("bench-origin", 1048576);
    auto target = pool.getQueue().getWeak();
    // A plain integer is enough, because the replies run on this thread and the workers do not
    // touch it.
    std::int64_t replies = 0;
    std::int64_t expected = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            // The value sent back is i + 1, at least 1, so each reply adds exactly one to the
            // count.
            origin.postTo(
                target, [i] { return i + 1; }, [&replies](int value) { replies += value > 0; });
        }
        expected += kBatch;
        // Replies may still be on their way when a call returns, so the queue is run again until
        // the count is reached.
        while (replies < expected)
        {
            origin.runUntil(QD::WorkQueue::TimePoint::max());
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_WorkQueuePostToWithReply)->Apply(threadCounts);

void BM_BareQueuePostWithReply(benchmark::State& state)
{
    BarePool pool(static_cast<int>(state.range(0)));
    BareQueue origin;
    std::int64_t replies = 0;
    std::int64_t expected = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            pool.queue().post(
                [i, &origin, &replies]
                {
                    int value = i + 1;
                    // The worker only posts the reply; the count changes when this benchmark's
                    // thread runs it from origin.
                    origin.post([value, &replies] { replies += value > 0; });
                });
        }
        expected += kBatch;
        while (replies < expected)
        {
            // Returns at once when nothing is there, so this loop spins rather than sleeps until
            // the last reply has arrived.
            origin.runReady();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareQueuePostWithReply)->Apply(threadCounts);

} // namespace

BENCHMARK_MAIN();
