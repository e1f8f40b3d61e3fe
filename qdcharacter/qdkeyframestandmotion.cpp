/*
 * Fits the legs of a standing keyframe animation to the ground under the character. Each update
 * lets the keyframe base write its pose first, copies the leg chain into joints that this motion
 * owns, solves and levels that copy, and then writes only the resulting rotations back to the
 * pose's joint states. onInitialize has to find all seven joint states before an update can run,
 * and onActivate restarts the frame count that delays the solver setup.
 */
#include "qdkeyframestandmotion.h"

#include "qdcharacter.h"
#include "qderror.h"
#include "qdvector4.h"

namespace
{
// Takes its argument by value, so the caller's vector keeps its length.
QDVector3 normalised(QDVector3 v)
{
    v.normalize();
    return v;
}

// The rotation that lays a foot on ground of the given normal, keeping its
// forward direction as far as the ground allows.
QDQuaternion footOnGround(const QDVector3& ground_normal, QDJoint& ankle)
{
    QDVector3 up = normalised(ground_normal);
    QDVector3 forward = normalised(vec4to3(ankle.getWorldMatrix().getFwdRow4()));
    // The forward vector is rebuilt from left and up so that the three axes are at right angles.
    // With up (0, 0, 1) and an ankle forward of (0.8, 0, 0.6), left becomes (0, 1, 0) and forward
    // (1, 0, 0): the heading stays and the tilt is gone.
    QDVector3 left = normalised(cross(up, forward));
    forward = cross(left, up);
    return QDQuaternion(forward, left, up);
}
} // namespace

QDKeyframeStandMotion::QDKeyframeStandMotion(const QDUUID& id) : QDKeyframeMotion(id)
{
    // Both legs hang from one pelvis copy, so placing that copy moves both chains. The foot
    // targets stay outside the hierarchy, which lets their positions be set directly in world
    // space.
    mLegPelvis.addChild(&mLegHipLeft);
    mLegHipLeft.addChild(&mLegKneeLeft);
    mLegKneeLeft.addChild(&mLegAnkleLeft);
    mLegPelvis.addChild(&mLegHipRight);
    mLegHipRight.addChild(&mLegKneeRight);
    mLegKneeRight.addChild(&mLegAnkleRight);
}

QDKeyframeStandMotion::~QDKeyframeStandMotion() = default;

QDMotion::QDMotionInitStatus QDKeyframeStandMotion::onInitialize(QDCharacter* character)
{
    mCharacter = character;
    // The base has to run first, because the lookups below search the pose that it fills.
    if (QDKeyframeMotion::onInitialize(character) == STATUS_FAILURE)
    {
        return STATUS_FAILURE;
    }
    auto find = [this](const char* name)
    {
        QDJointState* state = getPose()->findJointState(name);
        return QDPointer<QDJointState>(state);
    };
    mPelvisState = find("mPelvis");
    mHipLeftState = find("mHipLeft");
    mKneeLeftState = find("mKneeLeft");
    mAnkleLeftState = find("mAnkleLeft");
    mHipRightState = find("mHipRight");
    mKneeRightState = find("mKneeRight");
    mAnkleRightState = find("mAnkleRight");
    // onUpdate uses these states without checking them, so a skeleton that lacks one of them is
    // refused here.
    if (mPelvisState.isNull() || mHipLeftState.isNull() || mKneeLeftState.isNull() || mAnkleLeftState.isNull() ||
        mHipRightState.isNull() || mKneeRightState.isNull() || mAnkleRightState.isNull())
    {
        QD_LOG_INFO() << getName() << ": Can't find necessary joint states";
        return STATUS_FAILURE;
    }
    return STATUS_SUCCESS;
}

bool QDKeyframeStandMotion::onActivate()
{
    mIKLeft.setPoleVector(QDVector3(1.f, 0.f, 0.f));
    mIKRight.setPoleVector(QDVector3(1.f, 0.f, 0.f));
    // The two axes mirror each other in X, as the legs do.
    mIKLeft.setBAxis(QDVector3(0.05f, 1.f, 0.f));
    mIKRight.setBAxis(QDVector3(-0.05f, 1.f, 0.f));
    // A new activation waits two frames again and then sets the solvers up afresh.
    mFrameCount = 0;
    return QDKeyframeMotion::onActivate();
}

bool QDKeyframeStandMotion::onUpdate(float time, std::uint8_t* joint_mask)
{
    if (!QDKeyframeMotion::onUpdate(time, joint_mask))
    {
        return false;
    }
    QDJoint* pelvis = mPelvisState->getJoint();
    // Returning true keeps the motion playing with the plain keyframe pose.
    if (!pelvis || !pelvis->getParent())
    {
        return true;
    }
    QDVector3 root_pos = pelvis->getParent()->getWorldPosition();
    if (root_pos.isExactlyZero())
    {
        return true;
    }

    // The pelvis copy has no parent, so its local position and rotation are world values and must
    // include the root's.
    mLegPelvis.setPosition(root_pos + mPelvisState->getPosition());
    mLegPelvis.setRotation(pelvis->getWorldRotation());
    struct LegJoint
    {
        QDJoint* copy;
        QDJointState* state;
    };
    const LegJoint legs[] = {{&mLegHipLeft, mHipLeftState.get()},   {&mLegKneeLeft, mKneeLeftState.get()},
                             {&mLegAnkleLeft, mAnkleLeftState.get()}, {&mLegHipRight, mHipRightState.get()},
                             {&mLegKneeRight, mKneeRightState.get()}, {&mLegAnkleRight, mAnkleRightState.get()}};
    for (const LegJoint& leg : legs)
    {
        // Offsets and scale come from the real skeleton, but the rotation comes from the state the
        // base has just written, so the copy shows this frame's animation.
        QDJoint* real = leg.state->getJoint();
        leg.copy->setPosition(real->getPosition());
        leg.copy->setScale(real->getScale());
        leg.copy->setRotation(leg.state->getRotation());
    }

    // The first two updates that get here only pose the copy. The third sets up the solvers, by
    // then on joints that already hold a pose, and solves at once.
    if (mFrameCount < 2)
    {
        ++mFrameCount;
        return true;
    }
    if (mFrameCount == 2)
    {
        mIKLeft.setupJoints(&mLegHipLeft, &mLegKneeLeft, &mLegAnkleLeft, &mFootTargetLeft);
        mIKRight.setupJoints(&mLegHipRight, &mLegKneeRight, &mLegAnkleRight, &mFootTargetRight);
    }
    ++mFrameCount;

    // The ground is sampled under the animated ankles, so this has to come before solving moves
    // them.
    mCharacter->getGround(mLegAnkleLeft.getWorldPosition(), mGroundPosLeft, mGroundNormalLeft);
    mCharacter->getGround(mLegAnkleRight.getWorldPosition(), mGroundPosRight, mGroundNormalRight);
    mFootTargetLeft.setPosition(mGroundPosLeft);
    mFootTargetRight.setPosition(mGroundPosRight);

    mIKLeft.solve();
    mIKRight.solve();

    // Foot rotations are worked out after solving, because the ankle's world matrix and its
    // parent's rotation depend on the bent leg.
    mFootRotationLeft = footOnGround(mGroundNormalLeft, mLegAnkleLeft);
    mFootRotationRight = footOnGround(mGroundNormalRight, mLegAnkleRight);
    mLegAnkleLeft.setWorldRotation(mFootRotationLeft);
    mLegAnkleRight.setWorldRotation(mFootRotationRight);

    for (const LegJoint& leg : legs)
    {
        // Only rotations go back; bone offsets and scale in the pose are left alone.
        leg.state->setRotation(leg.copy->getRotation());
    }
    return true;
}
