/*
 * Drives a flash timer with a test clock and checks its count, period, reports and lifetime. A
 * test builds the timer, starts it and calls pass(), which moves the clock and then runs the timer
 * update that fires the callback, so there is no real waiting. One flash is two ticks, so a count
 * of n gives 2n reports. The two settings tests depend on state outside the fixture: one needs a
 * program without a UI root, the other creates one that stays.
 */
#include "qdflashtimer.h"

#include "qdcontrol.h"
#include "qdrunframe.h"
#include "qdui.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

class FlashTimerTest : public ::testing::Test
{
protected:
    // Runs one timer pass after moving the test clock on.
    void pass(double seconds)
    {
        mClock.advance(seconds);
        QDEventTimer::updateClass();
    }

    qdtest::TestClock mClock;
};

TEST_F(FlashTimerTest, CountAndPeriodFallBackToTheUiSettings)
{
    if (QDUI::instanceExists())
    {
        GTEST_SKIP() << "the settings of a live UI root are in use";
    }
    struct Case
    {
        std::int32_t count;
        float period;
        std::int32_t expectedTicks;
        float expectedPeriod;
    };
    {
        // The timers are not handed this group but find it themselves, so its scope has to end
        // before the last timer of the test is built.
        QDControlGroup config("config");
        config.declareS32("FlashCount", 3, "test", QDControlVariable::PERSIST_NO);
        config.declareF32("FlashPeriod", 0.25f, "test", QDControlVariable::PERSIST_NO);
        // Count and period fall back separately: {5, 0.0f} keeps its count, 2 * 5 = 10 ticks, and
        // takes 0.25 from the group, while {0, 0.0f} takes both and gets 2 * 3 = 6 ticks.
        const Case cases[] = {
            {0, 0.0f, 6, 0.25f},
            {-2, -1.0f, 6, 0.25f},
            {1, 0.1f, 2, 0.1f},
            {5, 0.0f, 10, 0.25f},
        };
        for (const Case& c : cases)
        {
            auto timer = std::make_unique<QDFlashTimer>(QDFlashTimer::callback_t(), c.count, c.period);
            EXPECT_EQ(timer->getFlashCount(), c.expectedTicks) << c.count;
            EXPECT_FLOAT_EQ(timer->getPeriod(), c.expectedPeriod) << c.period;
        }
    }
    // Without the group the built-in values hold.
    QDFlashTimer timer;
    EXPECT_EQ(timer.getFlashCount(), 2 * QDFlashTimer::DEFAULT_FLASH_COUNT);
    EXPECT_FLOAT_EQ(timer.getPeriod(), QDFlashTimer::DEFAULT_FLASH_PERIOD);
}

// The same through the UI root's settings, which once made serve every
// later test of the program.
TEST_F(FlashTimerTest, CountAndPeriodFallBackToTheUiRootsSettings)
{
    qdtest::UIRoot::ensure();
    qdtest::UIRoot::declare("FlashCount", TYPE_S32, QDSD(3));
    qdtest::UIRoot::declare("FlashPeriod", TYPE_F32, QDSD(0.25));
    QDFlashTimer configured;
    EXPECT_EQ(configured.getFlashCount(), 6);
    EXPECT_FLOAT_EQ(configured.getPeriod(), 0.25f);
    QDFlashTimer given(QDFlashTimer::callback_t(), 1, 0.1f);
    EXPECT_EQ(given.getFlashCount(), 2);
    EXPECT_FLOAT_EQ(given.getPeriod(), 0.1f);

    // Settings of zero or less leave the built-in values.
    qdtest::UIRoot::declare("FlashCount", TYPE_S32, QDSD(0));
    qdtest::UIRoot::declare("FlashPeriod", TYPE_F32, QDSD(-1.0));
    // Declaring a name again replaces its value, and a timer built after that sees the new one.
    QDFlashTimer unset;
    EXPECT_EQ(unset.getFlashCount(), 2 * QDFlashTimer::DEFAULT_FLASH_COUNT);
    EXPECT_FLOAT_EQ(unset.getPeriod(), QDFlashTimer::DEFAULT_FLASH_PERIOD);
}

TEST_F(FlashTimerTest, SequenceAlternatesStartingWithFalseAndEndsUnhighlighted)
{
    std::vector<bool> reports;
    auto timer = std::make_unique<QDFlashTimer>([&](bool on) { reports.push_back(on); }, 2, 1.0f);

    // Idle: nothing ticks before the sequence starts.
    pass(5.0);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(timer->isFlashingInProgress());

    timer->startFlashing();
    EXPECT_TRUE(timer->isCurrentlyHighlighted());
    EXPECT_TRUE(reports.empty());
    pass(0.5); // not yet a period
    EXPECT_TRUE(reports.empty());
    // Four ticks end a count of 2; the extra passes show that a finished sequence reports nothing
    // more.
    for (int i = 0; i < 10; ++i)
    {
        pass(1.5);
    }
    EXPECT_EQ(reports, (std::vector<bool>{false, true, false, true}));
    EXPECT_FALSE(timer->isFlashingInProgress());
    EXPECT_FALSE(timer->isCurrentlyHighlighted());
}

TEST_F(FlashTimerTest, StopMidSequenceThenRestartRunsAFullSequence)
{
    int calls = 0;
    auto timer = std::make_unique<QDFlashTimer>([&](bool) { ++calls; }, 3, 1.0f);
    timer->startFlashing();
    pass(1.5);
    pass(1.5);
    EXPECT_EQ(calls, 2);
    timer->stopFlashing();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(timer->isFlashingInProgress());
    EXPECT_FALSE(timer->isCurrentlyHighlighted());
    pass(1.5);
    EXPECT_EQ(calls, 2);

    timer->startFlashing();
    for (int i = 0; i < 10; ++i)
    {
        pass(1.5);
    }
    // The two calls before the stop do not count towards the new run, which does 2 * 3 = 6 ticks.
    EXPECT_EQ(calls, 2 + 6);
}

TEST_F(FlashTimerTest, RestartDuringSequenceKeepsTheTicksAlreadyDone)
{
    int calls = 0;
    auto timer = std::make_unique<QDFlashTimer>([&](bool) { ++calls; }, 2, 1.0f);
    timer->startFlashing();
    pass(1.5);
    pass(1.5);
    timer->startFlashing();
    for (int i = 0; i < 10; ++i)
    {
        pass(1.5);
    }
    // Starting while running is no fresh start: two ticks were done and two remain, so there are 4
    // calls and not 2 + 4 = 6.
    EXPECT_EQ(calls, 4);
}

TEST_F(FlashTimerTest, EmptyCallbackStillFlashes)
{
    auto timer = std::make_unique<QDFlashTimer>(QDFlashTimer::callback_t(), 1, 1.0f);
    timer->startFlashing();
    pass(1.5);
    // A count of 1 is two ticks: the first drops the highlight and leaves the sequence running
    // until the second.
    EXPECT_FALSE(timer->isCurrentlyHighlighted());
    EXPECT_TRUE(timer->isFlashingInProgress());
    pass(1.5);
    EXPECT_FALSE(timer->isFlashingInProgress());
}

TEST_F(FlashTimerTest, ReleasedTimerCallsNothingAndIsReclaimed)
{
    for (bool running : {true, false})
    {
        const std::size_t before = QDEventTimer::instanceCount();
        int calls = 0;
        auto* timer = new QDFlashTimer([&](bool) { ++calls; }, 5, 1.0f);
        if (running)
        {
            timer->startFlashing();
        }
        EXPECT_EQ(QDEventTimer::instanceCount(), before + 1);
        // From here the timer belongs to the update pass, which deletes it; the test must not use
        // or delete the pointer afterwards.
        timer->unset();
        pass(1.5);
        EXPECT_EQ(calls, 0) << running;
        EXPECT_EQ(QDEventTimer::instanceCount(), before) << running;
    }
}

} // namespace
