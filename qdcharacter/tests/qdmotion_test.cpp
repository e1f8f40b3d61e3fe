/*
 * Checks how a motion's pose reaches the skeleton, from the life cycle of one motion up to the
 * blending of several. A motion collects joint states in its pose, and the pose weight is passed
 * down to them. A joint blender ranks the states of one joint by priority and mixes them by
 * weight, and the pose blender does this for the joints of the motions added to it. Results go
 * straight to the joints, or into a cache that the joints are then moved towards. The expected
 * values are worked out by hand from weights and priorities.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qdlogcapture.h"
#include "qdmotion.h"
#include "qdposeblender.h"
#include "qdtestcharacter.h"

namespace
{
const QDUUID kMotionId("aaaaaaaa-0000-0000-0000-000000000001");

QDQuaternion aboutZ(float angle)
{
    return QDQuaternion(angle, QDVector3(0.f, 0.f, 1.f));
}

int gCallbackCount = 0;
// The test passes the counter's own address as user data, so this also checks that the pointer
// arrives unchanged.
void countCallback(void* userdata)
{
    ++gCallbackCount;
    EXPECT_EQ(userdata, &gCallbackCount);
}
} // namespace

TEST(QDMotion, NewMotionIsStoppedInactiveAndBlending)
{
    QDTestMotion motion(kMotionId);
    EXPECT_TRUE(motion.isStopped());
    EXPECT_FALSE(motion.isActive());
    EXPECT_FLOAT_EQ(motion.getFadeWeight(), 1.f);
    EXPECT_EQ(motion.getSendStopTimestamp(), std::numeric_limits<float>::max());
    EXPECT_TRUE(motion.isBlending());

    motion.activate(2.f);
    EXPECT_FALSE(motion.isStopped());
    EXPECT_TRUE(motion.isActive());
    EXPECT_EQ(motion.mActivations, 1);
    motion.setStopTime(3.f);
    // Stopped and active are separate states: setting a stop time marks the motion stopped, but it
    // stays active until it is deactivated.
    EXPECT_TRUE(motion.isStopped());
    EXPECT_TRUE(motion.isActive());
}

TEST(QDMotion, FadeSnapsAtItsEdges)
{
    QDTestMotion motion(kMotionId);
    motion.setFadeWeight(0.01f);
    motion.fadeOut();
    // Compared exactly, because a fade close to its end must land on 0 or 1 and not just approach
    // it.
    EXPECT_EQ(motion.getFadeWeight(), 0.f);
    motion.setFadeWeight(0.99f);
    motion.fadeIn();
    EXPECT_EQ(motion.getFadeWeight(), 1.f);
}

TEST(QDMotion, JointSignaturesFollowUsageAndPriority)
{
    qdtest::LogCapture log;
    QDTestCharacter character;
    QDTestMotion motion(kMotionId);
    motion.mPriority = 3;
    QDJoint* head = character.joint("mHead");
    std::int32_t j = head->getJointNum();

    motion.drive(head, QDJointState::ROT);
    // Index 1 holds rotation and index 0 position. The value has one more low bit set than the
    // priority: 3 gives four bits, 0x0F, and the priority 0 used below gives one, 0x01.
    EXPECT_EQ(motion.getJointSignature(1)[j], 0x0F);
    EXPECT_EQ(motion.getJointSignature(0)[j], 0);

    // A second state for the same joint stays out of the pose but rewrites
    // the signature.
    QDPointer<QDJointState> second = motion.drive(head, QDJointState::POS, 0);
    EXPECT_NE(motion.getPose()->findJointState("mHead"), second.get());
    EXPECT_EQ(motion.getJointSignature(0)[j], 0x01);
    EXPECT_EQ(motion.getJointSignature(1)[j], 0);

    // Joint numbers run from 0 to 215, so 216 is the first one out of range. The warning concerns
    // the signature; the state still joins the pose.
    QDJoint far_joint(216);
    far_joint.setName("mFar");
    motion.drive(&far_joint, QDJointState::ROT);
    EXPECT_TRUE(log.contains("joint_num 216 is outside of legal range [0-216) for joint mFar"));
    EXPECT_NE(motion.getPose()->findJointState("mFar"), nullptr);
}

TEST(QDMotion, PoseWeightReachesEveryStateAndDeactivateCallsBackOnce)
{
    QDTestCharacter character;
    QDTestMotion motion(kMotionId);
    auto a = motion.drive(character.joint("mHead"), QDJointState::ROT);
    auto b = motion.drive(character.joint("mNeck"), QDJointState::ROT);
    auto c = motion.drive(character.joint("mChest"), QDJointState::ROT);
    motion.getPose()->setWeight(0.5f);
    for (const auto& state : {a, b, c})
    {
        EXPECT_FLOAT_EQ(state->getWeight(), 0.5f);
    }
    EXPECT_FLOAT_EQ(motion.getPose()->getWeight(), 0.5f);

    std::vector<std::string> names;
    // The pose itself keeps the position of this walk, so two walks over one pose would disturb
    // each other. The order is by joint name, not the order in which the states were added.
    for (QDJointState* s = motion.getPose()->getFirstJointState(); s; s = motion.getPose()->getNextJointState())
    {
        names.push_back(s->getJoint()->getName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mChest", "mHead", "mNeck"}));

    // The counter is global and would carry over if the test were repeated in one process.
    gCallbackCount = 0;
    motion.setDeactivateCallback(&countCallback, &gCallbackCount);
    motion.activate(0.f);
    motion.deactivate();
    motion.deactivate();
    // The second deactivate still reaches the motion, hence two deactivations, but the callback is
    // used up by the first.
    EXPECT_EQ(gCallbackCount, 1);
    EXPECT_EQ(motion.getPose()->getWeight(), 0.f);
    EXPECT_EQ(motion.mDeactivations, 2);
}

class QDJointStateBlenderTest : public ::testing::Test
{
protected:
    QDPointer<QDJointState> state(float weight, std::uint32_t usage = QDJointState::POS)
    {
        QDPointer<QDJointState> s = new QDJointState(&mJoint);
        s->setWeight(weight);
        s->setUsage(usage);
        return s;
    }

    QDJoint mJoint;
    // Declared after the joint and so destroyed before it, while the joint that its states point
    // to still exists.
    QDJointStateBlender mBlender;
};

TEST_F(QDJointStateBlenderTest, NormalStatesBlendByPriorityAndWeight)
{
    struct Case
    {
        const char* name;
        float weight_a;
        std::int32_t priority_a;
        float weight_b;
        std::int32_t priority_b;
        QDVector3 expected;
    };
    const QDVector3 a(1.f, 0.f, 0.f);
    const QDVector3 b(0.f, 1.f, 0.f);
    // With weight 0.6 on top, a gets 0.6 and b the remaining 0.4, which gives (0.6, 0.4, 0). At
    // equal priority a leads because it was added first: 0.5 of a, then 0.5 of b. Had b led, its
    // full weight would have left nothing for a.
    const Case cases[] = {
        {"lone low weight sets outright", 0.3f, 4, 0.f, 2, a},
        {"higher priority shares by weight", 0.6f, 4, 1.f, 2, b + (a - b) * 0.6f},
        {"equal priority: first added leads", 0.5f, 3, 1.f, 3, b + (a - b) * 0.5f},
        {"full weight leaves nothing below", 1.f, 4, 1.f, 2, a},
        {"weight 0 alone changes nothing", 0.f, 4, 0.f, 2, QDVector3(5.f, 5.f, 5.f)},
    };
    for (const Case& c : cases)
    {
        // A start value unlike a and b shows whether the blend wrote to the joint at all, which
        // the weight 0 case depends on.
        mJoint.setPosition(QDVector3(5.f, 5.f, 5.f));
        auto sa = state(c.weight_a);
        sa->setPosition(a);
        auto sb = state(c.weight_b);
        sb->setPosition(b);
        EXPECT_TRUE(mBlender.addJointState(sa, c.priority_a, false));
        EXPECT_TRUE(mBlender.addJointState(sb, c.priority_b, false));
        mBlender.blendJointStates(true);
        EXPECT_LT(dist_vec(mJoint.getPosition(), c.expected), 1e-6f) << c.name << " " << mJoint.getPosition();
        // Blending empties the slots, so the next case starts with none taken.
        EXPECT_EQ(mBlender.getJointState(0), nullptr) << c.name;
    }
}

TEST_F(QDJointStateBlenderTest, AdditiveStatesFillOnlyTheShareLeft)
{
    auto normal = state(1.f, QDJointState::ROT);
    normal->setRotation(aboutZ(0.5f));
    auto additive = state(1.f, QDJointState::ROT | QDJointState::POS);
    additive->setRotation(aboutZ(0.2f));
    additive->setPosition(QDVector3(0.f, 0.f, 1.f));
    mBlender.addJointState(normal, 3, false);
    mBlender.addJointState(additive, 1, true);
    mBlender.blendJointStates(true);
    // The normal rotation has weight 1 and leaves a share of 0, so the additive 0.2 is lost and
    // the angle stays 0.5.
    EXPECT_NEAR(std::fabs(dot(mJoint.getRotation(), aboutZ(0.5f))), 1.f, 1e-6f);
    // No normal state drove the position, so the additive share is whole.
    EXPECT_EQ(mJoint.getPosition(), QDVector3(0.f, 0.f, 1.f));

    auto alone = state(0.5f, QDJointState::ROT);
    alone->setRotation(aboutZ(0.4f));
    mJoint.setRotation(aboutZ(0.1f));
    mBlender.addJointState(alone, 0, true);
    mBlender.blendJointStates(true);
    // Without a normal state the additive one works on the joint's current rotation: half of 0.4
    // is 0.2, added to 0.1 gives 0.3 about z.
    QDQuaternion expected = nlerp(0.5f, QDQuaternion(), aboutZ(0.4f)) * aboutZ(0.1f);
    EXPECT_NEAR(std::fabs(dot(mJoint.getRotation(), expected)), 1.f, 1e-6f);
}

TEST_F(QDJointStateBlenderTest, SixSlotsKeepTheHighestPriorities)
{
    // Fills the slots with priorities 2 to 7 in rising order, so each new state has to go in ahead
    // of those already there.
    for (int i = 0; i < QDJointStateBlender::JSB_NUM_JOINT_STATES; ++i)
    {
        EXPECT_TRUE(mBlender.addJointState(state(1.f), 2 + i, false));
    }
    // With the slots full, a state must beat the lowest priority to get in; a tie with it is
    // refused.
    EXPECT_FALSE(mBlender.addJointState(state(1.f), 2, false));
    EXPECT_FALSE(mBlender.addJointState(state(1.f), 1, false));
    // Priority 3 pushes out the 2 and leaves 7, 6, 5, 4, 3, 3.
    EXPECT_TRUE(mBlender.addJointState(state(1.f), 3, false));
    EXPECT_EQ(mBlender.getPriority(5), 3);
    EXPECT_EQ(mBlender.getPriority(0), 7);

    QDPointer<QDJointState> orphan = new QDJointState();
    // A state without a joint is refused even at the highest priority.
    EXPECT_FALSE(mBlender.addJointState(orphan, 9, false));
}

TEST_F(QDJointStateBlenderTest, NonFiniteScalesAreReplaced)
{
    auto normal = state(1.f, QDJointState::SCALE);
    normal->setScale(QDVector3(NAN, 1.f, 1.f));
    auto additive = state(1.f, QDJointState::SCALE);
    additive->setScale(QDVector3(0.5f, 0.f, 0.f));
    mBlender.addJointState(normal, 2, false);
    mBlender.addJointState(additive, 3, true);
    mBlender.blendJointStates(true);
    // The NaN counts as 1, and the additive 0.5 brings x to 1.5. Unlike rotation, an additive
    // scale is added in full beside a normal state of weight 1.
    EXPECT_EQ(mJoint.getScale(), QDVector3(1.5f, 1.f, 1.f));

    auto good = state(1.f, QDJointState::SCALE);
    good->setScale(QDVector3(2.f, 2.f, 2.f));
    auto bad_additive = state(1.f, QDJointState::SCALE);
    bad_additive->setScale(QDVector3(INFINITY, 0.f, 0.f));
    mBlender.addJointState(good, 2, false);
    mBlender.addJointState(bad_additive, 3, true);
    mBlender.blendJointStates(true);
    // An infinite additive scale counts as 0, so the normal scale comes through unchanged.
    EXPECT_EQ(mJoint.getScale(), QDVector3(2.f, 2.f, 2.f));
}

TEST(QDPoseBlender, MotionsBlendIntoJointsAndCachedModeInterpolates)
{
    QDTestCharacter character;
    QDJoint* head = character.joint("mHead");
    QDTestMotion high(kMotionId);
    high.mPriority = 4;
    auto high_state = high.drive(head, QDJointState::POS);
    high_state->setPosition(QDVector3(1.f, 0.f, 0.f));
    QDTestMotion low(kMotionId);
    low.mPriority = 2;
    auto low_state = low.drive(head, QDJointState::POS);
    low_state->setPosition(QDVector3(0.f, 1.f, 0.f));
    QDPointer<QDJointState> orphan = new QDJointState();
    orphan->setUsage(QDJointState::POS);
    // The pose also holds a state with no joint, which the blender has to pass over without
    // failing the motion.
    low.getPose()->addJointState(orphan);
    high.getPose()->setWeight(0.6f);
    low.getPose()->setWeight(1.f);

    QDPoseBlender blender;
    // The lower priority goes in first, so the result below shows that priority decides and not
    // the order of adding.
    EXPECT_TRUE(blender.addMotion(&low));
    EXPECT_TRUE(blender.addMotion(&high));
    blender.blendAndApply();
    EXPECT_LT(dist_vec(head->getPosition(), QDVector3(0.6f, 0.4f, 0.f)), 1e-6f);
    EXPECT_EQ(blender.getActiveBlenderCount(), 0u);

    // Cached: the joint moves only by interpolation towards the cache.
    head->setPosition(QDVector3());
    blender.addMotion(&high);
    blender.blendAndCache(true);
    EXPECT_EQ(head->getPosition(), QDVector3());
    blender.interpolate(0.5f);
    // A lone state sets the cache outright despite its weight of 0.6, so the cache holds x = 1 and
    // half the way from 0 is 0.5.
    EXPECT_LT(dist_vec(head->getPosition(), QDVector3(0.5f, 0.f, 0.f)), 1e-6f);

    // Without a reset the cache keeps its value and blends on top of it.
    high_state->setPosition(QDVector3(0.f, 0.f, 1.f));
    // No motion is added again: the cached blend leaves its states in the blender, and this one
    // picks up the new position. They stay until clearBlenders.
    blender.blendAndCache(false);
    blender.interpolate(1.f);
    EXPECT_LT(dist_vec(head->getPosition(), QDVector3(0.f, 0.f, 1.f)), 1e-6f);
    blender.clearBlenders();
    EXPECT_EQ(blender.getActiveBlenderCount(), 0u);
}
