/*
 * Drives the head-turning and eye motions on a test character and compares the joint states they
 * produce with rotations worked out by hand. Time moves only when a test calls frame(), so it
 * comes before each onUpdate whose smoothing or blink timing matters. Input reaches the head
 * through the character's animation data, and blinks come out as visual parameter weights.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "qdanimationlibrary.h"
#include "qdcharactertestsupport.h"
#include "qdframetimer.h"
#include "qdheadrotmotion.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdsmoothinterpolation.h"
#include "qdtestcharacter.h"
#include "qdvisualparam.h"

namespace
{
// A parameter with a weight from 0 to 1 that owns its own info record. setInfo gets a raw pointer,
// so the record has to live as long as the parameter.
class WeightParam : public QDVisualParam
{
public:
    WeightParam(std::int32_t id, const std::string& name)
    {
        mRecord = std::make_unique<Record>(id, name);
        setInfo(mRecord.get());
        setID(id);
    }
    void apply(ESex) override { mLastWeight = getCurrentWeight(); }

private:
    struct Record : QDVisualParamInfo
    {
        Record(std::int32_t id, const std::string& name)
        {
            mID = id;
            mName = name;
            mMinWeight = 0.f;
            mMaxWeight = 1.f;
        }
    };
    std::unique_ptr<Record> mRecord;
};

const QDQuaternion kIdentity;

// A quaternion and its negative are the same rotation, so the absolute dot product is compared
// with 1.
void expectSameRotation(const QDQuaternion& actual, const QDQuaternion& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(std::fabs(dot(actual, expected)), 1.f, tolerance) << actual << " vs " << expected;
}

QDQuaternion aboutZ(float angle)
{
    return QDQuaternion(angle, QDVector3(0.f, 0.f, 1.f));
}

class QDHeadEyeTest : public QDCharacterFrameTest
{
};
} // namespace

TEST_F(QDHeadEyeTest, HeadFollowsTheLookAtPointWithinLimits)
{
    QDHeadRotMotion head(ANIM_AGENT_HEAD_ROT);
    ASSERT_EQ(head.onInitialize(&mCharacter), QDMotion::STATUS_SUCCESS);
    QDJointState* torso = head.getPose()->findJointState("mTorso");
    QDJointState* neck = head.getPose()->findJointState("mNeck");
    QDJointState* head_state = head.getPose()->findJointState("mHead");

    // Runs 200 frames of 0.05 s, ten seconds in all, so that the smoothed turn has practically
    // reached its target before it is compared.
    auto settle = [&]()
    {
        for (int i = 0; i < 200; ++i)
        {
            frame(0.05);
            head.onUpdate(0.f, nullptr);
        }
    };

    // Behind and to the left: the turn is limited to 72 degrees, the torso
    // takes 35 % of it and neck and head share the rest.
    QDVector3 look_at(-1.f, 0.2f, 0.f);
    // The character is handed the address of the local, so the later assignments to look_at move
    // the target without another call.
    mCharacter.setAnimationData("LookAtPoint", &look_at);
    settle();
    QDQuaternion limited = aboutZ(1.2566371f);
    expectSameRotation(torso->getRotation(), nlerp(0.35f, kIdentity, limited));
    expectSameRotation(neck->getRotation(), nlerp(0.5f, kIdentity, limited));
    expectSameRotation(head_state->getRotation(), nlerp(0.5f, kIdentity, limited));

    // Straight up: bent 40 % towards the horizontal forward direction.
    look_at = QDVector3(0.f, 0.f, 5.f);
    settle();
    // Up is (0, 0, 1) and forward (1, 0, 0): 0.6 of the first plus 0.4 of the second gives (0.4,
    // 0, 0.6).
    QDVector3 bent(0.4f, 0.f, 0.6f);
    bent.normalize();
    // Neck and head each take half of the turn, so the head's rotation applied twice gives the
    // whole.
    QDQuaternion whole = head_state->getRotation() * head_state->getRotation();
    QDVector3 forward = QDVector3(1.f, 0.f, 0.f) * whole;
    EXPECT_NEAR(dot(forward, bent), 1.f, 1e-3f) << forward;

    // Too close, or gone: back to the pelvis and root orientation.
    look_at = QDVector3(0.1f, 0.1f, 0.f);
    settle();
    expectSameRotation(head_state->getRotation(), kIdentity);
    mCharacter.removeAnimationData("LookAtPoint");
    // This point would turn the head far to the left if it were still read, so an identity result
    // shows that the removal took effect.
    look_at = QDVector3(0.f, 5.f, 0.f);
    settle();
    expectSameRotation(torso->getRotation(), kIdentity);
}

TEST_F(QDHeadEyeTest, MissingJointsFailInitialisation)
{
    qdtest::LogCapture log;
    // Joints are looked up by name, so renaming one makes it missing without changing the
    // skeleton.
    mCharacter.joint("mEyeRight")->setName("mEyeGone");
    QDEyeMotion eyes(ANIM_AGENT_EYE);
    EXPECT_EQ(eyes.onInitialize(&mCharacter), QDMotion::STATUS_FAILURE);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "eye_rot: Can't get right eyeball joint."));

    mCharacter.joint("mTorso")->setName("mGone");
    QDHeadRotMotion head(ANIM_AGENT_HEAD_ROT);
    EXPECT_EQ(head.onInitialize(&mCharacter), QDMotion::STATUS_FAILURE);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "head_rot: Can't get torso joint."));
    EXPECT_EQ(head.onInitialize(nullptr), QDMotion::STATUS_FAILURE);
}

TEST_F(QDHeadEyeTest, EyesConvergeAndJitter)
{
    QDEyeMotion eyes(ANIM_AGENT_EYE);
    ASSERT_EQ(eyes.onInitialize(&mCharacter), QDMotion::STATUS_SUCCESS);
    QDJointState* left = eyes.getPose()->findJointState("mEyeLeft");
    QDJointState* right = eyes.getPose()->findJointState("mEyeRight");
    const float jitter_yaw = 0.05f;
    eyes.setJitter(jitter_yaw, 0.f);

    struct Case
    {
        float distance;
        bool jitter;
    };
    for (const Case& c : {Case{10.f, true}, Case{0.3f, true}, Case{0.1f, false}})
    {
        QDVector3 target(c.distance, 0.f, 0.f);
        eyes.adjustEyeTarget(&target, *left, *right);
        // The left eye turns by this angle and the right by its inverse. At distance 10 it is
        // 0.0698 - 0.0030 = 0.0668; at 0.3 it is about -0.030, so the sense of the turn flips as
        // the target nears. At 0.1 the jitter is left out.
        float vergence = 0.06981317f - std::atan2(0.03f, c.distance);
        QDQuaternion jitter = c.jitter ? aboutZ(jitter_yaw) : kIdentity;
        expectSameRotation(left->getRotation(), aboutZ(vergence) * jitter, 1e-6f);
        expectSameRotation(right->getRotation(), ~aboutZ(vergence) * jitter, 1e-6f);
    }

    // Without a target only the jitter turns the eyes.
    eyes.adjustEyeTarget(nullptr, *left, *right);
    expectSameRotation(left->getRotation(), aboutZ(jitter_yaw), 1e-6f);
    expectSameRotation(right->getRotation(), aboutZ(jitter_yaw), 1e-6f);

    // A target far to the side is limited to 27 degrees.
    QDVector3 side(0.f, 10.f, 0.f);
    eyes.setJitter(0.f, 0.f);
    eyes.adjustEyeTarget(&side, *left, *right);
    // Undoing the vergence leaves the limited turn, whose w component is the cosine of half its
    // angle. The min keeps rounding from handing acos a value above 1.
    float angle = 2.f * std::acos(std::min(1.f, std::fabs((~aboutZ(0.06981317f - std::atan2(0.03f, 10.f)) *
                                                           left->getRotation()).mQ[3])));
    EXPECT_NEAR(angle, 0.47123894f, 1e-3f);

    mCharacter.joint("mEyeLeft")->setRotation(aboutZ(0.3f));
    eyes.onDeactivate();
    EXPECT_EQ(mCharacter.joint("mEyeLeft")->getRotation(), kIdentity);
}

TEST_F(QDHeadEyeTest, BlinksCloseHoldAndOpen)
{
    auto* blink_left = new WeightParam(100, "blink_left");
    auto* blink_right = new WeightParam(101, "blink_right");
    mCharacter.addVisualParam(blink_left);
    mCharacter.addVisualParam(blink_right);
    QDEyeMotion eyes(ANIM_AGENT_EYE);
    ASSERT_EQ(eyes.onInitialize(&mCharacter), QDMotion::STATUS_SUCCESS);
    eyes.setJitter(0.f, 0.f);

    struct Step
    {
        double advance;
        float left;
        float right;
        bool closed;
    };
    // Each lid takes 15 ms: at 10 ms the left is 10/15 shut and the right 5/15. Both are shut in
    // the frame at 21 ms, and the 30 ms hold counts from there to 51 ms. At 61 ms the left has
    // opened by 10/15 and the right by 5/15. The closed flag stays set until both lids are open
    // again.
    const Step steps[] = {
        {0.01, 2.f / 3.f, 1.f / 3.f, false},  // closing, the right lid 5 ms behind
        {0.011, 1.f, 1.f, true},              // shut
        {0.02, 1.f, 1.f, true},               // held shut for 30 ms
        {0.02, 1.f / 3.f, 2.f / 3.f, true},   // opening
        {0.011, 0.f, 0.f, false},             // open
        {0.01, 0.f, 0.f, false},              // until the next blink
    };
    for (const Step& s : steps)
    {
        frame(s.advance);
        eyes.onUpdate(0.f, nullptr);
        EXPECT_NEAR(blink_left->getWeight(), s.left, 1e-3f) << s.advance;
        EXPECT_NEAR(blink_right->getWeight(), s.right, 1e-3f) << s.advance;
        EXPECT_EQ(eyes.getEyesClosed(), s.closed);
    }
    EXPECT_GE(eyes.getBlinkTime(), 0.5f);
    EXPECT_LT(eyes.getBlinkTime(), 8.f);
}
