#include "qdcoros.h"
#include "qdthreadsafequeue.h"
#include "threadsafeschedule.h"

#include <boost/fiber/operations.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace
{

TEST(QDThreadSafeQueue, FifoThenClosedDrainsAndInterrupts)
{
    QDThreadSafeQueue<int> queue(8);
    queue.push(1);
    EXPECT_TRUE(queue.pushIfOpen(2));
    queue.push(3);
    EXPECT_EQ(3u, queue.size());
    EXPECT_EQ(1, queue.pop());

    queue.close();
    EXPECT_TRUE(queue.isClosed());
    EXPECT_FALSE(queue.pushIfOpen(4));
    EXPECT_THROW(queue.push(5), QDThreadSafeQueueInterrupt);

    // A closed queue still hands out what it holds.
    int value = 0;
    EXPECT_TRUE(queue.tryPop(value));
    EXPECT_EQ(2, value);
    EXPECT_EQ(3, queue.pop());
    EXPECT_FALSE(queue.tryPop(value));
    try
    {
        queue.pop();
        FAIL() << "pop of a closed, empty queue returned";
    }
    catch (const QDThreadSafeQueueInterrupt& interrupt)
    {
        EXPECT_STREQ("queue operation interrupted", interrupt.what());
    }
}

TEST(QDThreadSafeQueue, TryPopUntilGivesUpAtItsDeadline)
{
    QDThreadSafeQueue<int> queue(4);
    int value = 0;
    const auto past = std::chrono::steady_clock::now() - 1s;
    EXPECT_FALSE(queue.tryPopUntil(past, value));
    queue.push(7);
    EXPECT_TRUE(queue.tryPopUntil(past, value));
    EXPECT_EQ(7, value);
    queue.close();
    EXPECT_FALSE(queue.tryPopUntil(std::chrono::steady_clock::now() + 1h, value));
}

// A producer blocked on a full queue: the outcome of its push is decided by
// what the consumer side does, whenever the producer gets there.
TEST(QDThreadSafeQueue, FullQueueProducerEndsByCloseOrByConsumer)
{
    for (bool closeIt : {true, false})
    {
        QDThreadSafeQueue<int> queue(1);
        queue.push(1);
        std::atomic<int> outcome{0};
        std::thread producer(
            [&]
            {
                try
                {
                    queue.push(2);
                    outcome = 1;
                }
                catch (const QDThreadSafeQueueInterrupt&)
                {
                    outcome = 2;
                }
            });
        if (closeIt)
        {
            queue.close();
        }
        else
        {
            EXPECT_EQ(1, queue.pop());
        }
        producer.join();
        EXPECT_EQ(closeIt ? 2 : 1, outcome.load()) << "close=" << closeIt;
        EXPECT_EQ(1u, queue.size());
        EXPECT_EQ(closeIt ? 1 : 2, queue.pop());
    }
}

// Waits on a thread that runs coroutines must let them run: a coroutine that
// waits suspends only itself, and the thread's own wait gives way to its
// coroutines, which may be the ones to push.
TEST(QDThreadSafeQueue, WaitsGiveWayToCoroutinesOnTheSameThread)
{
    QDThreadSafeQueue<int> queue(4);
    int taken = 0;
    bool pushed = false;
    QDCoros::getInstance()->launch("queue-consumer", [&] { taken = queue.pop(); });
    QDCoros::getInstance()->launch("queue-producer",
                                   [&]
                                   {
                                       boost::this_fiber::yield();
                                       queue.push(5);
                                       boost::this_fiber::yield();
                                       queue.push(6);
                                       pushed = true;
                                   });
    EXPECT_EQ(2u, QDThreadCoroutines::count());
    EXPECT_FALSE(QDThreadCoroutines::mayBlockThread());

    // Blocking the thread here would leave the producer parked until the
    // deadline; giving way lets it push at once.
    int value = 0;
    ASSERT_TRUE(queue.tryPopUntil(std::chrono::steady_clock::now() + 60s, value));
    EXPECT_TRUE(value == 5 || value == 6) << value;
    while (!pushed || QDThreadCoroutines::count() > 0)
    {
        boost::this_fiber::yield();
    }
    EXPECT_EQ(11, taken + value);
    EXPECT_TRUE(QDThreadCoroutines::mayBlockThread());

    // A thread without coroutines blocks, and a push from elsewhere wakes it.
    std::thread consumer([&] { taken = queue.pop(); });
    queue.push(7);
    consumer.join();
    EXPECT_EQ(7, taken);
}

// Reads a clock the test moves; pool threads read it too.
class ScheduleClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sNanos = 1000000000;
        QD::gScheduleNowFunction = &fakeNow;
    }
    void TearDown() override { QD::gScheduleNowFunction = nullptr; }

    static QD::ScheduleTimePoint fakeNow()
    {
        return QD::ScheduleTimePoint(std::chrono::nanoseconds(sNanos.load()));
    }
    static void advance(std::chrono::nanoseconds by) { sNanos += by.count(); }

    static inline std::atomic<std::int64_t> sNanos{0};
};

TEST_F(ScheduleClockTest, HandsOutItemsInTimeOrderOnceDue)
{
    QD::ThreadSafeSchedule<std::string> schedule(8);
    const auto t0 = fakeNow();
    schedule.push(t0 + 3s, "third");
    schedule.push(t0 + 1s, "first");
    schedule.push(t0 + 2s, "second");
    EXPECT_EQ(3u, schedule.size());

    QD::ThreadSafeSchedule<std::string>::TimedItem item;
    EXPECT_FALSE(schedule.tryPop(item));
    EXPECT_FALSE(schedule.tryPopUntil(t0, item));

    advance(2s);
    ASSERT_TRUE(schedule.tryPop(item));
    EXPECT_EQ("first", item.second);
    ASSERT_TRUE(schedule.tryPop(item));
    EXPECT_EQ("second", item.second);
    EXPECT_FALSE(schedule.tryPop(item));

    advance(1s);
    EXPECT_EQ("third", schedule.pop().second);

    // Closed with an item not yet due: the blocking pop waits for it rather
    // than giving up, and then reports the end.
    schedule.push(fakeNow(), "last");
    schedule.close();
    EXPECT_EQ("last", schedule.pop().second);
    EXPECT_THROW(schedule.pop(), QDThreadSafeQueueInterrupt);
}

TEST_F(ScheduleClockTest, WaitingConsumerTakesAnItemThatFallsDue)
{
    QD::ThreadSafeSchedule<int> schedule(8);
    std::atomic<int> taken{0};
    std::thread consumer([&] { taken = schedule.pop().second; });
    schedule.push(fakeNow() + 1h, 1);
    advance(1h);
    // Any push wakes the waiting consumer, which then sees the first item due
    // by the moved clock; the new item, not yet due, stays.
    schedule.push(fakeNow() + 1h, 2);
    consumer.join();
    EXPECT_EQ(1, taken.load());
    EXPECT_EQ(1u, schedule.size());
}

} // namespace
