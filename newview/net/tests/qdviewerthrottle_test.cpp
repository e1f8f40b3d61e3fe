/*
 * Checks how a total bandwidth is split over seven throttle channels, and how the throttle follows
 * its setting and the measured packet loss. The split test needs only a throttle object. The
 * fixture tests run against a simulated host, whose message callback records the AgentThrottle
 * messages that arrive. The loss test moves a test clock by hand, so five-second periods pass
 * without waiting.
 */
#include "qdviewerthrottle.h"

#include "nettestsupport.h"
#include "qdagent.h"
#include "qdapr.h"
#include "qdframetimer.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdrunframe.h"
#include "qdsettingsgroups.h"
#include "qdtemplatemessagereader.h"
#include "qdtestsimulator.h"
#include "qdviewerregion.h"
#include "qdviewerstats.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Compares by position, so the list must follow the channel order of sNames; a shorter list leaves
// the remaining channels unchecked. The sum is compared with the stored mRateSum, not added up
// here.
void expectRates(const QDViewerThrottleGroup& group, std::initializer_list<float> rates, float sum)
{
    int i = 0;
    for (float rate : rates)
    {
        EXPECT_NEAR(rate, group.mRates[i], 1e-3f) << QDViewerThrottle::sNames[i];
        ++i;
    }
    EXPECT_NEAR(sum, group.mRateSum, 1e-2f);
}

TEST(QDViewerThrottleSplit, InterpolatedAndClamped)
{
    const QDViewerThrottle throttle;
    expectRates(throttle.getThrottleGroup(400), {40, 55, 11.5f, 11.5f, 111, 111, 60}, 400);
    expectRates(throttle.getThrottleGroup(1000), {100, 100, 20, 20, 310, 310, 140}, 1000);
    expectRates(throttle.getThrottleGroup(6000), {600, 400, 80, 80, 2050, 2050, 740}, 6000);
    // A request above 6000 gets the split for 6000, and its sum is 6000 too.
    expectRates(throttle.getThrottleGroup(9000), {600, 400, 80, 80, 2050, 2050, 740}, 6000);
    // A request of 10 is raised to the smallest split: 5 + 10 + 3 + 3 + 10 + 10 + 9 = 50.
    expectRates(throttle.getThrottleGroup(10), {5, 10, 3, 3, 10, 10, 9}, 50);
    expectRates(throttle.getThrottleGroup(750), {75, 85, 17, 17, 223, 223, 110}, 750);
}

class QDViewerThrottleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion ends SetUp here and the test body is skipped, so the lines below can
        // count on messaging being up.
        ASSERT_TRUE(qdStartTestMessaging());
        gMessageSystem->enableCircuit(mSim.host(), FALSE);
        mRegion = std::make_unique<QDViewerRegion>(mSim.host());
        gAgent.setRegion(mRegion.get());
        gSavedSettings.declareF32("ThrottleBandwidthKBPS", 500.f, "test");
        mSim.onMessage(
            [this](const qdtest::TestSimulator::Received& message, QDTemplateMessageReader& reader)
            {
                if (message.name != "AgentThrottle")
                {
                    return;
                }
                U32 gen = 99;
                reader.getU32(_PREHASH_Throttle, _PREHASH_GenCounter, gen);
                mGenCounters.push_back(gen);
                mThrottleSizes.push_back(reader.getSize(_PREHASH_Throttle, _PREHASH_Throttles));
                // Seven channels at four bytes each, one 32-bit float per channel.
                std::vector<U8> bytes(28);
                reader.getBinaryData(_PREHASH_Throttle, _PREHASH_Throttles, bytes.data(), 28);
                mThrottles.push_back(bytes);
            });
        QDFrameTimer::updateFrameTime();
    }

    void TearDown() override
    {
        // The agent was given a plain pointer to mRegion, which is destroyed with the fixture
        // after TearDown, so the pointer is cleared first.
        gAgent.setRegion(nullptr);
        gSavedSettings.cleanup();
        end_messaging_system(false);
    }

    void pump()
    {
        for (int i = 0; i < 3; ++i)
        {
            mSim.pump();
        }
    }

    // Members are destroyed in reverse order, so the clock and the recorder outlive the simulator
    // and the region.
    qdtest::TestClock mClock;
    QDTrace::ThreadRecorder mRecorder;
    qdtest::TestSimulator mSim{qdtest::installed_template_file()};
    std::unique_ptr<QDViewerRegion> mRegion;
    std::vector<U32> mGenCounters;
    std::vector<S32> mThrottleSizes;
    std::vector<std::vector<U8>> mThrottles;
};

TEST_F(QDViewerThrottleTest, LoadSplitsOneAndAHalfTimesTheSetting)
{
    QDViewerThrottle throttle;
    throttle.load();
    // 500 x 1.5 = 750 kbit/s, and 750 x 1024 = 768000 bits/s.
    EXPECT_FLOAT_EQ(1.5f * 500.f * 1024.f, throttle.getActiveRate());
    expectRates(throttle.getActive(), {75, 85, 17, 17, 223, 223, 110}, 750);
}

TEST_F(QDViewerThrottleTest, AgentThrottleOnTheWire)
{
    gSavedSettings.setF32("ThrottleBandwidthKBPS", 20.f);
    gViewerThrottle.setMaxBandwidth(0.f, 1);
    pump();
    ASSERT_EQ(1u, mThrottles.size());
    EXPECT_EQ(0u, mGenCounters[0]);
    EXPECT_EQ(28, mThrottleSizes[0]);
    // 20 x 1.5 is below the first preset: 5 kbit/s resend, 5120.0 bits/s.
    const std::vector<U8> first(mThrottles[0].begin(), mThrottles[0].begin() + 4);
    // 5120.0 is 0x45A00000 as a 32-bit float, sent low byte first.
    EXPECT_EQ((std::vector<U8>{0x00, 0x00, 0xA0, 0x45}), first);
}

TEST_F(QDViewerThrottleTest, LossMovesTheScaleInSteps)
{
    QDViewerThrottle throttle;
    throttle.load();
    QDViewerStats::getInstance()->resetStats();
    struct Step
    {
        float loss;
        float scale;
    };
    // Exactly 3 % does not tighten; exactly 0.5 % eases.
    const Step steps[] = {{5.f, 1.4f}, {5.f, 1.3f}, {3.f, 1.3f}, {0.5f, 1.4f}, {0.f, 1.5f}, {0.f, 1.5f}};
    for (const Step& step : steps)
    {
        // The loss holds for the whole period since the reset.
        QDTrace::sample(QDStatViewer::PACKETS_LOST_PERCENT, step.loss);
        QDViewerStats::getInstance()->resetStats();
        // Five seconds have to pass on the clock, and updateFrameTime() has to pick them up,
        // before the throttle adjusts its scale.
        mClock.advance(5.0);
        QDFrameTimer::updateFrameTime();
        throttle.updateDynamicThrottle();
        EXPECT_NEAR(step.scale, throttle.getRateScale(), 1e-5f) << step.loss;
    }
    // Within five seconds nothing changes.
    QDTrace::sample(QDStatViewer::PACKETS_LOST_PERCENT, 50.f);
    QDViewerStats::getInstance()->resetStats();
    mClock.advance(1.0);
    QDFrameTimer::updateFrameTime();
    throttle.updateDynamicThrottle();
    EXPECT_NEAR(1.5f, throttle.getRateScale(), 1e-5f);

    // Each period of 10 % loss takes 0.1 off the scale. From 1.5 it reaches 0.2 after 13 steps,
    // and the other seven leave it there.
    for (int i = 0; i < 20; ++i)
    {
        QDTrace::sample(QDStatViewer::PACKETS_LOST_PERCENT, 10.f);
        QDViewerStats::getInstance()->resetStats();
        mClock.advance(5.0);
        QDFrameTimer::updateFrameTime();
        throttle.updateDynamicThrottle();
    }
    EXPECT_NEAR(0.2f, throttle.getRateScale(), 1e-5f);
    pump();
    // Thirteen is the number of steps from 1.5 down to 0.2; the changes before the loop may add
    // more messages, hence a lower bound.
    EXPECT_GE(mThrottles.size(), 13u);
}

} // namespace
