/*
 * Computes joint rotations for two motions that follow points published as animation data. The
 * editing motion copies the left arm into private joints, lets the solver bend the copy towards
 * the target and writes a blend of the result into its joint states, so the skeleton's own joints
 * are only read. The targeting motion works out how far the right hand's aim is from the wanted
 * direction and turns the torso by a smoothed, limited amount. Both look up their joints in
 * onInitialize, which must succeed before any update.
 */
#include "qdeditingmotion.h"

#include <cmath>

#include "qdcharacter.h"
#include "qderror.h"
#include "qdsmoothinterpolation.h"

std::int32_t QDEditingMotion::sHandPose = 7;
std::int32_t QDEditingMotion::sHandPosePriority = 3;

namespace
{
constexpr float EDITING_SLERP_HALF_LIFE = 0.1f;
constexpr float TORSO_TARGET_HALF_LIFE = 0.25f;
// As radians this is 72 degrees, or 0.4 pi.
constexpr float MAX_TORSO_TURN = 1.2566371f;

QDVector3 normalised(QDVector3 v)
{
    v.normalize();
    return v;
}

// The rotation whose x axis is the direction, keeping z up.
QDQuaternion aimRotation(const QDVector3& direction)
{
    // The direction must have unit length and must not be vertical, since its cross product with z
    // would then be zero and give no left axis. For (1, 0, 0) the left axis is (0, 1, 0) and up is
    // (0, 0, 1).
    QDVector3 left = normalised(cross(QDVector3(0.f, 0.f, 1.f), direction));
    QDVector3 up = normalised(cross(direction, left));
    return QDQuaternion(direction, left, up);
}
} // namespace

QDEditingMotion::QDEditingMotion(const QDUUID& id)
    : QDMotion(id), mParentState(new QDJointState), mShoulderState(new QDJointState),
      mElbowState(new QDJointState), mWristState(new QDJointState), mTorsoState(new QDJointState)
{
    mName = "editing";
    // Linking the copies into a chain makes the shoulder, elbow and wrist positions relative to
    // the parent copy, as they are in the skeleton.
    mParentJoint.addChild(&mShoulderJoint);
    mShoulderJoint.addChild(&mElbowJoint);
    mElbowJoint.addChild(&mWristJoint);
}

QDMotion::QDMotionInitStatus QDEditingMotion::onInitialize(QDCharacter* character)
{
    mCharacter = character;
    // The torso isn't tested here, because onUpdate can do without it.
    if (!mCharacter->getJoint("mShoulderLeft") || !mCharacter->getJoint("mElbowLeft") ||
        !mCharacter->getJoint("mWristLeft"))
    {
        QD_LOG_WARN() << "Invalid skeleton for editing motion!";
        return STATUS_FAILURE;
    }
    mParentState->setJoint(mCharacter->getJoint("mShoulderLeft")->getParent());
    mShoulderState->setJoint(mCharacter->getJoint("mShoulderLeft"));
    mElbowState->setJoint(mCharacter->getJoint("mElbowLeft"));
    mWristState->setJoint(mCharacter->getJoint("mWristLeft"));
    mTorsoState->setJoint(mCharacter->getJoint("mTorso"));
    if (!mParentState->getJoint())
    {
        QD_LOG_INFO() << getName() << ": Can't get parent joint.";
        return STATUS_FAILURE;
    }
    // Has to be set before copyArm below, which adds it to the wrist's position.
    mWristOffset = QDVector3(0.f, 0.2f, 0.f);
    mShoulderState->setUsage(QDJointState::ROT);
    mElbowState->setUsage(QDJointState::ROT);
    mTorsoState->setUsage(QDJointState::ROT);
    mWristState->setUsage(QDJointState::ROT);
    // The parent state isn't added: the motion reads that joint but doesn't animate it.
    addJointState(mShoulderState);
    addJointState(mElbowState);
    addJointState(mTorsoState);
    addJointState(mWristState);

    // Gives the copies a real pose before they are handed to the solver.
    copyArm();
    mIKSolver.setPoleVector(QDVector3(-1.f, 1.f, 0.f));
    mIKSolver.setBAxis(QDVector3(-0.682683f, 0.f, -0.730714f));
    mIKSolver.setupJoints(&mShoulderJoint, &mElbowJoint, &mWristJoint, &mTarget);
    return STATUS_SUCCESS;
}

void QDEditingMotion::copyArm()
{
    // The top of the copied chain takes world values, as it has no parent of its own; the joints
    // below take local ones. World positions in the copy then agree with the skeleton, apart from
    // the wrist offset.
    mParentJoint.setPosition(mParentState->getJoint()->getWorldPosition());
    mShoulderJoint.setPosition(mShoulderState->getJoint()->getPosition());
    mElbowJoint.setPosition(mElbowState->getJoint()->getPosition());
    mWristJoint.setPosition(mWristState->getJoint()->getPosition() + mWristOffset);
    mParentJoint.setRotation(mParentState->getJoint()->getWorldRotation());
    mShoulderJoint.setRotation(mShoulderState->getJoint()->getRotation());
    mElbowJoint.setRotation(mElbowState->getJoint()->getRotation());
}

bool QDEditingMotion::onActivate()
{
    copyArm();
    return true;
}

bool QDEditingMotion::onUpdate(float, std::uint8_t*)
{
    bool result = true;
    // When the point has been withdrawn the motion reports false, yet the arm is still posed
    // towards the last point, so it doesn't jump while the motion ends.
    if (QDVector3* point = static_cast<QDVector3*>(mCharacter->getAnimationData("PointAtPoint")))
    {
        mLastSelectPt = *point;
    }
    else
    {
        result = false;
    }
    // The published point is an offset from the character's position, not a position itself.
    QDVector3 focus_pt = mCharacter->getCharacterPosition() + mLastSelectPt;

    // Repeated at every update because the skeleton has moved and the last solve left its own
    // rotations in the copies.
    copyArm();

    QDVector3 target = focus_pt - mParentJoint.getPosition();
    // The length is kept aside so that the steps below can work on a pure direction; it is
    // multiplied back in afterwards.
    float target_dist = target.normalize();

    QDVector3 edit_plane_normal(0.7071068f, 0.7071068f, 0.f);
    if (mTorsoState->getJoint())
    {
        // Brings the normal from the torso's frame into world space, where the target direction
        // is. Without a torso joint the unrotated normal is used.
        edit_plane_normal = edit_plane_normal * mTorsoState->getJoint()->getWorldRotation();
    }
    float dot_product = dot(edit_plane_normal, target);
    if (dot_product < 0.f)
    {
        target = target + edit_plane_normal * (dot_product * 2.f);
        // Grows with the angle past the plane: a dot product of -0.4 gives 2, and -1 gives the
        // limit of 5. The vector is normalised again because this changes its length.
        float lift = -dot_product * 5.f;
        target.mV[VZ] += lift < 0.f ? 0.f : (lift > 5.f ? 5.f : lift);
        target.normalize();
    }
    target = target * target_dist;
    // One non-finite number here would spread through the solver into the joint rotations, so a
    // fixed offset from the parent joint replaces the target.
    if (!target.isFinite())
    {
        QD_LOG_WARN() << "Non finite target in editing motion with target distance of " << target_dist
                      << " and focus point " << focus_pt;
        target.set(1.f, 1.f, 1.f);
    }
    mTarget.setPosition(target + mParentJoint.getPosition());

    // With a target exactly at the origin the solve is skipped and the joint states keep their
    // previous rotations.
    if (!mTarget.getPosition().isExactlyZero())
    {
        // Saved first, because solve() leaves its result in these same joints. The blend below
        // needs both the skeleton's pose and the solved one.
        QDQuaternion shoulder_rot = mShoulderJoint.getRotation();
        QDQuaternion elbow_rot = mElbowJoint.getRotation();
        mIKSolver.solve();
        float slerp_amt = QDSmoothInterpolation::getInterpolant(EDITING_SLERP_HALF_LIFE);
        mShoulderState->setRotation(slerp(slerp_amt, mShoulderJoint.getRotation(), shoulder_rot));
        mElbowState->setRotation(slerp(slerp_amt, mElbowJoint.getRotation(), elbow_rot));
        mWristState->setRotation(QDQuaternion());
    }

    // The character keeps only the addresses, which is why the values are statics and not locals.
    mCharacter->setAnimationData("Hand Pose", &sHandPose);
    mCharacter->setAnimationData("Hand Pose Priority", &sHandPosePriority);
    return result;
}

QDTargetingMotion::QDTargetingMotion(const QDUUID& id) : QDMotion(id), mTorsoState(new QDJointState)
{
    mName = "targeting";
}

QDMotion::QDMotionInitStatus QDTargetingMotion::onInitialize(QDCharacter* character)
{
    mCharacter = character;
    mPelvisJoint = mCharacter->getJoint("mPelvis");
    mTorsoJoint = mCharacter->getJoint("mTorso");
    mRightHandJoint = mCharacter->getJoint("mWristRight");
    if (!mPelvisJoint || !mTorsoJoint || !mRightHandJoint)
    {
        QD_LOG_WARN() << "Invalid skeleton for targeting motion!";
        return STATUS_FAILURE;
    }
    mTorsoState->setJoint(mTorsoJoint);
    mTorsoState->setUsage(QDJointState::ROT);
    addJointState(mTorsoState);
    return STATUS_SUCCESS;
}

bool QDTargetingMotion::onUpdate(float, std::uint8_t*)
{
    float slerp_amt = QDSmoothInterpolation::getInterpolant(TORSO_TARGET_HALF_LIFE);
    QDVector3* look_at_point = static_cast<QDVector3*>(mCharacter->getAnimationData("LookAtPoint"));
    // Without a point the torso state is left as it was, and the motion carries on waiting for
    // one.
    if (!look_at_point)
    {
        return true;
    }
    QDQuaternion look_at_rot = aimRotation(normalised(*look_at_point));
    QDQuaternion torso_rot = mTorsoJoint->getWorldRotation();
    // The hand's aiming axis is its local negative y, turned here into a world direction.
    QDVector3 aim = QDVector3(0.f, -1.f, 0.f) * mRightHandJoint->getWorldRotation();
    QDQuaternion hand_rot = aimRotation(aim);

    // The inner product takes the hand's aim to the wanted direction in world space. Wrapping it
    // in torso_rot and its inverse expresses the same turn in the torso's own frame.
    QDQuaternion new_torso_rot = torso_rot * ~hand_rot * look_at_rot * ~torso_rot;
    // Starts from the rotation set at the last update, so the torso closes in on the target over
    // several frames.
    new_torso_rot = nlerp(slerp_amt, mTorsoState->getRotation(), new_torso_rot);

    QDQuaternion local_rot = mTorsoJoint->getRotation();
    // The limit applies to the whole torso rotation, not just the added part. Multiplying by the
    // inverse of local_rot afterwards takes the joint's own rotation out again, since an additive
    // motion must supply only the difference.
    QDQuaternion total = new_torso_rot * local_rot;
    total.constrain(MAX_TORSO_TURN);
    mTorsoState->setRotation(total * ~local_rot);
    return true;
}
