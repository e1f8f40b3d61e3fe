#include "qdloadingindicator.h"

#include "qdrunframe.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class LoadingIndicatorTest : public qdtest::UIFixture
{
protected:
    std::unique_ptr<QDLoadingIndicator> makeIndicator(int frames, float rate)
    {
        // The frame clock starts from the test clock's current reading.
        mRunner.runFrame(0.0);
        QDLoadingIndicator::Params p;
        p.name = "busy";
        p.rect = QDRectBase<int>(0, 16, 16, 0);
        p.images_per_sec = rate;
        for (int i = 0; i < frames; ++i)
        {
            p.images.image.add("Progress_" + std::to_string(i + 1));
        }
        auto indicator = std::make_unique<QDLoadingIndicator>(p);
        indicator->initFromParams(p);
        return indicator;
    }

    // One frame of the main loop, then one draw of the indicator.
    void frame(QDLoadingIndicator& indicator, double seconds)
    {
        mRunner.runFrame(seconds);
        indicator.draw();
    }

    qdtest::FrameRunner mRunner;
};

TEST_F(LoadingIndicatorTest, FramesStepAtTheRateAndWrap)
{
    // Two frames at two cycles a second: a quarter second each.
    auto indicator = makeIndicator(2, 2.0f);
    ASSERT_EQ(indicator->getFrameCount(), 2u);
    EXPECT_TRUE(indicator->isRunning());
    frame(*indicator, 0.2);
    EXPECT_EQ(indicator->getCurrentFrame(), 0);
    frame(*indicator, 0.1);
    EXPECT_EQ(indicator->getCurrentFrame(), 1);
    frame(*indicator, 0.26);
    EXPECT_EQ(indicator->getCurrentFrame(), 0);
    // A long pause advances by one frame only.
    frame(*indicator, 10.0);
    EXPECT_EQ(indicator->getCurrentFrame(), 1);
}

TEST_F(LoadingIndicatorTest, StopFreezesAndStartResumes)
{
    auto indicator = makeIndicator(3, 1.0f);
    frame(*indicator, 0.4);
    EXPECT_EQ(indicator->getCurrentFrame(), 1);
    indicator->stop();
    frame(*indicator, 5.0);
    EXPECT_EQ(indicator->getCurrentFrame(), 1);
    indicator->start();
    frame(*indicator, 0.4);
    EXPECT_EQ(indicator->getCurrentFrame(), 2);
}

TEST_F(LoadingIndicatorTest, RateAndFrameEdgeCases)
{
    struct Case
    {
        int frames;
        float rate;
        double step;
        std::int32_t expected;
    };
    // A rate of 0 or less runs at one cycle a second; no frames never move.
    for (const Case& c : {Case{4, 0.0f, 0.3, 1}, Case{4, -2.0f, 0.2, 0}, Case{0, 1.0f, 5.0, 0}})
    {
        auto indicator = makeIndicator(c.frames, c.rate);
        frame(*indicator, c.step);
        EXPECT_EQ(indicator->getCurrentFrame(), c.expected) << c.frames << " " << c.rate;
    }
    // The 8-bit frame index keeps at most 128 frames.
    auto many = makeIndicator(200, 1.0f);
    EXPECT_EQ(many->getFrameCount(), QDLoadingIndicator::MAX_FRAMES);
}

} // namespace
