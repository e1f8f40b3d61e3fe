#include "messageclocktest.h"
#include "qdmessagesystem.h"
#include "qdrunframe.h"
#include "qdthrottle.h"

#include <gtest/gtest.h>

namespace
{

// The message clock is read through a light message system on a test clock.
class QDThrottleTest : public qdtest::MessageClockTest
{
};

TEST_F(QDThrottleTest, BucketStartsEmptyAndHoldsAQuarterSecond)
{
    QDThrottle throttle(64000.f);
    EXPECT_TRUE(throttle.checkOverflow(0));
    advance(0.001);
    EXPECT_FALSE(throttle.checkOverflow(0));
    // A positive balance lets any size go, leaving the balance negative.
    EXPECT_TRUE(throttle.throttleOverflow(8000.f));
    EXPECT_LT(throttle.getAvailable(), 0.f);
    EXPECT_TRUE(throttle.checkOverflow(0));

    advance(10.0);
    EXPECT_FALSE(throttle.throttleOverflow(0.f));
    EXPECT_FLOAT_EQ(throttle.getAvailable(), 16000.f);

    // A new rate first credits what the old one earned.
    QDThrottle slow(1000.f);
    advance(2.0);
    slow.setRate(5000.f);
    EXPECT_FLOAT_EQ(slow.getAvailable(), 2000.f);
}

TEST_F(QDThrottleTest, GroupStartsFullAndCapsAtOneSecond)
{
    QDThrottleGroup group;
    EXPECT_FALSE(group.throttleOverflow(TC_LAND, 4000.f));
    EXPECT_FLOAT_EQ(group.getAvailable(TC_LAND), 0.f);
    EXPECT_TRUE(group.checkOverflow(TC_LAND, 0.f));
    advance(5.0);
    EXPECT_FALSE(group.checkOverflow(TC_LAND, 0.f));
    EXPECT_FLOAT_EQ(group.getAvailable(TC_LAND), 4000.f);
}

TEST_F(QDThrottleTest, DynamicAdjustRunsOncePerSecondAndKeepsIdleRates)
{
    QDThrottleGroup group;
    EXPECT_FALSE(group.dynamicAdjust());
    advance(1.0);
    EXPECT_TRUE(group.dynamicAdjust());
    EXPECT_FALSE(group.dynamicAdjust());
    for (int cat = 0; cat < TC_EOF; ++cat)
    {
        EXPECT_FLOAT_EQ(group.getCurrentBPS(EThrottleCategory(cat)), gThrottleDefaultBPS[cat]);
    }
}

TEST_F(QDThrottleTest, BusyCategoryTakesFromIdleOneUpToItsCeiling)
{
    QDThrottleGroup group;
    // Neither busy nor idle: a history of 72 % of the rate.
    for (EThrottleCategory cat : {TC_RESEND, TC_LAND, TC_WIND, TC_CLOUD, TC_TASK})
    {
        const F32 h = 0.72f * gThrottleDefaultBPS[cat];
        group.setSentHistory(cat, h);
        group.setSentThisPeriod(cat, h);
    }
    group.setSentHistory(TC_TEXTURE, 4000.f);
    group.setSentThisPeriod(TC_TEXTURE, 4000.f);
    advance(1.0);
    ASSERT_TRUE(group.dynamicAdjust());
    EXPECT_FLOAT_EQ(group.getCurrentBPS(TC_ASSET), 19000.f);
    EXPECT_FLOAT_EQ(group.getCurrentBPS(TC_TEXTURE), 16000.f);
    EXPECT_FLOAT_EQ(group.getCurrentBPS(TC_TASK), 73000.f);
    EXPECT_FLOAT_EQ(group.getCurrentBPS(TC_LAND), 4000.f);
}

} // namespace
