/*
 * Drives work queues mostly from the test's own thread: items are posted first and then run by
 * hand, so the results do not depend on thread timing. Two tests start a real thread, to see where
 * callables and replies run and how a blocked post ends. The fixture can replace the global
 * schedule clock and restores the steady clock after each test. Failures inside items are seen
 * through captured log messages.
 */
#include "qderror.h"
#include "qdlogcapture.h"
#include "workqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{

class WorkQueueTest : public ::testing::Test
{
protected:
    void TearDown() override { QD::gScheduleNowFunction = nullptr; }

    // Moves the clock of every schedule to one the test controls.
    static void useFakeClock()
    {
        sNanos = 1000000000;
        // A lambda without captures converts to the plain function pointer the hook needs; it
        // reads the static sNanos, which therefore cannot be an ordinary member.
        QD::gScheduleNowFunction = []
        { return QD::ScheduleTimePoint(std::chrono::nanoseconds(sNanos.load())); };
    }
    static void advance(std::chrono::nanoseconds by) { sNanos += by.count(); }

    // Runs the queue until the condition holds; fails after a generous bound.
    template <typename PRED> static void runUntilTrue(QD::WorkQueue& queue, PRED pred)
    {
        // Taken from the real clock, so the bound expires even while a fake schedule clock stands
        // still. runFor returns at once when nothing is due, hence the yield between rounds.
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (!pred())
        {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "condition not reached";
            queue.runFor(1ms);
            std::this_thread::yield();
        }
    }

    static inline std::atomic<std::int64_t> sNanos{0};
};

TEST_F(WorkQueueTest, NamesAndRegistry)
{
    EXPECT_EQ("General", QD::WorkQueue::makeName("General"));
    const std::string first = QD::WorkQueue::makeName("");
    const std::string second = QD::WorkQueue::makeName("");
    ASSERT_EQ(0u, first.rfind("WorkQueue", 0));
    EXPECT_EQ(std::stoul(first.substr(9)) + 1, std::stoul(second.substr(9)));

    QD::WorkQueue::weak_t weak;
    {
        QD::WorkQueue queue("wq-registry");
        EXPECT_EQ("wq-registry", queue.getName());
        // The shared pointer is a temporary that dies with this statement; one kept alive here
        // would make the destructor at the end of the block wait forever.
        EXPECT_EQ(&queue, QD::WorkQueue::getInstance("wq-registry").get());
        weak = queue.getWeak();
        EXPECT_FALSE(weak.expired());
        QD::WorkQueue unnamed;
        EXPECT_EQ(0u, unnamed.getName().rfind("WorkQueue", 0));
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(QD::WorkQueue::getInstance("wq-registry"));
    EXPECT_FALSE(QD::WorkQueue::postMaybe(weak, [] {}));
}

TEST_F(WorkQueueTest, DuplicateNameIsFatal)
{
    // The threadsafe style runs the death test in a freshly started process, which matters when
    // other threads may exist. The pattern is matched against that process's stderr, so the fatal
    // message has to be sent there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QD::WorkQueue queue("wq-dup");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QD::WorkQueue again("wq-dup");
        },
        "fatal: .*'wq-dup' already exists!");
}

TEST_F(WorkQueueTest, RunUntilHonoursDeadlineDueTimesAndClose)
{
    useFakeClock();
    QD::WorkQueue queue("wq-run", 16);
    std::vector<std::string> ran;
    queue.post([&] { ran.push_back("now"); });
    queue.post(QD::WorkQueue::now() + 2s, [&] { ran.push_back("later"); });

    // A deadline already reached runs nothing.
    EXPECT_TRUE(queue.runUntil(QD::WorkQueue::now()));
    EXPECT_TRUE(ran.empty());

    // The fake clock stands still at 1 s, so the hour never passes; the call ends because the
    // remaining item is due only at 3 s.
    EXPECT_TRUE(queue.runFor(1h));
    EXPECT_EQ(std::vector<std::string>{"now"}, ran);
    EXPECT_EQ(1u, queue.size());

    advance(2s);
    queue.post([&] { ran.push_back("after"); });
    queue.close();
    EXPECT_THROW(queue.post([] {}), QDThreadSafeQueueInterrupt);
    // Closed but holding due items: runs them, then reports the end.
    EXPECT_FALSE(queue.runFor(1h));
    EXPECT_EQ((std::vector<std::string>{"now", "later", "after"}), ran);
    EXPECT_EQ(0u, queue.size());
}

TEST_F(WorkQueueTest, RunUntilCloseDrainsAndThrowingItemsDoNotStopTheLoop)
{
    QD::WorkQueue queue("wq-throw", 16);
    int count = 0;
    queue.post([&] { ++count; });
    queue.post([] { throw std::runtime_error("item failed"); });
    // Not a std::exception, so only the catch-all handler in callWork can stop it.
    queue.post([] { throw 42; });
    queue.post([&] { ++count; });
    queue.close();

    qdtest::LogCapture log;
    queue.runUntilClose();
    EXPECT_EQ(2, count);
    EXPECT_EQ(2u, log.count("Unhandled exception caught in void QD::WorkQueue::callWork(const "
                            "QD::WorkQueue::Work &): wq-throw"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "item failed"));
}

TEST_F(WorkQueueTest, PostToRepliesOnTheOriginsThread)
{
    // The main loop's queue, run here by hand; shared with whoever made it.
    std::shared_ptr<QD::WorkQueue> mainloop = QD::WorkQueue::getInstance("mainloop");
    std::unique_ptr<QD::WorkQueue> ownMainloop;
    if (!mainloop)
    {
        // A second queue of the same name would be fatal, so one is made only when none is
        // registered.
        ownMainloop = std::make_unique<QD::WorkQueue>("mainloop", 1048576);
    }
    QD::WorkQueue& origin = ownMainloop ? *ownMainloop : *mainloop;
    QD::WorkQueue target("wq-target", 64);
    const auto mainId = std::this_thread::get_id();
    std::thread worker([&] { target.runUntilClose(); });

    std::atomic<int> replies{0};
    std::thread::id calledOn;
    std::thread::id repliedOn;
    ASSERT_TRUE(origin.postTo(
        target.getWeak(),
        [&]
        {
            calledOn = std::this_thread::get_id();
            return std::make_unique<std::string>("result");
        },
        [&](std::unique_ptr<std::string> result)
        {
            repliedOn = std::this_thread::get_id();
            EXPECT_EQ("result", *result);
            ++replies;
        }));
    ASSERT_TRUE(origin.postTo(
        target.getWeak(), [] {}, [&] { ++replies; }));
    // The callables run on the worker, but their replies wait in origin until this thread runs it.
    runUntilTrue(origin, [&] { return replies.load() == 2; });
    target.close();
    worker.join();
    // calledOn is a plain variable written by the worker; the join above makes reading it here
    // well defined.
    EXPECT_NE(mainId, calledOn);
    EXPECT_EQ(mainId, repliedOn);
    mainloop.reset();
}

TEST_F(WorkQueueTest, PostToCarriesTheExceptionBackAndDropsRepliesForAVanishedOrigin)
{
    QD::WorkQueue target("wq-target2", 64);
    bool replied = false;
    {
        QD::WorkQueue origin("wq-origin2", 64);
        ASSERT_TRUE(origin.postTo(
            target.getWeak(), []() -> int { throw std::runtime_error("callable failed"); },
            [&](int) { replied = true; }));
        qdtest::LogCapture log;
        // Runs the throwing callable here; its exception is packed into a reply posted to origin,
        // whose own run then rethrows and logs it.
        target.runFor(1h);
        EXPECT_FALSE(log.contains("callable failed")) << "the target logs nothing";
        origin.runFor(1h);
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "wq-origin2"));
        EXPECT_TRUE(log.contains("callable failed"));
        EXPECT_FALSE(replied);

        // The origin goes away before the reply can run.
        ASSERT_TRUE(origin.postTo(
            target.getWeak(), [] { return 1; }, [&](int) { replied = true; }));
    }
    int called = 0;
    qdtest::LogCapture log;
    target.post([&] { ++called; });
    target.runFor(1h);
    EXPECT_EQ(1, called);
    EXPECT_FALSE(replied);
    EXPECT_EQ(0u, log.size());
}

// The poster blocked on the full queue is released by the destruction, which
// waits for it instead of leaving it inside a freed queue.
TEST_F(WorkQueueTest, DestructionReleasesABlockedPoster)
{
    auto queue = std::make_unique<QD::WorkQueue>("wq-full", 1);
    queue->post([] {});
    std::atomic<int> result{-1};
    // The weak pointer is taken on this thread before the poster starts, while the queue still
    // exists. Whether the poster then blocks on the full queue, finds it closed or finds it gone,
    // postMaybe returns false, so the result is 0 in every interleaving; -1 would mean it never
    // ran.
    std::thread poster([&, weak = queue->getWeak()] { result = QD::WorkQueue::postMaybe(weak, [] {}); });
    queue.reset();
    poster.join();
    EXPECT_EQ(0, result.load());
}

TEST_F(WorkQueueTest, PostToAndPostMaybeOnVanishedOrClosedTargets)
{
    QD::WorkQueue origin("wq-origin3", 8);
    QD::WorkQueue::weak_t gone;
    {
        QD::WorkQueue target("wq-gone", 8);
        gone = target.getWeak();
    }
    EXPECT_FALSE(origin.postTo(
        gone, [] {}, [] {}));
    EXPECT_FALSE(QD::WorkQueue::postMaybe(gone, [] {}));

    QD::WorkQueue closed("wq-closed", 8);
    closed.close();
    // postTo lets the interrupt of a closed target through, whereas postMaybe turns it into false.
    EXPECT_THROW(origin.postTo(
                     closed.getWeak(), [] {}, [] {}),
                 QDThreadSafeQueueInterrupt);
    EXPECT_FALSE(QD::WorkQueue::postMaybe(closed.getWeak(), [] {}));
    EXPECT_TRUE(QD::WorkQueue::postMaybe(origin.getWeak(), [] {}));
    // Only the last post reached origin: the failed postTo calls leave no reply behind.
    EXPECT_EQ(1u, origin.size());
}

} // namespace
