#include "qdframetimer.h"
#include "qdtimer.h"
#include "qdunits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace
{
std::uint64_t gNow = 0;
std::uint64_t testClock()
{
    return gNow;
}

// Points every timer at gNow for the test's lifetime.
class QDTimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gNow = 1000000000;
        gClockCountFunction = &testClock;
    }
    void TearDown() override { gClockCountFunction = nullptr; }
};

struct Sleep
{
    timespec request;
    int result;
    timespec remain;
};
std::vector<Sleep> gScript;
std::vector<timespec> gRequests;

int scriptedSleep(const timespec* request, timespec* remain)
{
    gRequests.push_back(*request);
    if (gRequests.size() > gScript.size())
        return 0;
    const Sleep& step = gScript[gRequests.size() - 1];
    *remain = step.remain;
    if (step.result != 0)
        errno = EINTR;
    return step.result;
}
} // namespace

TEST_F(QDTimerTest, ElapsedTimeFollowsTheClockAndNeverGoesNegative)
{
    QDTimer timer;
    gNow += 1500000;
    EXPECT_FLOAT_EQ(timer.getElapsedTimeF32(), 1.5f);
    timer.reset();
    EXPECT_FLOAT_EQ(timer.getElapsedTimeF32(), 0.0f);
    gNow -= 100;
    EXPECT_FLOAT_EQ(timer.getElapsedTimeF32(), 0.0f);
    gNow += 250100;
    EXPECT_DOUBLE_EQ(timer.getElapsedTimeF64(), 0.25);
}

TEST_F(QDTimerTest, TotalTimeAbsorbsABackwardClock)
{
    std::uint64_t start = totalTime();
    gNow += 500;
    EXPECT_EQ(totalTime(), start + 500);
    gNow -= 300;
    // Back by one tick more than the clock went.
    EXPECT_EQ(totalTime(), start + 199);
    gNow += 1000000;
    EXPECT_DOUBLE_EQ(QDTimer::getTotalSeconds(), double(start + 1000199) / 1000000.0);
}

TEST_F(QDTimerTest, SharedTimerLivesBetweenInitAndCleanup)
{
    QDTimer::initClass();
    QDTimer* shared = QDTimer::sTimer;
    ASSERT_NE(shared, nullptr);
    QDTimer::initClass();
    EXPECT_EQ(QDTimer::sTimer, shared);
    QDTimer::cleanupClass();
    EXPECT_EQ(QDTimer::sTimer, nullptr);
}

TEST(QDMsSleep, SplitsRequestAndResumesAfterInterruptions)
{
    struct Case
    {
        const char* name;
        std::uint32_t ms;
        std::vector<Sleep> script;
        std::vector<timespec> expected;
    };
    const Case cases[] = {
        {"plain", 1500, {}, {{1, 500000000}}},
        {"interrupted resumes with the remainder", 1500, {{{}, -1, {0, 700000000}}}, {{1, 500000000}, {0, 700000000}}},
        {"no progress shortens by a millisecond", 5, {{{}, -1, {0, 5000000}}}, {{0, 5000000}, {0, 4000000}}},
        {"no progress with whole seconds drops the nanoseconds", 2000, {{{}, -1, {2, 0}}}, {{2, 0}, {2, 0}}},
        {"no progress under a millisecond stops", 0, {{{}, -1, {0, 0}}}, {{0, 0}}},
    };
    for (const Case& c : cases)
    {
        gScript = c.script;
        gRequests.clear();
        ms_sleep_with(c.ms, &scriptedSleep);
        ASSERT_EQ(gRequests.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ(gRequests[i].tv_sec, c.expected[i].tv_sec) << c.name << " #" << i;
            EXPECT_EQ(gRequests[i].tv_nsec, c.expected[i].tv_nsec) << c.name << " #" << i;
        }
    }
}

TEST_F(QDTimerTest, FrameTimersShareOneReadingPerFrame)
{
    QDFrameTimer::updateFrameTime();
    const double frame = QDFrameTimer::sFrameTime;
    EXPECT_DOUBLE_EQ(QDFrameTimer::sTotalSeconds, double(QDFrameTimer::sTotalTime) * 1e-6);

    QDFrameTimer timer;
    gNow += 3000000;
    // The clock moved but the frame did not.
    EXPECT_DOUBLE_EQ(timer.getElapsedSeconds(), 0.0);
    QDFrameTimer::updateFrameTime();
    EXPECT_EQ(QDFrameTimer::sFrameDeltaTime, 3000000u);
    EXPECT_NEAR(QDFrameTimer::sFrameTime - frame, 3.0, 1e-9);
    EXPECT_NEAR(timer.getElapsedSeconds(), 3.0, 1e-9);
    timer.reset();
    EXPECT_TRUE(timer.getStarted());
    EXPECT_DOUBLE_EQ(timer.getElapsedSeconds(), 0.0);
}

TEST(QDUnitImplicit, ConvertsToAndFromItsStorage)
{
    QDUnitImplicit<double, QDUnits::Seconds> seconds = 2.5;
    double value = seconds;
    EXPECT_DOUBLE_EQ(value, 2.5);
    EXPECT_DOUBLE_EQ(seconds.value(), 2.5);
    seconds = 4.0;
    EXPECT_DOUBLE_EQ(seconds + 1.0, 5.0);
}
