#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "qdbbox.h"

namespace
{

void expectVec(const QDVector3& expected, const QDVector3& actual, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.mV[VX], actual.mV[VX], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VY], actual.mV[VY], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VZ], actual.mV[VZ], tolerance) << actual;
}

const QDQuaternion kEighthZ(QD_PI / 4.f, QDVector3::z_axis);

TEST(QDBBoxTest, AddPointLocal)
{
    // The placing constructor still leaves the box empty.
    QDBBox box(QDVector3(1.f, 2.f, 3.f), kEighthZ, QDVector3(-9.f, -9.f, -9.f), QDVector3(9.f, 9.f, 9.f));
    EXPECT_TRUE(box.isEmpty());
    box.addPointLocal(QDVector3(1.f, -2.f, 3.f));
    EXPECT_FALSE(box.isEmpty());
    EXPECT_EQ(QDVector3(1.f, -2.f, 3.f), box.getMinLocal());
    EXPECT_EQ(QDVector3(1.f, -2.f, 3.f), box.getMaxLocal());

    box.addPointLocal(QDVector3(0.f, 5.f, 3.f));
    EXPECT_EQ(QDVector3(0.f, -2.f, 3.f), box.getMinLocal());
    EXPECT_EQ(QDVector3(1.f, 5.f, 3.f), box.getMaxLocal());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    box.addPointLocal(QDVector3(nan, nan, 4.f));
    EXPECT_EQ(QDVector3(0.f, -2.f, 3.f), box.getMinLocal());
    EXPECT_EQ(QDVector3(1.f, 5.f, 4.f), box.getMaxLocal());

    QDBBoxLocal local(QDVector3(0.f, 0.f, 0.f), QDVector3(0.f, 0.f, 0.f));
    local.addPoint(QDVector3(-1.f, 2.f, nan));
    EXPECT_EQ(QDVector3(-1.f, 0.f, 0.f), local.getMin());
    EXPECT_EQ(QDVector3(0.f, 2.f, 0.f), local.getMax());
}

TEST(QDBBoxTest, FrameConversions)
{
    const QDBBox box(QDVector3(5.f, 6.f, 7.f), kEighthZ, QDVector3(-1.f, -1.f, -1.f),
                     QDVector3(1.f, 2.f, 3.f));
    const QDVector3 p(0.3f, -4.f, 2.f);
    expectVec(p * kEighthZ + QDVector3(5.f, 6.f, 7.f), box.localToAgent(p));
    expectVec(p, box.agentToLocal(box.localToAgent(p)));
    expectVec(p * kEighthZ, box.localToAgentBasis(p));
    expectVec(p, box.agentToLocalBasis(box.localToAgentBasis(p)));

    // The rotated corners, not the agent-space extremes.
    const float r = std::sqrt(0.5f);
    expectVec(QDVector3(5.f, 6.f - 2.f * r, 6.f), box.getMinAgent());
    expectVec(QDVector3(5.f - r, 6.f + 3.f * r, 10.f), box.getMaxAgent());
}

TEST(QDBBoxTest, ContainsPointAgent)
{
    QDBBox box(QDVector3(5.f, 6.f, 7.f), QDQuaternion::DEFAULT, QDVector3(), QDVector3());
    box.addPointLocal(QDVector3(-1.f, -2.f, -3.f));
    box.addPointLocal(QDVector3(1.f, 2.f, 3.f));
    const struct
    {
        QDVector3 p;
        bool inside;
    } cases[] = {
        {{5.f, 6.f, 7.f}, true},
        {{6.f, 6.f, 7.f}, true},
        {{4.f, 4.f, 4.f}, true},
        {{6.f, 8.f, 10.f}, true},
        {{6.0001f, 6.f, 7.f}, false},
        {{5.f, 3.9f, 7.f}, false},
        {{5.f, 6.f, std::numeric_limits<float>::quiet_NaN()}, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.inside, box.containsPointAgent(c.p)) << c.p;
    }

    // Rotated: (1.4, 0) local lies beyond the x extent, but (1, 1) rotated
    // by 45 degrees lands at (0, 1.414) in agent space inside.
    QDBBox turned(QDVector3(0.f, 0.f, 0.f), kEighthZ, QDVector3(), QDVector3());
    turned.addPointLocal(QDVector3(-1.f, -1.f, -1.f));
    turned.addPointLocal(QDVector3(1.f, 1.f, 1.f));
    EXPECT_TRUE(turned.containsPointAgent(QDVector3(0.f, 1.4f, 0.f)));
    EXPECT_FALSE(turned.containsPointAgent(QDVector3(1.f, 1.f, 0.f)));
}

TEST(QDBBoxTest, AxisAligned)
{
    QDBBox turned(QDVector3(5.f, 6.f, 7.f), kEighthZ, QDVector3(), QDVector3());
    turned.addPointLocal(QDVector3(-1.f, -1.f, -1.f));
    turned.addPointLocal(QDVector3(1.f, 1.f, 1.f));
    const QDBBox aligned = turned.getAxisAligned();
    EXPECT_EQ(QDQuaternion::DEFAULT, aligned.getRotation());
    EXPECT_EQ(QDVector3(5.f, 6.f, 7.f), aligned.getPositionAgent());
    expectVec(QDVector3(-1.4142135f, -1.4142135f, -1.f), aligned.getMinLocal());
    expectVec(QDVector3(1.4142135f, 1.4142135f, 1.f), aligned.getMaxLocal());

    // The extents need not hold the position, but the aligned box does.
    QDBBox offset(QDVector3(0.f, 0.f, 0.f), QDQuaternion::DEFAULT, QDVector3(), QDVector3());
    offset.addPointLocal(QDVector3(1.f, 1.f, 1.f));
    offset.addPointLocal(QDVector3(2.f, 2.f, 2.f));
    const QDBBox offset_aligned = offset.getAxisAligned();
    EXPECT_EQ(QDVector3(0.f, 0.f, 0.f), offset_aligned.getMinLocal());
    EXPECT_EQ(QDVector3(2.f, 2.f, 2.f), offset_aligned.getMaxLocal());
}

TEST(QDBBoxTest, AddBBoxAgent)
{
    QDBBox other(QDVector3(5.f, 6.f, 7.f), kEighthZ, QDVector3(), QDVector3());
    other.addPointLocal(QDVector3(-1.f, -2.f, -3.f));
    other.addPointLocal(QDVector3(1.f, 2.f, 3.f));

    // Into an empty box: the same box again.
    QDBBox empty;
    empty.addBBoxAgent(other);
    EXPECT_FALSE(empty.isEmpty());
    EXPECT_EQ(other.getPositionAgent(), empty.getPositionAgent());
    EXPECT_EQ(other.getRotation(), empty.getRotation());
    expectVec(other.getMinLocal(), empty.getMinLocal());
    expectVec(other.getMaxLocal(), empty.getMaxLocal());

    // Into an unrotated box elsewhere: grows to the other box's agent
    // corners, relative to this box's position.
    QDBBox here(QDVector3(0.f, 0.f, 0.f), QDQuaternion::DEFAULT, QDVector3(), QDVector3());
    here.addPointLocal(QDVector3(0.f, 0.f, 0.f));
    here.addBBoxAgent(other);
    const float r = std::sqrt(0.5f);
    expectVec(QDVector3(0.f, 0.f, 0.f), here.getMinLocal());
    expectVec(QDVector3(5.f + 3.f * r, 6.f + 3.f * r, 10.f), here.getMaxLocal());
}

} // namespace
