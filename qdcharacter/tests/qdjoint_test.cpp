/*
 * Checks the joint tree: how local changes mark world values dirty down the chain, how those are
 * refreshed on demand, and how mesh overrides compete with a joint's own position and scale. The
 * expected dirty flags combine three bits: 1 for the world matrix, 2 for world rotation and 4 for
 * world position. Debug names, the touch counter and the default log level are shared by the whole
 * process, so tests that use them compare differences or put them back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "qdcharactertestsupport.h"
#include "qderrorcontrol.h"
#include "qdjoint.h"
#include "qdlogcapture.h"

namespace
{
constexpr float kPi = 3.14159265f;

void expectNear(const QDVector3& actual, const QDVector3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.mV[0], expected.mV[0], tolerance) << actual;
    EXPECT_NEAR(actual.mV[1], expected.mV[1], tolerance) << actual;
    EXPECT_NEAR(actual.mV[2], expected.mV[2], tolerance) << actual;
}

// root -> mid -> leaf, with every world value refreshed.
struct Chain
{
    // Members are destroyed in reverse order, so the leaf goes before its parent and the root
    // last.
    QDJoint root;
    QDJoint mid;
    QDJoint leaf;

    Chain()
    {
        root.setName("root");
        mid.setName("mid");
        leaf.setName("leaf");
        root.addChild(&mid);
        mid.addChild(&leaf);
        // Clears the dirty flags that construction and linking leave, so that a test sees only the
        // marks of its own changes.
        root.updateWorldMatrixChildren();
    }
};

// The two ids differ in order, not just in value: the high one sorts after the low one, and that
// decides which override wins.
const QDUUID kMeshLow("00000000-0000-0000-0000-000000000001");
const QDUUID kMeshHigh("f0000000-0000-0000-0000-000000000000");
} // namespace

TEST(QDJoint, TouchMarksOnlyWhatChangedAndStopsWhereBitsAreSet)
{
    Chain chain;
    ASSERT_EQ(chain.leaf.getDirtyFlags(), 0u);

    chain.root.setPosition(QDVector3(1.f, 0.f, 0.f));
    // 5 is matrix plus position: moving a parent moves its descendants but does not turn them.
    EXPECT_EQ(chain.root.getDirtyFlags(), 5u);
    EXPECT_EQ(chain.leaf.getDirtyFlags(), 5u);

    // The counter is static and runs on across tests, so only its difference means something. The
    // bits are still set from the first move, so the repeat must not walk the tree again.
    std::int32_t touches = QDJoint::sNumTouches;
    chain.root.setPosition(QDVector3(1.f, 0.f, 0.f));
    EXPECT_EQ(QDJoint::sNumTouches, touches);

    chain.root.updateWorldMatrixChildren();
    chain.root.setRotation(QDQuaternion(kPi / 2.f, QDVector3(0.f, 0.f, 1.f)));
    // The root only turns, giving 1 + 2 = 3. Its descendants also swing to new positions, so they
    // get 1 + 2 + 4 = 7.
    EXPECT_EQ(chain.root.getDirtyFlags(), 3u);
    EXPECT_EQ(chain.mid.getDirtyFlags(), 7u);
    EXPECT_EQ(chain.leaf.getDirtyFlags(), 7u);
}

TEST(QDJoint, WorldValuesRefreshLazilyThroughTheParentChain)
{
    Chain chain;
    chain.root.setPosition(QDVector3(1.f, 0.f, 0.f));
    chain.root.setRotation(QDQuaternion(kPi / 2.f, QDVector3(0.f, 0.f, 1.f)));
    chain.mid.setPosition(QDVector3(1.f, 0.f, 0.f));
    chain.leaf.setPosition(QDVector3(0.f, 2.f, 0.f));

    // The root's quarter turn takes mid's offset (1, 0, 0) to (0, 1, 0), so mid is at (1, 1, 0).
    // The leaf's (0, 2, 0) becomes (-2, 0, 0), which ends at (-1, 1, 0).
    expectNear(chain.leaf.getWorldPosition(), QDVector3(-1.f, 1.f, 0.f));
    // Asking for a position refreshes position and rotation up the chain but leaves the matrix bit
    // set.
    EXPECT_EQ(chain.leaf.getDirtyFlags(), 1u);
    EXPECT_EQ(chain.mid.getDirtyFlags(), 1u);

    QDMatrix4 world = chain.leaf.getWorldMatrix();
    expectNear(world.getTranslation(), QDVector3(-1.f, 1.f, 0.f));
    EXPECT_EQ(chain.leaf.getDirtyFlags(), 0u);
    EXPECT_EQ(chain.root.getDirtyFlags(), 0u);
    // The translation starts at element 12 of the sixteen floats.
    EXPECT_FLOAT_EQ(chain.leaf.getWorldMatrix4a().getF32ptr()[12], -1.f);
}

TEST(QDJoint, ParentScaleStretchesChildOffsets)
{
    Chain chain;
    chain.root.setScale(QDVector3(2.f, 2.f, 2.f));
    chain.mid.setPosition(QDVector3(1.f, 0.f, 0.f));
    expectNear(chain.mid.getWorldPosition(), QDVector3(2.f, 0.f, 0.f));
}

TEST(QDJoint, JointsOutOfWorldUpdateAreSkippedWithTheirSubtree)
{
    QDJoint root;
    // A joint built with a name and a parent gets number -2 and takes no part in the world update.
    // The walk stops there, so the joint below keeps its flags too.
    QDJoint motion_joint("private", &root);
    QDJoint below("below", &motion_joint);
    EXPECT_EQ(motion_joint.getJointNum(), -2);
    EXPECT_FALSE(motion_joint.getUpdateWorldMatrix());

    root.updateWorldMatrixChildren();
    EXPECT_EQ(root.getDirtyFlags(), 0u);
    EXPECT_EQ(motion_joint.getDirtyFlags(), 7u);
    EXPECT_EQ(below.getDirtyFlags(), 7u);
}

TEST(QDJoint, TreeOperations)
{
    QDJoint a;
    QDJoint b;
    QDJoint child;
    a.setName("a");
    b.setName("b");
    child.setName("child");
    a.addChild(&child);
    // Adding a child to a second parent takes it away from the first, so a joint is never listed
    // under two.
    b.addChild(&child);
    EXPECT_TRUE(a.getChildren().empty());
    ASSERT_EQ(b.getChildren().size(), 1u);
    EXPECT_EQ(child.getParent(), &b);
    EXPECT_EQ(b.findJoint("child"), &child);
    EXPECT_EQ(b.findJoint("Child"), nullptr);
    EXPECT_EQ(child.getRoot(), &b);

    {
        // The joint goes out of scope while it is still linked. Its destructor must unlink it, or
        // the parent would keep a dangling pointer.
        QDJoint temp;
        child.addChild(&temp);
    }
    EXPECT_TRUE(child.getChildren().empty());
}

TEST(QDJoint, NonFiniteInputIsRefused)
{
    qdtest::LogCapture log;
    QDJoint joint;
    joint.setRotation(QDQuaternion(0.f, 0.f, 0.7071068f, 0.7071068f));
    // Each setter treats bad input in its own way: a rotation is dropped silently and the old one
    // stays, a position becomes zero with a log message, and a scale ends up as one with a log
    // message.
    joint.setRotation(QDQuaternion(NAN, 0.f, 0.f, 1.f));
    EXPECT_FLOAT_EQ(joint.getRotation().mQ[2], 0.7071068f);
    EXPECT_FALSE(log.contains("Non Finite"));

    joint.setPosition(QDVector3(1.f, 2.f, 3.f));
    joint.setPosition(QDVector3(INFINITY, 0.f, 0.f));
    EXPECT_EQ(joint.getPosition(), QDVector3());
    EXPECT_TRUE(log.contains("Non Finite in QDXform::setPosition(QDVector3)"));

    joint.setScale(QDVector3(NAN, 1.f, 1.f));
    EXPECT_EQ(joint.getScale(), QDVector3(1.f, 1.f, 1.f));
    EXPECT_TRUE(log.contains("Non Finite in QDXform::setScale"));
}

TEST(QDJoint, WorldSettersGiveTheLocalValuesThatReachThem)
{
    Chain chain;
    chain.root.setPosition(QDVector3(0.f, 0.f, 1.f));
    chain.root.setRotation(QDQuaternion(kPi / 2.f, QDVector3(0.f, 0.f, 1.f)));

    chain.mid.setWorldPosition(QDVector3(0.f, 3.f, 1.f));
    // Taking the root's (0, 0, 1) from the goal leaves (0, 3, 0), and undoing the quarter turn
    // gives (3, 0, 0).
    expectNear(chain.mid.getPosition(), QDVector3(3.f, 0.f, 0.f));
    expectNear(chain.mid.getWorldPosition(), QDVector3(0.f, 3.f, 1.f));

    QDQuaternion target(kPi, QDVector3(0.f, 0.f, 1.f));
    chain.mid.setWorldRotation(target);
    QDQuaternion world = chain.mid.getWorldRotation();
    EXPECT_NEAR(std::fabs(dot(world, target)), 1.f, 1e-5f);
}

TEST(QDJoint, SupportAndJointNumbers)
{
    qdtest::LogCapture log;
    QDJoint joint;
    joint.setSupport("extended");
    EXPECT_EQ(joint.getSupport(), QDJoint::SUPPORT_EXTENDED);
    joint.setSupport("other");
    EXPECT_EQ(joint.getSupport(), QDJoint::SUPPORT_BASE);
    EXPECT_TRUE(log.contains("unknown support string other"));

    // The greatest number allowed: 213 + 2 = 215 is the last index of a table of 216. The lowest
    // is -2, which gives index 0.
    joint.setJointNum(213);
    EXPECT_EQ(joint.getJointNum(), 213);
}

using QDJointDeathTest = QDCharacterDeathTest;

TEST_F(QDJointDeathTest, JointNumbersOutsideTheTablesAreFatal)
{
    QDJoint joint;
    // The pattern is a regular expression, so the plus sign has to be escaped.
    EXPECT_DEATH(joint.setJointNum(214), "joint_num 214 \\+ 2 is too large for 216");
    EXPECT_DEATH(joint.setJointNum(-3), "joint_num -3 \\+ 2 is too large for 216");
}

TEST(QDJoint, GreatestMeshIdWinsPositionOverrides)
{
    QDJoint joint;
    joint.setName("mElbowLeft");
    joint.setPosition(QDVector3(1.f, 1.f, 1.f));
    bool changed = false;

    joint.addAttachmentPosOverride(QDVector3(0.f, 0.f, 9.f), kMeshHigh, "av", changed);
    EXPECT_TRUE(changed);
    // The lower id is stored but does not win, so the flag, which reports a change of the
    // effective position, is written back to false.
    joint.addAttachmentPosOverride(QDVector3(0.f, 0.f, 5.f), kMeshLow, "av", changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(joint.getPosition(), QDVector3(0.f, 0.f, 9.f));

    QDVector3 pos;
    QDUUID mesh;
    ASSERT_TRUE(joint.hasAttachmentPosOverride(pos, mesh));
    EXPECT_EQ(mesh, kMeshHigh);

    std::ostringstream listing;
    joint.getPosOverrides().showJointVector3Overrides(listing);
    // The list runs in ascending id order, and the star after the last entry marks the winner.
    EXPECT_EQ(listing.str(), " [00000000-0000-0000-0000-000000000001: { 0, 0, 5 }]"
                             " [f0000000-0000-0000-0000-000000000000: { 0, 0, 9 }]*");

    joint.removeAttachmentPosOverride(kMeshLow, "av", changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(joint.getPosition(), QDVector3(0.f, 0.f, 9.f));

    joint.addAttachmentPosOverride(QDVector3(0.f, 0.f, 5.f), kMeshLow, "av", changed);
    joint.removeAttachmentPosOverride(kMeshHigh, "av", changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(joint.getPosition(), QDVector3(0.f, 0.f, 5.f));

    // With no override left, the position from before the first override comes back.
    joint.removeAttachmentPosOverride(kMeshLow, "av", changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(joint.getPosition(), QDVector3(1.f, 1.f, 1.f));
    EXPECT_FALSE(joint.hasAttachmentPosOverride(pos, mesh));
    EXPECT_TRUE(mesh.isNull());

    // A null mesh id is refused: nothing is stored, and the flag left true by the previous call is
    // cleared.
    joint.addAttachmentPosOverride(QDVector3(0.f, 0.f, 5.f), QDUUID::null, "av", changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(joint.getPosOverrides().count(), 0u);
}

TEST(QDJoint, OverridesWinOverShapeChangesAndClearRestores)
{
    QDJoint joint;
    joint.setPosition(QDVector3(1.f, 0.f, 0.f));
    joint.setScale(QDVector3(1.f, 1.f, 1.f));
    bool changed = false;
    joint.addAttachmentPosOverride(QDVector3(2.f, 0.f, 0.f), kMeshLow, "av", changed);
    joint.addAttachmentScaleOverride(QDVector3(3.f, 3.f, 3.f), kMeshLow, "av");

    // With the second argument true the override stays in force. The 7 is not kept as the base
    // either, since clearing brings back 1.
    joint.setPosition(QDVector3(7.f, 0.f, 0.f), true);
    EXPECT_EQ(joint.getPosition(), QDVector3(2.f, 0.f, 0.f));
    joint.setScale(QDVector3(7.f, 7.f, 7.f), true);
    EXPECT_EQ(joint.getScale(), QDVector3(3.f, 3.f, 3.f));

    std::int32_t count = 0;
    std::set<QDVector3> distinct;
    joint.getAllAttachmentPosOverrides(count, distinct);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(distinct.size(), 1u);

    joint.clearAttachmentPosOverrides();
    joint.clearAttachmentScaleOverrides();
    EXPECT_EQ(joint.getPosition(), QDVector3(1.f, 0.f, 0.f));
    EXPECT_EQ(joint.getScale(), QDVector3(1.f, 1.f, 1.f));
}

TEST(QDJoint, PositionThresholdIsStrict)
{
    QDJoint joint;
    EXPECT_FALSE(joint.aboveJointPosThreshold(QDVector3(0.0001f, 0.f, 0.f)));
    EXPECT_TRUE(joint.aboveJointPosThreshold(QDVector3(0.0002f, 0.f, 0.f)));
}

TEST(QDJoint, DebugJointNamesSplitAtEverySeparator)
{
    // The comma and the space after it each end a name, which puts an empty name between them.
    QDJoint::setDebugJointNames("mHead:mNeck, mChest");
    const std::set<std::string>& names = QDJoint::getDebugJointNames();
    EXPECT_EQ(names, (std::set<std::string>{"mHead", "mNeck", "", "mChest"}));
    EXPECT_TRUE(do_debug_joint("mNeck"));
    EXPECT_FALSE(do_debug_joint("mPelvis"));

    qdtest::LogCapture log;
    QDError::setDefaultLevel(QDError::LEVEL_DEBUG);
    QDJoint joint;
    joint.setName("mHead");
    bool changed = false;
    joint.addAttachmentPosOverride(QDVector3(1.f, 0.f, 0.f), kMeshLow, "label", changed);
    joint.removeAttachmentPosOverride(kMeshLow, "label", changed);
    // Both settings outlive the test, so they are put back before the log is examined.
    QDError::setDefaultLevel(QDError::LEVEL_INFO);
    QDJoint::setDebugJointNames("");
    EXPECT_TRUE(log.contains("av label joint mHead saving m_posBeforeOverrides { 0, 0, 0 }"));
    EXPECT_TRUE(log.contains("av label joint mHead addAttachmentPosOverride for mesh "
                             "00000000-0000-0000-0000-000000000001 pos { 1, 0, 0 }"));
    EXPECT_TRUE(log.contains("label joint mHead remove { 0, 0, 0 }"));
    EXPECT_TRUE(log.contains("updatePos, winner is posBeforeOverrides { 0, 0, 0 }"));
}
