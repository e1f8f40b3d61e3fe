/*
 * Poses a three-joint chain directly, without iteration: solve() bends B until C lies as far from
 * A as the goal does, swings A so that C points at the goal, turns the bend plane to suit the pole
 * vector and adds the twist. setupJoints must come first, since it stores the rotations that a
 * solve restarts from. New rotations are written only at the very end, so an early return leaves
 * both joints in that base pose.
 */
#include "qdjointsolverrp3.h"

#include <cmath>

#include "qdmatrix4.h"

namespace
{
constexpr float F_PI = 3.1415927f;

QDVector3 normalised(const QDVector3& v)
{
    float length = v.length();
    if (length > 1e-7f)
    {
        return v * (1.f / length);
    }
    return QDVector3();
}

// Opposed vectors count as parallel too, since only the size of the cosine is tested; 0.001 allows
// about 2.6 degrees. A zero vector is parallel to nothing.
bool parallel(const QDVector3& u, const QDVector3& v)
{
    QDVector3 nu = normalised(u);
    QDVector3 nv = normalised(v);
    if (nu.isExactlyZero() || nv.isExactlyZero())
    {
        return false;
    }
    return 1.f - std::fabs(dot(nu, nv)) < 0.001f;
}
} // namespace

void QDJointSolverRP3::setupJoints(QDJoint* joint_a, QDJoint* joint_b, QDJoint* joint_c, QDJoint* joint_goal)
{
    mJointA = joint_a;
    mJointB = joint_b;
    mJointC = joint_c;
    mJointGoal = joint_goal;
    mJointABaseRotation = mJointA->getRotation();
    mJointBBaseRotation = mJointB->getRotation();
}

void QDJointSolverRP3::setPoleVector(const QDVector3& pole_vector)
{
    mPoleVector = normalised(pole_vector);
}

void QDJointSolverRP3::setBAxis(const QDVector3& b_axis)
{
    mBAxis = normalised(b_axis);
    mbUseBAxis = true;
}

void QDJointSolverRP3::solve()
{
    mJointA->setRotation(mJointABaseRotation);
    mJointB->setRotation(mJointBBaseRotation);

    QDVector3 a_pos = mJointA->getWorldPosition();
    QDVector3 b_pos = mJointB->getWorldPosition();
    QDVector3 c_pos = mJointC->getWorldPosition();
    QDVector3 g_pos = mJointGoal->getWorldPosition();

    QDMatrix4 parent_matrix;
    if (mJointA->getParent())
    {
        parent_matrix = mJointA->getParent()->getWorldMatrix();
    }
    QDVector3 pole = rotate_vector(mPoleVector, parent_matrix);

    QDVector3 ab = b_pos - a_pos;
    QDVector3 bc = c_pos - b_pos;
    QDVector3 ag = g_pos - a_pos;
    float ab_len = ab.length();
    float bc_len = bc.length();
    float ag_len = ag.length();

    QDVector3 abc_norm;
    if (mbUseBAxis)
    {
        abc_norm = mBAxis * mJointB->getWorldRotation();
    }
    else if (!parallel(ab, bc))
    {
        abc_norm = cross(ab, bc);
    }
    else if (!parallel(pole, ab))
    {
        abc_norm = cross(pole, ab);
    }
    else if (!parallel(pole, ag))
    {
        abc_norm = cross(pole, ag);
    }
    else
    {
        return;
    }

    float ab_dot_bc = dot(ab, bc);
    // Negative zero is turned into plain zero, because atan2(0, -0) would give pi instead of no
    // bend.
    float current_bend = std::atan2(cross(ab, bc).length(), ab_dot_bc == 0.f ? 0.f : ab_dot_bc);

    QDVector3 axis_b = cross(ab, bc);
    if (axis_b.lengthSquared() < 0.001f)
    {
        axis_b = cross(pole, ab);
    }
    axis_b = normalised(axis_b);

    // Law of cosines for the angle between ab and bc, where 0 is a straight chain: bones of 1 and
    // 1 with the goal at 1 give -0.5, so 120 degrees. A goal at 3 gives 3.5, clamped to 1, and the
    // chain stretches straight.
    float cos_theta = (ag_len * ag_len - ab_len * ab_len - bc_len * bc_len) / (2.f * ab_len * bc_len);
    cos_theta = cos_theta > 1.f ? 1.f : (cos_theta < -1.f ? -1.f : cos_theta);
    float theta = std::acos(cos_theta);

    QDQuaternion bend_rot(theta - current_bend, axis_b);

    bc = bc * bend_rot;
    QDVector3 ac = ab + bc;

    QDQuaternion goal_rot;
    goal_rot.shortestArc(ac, ag);

    ab = ab * goal_rot;
    bc = bc * goal_rot;
    abc_norm = abc_norm * goal_rot;

    if (parallel(ag, pole))
    {
        return;
    }
    QDVector3 apg_norm = normalised(cross(pole, ag));

    if (!mbUseBAxis)
    {
        if (!parallel(ab, bc))
        {
            abc_norm = cross(ab, bc);
        }
        abc_norm = normalised(abc_norm);
    }

    QDQuaternion plane_rot;
    if (parallel(abc_norm, apg_norm))
    {
        if (dot(abc_norm, apg_norm) < 0.f)
        {
            // Opposed normals leave shortestArc no unique axis; a half turn about ag flips the
            // plane and keeps C on the goal line.
            plane_rot.setQuat(F_PI, ag);
        }
    }
    else
    {
        plane_rot.shortestArc(abc_norm, apg_norm);
    }

    QDQuaternion twist_rot;
    twist_rot.setQuat(mTwist, ag);

    QDQuaternion a_rot = goal_rot * plane_rot * twist_rot;

    // B goes first: bend_rot was worked out with A in its base pose, and turning A afterwards
    // carries the bent B along.
    mJointB->setWorldRotation(mJointB->getWorldRotation() * bend_rot);
    mJointA->setWorldRotation(mJointA->getWorldRotation() * a_rot);
}
