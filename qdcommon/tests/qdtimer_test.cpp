/*
 * Checks timers, the running total time, an interruptible sleep, timecode text, process CPU times
 * and unit values. The timer fixture makes testClock the clock, so those cases move time by
 * changing gNow and can expect exact results. The sleep case hands scriptedSleep to ms_sleep_with
 * instead; it replays gScript and logs to gRequests, so both are set afresh for each table row.
 * The CPU time case also passes in its own functions, while the corrected time is compared with
 * the real system clock.
 */
#include "qdframetimer.h"
#include "qdtimer.h"
#include "qdunits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{
// Clock reading in microseconds: adding 1500000 is read as 1.5 seconds.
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
        // Set again for each test, and far enough above zero that stepping the clock back cannot
        // wrap the unsigned value.
        gNow = 1000000000;
        gClockCountFunction = &testClock;
    }
    // Without this, later tests in the program would still read the frozen gNow.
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

// Logs the request first, because the number of requests so far also picks the reply: the first
// call uses gScript[0]. Calls past the end of the script succeed, so an empty script means an
// undisturbed sleep.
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
    // The clock now reads 100 less than the timer's start. The elapsed time has to stop at 0,
    // where a plain unsigned difference would be huge.
    gNow -= 100;
    EXPECT_FLOAT_EQ(timer.getElapsedTimeF32(), 0.0f);
    // Makes up the 100 lost and adds 250000, which is 0.25 seconds after the start.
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
    // The total goes on from start + 199 by the full million, so the step back is not taken off
    // twice.
    gNow += 1000000;
    EXPECT_DOUBLE_EQ(QDTimer::getTotalSeconds(), double(start + 1000199) / 1000000.0);
}

TEST_F(QDTimerTest, SharedTimerLivesBetweenInitAndCleanup)
{
    QDTimer::initClass();
    QDTimer* shared = QDTimer::sTimer;
    ASSERT_NE(shared, nullptr);
    // A second init has to keep the existing timer, or pointers to it would go stale.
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
    // The final call succeeds, so a row expects one request more than it scripts interruptions;
    // the zero request is the exception, as it gives up at once. 1500 ms splits into 1 s and
    // 500000000 ns. A remainder equal to the request counts as no progress: 5000000 ns is asked
    // again as 4000000.
    const Case cases[] = {
        {"plain", 1500, {}, {{1, 500000000}}},
        {"interrupted resumes with the remainder",
         1500,
         {{{}, -1, {0, 700000000}}},
         {{1, 500000000}, {0, 700000000}}},
        {"no progress shortens by a millisecond", 5, {{{}, -1, {0, 5000000}}}, {{0, 5000000}, {0, 4000000}}},
        {"no progress with whole seconds drops the nanoseconds", 2000, {{{}, -1, {2, 0}}}, {{2, 0}, {2, 0}}},
        {"no progress under a millisecond stops", 0, {{{}, -1, {0, 0}}}, {{0, 0}}},
    };
    for (const Case& c : cases)
    {
        gScript = c.script;
        gRequests.clear();
        ms_sleep_with(c.ms, &scriptedSleep);
        // Must stop the test on a mismatch, since the loop below indexes gRequests by the expected
        // size.
        ASSERT_EQ(gRequests.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ(gRequests[i].tv_sec, c.expected[i].tv_sec) << c.name << " #" << i;
            EXPECT_EQ(gRequests[i].tv_nsec, c.expected[i].tv_nsec) << c.name << " #" << i;
        }
    }
}

TEST_F(QDTimerTest, ExpiryIsSeparateFromTheElapsedTime)
{
    QDTimer timer;
    EXPECT_TRUE(timer.getStarted());
    // A new timer's expiration is 0, so it has expired already.
    EXPECT_TRUE(timer.hasExpired());
    EXPECT_FLOAT_EQ(timer.getRemainingTimeF32(), 0.0f);
    // The expired timer answers true and gets a new expiry 2 seconds ahead, so the same call right
    // after it answers false.
    EXPECT_TRUE(timer.checkExpirationAndReset(2.0f));
    EXPECT_FALSE(timer.checkExpirationAndReset(2.0f));
    gNow += 1500000;
    EXPECT_FALSE(timer.hasExpired());
    EXPECT_FLOAT_EQ(timer.getRemainingTimeF32(), 0.5f);
    EXPECT_FALSE(timer.checkExpirationAndReset(2.0f));
    // 1500000 + 500000 lands exactly on the 2 second expiry, and that moment already counts as
    // expired.
    gNow += 500000;
    EXPECT_TRUE(timer.hasExpired());
    EXPECT_TRUE(timer.checkExpirationAndReset(2.0f));
    // The expiry never moved the start of the measurement.
    EXPECT_DOUBLE_EQ(timer.getElapsedTimeF64(), 2.0);

    timer.setTimerExpirySec(10.0f);
    EXPECT_DOUBLE_EQ(timer.getElapsedTimeF64(), 2.0);
    gNow += 11000000;
    EXPECT_TRUE(timer.hasExpired());
    EXPECT_FLOAT_EQ(timer.getRemainingTimeF32(), 0.0f);

    // 2 seconds before the new expiry was set plus 11 after it; this call then moves the start.
    EXPECT_DOUBLE_EQ(timer.getElapsedTimeAndResetF64(), 13.0);
    gNow += 250000;
    EXPECT_FLOAT_EQ(timer.getElapsedTimeAndResetF32(), 0.25f);
    EXPECT_FLOAT_EQ(timer.getElapsedTimeF32(), 0.0f);
    timer.reset();
    EXPECT_TRUE(timer.hasExpired());
    EXPECT_EQ(QDTimer::getCurrentClockCount(), gNow);
    EXPECT_FALSE(QDTimer::knownBadTimer());
}

TEST(QDTimecode, FormatsHoursToSubframes)
{
    const struct
    {
        std::uint64_t microseconds;
        const char* text;
    } cases[] = {
        {0, "000:00:00:00.00"},
        {3723500000ULL, "001:02:03:11.61"},
        {90061000000ULL, "025:01:01:06.23"},
        {41666, "000:00:00:00.92"},
        {41667, "000:00:00:01.92"},
        // Frames run on across whole seconds.
        {999 * 3600000000ULL, "999:00:00:05.28"},
        {1000 * 3600000000ULL, "1000:00:00:04.14"},
    };
    for (const auto& c : cases)
    {
        // Old content shows whether the text is replaced or appended to.
        std::string text = "old";
        microsecondsToTimecodeString(c.microseconds, text);
        EXPECT_EQ(text, c.text) << c.microseconds;
    }
}

namespace
{
int failingRusage(int, struct rusage*)
{
    return -1;
}

int fixedRusage(int who, struct rusage* usage)
{
    EXPECT_EQ(who, RUSAGE_SELF);
    *usage = {};
    usage->ru_utime = {3, 250000};
    usage->ru_stime = {0, 42};
    return 0;
}
} // namespace

TEST(QDProcInfo, ReadsCPUTimesAndZeroesThemOnFailure)
{
    // Starting from 7 shows that both outputs are written, even when the value is 0.
    std::uint64_t user = 7;
    std::uint64_t system = 7;
    QDProcInfo::getCPUUsageWith(&fixedRusage, user, system);
    EXPECT_EQ(user, 3250000u);
    EXPECT_EQ(system, 42u);
    QDProcInfo::getCPUUsageWith(&failingRusage, user, system);
    EXPECT_EQ(user, 0u);
    EXPECT_EQ(system, 0u);
}

TEST(QDTimeCorrected, AddsTheServersOffset)
{
    gUTCOffset = -3600;
    std::time_t before = std::time(nullptr);
    std::time_t corrected = time_corrected();
    std::time_t after = std::time(nullptr);
    // The offset is global, so it is cleared before the checks and cannot leak into other tests.
    gUTCOffset = 0;
    EXPECT_GE(corrected, before - 3600);
    EXPECT_LE(corrected, after - 3600);
}

TEST_F(QDTimerTest, TimerInfoIsSetOnFirstUse)
{
    // Sets the info up and leaves gNow as its last clock count, which the final check relies on.
    totalTime();
    const QDTimerInfo& info = get_timer_info();
    EXPECT_EQ(info.mClockFrequency, 1000000.0);
    EXPECT_EQ(info.mClockFrequencyInv, 1e-6);
    EXPECT_EQ(info.mClocksToMicroseconds, 1.0);
    EXPECT_EQ(info.mLastTotalTimeClockCount, gNow);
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
