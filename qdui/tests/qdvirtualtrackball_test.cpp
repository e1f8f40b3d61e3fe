/*
 * Drives a 200 by 200 trackball built from XUI through its step handlers, keys, mouse drags and
 * value calls, and checks where its direction ends up. The fixture builds the ball and counts its
 * commits, so the tests can tell a silent change from an announced one. Each test carries one ball
 * through a sequence and the expected commit counts are running totals, so inserting or reordering
 * steps shifts the later numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qdfocusmgr.h"
#include "qdkeyboard.h"
#include "qduifixture.h"
#include "qdvirtualtrackball.h"

namespace
{
// Sine and cosine of one 3 degree step, about 0.0523 and 0.9986; the factor turns degrees into
// radians.
const float SIN3 = std::sin(3.f * 0.017453292f);
const float COS3 = std::cos(3.f * 0.017453292f);

class TrackballTest : public qdtest::UIFixture
{
protected:
    QDVirtualTrackball* build(const std::string& attributes = "")
    {
        // The cast gives null for a control of another type, so callers assert on the result
        // before using it.
        auto* ball = dynamic_cast<QDVirtualTrackball*>(buildFromXUI(
            "<sun_moon_trackball name=\"ball\" left=\"0\" bottom=\"0\" width=\"200\" height=\"200\" " + attributes +
            " />"));
        if (ball)
        {
            mCommits = 0;
            ball->setCommitCallback([this](QDUICtrl*, const QDSD&) { ++mCommits; });
        }
        return ball;
    }

    // A rotation that turns the X axis towards the viewer.
    static QDQuaternion facing()
    {
        QDQuaternion q;
        q.setAngleAxis(-1.5707964f, 0.f, 1.f, 0.f);
        return q;
    }

    // The tolerance must stay below the smallest change a step makes: cos 3 differs from 1 by
    // about 0.0014, against 0.0001 here.
    static void expectDirection(const QDVirtualTrackball* ball, float x, float y, float z)
    {
        const QDVector3 d = ball->getDirection();
        EXPECT_NEAR(d.mV[VX], x, 1e-4f);
        EXPECT_NEAR(d.mV[VY], y, 1e-4f);
        EXPECT_NEAR(d.mV[VZ], z, 1e-4f);
    }

    int mCommits = 0;
};
} // namespace

TEST_F(TrackballTest, ButtonAndKeySteps)
{
    QDVirtualTrackball* ball = build();
    ASSERT_NE(ball, nullptr);
    // A 96 pixel square centred on (100, 100), which gives the circle the radius of 48 that the
    // drag test divides by.
    EXPECT_EQ(ball->getTouchArea()->getRect(), QDRectBase<int>(52, 148, 148, 52));
    expectDirection(ball, 1.f, 0.f, 0.f);

    struct Case
    {
        void (QDVirtualTrackball::*step)();
        float x;
        float y;
        float z;
    };
    // Seen from the front, the right step takes x to -SIN3 and the left step to +SIN3.
    const Case from_front[] = {{&QDVirtualTrackball::onRotateRightClick, -SIN3, 0.f, COS3},
                               {&QDVirtualTrackball::onRotateTopClick, 0.f, -SIN3, COS3},
                               {&QDVirtualTrackball::onRotateBottomClick, 0.f, SIN3, COS3},
                               {&QDVirtualTrackball::onRotateLeftClick, SIN3, 0.f, COS3}};
    for (const Case& c : from_front)
    {
        ball->setRotation(facing());
        expectDirection(ball, 0.f, 0.f, 1.f);
        (ball->*c.step)();
        expectDirection(ball, c.x, c.y, c.z);
    }
    // Unturned, the direction lies on the X axis, about which the top step turns. The direction
    // stays put, yet the step still commits.
    const Case from_identity[] = {{&QDVirtualTrackball::onRotateLeftClick, COS3, 0.f, -SIN3},
                                  {&QDVirtualTrackball::onRotateRightClick, COS3, 0.f, SIN3},
                                  {&QDVirtualTrackball::onRotateTopClick, 1.f, 0.f, 0.f}};
    for (const Case& c : from_identity)
    {
        ball->setRotation(QDQuaternion());
        (ball->*c.step)();
        expectDirection(ball, c.x, c.y, c.z);
    }
    // Four steps from the front plus three from identity; the setRotation calls in between do not
    // commit.
    EXPECT_EQ(mCommits, 7);

    // Arrow keys move a front thumb their own way, and are taken even when disabled.
    ball->setRotation(facing());
    EXPECT_TRUE(ball->handleKeyHere(KEY_LEFT, MASK_NONE));
    expectDirection(ball, -SIN3, 0.f, COS3);
    ball->setEnabled(false);
    EXPECT_TRUE(ball->handleKeyHere(KEY_UP, MASK_NONE));
    expectDirection(ball, -SIN3, 0.f, COS3);
    EXPECT_FALSE(ball->handleKeyHere(KEY_HOME, MASK_NONE));
    // The left key added one commit; the up key on the disabled ball and the refused home key
    // added none.
    EXPECT_EQ(mCommits, 8);
}

TEST_F(TrackballTest, DragsValuesAndAngles)
{
    QDVirtualTrackball* ball = build("thumb_mode=\"Moon\"");
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->getThumbMode(), QDVirtualTrackball::SUN);

    // Inside the square but outside the circle: no drag.
    ball->handleMouseDown(53, 53, MASK_NONE);
    EXPECT_FALSE(ball->hasMouseCapture());

    // A free drag puts the thumb under the pointer, on the front.
    ball->setRotation(facing());
    ball->handleMouseDown(100, 100, MASK_NONE);
    ASSERT_TRUE(ball->hasMouseCapture());
    EXPECT_TRUE(ball->handleHover(124, 112, MASK_NONE));
    const QDVector3 d = ball->getDirection();
    // The offset (24, 12) over 48 gives (0.5, 0.25); unit length then leaves z at about 0.83.
    EXPECT_NEAR(d.mV[VX], 24.f / 48.f, 1e-3f);
    EXPECT_NEAR(d.mV[VY], 12.f / 48.f, 1e-3f);
    EXPECT_GT(d.mV[VZ], 0.f);
    EXPECT_EQ(mCommits, 1);
    // Outside the circle nothing changes.
    EXPECT_TRUE(ball->handleHover(190, 190, MASK_NONE));
    EXPECT_EQ(mCommits, 1);
    ball->handleMouseUp(124, 112, MASK_NONE);
    EXPECT_FALSE(ball->hasMouseCapture());

    // A rotate drag of one pixel per event commits but never turns.
    ball->handleMouseDown(100, 100, MASK_CTL);
    const QDSD before = ball->getValue();
    for (int i = 1; i <= 3; ++i)
    {
        ball->handleHover(100 + i, 100, MASK_CTL);
    }
    // One commit from the free drag and three from these hovers.
    EXPECT_EQ(mCommits, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(ball->getValue()[i].asReal(), before[i].asReal(), 1e-6);
    }
    ball->handleMouseUp(103, 100, MASK_CTL);

    QDSD three = QDSD::emptyArray();
    for (int i = 0; i < 3; ++i)
    {
        three.append(QDSD(0.5));
    }
    // An array of three numbers is ignored, as the rotation has four parts.
    ball->setValue(three);
    EXPECT_NEAR(ball->getValue()[0].asReal(), before[0].asReal(), 1e-6);

    struct Angles
    {
        QDQuaternion q;
        float azimuth;
        float elevation;
    };
    QDQuaternion up;
    up.setAngleAxis(-1.5707964f, 0.f, 1.f, 0.f);
    QDQuaternion quarter;
    quarter.setAngleAxis(-1.5707964f, 0.f, 0.f, 1.f);
    // The quarter turn takes X to -Y, expected as azimuth 90. The last one points X straight up,
    // where x and y are about zero, and the azimuth is still pinned at 270.
    for (const Angles& c : {Angles{QDQuaternion(), 0.f, 0.f}, Angles{quarter, 90.f, 0.f}, Angles{up, 270.f, 90.f}})
    {
        float azimuth = 0.f;
        float elevation = 0.f;
        QDVirtualTrackball::getAzimuthAndElevationDeg(c.q, azimuth, elevation);
        EXPECT_NEAR(azimuth, c.azimuth, 1e-2f);
        EXPECT_NEAR(elevation, c.elevation, 5e-2f);
    }
    drawOneFrame();
    savePicture("trackball");
}
