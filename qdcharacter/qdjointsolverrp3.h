#ifndef QD_QDJOINTSOLVERRP3_H
#define QD_QDJOINTSOLVERRP3_H

#include "qdjoint.h"
#include "qdquaternion.h"
#include "qdvector3.h"

// Bends a chain of three joints A - B - C (shoulder, elbow, wrist or hip,
// knee, ankle) so that C reaches the goal joint's world position, with the
// plane of the bend steered by a pole vector. Only A's and B's rotations
// change; every solve starts again from the rotations they had at
// setupJoints.
class QDJointSolverRP3
{
public:
    QDJointSolverRP3() = default;
    virtual ~QDJointSolverRP3() = default;

    // With the chain in its rest pose.
    void setupJoints(QDJoint* joint_a, QDJoint* joint_b, QDJoint* joint_c, QDJoint* joint_goal);
    // The preferred bend direction, in the frame of A's parent.
    void setPoleVector(const QDVector3& pole_vector);
    // The normal of the bend plane in B's own frame.
    void setBAxis(const QDVector3& b_axis);
    void setTwist(float twist) { mTwist = twist; }
    void solve();

private:
    QDJoint* mJointA = nullptr;
    QDJoint* mJointB = nullptr;
    QDJoint* mJointC = nullptr;
    QDJoint* mJointGoal = nullptr;
    QDVector3 mPoleVector{1.f, 0.f, 0.f};
    QDVector3 mBAxis;
    bool mbUseBAxis = false;
    float mTwist = 0.f;
    QDQuaternion mJointABaseRotation;
    QDQuaternion mJointBBaseRotation;
};

#endif
