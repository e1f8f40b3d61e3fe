#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qdstatbar.h"

TEST(StatBarScaleTest, TickValues)
{
    struct Case
    {
        float min;
        float max;
        float tick;
    };
    const Case cases[] = {
        {0.f, 100.f, 20.f}, {0.f, 7.f, 0.7f}, {5.f, 45.f, 10.f}, {10.f, 20.f, 1.f},   {0.f, 0.3f, 0.05f},
        {0.f, 1.f, 0.2f},   {0.f, 10.f, 2.f}, {0.f, 12.f, 2.f},  {0.f, 1000.f, 200.f}, {2.f, 2.f, 0.f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(calc_tick_value(c.min, c.max), c.tick, 1e-5f * std::max(1.f, c.tick)) << c.min << ".." << c.max;
    }
}

TEST(StatBarScaleTest, AutoScaledRanges)
{
    struct Case
    {
        float min;
        float max;
        float scaled_min;
        float scaled_max;
        float tick;
    };
    const Case cases[] = {
        {0.f, 100.f, 0.f, 100.f, 20.f}, {0.f, 7.f, 0.f, 10.f, 2.f},     {0.f, 10.5f, 0.f, 15.f, 5.f},
        {-3.f, 12.f, -10.f, 15.f, 5.f}, {5.f, 45.f, 0.f, 50.f, 10.f},   {-50.f, -5.f, -50.f, 0.f, 10.f},
        {0.f, 1.7f, 0.f, 2.f, 1.f},     {-0.2f, 0.f, -0.2f, 0.f, 0.1f}, {0.f, 0.f, 0.f, 0.f, 0.f},
    };
    for (const Case& c : cases)
    {
        float min = c.min;
        float max = c.max;
        const float tick = calc_auto_scale_range(min, max, 0.f);
        EXPECT_NEAR(min, c.scaled_min, 1e-5f) << c.min << ".." << c.max;
        EXPECT_NEAR(max, c.scaled_max, 1e-5f) << c.min << ".." << c.max;
        EXPECT_NEAR(tick, c.tick, 1e-5f) << c.min << ".." << c.max;
    }
}

TEST(StatBarScaleTest, ExtremeRangesEndWithoutNonsense)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    // Each of these reaches a logarithm of zero or infinity, or a range
    // that overflows.
    const float pairs[][2] = {{-1.f, 5.f}, {0.f, inf}, {-inf, inf}, {nan, 1.f}, {-big, big}, {1e-30f, 2e-30f},
                              {3e9f, 4e9f}};
    for (const auto& pair : pairs)
    {
        const float tick = calc_tick_value(pair[0], pair[1]);
        (void)tick;
        float min = pair[0];
        float max = pair[1];
        const float auto_tick = calc_auto_scale_range(min, max, 0.f);
        if (!std::isfinite(pair[0]) || !std::isfinite(pair[1]))
        {
            EXPECT_EQ(auto_tick, 0.f);
            EXPECT_TRUE(std::isnan(pair[0]) ? std::isnan(min) : min == pair[0]);
        }
        else
        {
            EXPECT_LE(min, 0.f);
            EXPECT_GE(max, 0.f);
        }
    }
}
