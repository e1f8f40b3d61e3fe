#include "qdframetimer.h"
#include "qdsmoothinterpolation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Moves the frame time by hand and gives it back afterwards.
class QDSmoothInterpolationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mSavedFrameTime = QDFrameTimer::sFrameTime;
        QDSmoothInterpolation::updateInterpolants();
    }
    void TearDown() override
    {
        QDFrameTimer::sFrameTime = mSavedFrameTime;
        QDSmoothInterpolation::updateInterpolants();
    }

    // A frame of the given length.
    static void frame(double seconds)
    {
        QDFrameTimer::sFrameTime += seconds;
        QDSmoothInterpolation::updateInterpolants();
    }

private:
    double mSavedFrameTime = 0.0;
};
} // namespace

TEST_F(QDSmoothInterpolationTest, FactorCoversHalfTheDistancePerHalfLife)
{
    const struct
    {
        double frameSeconds;
        float halfLife;
        float factor;
    } cases[] = {
        {0.25, 0.0f, 1.0f},  // snaps instead of dividing by zero
        {0.25, 0.25f, 0.5f}, // one half-life
        {0.5, 0.25f, 0.75f}, // two half-lives
        {0.0, 0.25f, 0.0f},  // no time passed
        {1e6, 0.01f, 1.0f},  // a very long frame
        {0.25, -1.0f, 0.0f}, // clamped below
    };
    for (const auto& c : cases)
    {
        frame(c.frameSeconds);
        EXPECT_FLOAT_EQ(QDSmoothInterpolation::getTimeDelta(), float(c.frameSeconds));
        EXPECT_NEAR(QDSmoothInterpolation::getInterpolant(c.halfLife, false), c.factor, 1e-6)
            << c.frameSeconds << " " << c.halfLife;
    }
}

TEST_F(QDSmoothInterpolationTest, CacheHoldsOneEntryPerHalfLifeAndRefreshesEachFrame)
{
    frame(1.0);
    const std::size_t before = QDSmoothInterpolation::getCacheSize();
    EXPECT_NEAR(QDSmoothInterpolation::getInterpolant(0.731f, false), 1.0 - std::exp2(-1.0 / 0.731), 1e-6);
    EXPECT_EQ(QDSmoothInterpolation::getCacheSize(), before);

    // Asked out of order, so the entries are inserted in the middle too.
    const float halfLives[] = {3.125f, 1.125f, 2.125f, 1.125f, 3.125f};
    for (float halfLife : halfLives)
    {
        EXPECT_FLOAT_EQ(QDSmoothInterpolation::getInterpolant(halfLife),
                        QDSmoothInterpolation::getInterpolant(halfLife, false));
    }
    EXPECT_EQ(QDSmoothInterpolation::getCacheSize(), before + 3);

    // The next frame refreshes every cached factor.
    frame(2.25);
    for (float halfLife : {1.125f, 2.125f, 3.125f})
    {
        EXPECT_NEAR(QDSmoothInterpolation::getInterpolant(halfLife), 1.0 - std::exp2(-2.25 / halfLife), 1e-6)
            << halfLife;
    }
    EXPECT_NEAR(QDSmoothInterpolation::getInterpolant(1.125f), 0.75, 1e-6);
    EXPECT_EQ(QDSmoothInterpolation::getCacheSize(), before + 3);
}
