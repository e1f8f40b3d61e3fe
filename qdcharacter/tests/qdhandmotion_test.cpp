/*
 * Exercises the hand, emote, editing and targeting motions on a test character. Motions take their
 * input from the character's animation data, such as a requested pose or a point, and answer by
 * changing morph weights or joint rotations. The hand, editing and targeting motions are
 * initialised and updated directly, while the emote is registered and run by the character so that
 * its blend weight changes as in normal use. Editing and targeting ease towards their goals by
 * frame time, so their tests call frame before updates that should make progress.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "qdanimationlibrary.h"
#include "qdcharactertestsupport.h"
#include "qdeditingmotion.h"
#include "qdemote.h"
#include "qdframetimer.h"
#include "qdhandmotion.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdsmoothinterpolation.h"
#include "qdtestcharacter.h"
#include "qdvisualparam.h"

namespace
{
// A morph target that carries its own definition, so tests can choose range and default without
// XML. The base class keeps a raw pointer to the record, which therefore sits on the heap and is
// owned here.
class MorphParam : public QDVisualParam
{
public:
    MorphParam(std::int32_t id, const std::string& name, float min_weight = 0.f, float max_weight = 1.f,
               float default_weight = 0.f)
        : mRecord(std::make_unique<Record>(id, name, min_weight, max_weight, default_weight))
    {
        setInfo(mRecord.get());
        setID(id);
    }
    void apply(ESex) override { mLastWeight = getCurrentWeight(); }

private:
    // Deriving from the definition class gives access to its protected fields, which have no
    // public setters.
    struct Record : QDVisualParamInfo
    {
        Record(std::int32_t id, const std::string& name, float min_weight, float max_weight, float default_weight)
        {
            mID = id;
            mName = name;
            mMinWeight = min_weight;
            mMaxWeight = max_weight;
            mDefaultWeight = default_weight;
        }
    };
    std::unique_ptr<Record> mRecord;
};

// A quaternion and its negative describe the same rotation, so the sign of the dot product is
// dropped. The dot product is the cosine of half the angle between them, so a tolerance of 1e-4
// accepts a difference of about 1.6 degrees.
void expectSameRotation(const QDQuaternion& actual, const QDQuaternion& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(std::fabs(dot(actual, expected)), 1.f, tolerance) << actual << " vs " << expected;
}

class QDGestureMotionTest : public QDCharacterFrameTest
{
protected:
    float weight(const char* name) { return mCharacter.getVisualParamWeight(name); }

    void addHandMorphs()
    {
        // Pose 0 is skipped because it has no morph. The others get ids from 201 up, so pose 7 has
        // id 207.
        for (std::int32_t pose = 1; pose < QDHandMotion::NUM_HAND_POSES; ++pose)
        {
            mCharacter.addVisualParam(new MorphParam(200 + pose, QDHandMotion::getHandPoseName(pose)));
        }
        // The hand motion starts in pose 1, the relaxed hand, so that morph must begin at full
        // weight for the first fade to have something to fade out.
        mCharacter.setVisualParamWeight("Hands_Relaxed", 1.f);
    }
};
} // namespace

TEST_F(QDGestureMotionTest, HandPoseNames)
{
    EXPECT_EQ(QDHandMotion::getHandPoseName(7), "Hands_Relaxed_R");
    // An index outside the poses gives an empty name. In the other direction an unknown name,
    // including one in the wrong case, gives pose 0, which cannot be told from a real request for
    // pose 0.
    EXPECT_EQ(QDHandMotion::getHandPoseName(14), "");
    EXPECT_EQ(QDHandMotion::getHandPoseName(-1), "");
    EXPECT_EQ(QDHandMotion::getHandPose("Hands_Fist"), 3);
    EXPECT_EQ(QDHandMotion::getHandPose("hands_fist"), 0);
    EXPECT_EQ(QDHandMotion::getHandPose(""), 0);
}

TEST_F(QDGestureMotionTest, HandCrossFadesToRequestedPosesAndBack)
{
    addHandMorphs();
    QDHandMotion hand(ANIM_AGENT_HAND_MOTION);
    ASSERT_EQ(hand.onInitialize(&mCharacter), QDMotion::STATUS_SUCCESS);
    hand.activate(0.f);
    std::int32_t request = 7;
    std::int32_t priority = 3;

    for (int i = 1; i <= 4; ++i)
    {
        // An update consumes the request and its priority, so a motion that wants to hold a pose
        // must ask again before every update.
        mCharacter.setAnimationData("Hand Pose", &request);
        mCharacter.setAnimationData("Hand Pose Priority", &priority);
        hand.onUpdate(0.0625f * float(i), nullptr);
        EXPECT_EQ(mCharacter.getAnimationData("Hand Pose"), nullptr);
        EXPECT_EQ(mCharacter.getAnimationData("Hand Pose Priority"), nullptr);
        if (i == 2)
        {
            // Two steps of 0.0625 s have moved 0.625 of the weight, 0.3125 each, and the outgoing
            // morph holds the remaining 0.375. At that rate the third step reaches 0.9375 and the
            // fourth is clamped to 1. The current pose changes only when the fade is complete.
            EXPECT_NEAR(weight("Hands_Relaxed_R"), 0.625f, 1e-5f);
            EXPECT_NEAR(weight("Hands_Relaxed"), 0.375f, 1e-5f);
            EXPECT_EQ(hand.getCurrentPose(), 1);
        }
    }
    EXPECT_EQ(hand.getCurrentPose(), 7);

    // Requests stop: back to relaxed over the same time.
    for (int i = 5; i <= 8; ++i)
    {
        hand.onUpdate(0.0625f * float(i), nullptr);
    }
    EXPECT_EQ(hand.getCurrentPose(), 1);
    EXPECT_EQ(weight("Hands_Relaxed"), 1.f);
    EXPECT_EQ(weight("Hands_Relaxed_R"), 0.f);

    // Pose 0 has no morph: the fade ends when the outgoing one is gone.
    request = 0;
    mCharacter.setAnimationData("Hand Pose", &request);
    // The previous update was also at 0.5, so no time has passed and the fade cannot move. The
    // next one at 0.75 spans more than the 0.2 s a full fade takes, so pose 0 is reached in a
    // single step.
    hand.onUpdate(0.5f, nullptr);
    EXPECT_EQ(hand.getCurrentPose(), 1);
    mCharacter.setAnimationData("Hand Pose", &request);
    hand.onUpdate(0.75f, nullptr);
    EXPECT_EQ(hand.getCurrentPose(), 0);

    qdtest::LogCapture log;
    request = 14;
    mCharacter.setAnimationData("Hand Pose", &request);
    // A bad request is still removed from the animation data, so it does not come back on the next
    // update.
    hand.onUpdate(0.8f, nullptr);
    EXPECT_TRUE(log.contains("Requested hand pose out of range. Ignoring requested pose."));
    EXPECT_EQ(mCharacter.getAnimationData("Hand Pose"), nullptr);
}

TEST_F(QDGestureMotionTest, EmoteFollowsItsBlendWeight)
{
    // The morph has the name the emote takes from the animation library, which is how the two find
    // each other. Its default 0.5 differs from both ends of the range, so the checks can tell a
    // reset from a minimum or maximum.
    auto* face = new MorphParam(300, "express_afraid_emote", -1.f, 2.f, 0.5f);
    auto* mouth = new MorphParam(301, "express_closed_mouth", 0.f, 1.f);
    mCharacter.addVisualParam(face);
    mCharacter.addVisualParam(mouth);
    ASSERT_TRUE(mCharacter.registerMotion(ANIM_AGENT_EXPRESS_AFRAID, &QDEmote::create));
    ASSERT_TRUE(mCharacter.startMotion(ANIM_AGENT_EXPRESS_AFRAID, 0.f));
    QDMotion* emote = mCharacter.findMotion(ANIM_AGENT_EXPRESS_AFRAID);
    ASSERT_NE(emote, nullptr);
    EXPECT_EQ(emote->getName(), "express_afraid_emote");
    EXPECT_FLOAT_EQ(emote->getDuration(), 2.8000002f);
    EXPECT_EQ(mouth->getWeight(), 1.f);

    frame(1.0);
    mCharacter.updateMotions(QDCharacter::NORMAL_UPDATE);
    // At full blend the face morph is at its maximum 2 and the closed mouth has given way
    // completely, from 1 to 0.
    EXPECT_EQ(face->getWeight(), 2.f);
    EXPECT_EQ(mouth->getWeight(), 0.f);

    // Six seconds in total go past the duration of about 2.8 s and the ease out. The ended emote
    // restores the face to its default 0.5, not to the minimum -1, and closes the mouth again.
    for (int i = 0; i < 5; ++i)
    {
        frame(1.0);
        mCharacter.updateMotions(QDCharacter::NORMAL_UPDATE);
    }
    EXPECT_FALSE(emote->isActive());
    EXPECT_EQ(face->getWeight(), 0.5f);
    EXPECT_EQ(mouth->getWeight(), 1.f);
}

TEST_F(QDGestureMotionTest, EditingAimsAtThePointAndAsksForARelaxedHand)
{
    QDEditingMotion editing(ANIM_AGENT_EDITING);
    ASSERT_EQ(editing.onInitialize(&mCharacter), QDMotion::STATUS_SUCCESS);
    editing.activate(0.f);
    QDJointState* shoulder = editing.getPose()->findJointState("mShoulderLeft");

    QDVector3 chest = mCharacter.joint("mChest")->getWorldPosition();
    QDVector3 point = chest + QDVector3(0.3f, 0.3f, 0.2f);
    mCharacter.setAnimationData("PointAtPoint", &point);
    // Sixty frames of 0.05 s give the smoothed target three seconds to settle on the point. The
    // time passed to onUpdate stays 0, so the progress comes from the frame clock.
    for (int i = 0; i < 60; ++i)
    {
        frame(0.05);
        EXPECT_TRUE(editing.onUpdate(0.f, nullptr));
    }
    EXPECT_LT(dist_vec(editing.getTargetJoint().getPosition(), point), 1e-5f);
    EXPECT_NE(shoulder->getRotation(), QDQuaternion());
    // The entries are untyped pointers, so they must be cast to the integer type the motion
    // stored. Pose 7 is Hands_Relaxed_R, and priority 3 goes with it.
    EXPECT_EQ(*static_cast<std::int32_t*>(mCharacter.getAnimationData("Hand Pose")), 7);
    EXPECT_EQ(*static_cast<std::int32_t*>(mCharacter.getAnimationData("Hand Pose Priority")), 3);

    // A point behind the edit plane is mirrored towards it and lifted.
    QDVector3 behind = chest + QDVector3(-0.5f, 0.f, 0.f);
    mCharacter.setAnimationData("PointAtPoint", &behind);
    editing.onUpdate(0.f, nullptr);
    QDVector3 aimed = editing.getTargetJoint().getPosition() - chest;
    EXPECT_GT(aimed.mV[2], 0.f);
    // Mirroring and lifting change the direction but keep the distance of 0.5 from the chest.
    EXPECT_NEAR(aimed.length(), 0.5f, 1e-4f);

    // Without a point the last one is used once more and the motion ends.
    mCharacter.removeAnimationData("PointAtPoint");
    EXPECT_FALSE(editing.onUpdate(0.f, nullptr));

    qdtest::LogCapture log;
    // So far away that its length overflows.
    QDVector3 bad(3e38f, 3e38f, 0.f);
    mCharacter.setAnimationData("PointAtPoint", &bad);
    editing.onUpdate(0.f, nullptr);
    EXPECT_TRUE(log.contains("Non finite target in editing motion with target distance of "));
    // When the distance is not finite, a fixed offset from the chest replaces the target, which
    // keeps invalid numbers out of the shoulder rotation.
    EXPECT_EQ(editing.getTargetJoint().getPosition(), chest + QDVector3(1.f, 1.f, 1.f));
    EXPECT_TRUE(shoulder->getRotation().isFinite());

    // Joints are looked up by name during initialisation, so renaming one makes it fail. This
    // comes last because the skeleton is unusable for editing afterwards.
    mCharacter.joint("mElbowLeft")->setName("mGone");
    QDEditingMotion broken(ANIM_AGENT_EDITING);
    EXPECT_EQ(broken.onInitialize(&mCharacter), QDMotion::STATUS_FAILURE);
    EXPECT_TRUE(log.contains("Invalid skeleton for editing motion!"));
}

TEST_F(QDGestureMotionTest, TargetingTurnsTheTorsoWithinLimits)
{
    qdtest::LogCapture log;
    QDTargetingMotion missing(ANIM_AGENT_TARGET);
    EXPECT_EQ(missing.onInitialize(&mCharacter), QDMotion::STATUS_FAILURE);
    EXPECT_TRUE(log.contains("Invalid skeleton for targeting motion!"));

    // The right wrist stands in for the right hand.
    mCharacter.joint("mWristLeft")->setName("mWristRight");
    QDTargetingMotion targeting(ANIM_AGENT_TARGET);
    ASSERT_EQ(targeting.onInitialize(&mCharacter), QDMotion::STATUS_SUCCESS);
    QDJointState* torso = targeting.getPose()->findJointState("mTorso");
    // The starting turn is not the identity, so the check below proves that an update without a
    // LookAtPoint leaves the torso alone rather than resetting it.
    torso->setRotation(QDQuaternion(0.1f, QDVector3(0.f, 1.f, 0.f)));
    frame(0.05);
    targeting.onUpdate(0.f, nullptr);
    EXPECT_EQ(torso->getRotation(), QDQuaternion(0.1f, QDVector3(0.f, 1.f, 0.f)));

    // The hand aims along -y; a target along +x asks for a turn of 90
    // degrees, limited to 72.
    torso->setRotation(QDQuaternion());
    QDVector3 look_at(5.f, 0.f, 0.f);
    mCharacter.setAnimationData("LookAtPoint", &look_at);
    // Ten seconds of frames let the smoothed turn reach its limit before it is compared.
    for (int i = 0; i < 200; ++i)
    {
        frame(0.05);
        targeting.onUpdate(0.f, nullptr);
    }
    // The angle is 72 degrees in radians. An unlimited turn of 90 degrees would give a dot product
    // of about 0.988, well outside the tolerance.
    expectSameRotation(torso->getRotation(), QDQuaternion(1.2566371f, QDVector3(0.f, 0.f, 1.f)));
}
