#include <gtest/gtest.h>

#include <cmath>

#include "qdjointsolverrp3.h"
#include "qdtestcharacter.h"

namespace
{
QDVector3 normalised_copy(QDVector3 v)
{
    v.normalize();
    return v;
}

// The test character's left arm: shoulder, elbow (0.3 further) and wrist
// (0.25 further), straight along y at rest.
class QDJointSolverRP3Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mA = mCharacter.joint("mShoulderLeft");
        mB = mCharacter.joint("mElbowLeft");
        mC = mCharacter.joint("mWristLeft");
    }

    void setup() { mSolver.setupJoints(mA, mB, mC, &mGoal); }
    // The goal relative to the shoulder, in world axes.
    void goalAt(const QDVector3& offset) { mGoal.setPosition(mA->getWorldPosition() + offset); }
    float reach() { return dist_vec(mC->getWorldPosition(), mGoal.getWorldPosition()); }

    QDTestCharacter mCharacter;
    QDJoint mGoal;
    QDJoint* mA = nullptr;
    QDJoint* mB = nullptr;
    QDJoint* mC = nullptr;
    QDJointSolverRP3 mSolver;
};
} // namespace

TEST_F(QDJointSolverRP3Test, ReachesGoalsWithinTheArmsLength)
{
    const QDVector3 goals[] = {QDVector3(0.f, 0.3f, 0.2f), QDVector3(0.2f, 0.2f, -0.2f), QDVector3(-0.1f, 0.f, 0.4f),
                               QDVector3(0.f, 0.f, -0.5f)};
    for (const QDVector3& goal : goals)
    {
        mCharacter.resetPose();
        setup();
        goalAt(goal);
        mSolver.solve();
        EXPECT_LT(reach(), 1e-4f) << goal;
        // The upper arm keeps its length; only rotations changed.
        EXPECT_NEAR(dist_vec(mA->getWorldPosition(), mB->getWorldPosition()), 0.3f, 1e-5f);
        EXPECT_EQ(mB->getPosition(), QDVector3(0.f, 0.3f, 0.f));
    }
}

TEST_F(QDJointSolverRP3Test, OutOfReachStraightensAndTooCloseFolds)
{
    setup();
    goalAt(QDVector3(0.f, 0.f, 2.f));
    mSolver.solve();
    QDVector3 wrist = mC->getWorldPosition() - mA->getWorldPosition();
    EXPECT_NEAR(wrist.length(), 0.55f, 1e-4f);
    EXPECT_NEAR(dot(normalised_copy(wrist), QDVector3(0.f, 0.f, 1.f)), 1.f, 1e-4f);

    mCharacter.resetPose();
    setup();
    goalAt(QDVector3(0.f, 0.01f, 0.01f));
    mSolver.solve();
    EXPECT_NEAR(dist_vec(mC->getWorldPosition(), mA->getWorldPosition()), 0.05f, 1e-4f);
}

TEST_F(QDJointSolverRP3Test, DegenerateGoalsLeaveTheBasePose)
{
    mB->setRotation(QDQuaternion(0.5f, QDVector3(0.f, 0.f, 1.f)));
    setup();
    QDQuaternion base_a = mA->getRotation();
    QDQuaternion base_b = mB->getRotation();
    // Straight along the pole from the shoulder: no plane through it.
    goalAt(QDVector3(0.3f, 0.f, 0.f));
    mA->setRotation(QDQuaternion(0.3f, QDVector3(1.f, 0.f, 0.f)));
    mSolver.solve();
    EXPECT_EQ(mA->getRotation(), base_a);
    EXPECT_EQ(mB->getRotation(), base_b);
}

TEST_F(QDJointSolverRP3Test, PoleAndBAxisChooseTheBendPlane)
{
    // A straight arm bends in the plane that holds the pole.
    mSolver.setPoleVector(QDVector3(0.f, 0.f, 2.f));
    setup();
    goalAt(QDVector3(0.f, 0.4f, 0.f));
    mSolver.solve();
    EXPECT_LT(reach(), 1e-4f);
    QDVector3 elbow = mB->getWorldPosition() - mA->getWorldPosition();
    EXPECT_NEAR(elbow.mV[0], 0.f, 1e-4f);
    EXPECT_GT(std::fabs(elbow.mV[2]), 0.05f);
    QDQuaternion a_once = mA->getRotation();
    QDQuaternion b_once = mB->getRotation();
    mSolver.solve();
    EXPECT_EQ(mA->getRotation(), a_once);
    EXPECT_EQ(mB->getRotation(), b_once);

    // With a B axis (the elbow's hinge, about which it rests bent) the bend
    // plane's normal stays that axis.
    mCharacter.resetPose();
    mB->setRotation(QDQuaternion(0.5f, QDVector3(0.f, 0.f, 1.f)));
    QDJointSolverRP3 axis_solver;
    axis_solver.setBAxis(QDVector3(0.f, 0.f, 3.f));
    axis_solver.setupJoints(mA, mB, mC, &mGoal);
    goalAt(QDVector3(0.f, 0.4f, 0.1f));
    axis_solver.solve();
    EXPECT_LT(reach(), 1e-3f);
    QDVector3 normal = cross(mB->getWorldPosition() - mA->getWorldPosition(),
                             mC->getWorldPosition() - mB->getWorldPosition());
    normal.normalize();
    QDVector3 axis_world = QDVector3(0.f, 0.f, 1.f) * mB->getWorldRotation();
    EXPECT_NEAR(std::fabs(dot(normal, axis_world)), 1.f, 1e-3f);
}
