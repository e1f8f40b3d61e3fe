/*
 * Drives the deadman timer with a hand-set clock, so that spans and deadlines are exact numbers. A
 * span opens with start, each bell moves its deadline to the bell's time plus the horizon, and
 * isExpired reports it once after that deadline. The last test also lets real CPU time pass, since
 * CPU usage does not come from the replaced clock.
 */
#include "qddeadmantimer.h"
#include "qdtimer.h"

#include <gtest/gtest.h>

namespace
{
// The test clock ticks in microseconds.
constexpr std::uint64_t SECOND = 1000000;

std::uint64_t gNow = 0;
std::uint64_t testClock()
{
    return gNow;
}

class QDDeadmanTimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDTimer timer; // makes sure the clock constants are set
        gNow = 0;
        // Installed after the QDTimer above is built, so its setup does not run on the test clock.
        gClockCountFunction = &testClock;
    }
    // The hook is global; left in place, it would freeze time for later tests.
    void TearDown() override { gClockCountFunction = nullptr; }
};
} // namespace

TEST_F(QDDeadmanTimerTest, ReportsASpanOnceAfterAQuietHorizon)
{
    QDDeadmanTimer timer(5.0, false);
    EXPECT_EQ(timer.getHorizon(), 5 * SECOND);
    double started = -1.0;
    double stopped = -1.0;
    std::uint64_t count = 99;

    // Clock arguments of 0 read the current clock, here 0.
    timer.start(0);
    timer.ringBell(1 * SECOND, 2);
    gNow = 3 * SECOND;
    timer.ringBell(0, 3);
    // The last bell at 3 s puts the deadline at 8 s, so 7 s is too early and 9 s is late enough.
    // The reported stop is the bell at 3 s, and the count is 2 + 3.
    EXPECT_FALSE(timer.isExpired(7 * SECOND, started, stopped, count));
    gNow = 9 * SECOND;
    ASSERT_TRUE(timer.isExpired(0, started, stopped, count));
    EXPECT_DOUBLE_EQ(started, 0.0);
    EXPECT_DOUBLE_EQ(stopped, 3.0);
    EXPECT_EQ(count, 5u);
    EXPECT_FALSE(timer.isExpired(0, started, stopped, count));
    EXPECT_FALSE(timer.isActive());
}

TEST_F(QDDeadmanTimerTest, LateBellEndsTheSpanWithoutCounting)
{
    QDDeadmanTimer timer(2.0, false);
    double started = 0.0;
    double stopped = 0.0;
    std::uint64_t count = 0;

    timer.ringBell(10 * SECOND, 4); // not started: ignored
    EXPECT_FALSE(timer.isExpired(20 * SECOND, started, stopped, count));

    timer.start(10 * SECOND);
    timer.ringBell(11 * SECOND, 1);
    timer.ringBell(13 * SECOND, 7); // exactly at the expiry: too late
    EXPECT_FALSE(timer.isActive());
    // The bell at 13 s closed the span, so this one is dropped too. The closed span still waits to
    // be reported.
    timer.ringBell(13 * SECOND + 1, 7);
    ASSERT_TRUE(timer.isExpired(13 * SECOND, started, stopped, count));
    EXPECT_DOUBLE_EQ(started, 10.0);
    EXPECT_DOUBLE_EQ(stopped, 11.0);
    EXPECT_EQ(count, 1u);

    // A new start begins afresh.
    timer.start(30 * SECOND);
    ASSERT_TRUE(timer.isExpired(32 * SECOND, started, stopped, count));
    EXPECT_DOUBLE_EQ(started, 30.0);
    // Without bells the span stops where it started.
    EXPECT_DOUBLE_EQ(stopped, 30.0);
    EXPECT_EQ(count, 0u);
}

TEST_F(QDDeadmanTimerTest, CPUTimeOfASpanIsNeverWrapped)
{
    QDDeadmanTimer negative(-3.0, true);
    // A negative horizon becomes 0 instead of wrapping to a huge unsigned value.
    EXPECT_EQ(negative.getHorizon(), 0u);

    QDDeadmanTimer timer(1.0, true);
    double started = 0.0;
    double stopped = 0.0;
    std::uint64_t count = 0;
    std::uint64_t user = 99;
    std::uint64_t system = 99;
    // A span without bells used no CPU time.
    timer.start(SECOND);
    ASSERT_TRUE(timer.isExpired(5 * SECOND, started, stopped, count, user, system));
    EXPECT_EQ(user, 0u);
    EXPECT_EQ(system, 0u);

    timer.start(SECOND);
    volatile std::uint64_t spin = 0;
    std::uint64_t before = 0;
    std::uint64_t now = 0;
    // Only the first output matters in this loop. Here now just takes the second one and is
    // overwritten before it is compared.
    QDProcInfo::getCPUUsage(before, now);
    do
    {
        for (int i = 0; i < 100000; ++i)
            spin = spin + 1;
        QDProcInfo::getCPUUsage(now, system);
    } while (now == before);
    timer.ringBell(SECOND + 1, 1);
    ASSERT_TRUE(timer.isExpired(5 * SECOND, started, stopped, count, user, system));
    EXPECT_GT(user + system, 0u);
    // A wrapped subtraction would give a value near 2^64, far above an hour.
    EXPECT_LT(user, 3600u * SECOND);
    EXPECT_LT(system, 3600u * SECOND);
}
