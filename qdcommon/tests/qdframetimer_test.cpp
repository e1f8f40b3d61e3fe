/*
 * Checks QDFrameTimer on a stepped clock. updateFrameTime() reads the clock into static totals,
 * and the timers measure against that reading, so moving the clock alone changes nothing until the
 * next update. Frame times are seconds on a scale that begins at sStartTotalTime, while sTotalTime
 * counts microseconds.
 */
#include "qdframetimer.h"
#include "qdrunframe.h"
#include "qdtimer.h"

#include <gtest/gtest.h>

namespace
{
// Runs the frame clock on a test clock and gives the frame statics back
// afterwards.
class QDFrameTimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mSavedTotalTime = QDFrameTimer::sTotalTime;
        mSavedTotalSeconds = QDFrameTimer::sTotalSeconds;
        mSavedFrameTime = QDFrameTimer::sFrameTime;
        mSavedDelta = QDFrameTimer::sFrameDeltaTime;
        // Brings the statics onto mClock before the test body runs; they are saved first, since
        // this overwrites them.
        QDFrameTimer::updateFrameTime();
    }
    void TearDown() override
    {
        QDFrameTimer::sTotalTime = mSavedTotalTime;
        QDFrameTimer::sTotalSeconds = mSavedTotalSeconds;
        QDFrameTimer::sFrameTime = mSavedFrameTime;
        QDFrameTimer::sFrameDeltaTime = mSavedDelta;
    }

    // Moves the clock on and starts the next frame.
    void step(double seconds)
    {
        mClock.advance(seconds);
        QDFrameTimer::updateFrameTime();
    }

    qdtest::TestClock mClock;

private:
    std::uint64_t mSavedTotalTime = 0;
    double mSavedTotalSeconds = 0.0;
    double mSavedFrameTime = 0.0;
    std::uint64_t mSavedDelta = 0;
};

// One microsecond, the unit of sTotalTime.
constexpr double EPS = 1e-6;
} // namespace

TEST_F(QDFrameTimerTest, FrameTimersShareOneReadingPerFrame)
{
    const double frame = QDFrameTimer::getFrameTime();
    EXPECT_DOUBLE_EQ(QDFrameTimer::sTotalSeconds, double(QDFrameTimer::sTotalTime) * 1e-6);
    EXPECT_NEAR(frame, double(QDFrameTimer::sTotalTime - QDFrameTimer::sStartTotalTime) * 1e-6, EPS);

    QDFrameTimer timer;
    mClock.advance(3.0);
    // The clock moved but the frame did not.
    EXPECT_DOUBLE_EQ(timer.getElapsedSeconds(), 0.0);
    QDFrameTimer::updateFrameTime();
    EXPECT_EQ(QDFrameTimer::sFrameDeltaTime, 3000000u);
    EXPECT_FLOAT_EQ(QDFrameTimer::getFrameDeltaTimeF32(), 3.0f);
    EXPECT_NEAR(QDFrameTimer::getFrameTime() - frame, 3.0, EPS);
    EXPECT_NEAR(timer.getElapsedTimeF64(), 3.0, EPS);
    EXPECT_EQ(QDFrameTimer::getTotalTime(), QDFrameTimer::sTotalTime);
    EXPECT_DOUBLE_EQ(QDFrameTimer::getTotalSeconds(), QDFrameTimer::sTotalSeconds);
    timer.reset();
    EXPECT_TRUE(timer.getStarted());
    EXPECT_DOUBLE_EQ(timer.getElapsedSeconds(), 0.0);
}

TEST_F(QDFrameTimerTest, FirstUpdateTakesTheWholeClockAsItsDelta)
{
    // With 0 as the previous reading, the delta is the whole new reading.
    QDFrameTimer::sTotalTime = 0;
    QDFrameTimer::updateFrameTime();
    EXPECT_EQ(QDFrameTimer::sFrameDeltaTime, QDFrameTimer::sTotalTime);
    EXPECT_EQ(QDFrameTimer::sTotalTime, totalTime());
}

TEST_F(QDFrameTimerTest, ExpiryIsRelativeToStartOrToTheCurrentFrame)
{
    QDFrameTimer timer;
    timer.start();
    // These 5 s count against the expiry of 10 s: the timer is at 9.9 s after the next step and at
    // 10.1 s after the one that follows.
    step(5.0);
    // Relative to the timer's start: 5 s left.
    timer.setTimerExpirySec(10.0f);
    EXPECT_FALSE(timer.hasExpired());
    step(4.9);
    EXPECT_FALSE(timer.hasExpired());
    step(0.2);
    EXPECT_TRUE(timer.hasExpired());

    // Relative to the current frame: 10 s left, and the timer restarts.
    timer.resetWithExpiry(10.0f);
    EXPECT_NEAR(timer.getElapsedSeconds(), 0.0, EPS);
    step(9.9);
    EXPECT_FALSE(timer.hasExpired());
    // Before expiry the call changes nothing; at 10.1 s it returns true, restarts the timer and
    // sets a new expiry 2 s ahead.
    EXPECT_FALSE(timer.checkExpirationAndReset(2.0f));
    step(0.2);
    EXPECT_TRUE(timer.checkExpirationAndReset(2.0f));
    EXPECT_NEAR(timer.getElapsedSeconds(), 0.0, EPS);
    EXPECT_NEAR(timer.getExpiry() - QDFrameTimer::getFrameTime(), 2.0, EPS);
    EXPECT_FALSE(timer.checkExpirationAndReset(2.0f));
}

TEST_F(QDFrameTimerTest, ExpiryAtUnixTimeLandsOnTheFrameScale)
{
    QDFrameTimer timer;
    // The current frame as Unix time, which setExpiryAt() has to shift to the frame scale.
    const double unixNow = double(QDFrameTimer::sTotalTime) * 1e-6;
    timer.setExpiryAt(unixNow + 7.0);
    EXPECT_NEAR(timer.getExpiry() - QDFrameTimer::getFrameTime(), 7.0, 1e-3);
    step(6.9);
    EXPECT_FALSE(timer.hasExpired());
    step(0.2);
    EXPECT_TRUE(timer.hasExpired());
}

TEST_F(QDFrameTimerTest, PauseKeepsTheElapsedTimeAndStopDoesNot)
{
    QDFrameTimer timer;
    timer.start();
    step(3.0);
    timer.pause();
    EXPECT_FALSE(timer.getStarted());
    // A paused timer holds its 3 s however far the frames move on, and a second pause must not
    // alter them.
    step(60.0);
    EXPECT_NEAR(timer.getElapsedSeconds(), 3.0, EPS);
    timer.pause();
    EXPECT_NEAR(timer.getElapsedSeconds(), 3.0, EPS);
    timer.unpause();
    EXPECT_TRUE(timer.getStarted());
    EXPECT_NEAR(timer.getElapsedSeconds(), 3.0, EPS);
    step(1.0);
    // The timer is already running, so this changes nothing: 3 s before the pause plus 1 s after
    // it.
    timer.unpause();
    EXPECT_NEAR(timer.getElapsedSeconds(), 4.0, EPS);

    // stop() leaves the start time as it is, and reset() does not restart.
    const double start = timer.getStartTime();
    // While not running, a timer reports its stored value as elapsed. pause() leaves a duration
    // there, but stop() does not, so the start time itself comes back.
    timer.stop();
    EXPECT_DOUBLE_EQ(timer.getElapsedSeconds(), start);
    step(1.0);
    timer.reset();
    EXPECT_FALSE(timer.getStarted());
    timer.start();
    EXPECT_TRUE(timer.getStarted());
    EXPECT_NEAR(timer.getElapsedSeconds(), 0.0, EPS);
}
