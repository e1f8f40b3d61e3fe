/*
 * Drives timers with a fake clock instead of waiting. Tests create timers, move the clock with
 * advance() and call updateClass(), which makes one pass and ticks the timers whose period has
 * been exceeded. A tick that returns true has its timer deleted by that pass, so such timers must
 * live on the heap. The clock value carries over from test to test, and only the steps between
 * passes matter.
 */
#include "qdeventtimer.h"

#include "qdsingleton.h"
#include "qdthread.h"
#include "qdtimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

// Atomic, so that a read from the worker thread in the last test cannot race with advance().
std::atomic<std::uint64_t> sNow{5000000000ull};

std::uint64_t testClock()
{
    return sNow.load();
}

class QDEventTimerTest : public ::testing::Test
{
protected:
    void SetUp() override { gClockCountFunction = &testClock; }
    // Takes the fake clock out again, so that it does not leak into other tests of the same
    // program.
    void TearDown() override { gClockCountFunction = nullptr; }

    static void advance(std::uint64_t microseconds) { sNow += microseconds; }
};

// Counts its ticks and lets a callback decide its fate. Without a callback tick() returns false
// and the timer survives. The destroyed flag is written from the destructor, so it must outlive
// the timer.
class TestTimer : public QDEventTimer
{
public:
    TestTimer(float period, std::function<bool(TestTimer&)> onTick = {}, bool* destroyed = nullptr)
        : QDEventTimer(period), mOnTick(std::move(onTick)), mDestroyed(destroyed)
    {
    }

    ~TestTimer() override
    {
        if (mDestroyed)
        {
            *mDestroyed = true;
        }
    }

    bool tick() override
    {
        ++mTicks;
        return mOnTick ? mOnTick(*this) : false;
    }

    int mTicks = 0;

private:
    std::function<bool(TestTimer&)> mOnTick;
    bool* mDestroyed;
};

TEST_F(QDEventTimerTest, TicksOnlyAfterMoreThanThePeriod)
{
    TestTimer timer(1.0f);
    advance(1000000);
    QDEventTimer::updateClass();
    EXPECT_EQ(timer.mTicks, 0) << "exactly one period has not passed strictly";

    advance(1);
    QDEventTimer::updateClass();
    EXPECT_EQ(timer.mTicks, 1);

    // The clock restarted at the tick: the next one needs another full period.
    advance(600000);
    QDEventTimer::updateClass();
    EXPECT_EQ(timer.mTicks, 1);
    // The two steps add up to 1,200,000 since the last tick, which exceeds the 1,000,000 of the
    // period; the first 600,000 alone did not.
    advance(600000);
    QDEventTimer::updateClass();
    EXPECT_EQ(timer.mTicks, 2);
}

TEST_F(QDEventTimerTest, ZeroPeriodFiresAtFirstPassAfterAnyTime)
{
    TestTimer timer(0.0f);
    // The elapsed time is 0, which is not more than a period of 0, so even this timer waits until
    // the clock has moved.
    QDEventTimer::updateClass();
    EXPECT_EQ(timer.mTicks, 0);
    advance(1);
    QDEventTimer::updateClass();
    EXPECT_EQ(timer.mTicks, 1);
}

TEST_F(QDEventTimerTest, TrueFromTickDeletesTheTimer)
{
    bool destroyed = false;
    new TestTimer(
        0.0f, [](TestTimer&) { return true; }, &destroyed);
    advance(1);
    QDEventTimer::updateClass();
    EXPECT_TRUE(destroyed);
}

TEST_F(QDEventTimerTest, TickMayDeleteOrCreateOtherTimers)
{
    // Two timers, each deleting the other: whichever ticks first prevents the
    // other's tick in the same pass.
    TestTimer* a = nullptr;
    TestTimer* b = nullptr;
    bool aGone = false;
    bool bGone = false;
    int ticks = 0;
    TestTimer* created = nullptr;
    // b is captured by reference and still null here; it is read only when the tick runs, after
    // both timers exist.
    a = new TestTimer(
        0.0f,
        [&](TestTimer&)
        {
            // Only the first tick deletes. In the second pass the survivor raises the count to 2
            // and leaves the dangling pointer to the other timer alone.
            if (++ticks == 1)
            {
                delete b;
                created = new TestTimer(0.0f);
            }
            return false;
        },
        &aGone);
    b = new TestTimer(
        0.0f,
        [&](TestTimer&)
        {
            if (++ticks == 1)
            {
                delete a;
                created = new TestTimer(0.0f);
            }
            return false;
        },
        &bGone);
    advance(1);
    QDEventTimer::updateClass();
    EXPECT_EQ(ticks, 1);
    EXPECT_NE(aGone, bGone);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->mTicks, 0) << "a timer made during a pass is not ticked in it";

    advance(1);
    QDEventTimer::updateClass();
    EXPECT_EQ(created->mTicks, 1);
    delete created;
    delete (aGone ? b : a);
}

TEST_F(QDEventTimerTest, FunctionTimersOwnThemselves)
{
    // Compared as a difference, so timers left alive elsewhere do not disturb the result.
    const std::size_t before = QDEventTimer::instanceCount();
    int once = 0;
    int periodic = 0;
    doAfterInterval([&]() { ++once; }, 0.0f);
    doPeriodically([&]() { return ++periodic == 3; }, 1.0f);
    doAfterInterval({}, 0.0f);
    doPeriodically({}, 0.0f);
    EXPECT_EQ(QDEventTimer::instanceCount(), before + 2) << "empty callables make no timer";

    QDEventTimer::updateClass();
    EXPECT_EQ(once, 0);
    // Each step exceeds the period of one second. The single-shot timer fires in the first pass,
    // the periodic one in passes 1 to 3, where its true ends it, so passes 4 and 5 find neither.
    for (int pass = 0; pass < 5; ++pass)
    {
        advance(1000001);
        QDEventTimer::updateClass();
    }
    EXPECT_EQ(once, 1);
    EXPECT_EQ(periodic, 3);
    EXPECT_EQ(QDEventTimer::instanceCount(), before);
}

TEST_F(QDEventTimerTest, MainThreadTaskRunsOnNextPassAndHandsBackResult)
{
    ASSERT_TRUE(on_main_thread());
    const std::size_t before = QDEventTimer::instanceCount();

    std::atomic<bool> done{false};
    int result = 0;
    std::string error;
    std::thread worker(
        [&]()
        {
            // Blocks the worker until a pass on the main thread has run the function, so the main
            // thread has to keep calling updateClass() and may join only afterwards. A result of
            // -1 would mean that it ran on the worker.
            result = QDMainThreadTask::dispatch([]() { return on_main_thread() ? 42 : -1; });
            try
            {
                // The exception is caught on the main thread's side and thrown again here with its
                // type intact, instead of escaping from updateClass().
                QDMainThreadTask::dispatch([]() -> int { throw std::runtime_error("from main"); });
            }
            catch (const std::runtime_error& e)
            {
                error = e.what();
            }
            done = true;
        });
    while (!done)
    {
        // Time has to move before each pass, since a timer does not tick while no time has
        // elapsed.
        advance(1);
        QDEventTimer::updateClass();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(error, "from main");
    EXPECT_EQ(QDEventTimer::instanceCount(), before) << "each task is deleted after its run";

    EXPECT_EQ(QDMainThreadTask::dispatch([]() { return 7; }), 7) << "runs at once on the main thread";
}

} // namespace
