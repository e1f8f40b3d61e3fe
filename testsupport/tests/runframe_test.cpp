/*
 * Drives application frames by hand and checks what runs in them. The first test queues a
 * coroutine, a timer, an idle callback and a work item, then steps the controlled clock to see
 * which are due in each frame. The second stops a coroutine in the middle of a long wait and
 * checks that it unwinds through an exception.
 */
#include "qdrunframe.h"

#include "qdcallbacklist.h"
#include "qdcoros.h"
#include "qdeventcoro.h"
#include "qdeventtimer.h"
#include "qdframetimer.h"
#include "qdtimer.h"
#include "workqueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using qdtest::FrameRunner;

TEST(FrameRunner, OneFrameRunsEachStepOnTheControlledClock)
{
    std::vector<std::string> steps;
    {
        FrameRunner runner;
        EXPECT_TRUE(QDApp::isRunning());
        const std::uint32_t frames = QDFrameTimer::sFrameCount;

        QDCoros::getInstance()->launch("runframe_test",
                                       [&steps]()
                                       {
                                           // Waits once before recording, so the entry shows that
                                           // a frame resumed the coroutine.
                                           qdcoro::suspend();
                                           steps.push_back("coroutine");
                                       });
        doAfterInterval([&steps]() { steps.push_back("timer"); }, 1.0f);
        doOnIdleOneTime([&steps]() { steps.push_back("idle"); });
        QD::WorkQueue mainloop("mainloop");
        mainloop.post(QD::WorkQueue::now() + std::chrono::seconds(1),
                      [&steps]() { steps.push_back("work"); });

        // Too little time passes for the timer and the work item, both due after one second.
        runner.runFrame();
        EXPECT_EQ(steps, (std::vector<std::string>{"coroutine", "idle"}));
        EXPECT_EQ(QDFrameTimer::sFrameCount, frames + 1);
        const double frameTime = QDFrameTimer::sFrameTime;

        // A step of 1.5 seconds takes both past their due time. The idle callback was for one time
        // only and does not run again.
        runner.runFrame(1.5);
        EXPECT_EQ(steps, (std::vector<std::string>{"coroutine", "idle", "timer", "work"}));
        EXPECT_NEAR(QDFrameTimer::sFrameTime - frameTime, 1.5, 1e-3);

        QDTimer timer;
        runner.clock().advance(2.0);
        EXPECT_FLOAT_EQ(timer.getElapsedTimeF32(), 2.0f);
    }
    // The runner must take its clock hook away with it, or later code would read a controlled
    // clock.
    EXPECT_EQ(gClockCountFunction, nullptr);
}

TEST(FrameRunner, EndCoroutinesStopsEveryWait)
{
    QD_SKIP_THROWS_IN_COROUTINES();
    bool stopped = false;
    FrameRunner runner;
    QDCoros::getInstance()->launch("runframe_test_waiter",
                                   [&stopped]()
                                   {
                                       try
                                       {
                                           // The timeout is far beyond the test's run, so only
                                           // endCoroutines() can end this wait.
                                           qdcoro::suspendUntilTimeout(1e6f);
                                       }
                                       catch (const QDCoros::Stopping&)
                                       {
                                           stopped = true;
                                       }
                                   });
    EXPECT_EQ(FrameRunner::liveCoroutines(), 1u);
    EXPECT_TRUE(runner.endCoroutines());
    EXPECT_TRUE(stopped);
    EXPECT_EQ(FrameRunner::liveCoroutines(), 0u);
    EXPECT_TRUE(QDApp::isRunning());
}
