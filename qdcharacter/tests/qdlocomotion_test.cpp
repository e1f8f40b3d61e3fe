/*
 * Runs the standing, walking, flying and falling motions against a test character and checks the
 * joint states they produce. Keyframe motions get their asset from bytes written to the local
 * cache under a test id, and the adjusting motions work from the character's velocity and the
 * frame time. Walking is split in two: one motion publishes "Walk Speed" on the character and the
 * other reads it to scale its playback. Tests set the character's state first, then activate, then
 * update, because activation picks up part of that state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "qdanimationlibrary.h"
#include "qdcharactertestsupport.h"
#include "qdfilesystem.h"
#include "qdframetimer.h"
#include "qdkeyframefallmotion.h"
#include "qdkeyframestandmotion.h"
#include "qdkeyframetestassets.h"
#include "qdkeyframewalkmotion.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdsmoothinterpolation.h"
#include "qdtestcharacter.h"

namespace
{
// Pads n to twelve digits, which makes a 36-character id that fits the buffer with its terminator.
// Each test that loads an asset uses its own n.
QDUUID locomotionId(int n)
{
    char text[40];
    std::snprintf(text, sizeof(text), "10c0be00-0000-0000-0000-%012d", n);
    return QDUUID(text);
}

// Puts the asset in the local asset cache and initialises the motion on it.
template <class Motion>
std::unique_ptr<Motion> loaded(QDCharacter& character, const QDUUID& id, const std::vector<std::uint8_t>& bytes)
{
    QDFileSystem file(id, QDAssetType::AT_ANIMATION, QDFileSystem::WRITE);
    EXPECT_TRUE(file.write(bytes.data(), std::int32_t(bytes.size())));
    auto motion = std::make_unique<Motion>(id);
    EXPECT_EQ(motion->onInitialize(&character), QDMotion::STATUS_SUCCESS);
    return motion;
}

// A standing pose: the pelvis one unit above its parent and every leg joint
// at its rest rotation.
std::vector<std::uint8_t> standAsset()
{
    Bytes b;
    b.u16(1).u16(0).s32(3).f32(1.f).str("").f32(0.f).f32(1.f).s32(1).f32(0.f).f32(0.f).u32(0).u32(7);
    const char* names[] = {"mPelvis", "mHipLeft", "mKneeLeft", "mAnkleLeft", "mHipRight", "mKneeRight", "mAnkleRight"};
    for (const char* name : names)
    {
        b.str(name).s32(-1).s32(1).u16(0).u16(32767).u16(32767).u16(32767);
        if (std::string(name) == "mPelvis")
        {
            // The z code 39321 is 0.6 of 65535, so the height is -5 + 10 * 0.6 = 1.
            b.s32(1).u16(0).u16(32767).u16(32767).u16(39321);
        }
        else
        {
            b.s32(0);
        }
    }
    b.s32(0);
    return b.mData;
}

// The knee and ankle asset without its constraint. Setting the count to 0 still leaves the 86-byte
// record at the end, so it is cut off; a change to the constraint layout in build() must change
// this number too.
std::vector<std::uint8_t> plainAsset()
{
    AssetFields fields;
    fields.num_constraints = 0;
    std::vector<std::uint8_t> bytes = fields.build();
    bytes.resize(bytes.size() - 86);
    return bytes;
}

class QDLocomotionTest : public QDCharacterFrameTest
{
protected:
    // Drops the cached keyframe data so that no test starts with assets loaded by an earlier one.
    void TearDown() override { QDKeyframeDataCache::clear(); }
};
} // namespace

TEST_F(QDLocomotionTest, StandingPlacesTheFeetFromTheThirdUpdate)
{
    auto stand = loaded<QDKeyframeStandMotion>(mCharacter, locomotionId(1), standAsset());
    // The root must be away from the origin, since a character at the origin gets no foot
    // placement, as the end of this test checks.
    mCharacter.getRootJoint()->setPosition(QDVector3(10.f, 10.f, 0.f));
    mCharacter.mGroundHeight = 0.15f;
    stand->activate(0.f);
    QDJointState* knee = stand->getPose()->findJointState("mKneeLeft");
    ASSERT_NE(knee, nullptr);

    stand->onUpdate(0.1f, nullptr);
    stand->onUpdate(0.2f, nullptr);
    EXPECT_EQ(knee->getRotation(), QDQuaternion());
    stand->onUpdate(0.3f, nullptr);
    // The asset holds the knee at identity, so a different rotation can come only from the foot
    // placement.
    EXPECT_NE(knee->getRotation(), QDQuaternion());

    // The states put on the skeleton bring each ankle down onto the ground,
    // with the foot's up axis along the ground normal.
    for (const char* name : {"mHipLeft", "mKneeLeft", "mAnkleLeft", "mHipRight", "mKneeRight", "mAnkleRight"})
    {
        mCharacter.joint(name)->setRotation(stand->getPose()->findJointState(name)->getRotation());
    }
    // The rotations set above are local; the world transforms have to be recomputed before the
    // ankles are read.
    mCharacter.getRootJoint()->updateWorldMatrixChildren();
    for (const char* ankle : {"mAnkleLeft", "mAnkleRight"})
    {
        EXPECT_NEAR(mCharacter.joint(ankle)->getWorldPosition().mV[2], 0.15f, 1e-3f) << ankle;
        // The z part is the cosine of the foot's tilt, so the tolerance allows a little under one
        // degree.
        QDVector3 up = QDVector3(0.f, 0.f, 1.f) * mCharacter.joint(ankle)->getWorldRotation();
        EXPECT_NEAR(up.mV[2], 1.f, 1e-4f) << ankle;
    }

    // A character still at the origin gets the keyframes alone.
    stand->activate(0.f);
    mCharacter.getRootJoint()->setPosition(QDVector3());
    for (float t : {0.1f, 0.2f, 0.3f, 0.4f})
    {
        stand->onUpdate(t, nullptr);
    }
    EXPECT_EQ(stand->getFrameCount(), 0);
}

TEST_F(QDLocomotionTest, StandNeedsEveryLegJoint)
{
    qdtest::LogCapture log;
    QDFileSystem file(locomotionId(2), QDAssetType::AT_ANIMATION, QDFileSystem::WRITE);
    // This asset has just the left knee and ankle. It loads for the walk motion, so the failure
    // here comes from the missing hips and right leg and not from the data. The loaded() helper is
    // no use, as it expects success.
    std::vector<std::uint8_t> bytes = plainAsset();
    file.write(bytes.data(), std::int32_t(bytes.size()));
    QDKeyframeStandMotion stand(locomotionId(2));
    stand.setName("stand");
    EXPECT_EQ(stand.onInitialize(&mCharacter), QDMotion::STATUS_FAILURE);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "stand: Can't find necessary joint states"));
}

TEST_F(QDLocomotionTest, WalkPlaysAtThePublishedSpeed)
{
    auto walk = loaded<QDKeyframeWalkMotion>(mCharacter, locomotionId(3), plainAsset());
    QDJointState* ankle = walk->getPose()->findJointState("mAnkleLeft");
    struct Case
    {
        bool has_speed;
        float speed;
        float time;
        float expected_anim_time;
    };
    // The ankle slides 0.2 in 2 s, or 0.1 per second. After 1 s, no published speed gives time 1
    // and x = 0.1; speed 0.5 gives 0.5 and 0.05; speed -0.5 runs back from the end to 2 - 0.5 =
    // 1.5 and gives 0.15.
    const Case cases[] = {{false, 0.f, 1.f, 1.f}, {true, 0.5f, 1.f, 0.5f}, {true, -0.5f, 1.f, 1.5f}};
    for (const Case& c : cases)
    {
        float speed = c.speed;
        if (c.has_speed)
        {
            mCharacter.setAnimationData("Walk Speed", &speed);
        }
        else
        {
            mCharacter.removeAnimationData("Walk Speed");
        }
        // Activating again restarts the animation time, so the cases don't add up.
        walk->activate(0.f);
        walk->onUpdate(c.time, nullptr);
        EXPECT_NEAR(ankle->getPosition().mV[0], 0.1f * c.expected_anim_time, 1e-4f) << c.speed;
    }
    mCharacter.removeAnimationData("Walk Speed");
}

TEST_F(QDLocomotionTest, WalkAdjustmentPublishesABoundedSpeed)
{
    QDWalkAdjustMotion adjust(ANIM_AGENT_WALK_ADJUST);
    ASSERT_EQ(adjust.onInitialize(&mCharacter), QDMotion::STATUS_SUCCESS);
    EXPECT_EQ(adjust.getName(), "walk_adjust");
    adjust.activate(0.f);

    // Standing still: the speed settles towards 1 with a 0.2 s half-life.
    frame(0.2);
    adjust.onUpdate(0.2f, nullptr);
    EXPECT_NEAR(adjust.getAnimSpeed(), 0.5f, 1e-4f);
    ASSERT_NE(mCharacter.getAnimationData("Walk Speed"), nullptr);
    EXPECT_EQ(*static_cast<float*>(mCharacter.getAnimationData("Walk Speed")), adjust.getAnimSpeed());

    // Moving with planted feet: the averaged adjustment grows by at most
    // 2 per second of the frame.
    mCharacter.mVelocity = QDVector3(20.f, 0.f, 0.f);
    frame(0.1);
    adjust.onUpdate(0.3f, nullptr);
    // 2 per second over a 0.1 s frame allows 0.2; the small extra covers rounding.
    EXPECT_LE(adjust.getAvgSpeedAdjust(), 0.2f + 1e-6f);
    EXPECT_GT(adjust.getAvgSpeedAdjust(), 0.f);
    for (int i = 0; i < 100; ++i)
    {
        frame(0.1);
        adjust.onUpdate(0.4f + 0.1f * float(i), nullptr);
    }
    EXPECT_NEAR(adjust.getAnimSpeed(), 1.f, 1e-3f);

    adjust.deactivate();
    EXPECT_EQ(mCharacter.getAnimationData("Walk Speed"), nullptr);
}

TEST_F(QDLocomotionTest, FlyingRollsOnlyWhenFastAndTurning)
{
    QDFlyAdjustMotion fly(ANIM_AGENT_FLY_ADJUST);
    ASSERT_EQ(fly.onInitialize(&mCharacter), QDMotion::STATUS_SUCCESS);
    fly.activate(0.f);
    mCharacter.mVelocity = QDVector3(7.f, 0.f, 0.f);
    for (int i = 0; i < 50; ++i)
    {
        frame(0.1);
        // The time argument stays 0 throughout, so the roll builds up from the frame time alone.
        fly.onUpdate(0.f, nullptr);
    }
    EXPECT_EQ(fly.getRoll(), 0.f);

    mCharacter.mVelocity = QDVector3(15.f, 0.f, 0.f);
    mCharacter.mAngularVelocity = QDVector3(0.f, 0.f, 5.f);
    for (int i = 0; i < 100; ++i)
    {
        frame(0.1);
        fly.onUpdate(0.f, nullptr);
    }
    EXPECT_NEAR(fly.getRoll(), -2.4f, 1e-3f);
    QDJointState* pelvis = fly.getPose()->findJointState("mPelvis");
    QDQuaternion expected(-2.4f, QDVector3(0.f, 0.f, 1.f));
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // ignored.
    EXPECT_NEAR(std::fabs(dot(pelvis->getRotation(), expected)), 1.f, 1e-4f);
}

TEST_F(QDLocomotionTest, FallEaseInAndTilt)
{
    mCharacter.setPreferredPelvisHeight(1.2f);
    auto fall = loaded<QDKeyframeFallMotion>(mCharacter, locomotionId(4), standAsset());
    fall->activate(0.f);
    EXPECT_FLOAT_EQ(fall->getEaseInDuration(), 0.4f);
    EXPECT_EQ(fall->getGroundRotation(), QDQuaternion());

    mCharacter.mVelocity = QDVector3(0.f, 0.f, -10.f);
    fall->activate(0.f);
    // The ease-in is the time to fall the pelvis height: 1.2 at 10 per second is 0.12 s. With no
    // downward speed it was 0.4.
    EXPECT_FLOAT_EQ(fall->getEaseInDuration(), 0.12f);

    // On a slope the landing starts tilted and is upright from three
    // quarters of the way.
    mCharacter.mGroundNormal = QDVector3(0.f, 0.6f, 0.8f);
    // The ground normal is read on activation, so the motion is activated again. The normal has
    // length 1, as 0.36 + 0.64 = 1.
    fall->activate(0.f);
    QDQuaternion tilt = fall->getGroundRotation();
    EXPECT_NEAR(std::fabs(dot(QDVector3(0.f, 0.f, 1.f) * tilt, QDVector3(0.f, 0.6f, 0.8f))), 1.f, 1e-5f);
    QDJointState* pelvis = fall->getPose()->findJointState("mPelvis");
    // The asset lasts 1 s, so the tilt ends at 0.75: 0.25 still shows it in full and 0.8 is past
    // it. The pelvis keyframe is identity, which leaves the tilt alone in the joint state.
    fall->onUpdate(0.25f, nullptr);
    EXPECT_NEAR(std::fabs(dot(pelvis->getRotation(), tilt)), 1.f, 1e-5f);
    fall->onUpdate(0.8f, nullptr);
    EXPECT_EQ(pelvis->getRotation(), QDQuaternion());
}
